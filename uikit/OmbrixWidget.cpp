/*
 * Loads the application's images and theme colours into process-wide tables and builds buttons,
 * tinted pictures and card icons from them. initResources fills the tables, and the lookups by id
 * then only read them, except iconForIM, which adds icons as they are asked for. Image files pass
 * through newImageFromResource, which finds the file, redraws it into memory and can cache it. The
 * resource folder and the avatar source live apart from the tables and survive disposeResources.
 * The colour, configuration, JSON and script helpers use none of the tables.
 */
#include "uikit/OmbrixWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/ArrayCategories.h"
#include "core/SJJSON.h"
#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ImagePicker.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

namespace fs = std::filesystem;
using platform::BlendMode;
using platform::Button;
using platform::ButtonPtr;
using platform::Color;
using platform::ControlState;
using platform::Font;
using platform::Image;
using platform::ImagePtr;
using platform::Rect;
using platform::String;
using platform::StringView;
using platform::Value;

namespace {

using ImageDictionary = std::unordered_map<String, ImagePtr>;

// Everything initResources makes, and what tests reset.
struct WidgetState {
  // Set at the end of initResources; a second initResources returns early on it, and
  // disposeResources does nothing without it.
  bool inited = false;
  PIntObjectMap<Image> imageIds;
  // Filled in pairs: an id present in imIcons has also been given its grey twin, so iconForIM
  // tests only the first map.
  PIntObjectMap<Image> imIcons, imGreyIcons;
  PIntObjectMap<Image> stateIcons;
  // Keyed by the bare resource name, without folder or extension; only loads that ask for caching
  // add to it.
  ImageDictionary resourceCache;
  std::map<int32_t, Color> colors;
  std::map<int32_t, ImageDictionary> tinted;  // webColor -> key -> image
  // Holds just what addImageCache puts in; a miss in cachedImageForName loads nothing.
  ImageDictionary named;
};

WidgetState& state() {
  static WidgetState s;
  return s;
}

// Kept out of WidgetState so that disposing the images does not forget where to load them from or
// who draws the avatars.
struct Settings {
  std::optional<fs::path> resourceDirectory;
  std::weak_ptr<AvatarImageSource> avatars;
};

Settings& settings() {
  static Settings s;
  return s;
}

// The shared JSON parser and writer with its lock. It lives for the whole process, so the JSON
// operations work from any thread at any time, also before the tables are set up.
struct SharedJson {
  std::mutex lock;
  SJJSON json;
};

SharedJson& sharedJson() {
  static SharedJson* shared = new SharedJson();  // never destroyed: other threads may use it late
  return *shared;
}

struct ImageIdEntry {
  const char16_t* resource;
  int leftCap;
  int topCap;
};
// The row number is the image id, so the rows must stay in the order of WidgetImageId: row 4,
// "im-bar-button", is kImageIMBarButton. The two numbers are the left and top caps given to
// stretchableImage.
constexpr ImageIdEntry kImageIdTable[kWidgetImageIdCount] = {
    {u"bar_button_background", 7, 0},     {u"naviback", 15, 0},
    {u"white_button_background", 11, 19}, {u"dorv_button_background", 11, 0},
    {u"im-bar-button", 12, 16},           {u"input-bar-btn-blue", 7, 0},
    {u"input-bar-btn-gray", 7, 0},        {u"input-bar-btn-red", 7, 0},
    {u"input-bar-btn-lightblue", 7, 0},   {u"backbtnbg", 11, 19},
};

struct IMIconEntry {
  int32_t id;
  const char16_t* resource;
};
// These ids have file names of their own; iconForIM derives the file name of other ids from the
// number.
constexpr IMIconEntry kBuiltInIMIcons[] = {
    {kIMIconOmbrix, u"ombrix"},
    {kIMIconChatGroup, u"chatgroup-icon"},
    {kIMIconChatRoom, u"chatroom-default"},
};

// Theme colour ids 0-6 and 8; id 7 is the pattern of "alertbg".
constexpr std::pair<int32_t, int32_t> kThemeColors[] = {
    {0, 0x7cb3f1}, {1, 0xd4a719}, {2, 0xf792c6}, {3, 0xeeb02c},
    {4, 0xf0ea07}, {5, 0xb4f167}, {6, 0xafb7c2}, {8, 0x52007e},
};

// Finds the executable through the Linux /proc link. When the link cannot be read, the relative
// path "resources" is used, which depends on the working directory.
fs::path defaultResourceDirectory() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("resources") : self.parent_path() / "resources";
}

platform::FontPtr helveticaBold12() {
  return Font::fontWithName(u"Helvetica-Bold", 12);
}

ButtonPtr makeButton(const ImagePtr& background, platform::FontPtr font) {
  ButtonPtr button = Button::create(platform::ButtonType::Custom);
  button->setBackgroundImage(background, ControlState::Normal);
  button->setFont(std::move(font));
  return button;
}

const Value& configEntry(const Value& dictionary, StringView key) {
  return dictionary.dictionary().get(Value(String(key)));
}

// A double as a float: past the float range it becomes infinity (the plain conversion of such
// a value is undefined).
float floatFromDouble(double value) {
  // Exactly halfway between FLT_MAX and 2^128, where rounding to even goes up, hence the >= below.
  // 1e39 becomes infinity, while 1e38 takes the plain cast. NaN fails both comparisons and is cast
  // as it is.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // FLT_MAX and half a step
  if (value >= kRoundsToInfinity) return HUGE_VALF;
  if (value <= -kRoundsToInfinity) return -HUGE_VALF;
  return static_cast<float>(value);
}

// The device's floatValue of a text: the leading decimal number after white space, 0 when none;
// too large gives infinity, too small zero. Only the number's own characters reach strtod, so
// "inf", "nan" and hexadecimal forms read as 0 as they do on the device.
float textFloatValue(StringView text) {
  // Example: " -3.5e2px" skips the space, collects "-3.5", then adds "e2" and stops at "p"; strtod
  // gets "-3.5e2" and the result is -350.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  std::string number;
  auto take = [&](auto accept) {
    while (i < text.size() && accept(text[i])) number.push_back(char(text[i++]));
  };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  auto isSign = [](char16_t c) { return c == u'-' || c == u'+'; };
  if (i < text.size() && isSign(text[i])) number.push_back(char(text[i++]));
  const size_t start = number.size();
  take(isDigit);
  if (i < text.size() && text[i] == u'.') {
    number.push_back('.');
    ++i;
    take(isDigit);
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, while "-", "."
  // and an empty text give 0.
  if (number.find_first_of("0123456789", start) == std::string::npos) return 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    // The exponent is gathered apart and joined only if it has a digit, so "5em" and "5e+" both
    // read as 5.
    std::string exponent(1, 'e');
    size_t j = i + 1;
    if (j < text.size() && isSign(text[j])) exponent.push_back(char(text[j++]));
    const size_t digitsAt = exponent.size();
    while (j < text.size() && isDigit(text[j])) exponent.push_back(char(text[j++]));
    if (exponent.size() > digitsAt) number += exponent;
  }
  return floatFromDouble(std::strtod(number.c_str(), nullptr));
}

}  // namespace

// ---- Resource folder

void OmbrixWidget::setResourceDirectory(fs::path folder) {
  // Call this before initResources: images already in the tables and caches are kept and are not
  // loaded again from the new folder.
  settings().resourceDirectory = std::move(folder);
}

fs::path OmbrixWidget::resourceDirectory() {
  auto& dir = settings().resourceDirectory;
  // The default is worked out on the first request and then remembered.
  if (!dir) dir = defaultResourceDirectory();
  return *dir;
}

std::optional<fs::path> OmbrixWidget::imageResourceFile(StringView name) {
  // Without this check an empty name would look for a file called ".png".
  if (name.empty()) return std::nullopt;
  const fs::path file = platform::pathFromString(String(name) + u".png");
  const fs::path folder = resourceDirectory();
  // The folder itself wins over its images/ subfolder when both have the file. The error_code form
  // makes a file system error count as "not there" instead of throwing.
  for (const fs::path& candidate : {folder / file, folder / "images" / file}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// ---- Start and end

void OmbrixWidget::initResources() {
  WidgetState& s = state();
  if (s.inited) return;

  // The plain image is not cached, since only its stretchable form is kept. A missing file leaves
  // its id without an entry and the loop goes on.
  for (int32_t id = 0; id < kWidgetImageIdCount; ++id) {
    const ImageIdEntry& entry = kImageIdTable[id];
    if (ImagePtr image = newImageFromResource(entry.resource, false))
      s.imageIds.setObject(image->stretchableImage(entry.leftCap, entry.topCap), id);
  }
  // Only warms the resource cache; no table holds this image, so freeCaches can drop it and a
  // later request reads the file again.
  newImageFromResource(u"input-bar-black", true);

  for (const IMIconEntry& entry : kBuiltInIMIcons) {
    if (ImagePtr image = newImageFromResource(entry.resource, false)) {
      s.imIcons.setObject(image, entry.id);
      s.imGreyIcons.setObject(newGrayScaleImage(image), entry.id);
    }
  }
  // Presence states 0 to 3 come from state-0.png to state-3.png.
  for (int32_t presence = 0; presence <= 3; ++presence) {
    if (ImagePtr image = newImageFromResource(platform::format(u"state-%d", presence), false))
      s.stateIcons.setObject(image, presence);
  }

  // With "alertbg" missing, id 7 gets no entry and colorForId returns nothing for it.
  for (const auto& [id, rgb] : kThemeColors) s.colors[id] = newColorFromWeb(rgb, 1);
  if (ImagePtr pattern = newImageFromResource(u"alertbg", false))
    s.colors[kAlertBackgroundColorId] = Color::pattern(pattern);

  // Set last, so that an exception during loading leaves the flag clear and the next call loads
  // again.
  s.inited = true;
}

bool OmbrixWidget::resourcesInited() {
  return state().inited;
}

void OmbrixWidget::disposeResources() {
  WidgetState& s = state();
  if (!s.inited) return;
  // Moved out first, so that the images are let go after the state is clean again.
  WidgetState released = std::move(s);
  // Needed even after the move: moving a bool only copies it, so inited would still be true, and
  // moved-from containers have no promised content.
  s = WidgetState{};
}

void OmbrixWidget::freeCaches() {
  WidgetState& s = state();
  // The caches are swapped into these locals, so they are already empty when the images are
  // released at the end of the function. The tables filled by initResources stay, and imageForId
  // keeps working after a memory warning.
  ImageDictionary named, resources;
  std::map<int32_t, ImageDictionary> tinted;
  named.swap(s.named);
  tinted.swap(s.tinted);
  resources.swap(s.resourceCache);
}

void OmbrixWidget::resetForTesting() {
  // Unlike disposeResources this runs whatever the flag says, so caches filled without
  // initResources are cleared too.
  WidgetState released = std::move(state());
  state() = WidgetState{};
  settings() = Settings{};
}

// ---- Tables

ImagePtr OmbrixWidget::imageForId(int32_t imageId) {
  // Gives nullptr before initResources, for an unknown id, and for an id whose file was missing.
  return state().imageIds.objectForKey(imageId);
}

std::optional<Color> OmbrixWidget::colorForId(int32_t colorId) {
  const auto& colors = state().colors;
  const auto it = colors.find(colorId);
  if (it == colors.end()) return std::nullopt;
  return it->second;
}

ImagePtr OmbrixWidget::stateIcon(int32_t presenceState) {
  return state().stateIcons.objectForKey(presenceState);
}

ImagePtr OmbrixWidget::iconForIM(int32_t imIconId, bool grayscale) {
  WidgetState& s = state();
  if (!s.imIcons.containsKey(imIconId)) {
    // Id 5 is loaded from im-5.png.
    ImagePtr image = newImageFromResource(platform::format(u"im-%d", imIconId), false);
    if (!image) return nullptr;
    s.imIcons.setObject(image, imIconId);
    // The grey twin is made at once, which keeps the two maps in step for the lookup below.
    s.imGreyIcons.setObject(newGrayScaleImage(image), imIconId);
  }
  return (grayscale ? s.imGreyIcons : s.imIcons).objectForKey(imIconId);
}

// ---- Images

ImagePtr OmbrixWidget::newImageFromResource(StringView name, bool cache) {
  WidgetState& s = state();
  const String key(name);
  // A cached image is returned whatever `cache` says; the flag decides only whether a fresh load
  // is stored.
  if (auto it = s.resourceCache.find(key); it != s.resourceCache.end()) return it->second;
  const auto file = imageResourceFile(name);
  if (!file) return nullptr;
  ImagePtr image = memoryImage(Image::fromFile(*file));
  // Failed loads are not stored, so a file that appears later is found by the next call.
  if (image && cache) s.resourceCache[key] = image;
  return image;
}

ImagePtr OmbrixWidget::memoryImage(const ImagePtr& image) {
  if (!image) return nullptr;
  const platform::Size size = image->size();
  // The bitmap takes the image's scale as well as its size, so a high-resolution image keeps its
  // detail.
  auto context = platform::BitmapContext::create(size, image->scale());
  if (!context) return nullptr;
  context->drawImage(Rect({0, 0}, size), *image);
  return context->makeImage();
}

// Takes a file path, not a resource name, and neither reads nor fills a cache.
ImagePtr OmbrixWidget::newMemoryImageFromFile(StringView path) {
  return memoryImage(Image::fromFile(platform::pathFromString(path)));
}

ImagePtr OmbrixWidget::newColorMaskedImage(const ImagePtr& image, const std::optional<Color>& color,
                                           BlendMode blendMode) {
  if (!image) return nullptr;
  const platform::Size size = image->size();
  auto context = platform::BitmapContext::create(size, image->scale());
  if (!context) return nullptr;
  const Rect rect({0, 0}, size);
  // The clip must be set before any drawing: it keeps the later fill, which covers the whole
  // rectangle, inside the image's own shape.
  context->clipToMask(rect, *image);
  context->drawImage(rect, *image);
  if (color) {
    // Set only after the image is drawn, so that the blend applies to the fill and not to the
    // picture.
    context->setBlendMode(blendMode);
    context->setFillColor(*color);
    context->fillRect(rect);
  }
  return context->makeImage();
}

// The colour blend mode takes hue and saturation from the fill and keeps the brightness of what
// lies beneath; grey has no saturation, so the picture loses its colour but keeps its light and
// dark.
ImagePtr OmbrixWidget::newGrayScaleImage(const ImagePtr& image) {
  return newColorMaskedImage(image, Color::greyColor(), BlendMode::Color);
}

ImagePtr OmbrixWidget::newTintedImage(const ImagePtr& image, const std::optional<Color>& color,
                                      StringView key, bool cache) {
  if (!image) return nullptr;
  if (!cache) return newColorMaskedImage(image, color, BlendMode::Color);
  // A hit is returned without looking at `image`, so the key must identify the picture: two
  // pictures under one key and colour would share the first one's result.
  ImageDictionary& byKey = state().tinted[webColor(color)];
  ImagePtr& slot = byKey[String(key)];
  // A failed tint leaves the slot empty, and the next call tries again.
  if (!slot) slot = newColorMaskedImage(image, color, BlendMode::Color);
  return slot;
}

void OmbrixWidget::addTintedCache(const ImagePtr& image, StringView key,
                                  const std::optional<Color>& color) {
  if (!image || !color) return;
  // The same place newTintedImage looks in, so a picture made elsewhere is found there under its
  // colour and key. An existing entry is replaced.
  state().tinted[webColor(color)][String(key)] = image;
}

void OmbrixWidget::addImageCache(const ImagePtr& image, StringView key) {
  if (!image) return;
  state().named[String(key)] = image;
}

ImagePtr OmbrixWidget::cachedImageForName(StringView name) {
  const auto& named = state().named;
  const auto it = named.find(String(name));
  return it == named.end() ? nullptr : it->second;
}

// ---- Card icons

void OmbrixWidget::setAvatarImageSource(std::weak_ptr<AvatarImageSource> source) {
  settings().avatars = std::move(source);
}

std::shared_ptr<AvatarImageSource> OmbrixWidget::avatarImageSource() {
  // The returned pointer keeps the source alive for as long as the caller holds it.
  return settings().avatars.lock();
}

ImagePtr OmbrixWidget::newStatusImageForCard(const WidgetCard* card) {
  if (!card) return nullptr;
  // State 0 counts as offline: a picture with greyWhenOffline is grey at state 0 and coloured at
  // any other state.
  if (const std::optional<WidgetCardPicture> picture = card->widgetPicture())
    return newImageForCard(card, picture->greyWhenOffline && card->state() == 0);
  OMX_LOG_WARN("unknown card type %@", card->description());
  return newImageForCard(card, false);
}

ImagePtr OmbrixWidget::newImageForCard(const WidgetCard* card, bool grayscale) {
  if (!card) return nullptr;
  const std::optional<WidgetCardPicture> picture = card->widgetPicture();
  if (!picture) {
    OMX_LOG_WARN("unknown card type");
    return nullptr;
  }
  // Held in a local for the whole visit, so the source cannot go away while it draws; Make keeps
  // only a reference to this pointer.
  const std::shared_ptr<AvatarImageSource> avatars = settings().avatars.lock();
  using Picture = WidgetCardPicture;
  // One overload for each kind of picture source; std::visit does not compile if a kind has none.
  // Heads and IM icons follow `grayscale`, while group pictures and resources look the same either
  // way.
  struct Make {
    const std::shared_ptr<AvatarImageSource>& avatars;
    bool grayscale;
    ImagePtr operator()(const Picture::Head& head) const {
      return avatars ? avatars->newImageAvatarHead(head.userId, grayscale) : nullptr;
    }
    ImagePtr operator()(const Picture::ChatGroup& group) const {
      return avatars ? avatars->newImageAvatarChatGroup(group.groupId) : nullptr;
    }
    ImagePtr operator()(const Picture::IMIcon& icon) const {
      return iconForIM(icon.protocol, grayscale);
    }
    ImagePtr operator()(const Picture::Resource& resource) const {
      // Cached, since cards of one kind can share the same resource picture.
      return newImageFromResource(resource.name, true);
    }
  };
  return std::visit(Make{avatars, grayscale}, picture->source);
}

// ---- Buttons

ButtonPtr OmbrixWidget::newInputBarButton() {
  return makeButton(imageForId(kImageInputBarBlue), helveticaBold12());
}

ButtonPtr OmbrixWidget::newInputBarGrayButton() {
  return makeButton(imageForId(kImageInputBarGray), helveticaBold12());
}

ButtonPtr OmbrixWidget::newInputBarRedButton() {
  return makeButton(imageForId(kImageInputBarRed), helveticaBold12());
}

ButtonPtr OmbrixWidget::newInputBarLightBlueButton() {
  return makeButton(imageForId(kImageInputBarLightBlue), helveticaBold12());
}

// Style font 5 is Helvetica-Bold 12; the grey title marks the disabled state.
ButtonPtr OmbrixWidget::newIMBarButton() {
  ButtonPtr button =
      makeButton(imageForId(kImageIMBarButton), OmbrixStyle::sharedInstance().font(5));
  button->setTitleColor(colorFromWeb(0x3c2817, 1), ControlState::Normal);
  button->setTitleColor(Color::greyColor(), ControlState::Disabled);
  return button;
}

// Style font 11 is Helvetica-Bold 14.
ButtonPtr OmbrixWidget::newDorvButton() {
  ButtonPtr button =
      makeButton(imageForId(kImageDorvButton), OmbrixStyle::sharedInstance().font(11));
  button->setTitleColor(Color::black(), ControlState::Normal);
  return button;
}

ButtonPtr OmbrixWidget::newWhiteButton() {
  return newDorvButton();
}

ButtonPtr OmbrixWidget::newDorvBarBackButton() {
  return makeButton(imageForId(kImageDorvButton), Font::systemFont(13));
}

ButtonPtr OmbrixWidget::newBarBackButton() {
  return makeButton(imageForId(kImageNaviBack), Font::systemFont(13));
}

ButtonPtr OmbrixWidget::newDorvBarButton() {
  ButtonPtr button = makeButton(imageForId(kImageDorvButton), helveticaBold12());
  button->setBounds(Rect(0, 0, 62, 26));
  button->setTitleColor(OmbrixStyle::sharedInstance().navigationBarTintColor(),
                        ControlState::Normal);
  return button;
}

// Differs from newDorvBarButton only in its width, 60 instead of 62.
ButtonPtr OmbrixWidget::newBarButton() {
  ButtonPtr button = makeButton(imageForId(kImageDorvButton), helveticaBold12());
  button->setBounds(Rect(0, 0, 60, 26));
  button->setTitleColor(OmbrixStyle::sharedInstance().navigationBarTintColor(),
                        ControlState::Normal);
  return button;
}

ButtonPtr OmbrixWidget::newColoredBarButton(int32_t rgb) {
  // Starts from the plain resource rather than imageForId, whose image is already stretchable. The
  // tint is drawn anew for each button; only the untinted image is cached.
  ImagePtr background = newColorMaskedImage(imageFromResource(u"bar_button_background", true),
                                            colorFromWeb(rgb, 1), BlendMode::Color);
  // The caps are applied after tinting because the tint yields a newly drawn bitmap; 7 and 0 must
  // match the "bar_button_background" row of kImageIdTable.
  if (background) background = background->stretchableImage(7, 0);
  ButtonPtr button = makeButton(background, helveticaBold12());
  button->setBounds(Rect(0, 0, 60, 33));
  button->setTitleColor(OmbrixStyle::sharedInstance().navigationBarTintColor(),
                        ControlState::Normal);
  return button;
}

// ---- Views

platform::ViewPtr OmbrixWidget::newContentViewForViewController() {
  auto view = std::make_shared<platform::View>(widgetGetMainFrame());
  view->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  return view;
}

void OmbrixWidget::enableFontAutoAdjust(platform::Label& label) {
  label.setAdjustsFontSizeToFitWidth(true);
  // A text too wide for the label shrinks to 12 points at the smallest.
  label.setMinimumFontSize(12);
}

// ---- Colours

Color OmbrixWidget::newColorFromWeb(int32_t value, float alpha) {
  // 0x431e51 gives red 67, green 30 and blue 81, each divided by 255. Red is not masked, so the
  // value should stay within 0 to 0xffffff.
  const double red = value >> 16;
  const double green = (value >> 8) & 0xff;
  const double blue = value & 0xff;
  return Color::rgb(float(red / 255.0), float(green / 255.0), float(blue / 255.0), alpha);
}

std::optional<Color> OmbrixWidget::newColorFromWebString(StringView text) {
  // Tested first, because the word is long enough to be read as hex digits further down.
  if (text == u"transparent") return Color::clear();
  if (text.size() <= 5) return std::nullopt;
  // Skip the "#" of "#rrggbb"; hex2int reads the letters in lower case only.
  const size_t start = text.size() > 6 ? 1 : 0;
  int32_t value = 0;
  // Six characters are always there: a text of 6 is read from index 0 to 5, a longer one from 1 to
  // 6, and anything after that is ignored. "#62CDD0" gives 0x62cdd0.
  for (size_t i = start; i < start + 6; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    value = value * 16 + hex2int(c);
  }
  return newColorFromWeb(value, 1);
}

int32_t OmbrixWidget::hex2int(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // Any other character counts as 0, upper-case letters included, so "12x456" reads as 0x120456.
  return 0;
}

int32_t OmbrixWidget::webColor(const std::optional<Color>& color) {
  // The two special results let "no colour" and patterns serve as keys of the tinted cache beside
  // the packed colours.
  if (!color) return kNSNotFound;
  if (color->isPattern()) return -1;
  // A grey colour packs its grey level as red, green and blue alike, so that greys differ.
  const int32_t red = static_cast<int32_t>(color->redComponent() * 255);
  // The cast drops the fraction: a component of 0.5 gives 127.
  const int32_t green = static_cast<int32_t>(color->greenComponent() * 255);
  const int32_t blue = static_cast<int32_t>(color->blueComponent() * 255);
  return (red << 16) + (green << 8) + blue;
}

// ---- Configuration readers

std::optional<Color> OmbrixWidget::colorConfig(const Value& dictionary, StringView key,
                                               std::optional<Color> defaultValue) {
  // The default stands in for a missing, non-text or empty entry only. A text that is no colour,
  // such as "#fff", gives nothing even when a default was passed.
  const Value& entry = configEntry(dictionary, key);
  if (!entry.isString() || entry.string().empty()) return defaultValue;
  return newColorFromWebString(entry.string());
}

int32_t OmbrixWidget::intConfig(const Value& dictionary, StringView key, int32_t defaultValue) {
  const Value& entry = configEntry(dictionary, key);
  if (entry.isNumber()) return entry.intValue();
  // Numbers written as text are accepted too; an empty text counts as not set and gives the
  // default.
  if (entry.isString() && !entry.string().empty()) return intValueOf(entry);
  return defaultValue;
}

float OmbrixWidget::floatConfig(const Value& dictionary, StringView key, float defaultValue) {
  const Value& entry = configEntry(dictionary, key);
  if (entry.isNumber()) return floatFromDouble(entry.doubleValue());
  // "12px" reads as 12, and a text without a leading number, such as "wide", as 0 rather than the
  // default.
  if (entry.isString() && !entry.string().empty()) return textFloatValue(entry.string());
  return defaultValue;
}

// ---- JSON

std::optional<String> OmbrixWidget::jsonString(const Value& object) {
  SharedJson& shared = sharedJson();
  std::lock_guard<std::mutex> hold(shared.lock);
  // The writer has separate entries for containers and for single values such as a number or a
  // text, so the kind is chosen here.
  if (object.isArray() || object.isDictionary()) return shared.json.stringWithObject(object);
  return shared.json.stringWithFragment(object);
}

// Takes a pointer so that "no text" can be passed as null, apart from an empty text.
Value OmbrixWidget::jsonObject(const String* text) {
  SharedJson& shared = sharedJson();
  std::lock_guard<std::mutex> hold(shared.lock);
  return shared.json.objectWithString(text);
}

Value OmbrixWidget::jsonObject(StringView text) {
  const String copy(text);
  // No lock is taken here: the pointer overload takes it, and a std::mutex must not be locked
  // twice by one thread.
  return jsonObject(&copy);
}

Value OmbrixWidget::jsonFragment(const String* text) {
  SharedJson& shared = sharedJson();
  std::lock_guard<std::mutex> hold(shared.lock);
  return shared.json.fragmentWithString(text);
}

Value OmbrixWidget::jsonFragment(StringView text) {
  const String copy(text);
  // Leaves the locking to the pointer overload, as jsonObject does.
  return jsonFragment(&copy);
}

String OmbrixWidget::newEscapedIdForJS(const Value& id) {
  if (id.isString()) return newEscapedStringForJS(id.string());
  return id.isAbsent() ? String() : newEscapedStringForJS(id.description());
}

String OmbrixWidget::newEscapedStringForJS(StringView text) {
  String out;
  out.reserve(text.size() + 8);
  // One pass over the input, so the backslashes added here are not escaped again: it's becomes
  // it\'s, and a\b becomes a\\b.
  for (const char16_t c : text) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        break;
      // JavaScript treats U+2028 and U+2029 as line terminators, and engines before ES2019 end a
      // string literal at them with an error.
      case u'\u2028':
        out += u"\\u2028";
        break;
      case u'\u2029':
        out += u"\\u2029";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// ---- Paths and devices

String OmbrixWidget::bundleResourcePath(StringView name) {
  // Appended as a path component: a leading "/" does not leave the folder.
  while (!name.empty() && name.front() == u'/') name.remove_prefix(1);
  // Returned without joining, since appending an empty path would add a trailing separator.
  if (name.empty()) return platform::stringFromPath(resourceDirectory());
  return platform::stringFromPath(resourceDirectory() / platform::pathFromString(name));
}

String OmbrixWidget::documentResourcePath(StringView name) {
  while (!name.empty() && name.front() == u'/') name.remove_prefix(1);
  // An empty name, or one of slashes only, means the folder itself.
  if (name.empty()) return documentResourcePath();
  // Only composes the path; this function neither checks nor creates the folder or the file.
  return platform::stringFromPath(platform::documentsDirectory() /
                                  platform::pathFromString(platform::bundleIdentifier()) /
                                  platform::pathFromString(name));
}

String OmbrixWidget::documentResourcePath() {
  return platform::stringFromPath(platform::documentsDirectory() /
                                  platform::pathFromString(platform::bundleIdentifier()));
}

bool OmbrixWidget::supportsLocalGallery() {
  // Asked afresh on each call; the answer is not kept here.
  return platform::ImagePickerController::isSourceTypeAvailable(
      platform::ImagePickerSourceType::PhotoLibrary);
}

bool OmbrixWidget::supportsCamera() {
  return platform::ImagePickerController::isSourceTypeAvailable(
      platform::ImagePickerSourceType::Camera);
}

}  // namespace ombrix
