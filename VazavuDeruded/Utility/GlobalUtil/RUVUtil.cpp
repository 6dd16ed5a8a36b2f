/*
 * Collects the static helpers the SDK's screens and models share: lenient reading of reply values,
 * the primary colour and the images drawn from it, view geometry and animation, text clean-up, and
 * files on disk. Most keep no state. The exception is the primary colour, held as a Color and as a
 * number: setUserDefinedColorWithRed loads it from the user defaults, the getters fall back to a
 * default, and the button images take their shades from the number. Load it before drawing, and on
 * the main thread, which the accessor checks. Picture files share one folder and one way of
 * turning ids into names.
 */
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/GenericViews/customUI/ImageManipulator.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringHTMLAdditions.h"
#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ChargedFolder.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRenderer.h"

namespace ombrix {

namespace fs = std::filesystem;
using platform::Color;
using platform::ImagePtr;
using platform::String;
using platform::StringView;
using platform::Value;

namespace {

// Process state of the primary colour (main thread).
struct RUVColorState {
  // Empty until a colour is loaded or the getter has put the default here.
  std::optional<Color> color;
  // The same colour as 0xRRGGBB, with 0 meaning that none has been set.
  int32_t code = 0;
};

// All access to the colour goes through this function, so the thread check covers each reader and
// writer.
RUVColorState& ruvColorState() {
  OMBRIX_CHECK_MAIN_THREAD();
  static RUVColorState state;
  return state;
}

// The device's reading of a number at the start of text: blanks skipped, an optional sign,
// then digits; saturated at the type's ends. Nothing when no digit follows.
std::optional<int64_t> ruvLeadingInteger(StringView text, int64_t low, int64_t high) {
  // Text after the digits is ignored: " 12abc" gives 12, while "abc", "-" and an empty text give
  // nothing.
  size_t i = 0;
  while (i < text.size() && platform::isWhitespaceOrNewline(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // The comparison is made before multiplying, so value never leaves the range. With high
    // 2147483647 and value 214748364, a 7 still fits, but for an 8 the bound is 214748363 and the
    // result is high. Once there, further digits keep it there. Negative numbers are built
    // downwards, because low has no positive counterpart in its own type.
    const int digit = text[i] - u'0';
    if (negative)
      value = value < (low + digit) / 10 ? low : value * 10 - digit;
    else
      value = value > (high - digit) / 10 ? high : value * 10 + digit;
  }
  return value;
}

// Accepts a number sent either as text or as a number, and forces it into low to high both ways.
// Text without a leading number and values of other types count as 0.
int64_t ruvIntegerOf(const Value& value, int64_t low, int64_t high) {
  if (value.isString()) return ruvLeadingInteger(value.string(), low, high).value_or(0);
  if (value.isNumber()) return std::clamp(value.longLongValue(), low, high);
  return 0;
}

// Splits 0xRRGGBB into its channels and ignores the top byte; alpha is always 1. 0x336699 gives
// 51, 102 and 153 out of 255. `plus` is added to each channel without a limit here, unlike in
// addWhite.
Color ruvColorOfCode(int32_t code, int32_t plus = 0) {
  return Color::rgb(float(((code >> 16) & 0xFF) + plus) / 255.f,
                    float(((code >> 8) & 0xFF) + plus) / 255.f, float((code & 0xFF) + plus) / 255.f,
                    1);
}

// Stops run from 0 at the bottom to 1 at the top. The answer is null when no bitmap of that size
// can be made.
ImagePtr ruvGradientImage(platform::Size size, const std::vector<platform::GradientStop>& stops) {
  auto context = platform::BitmapContext::create(size);
  if (!context) return nullptr;
  // The first stop lies at the bottom edge.
  platform::drawLinearGradient(*context, {0, size.height}, {0, 0}, stops);
  return context->makeImage();
}

// The first colour is the bottom one, the second the middle and the third the top; callers below
// rely on this order.
ImagePtr ruvThreeStopImage(int32_t width, int32_t height, int32_t first, int32_t second,
                           int32_t third) {
  return ruvGradientImage(
      {float(width), float(height)},
      {{0, ruvColorOfCode(first)}, {0.5f, ruvColorOfCode(second)}, {1, ruvColorOfCode(third)}});
}

// The corner of 7 lies inside the left cap of 10, half the image's width, so the cap takes in the
// whole rounded corner.
constexpr int32_t kRUVButtonCorner = 7;
constexpr int32_t kRUVButtonWidth = 20;
constexpr int32_t kRUVButtonLeftCap = 10;

// Percent-decodes text to bytes; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> ruvPercentDecoded(StringView text) {
  // Works on UTF-8 bytes, because one character may be spread over several escapes. "+" stays a
  // plus sign.
  const std::string bytes = platform::toUtf8(text);
  std::string out;
  out.reserve(bytes.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') {
      out += bytes[i];
      continue;
    }
    // The length test comes first, so an escape cut off at the end, as in "50%" or "a%4", fails
    // without reading past the text.
    if (i + 2 >= bytes.size() || hex(bytes[i + 1]) < 0 || hex(bytes[i + 2]) < 0)
      return std::nullopt;
    // The two digits are the high and low half of one byte: "%41" gives 4 << 4 | 1 = 0x41, "A".
    // The bytes need not form valid UTF-8; the caller has to check that.
    out += char(hex(bytes[i + 1]) << 4 | hex(bytes[i + 2]));
    i += 2;
  }
  return out;
}

// An image id as one safe file name: "%", "/", "\\" and NUL, and a leading ".", as %XX.
String ruvCacheFileName(StringView imageID) {
  String out;
  out.reserve(imageID.size());
  for (size_t i = 0; i < imageID.size(); ++i) {
    const char16_t c = imageID[i];
    // Escaping "%" itself keeps different ids apart: otherwise "a/b" and "a%2Fb" would share a
    // file. "../a" becomes "%2E.%2Fa", a single name in its folder. The characters escaped here
    // are all below 0x80, so two hex digits are enough.
    if (c == u'%' || c == u'/' || c == u'\\' || c == 0 || (i == 0 && c == u'.')) {
      static constexpr char16_t kHex[] = u"0123456789ABCDEF";
      out += u'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---- Reply values

String RUVUtil::getXMLRootStrValueWithDict(const platform::Dictionary& dict, StringView token) {
  // A value that is not text, a number included, gives an empty string and is not converted.
  const Value& value = dict.get(String(token));
  return value.isString() ? value.string() : String();
}

// Values beyond 32 bits stop at the limits: the text "3000000000" gives 2147483647.
int32_t RUVUtil::getXMLRootNumberValueWithDict(const platform::Dictionary& dict, StringView token) {
  return int32_t(ruvIntegerOf(dict.get(String(token)), INT32_MIN, INT32_MAX));
}

// Reads 64 bits and keeps the low 32, so here "3000000000" wraps to -1294967296, where
// getXMLRootNumberValueWithDict would stop at the limit.
int32_t RUVUtil::getXMLRootLongValueWithDict(const platform::Dictionary& dict, StringView token) {
  return int32_t(uint32_t(uint64_t(ruvIntegerOf(dict.get(String(token)), INT64_MIN, INT64_MAX))));
}

bool RUVUtil::getXMLRootBoolValueWithDict(const platform::Dictionary& dict, StringView token) {
  const Value& value = dict.get(String(token));
  if (value.isNumber()) return value.boolValue();
  if (!value.isString()) return false;
  // Text is read by its first telling character: after blanks, one sign and any zeros, a Y, T or
  // non-zero digit means true. So "true", "yes" and "007" are true, and "0", "no", "0.5" and an
  // empty text are false.
  const String& text = value.string();
  size_t i = 0;
  while (i < text.size() && platform::isWhitespaceOrNewline(text[i])) ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  while (i < text.size() && text[i] == u'0') ++i;
  if (i >= text.size()) return false;
  const char16_t c = text[i];
  return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Gives 0 when the text does not start with a number, so that case cannot be told from a real "0".
int64_t RUVUtil::getStrLongValue(StringView text) {
  return ruvLeadingInteger(text, INT64_MIN, INT64_MAX).value_or(0);
}

// One shared object that lasts as long as the program, so callers may keep the reference.
const String& RUVUtil::getEmptyStr() {
  static const String empty;
  return empty;
}

const platform::Array& RUVUtil::getEmptyArr() {
  static const platform::Array empty;
  return empty;
}

// ---- Colours

void RUVUtil::setUserDefinedColorWithRed() {
  // The setting may have been stored as text or as a number. Text is limited to the 32-bit range
  // while it is read; other types leave code empty.
  const Value stored =
      platform::UserDefaults::standardUserDefaults().objectForKey(kPrimaryColorKey);
  std::optional<int64_t> code;
  if (stored.isString())
    code = ruvLeadingInteger(stored.string(), INT32_MIN, INT32_MAX);
  else if (stored.isNumber())
    code = stored.intValue();
  RUVColorState& state = ruvColorState();
  if (!code) {
    // Empty or non-numeric text counts as nothing stored, not as black.
    RUVLog::logWithLevel(3, "Wrong Color Code configured in PrimaryColor element");
    // With the colour emptied, the next getUserDefinedColor picks the default.
    state.color.reset();
    return;
  }
  const int32_t v = int32_t(*code);
  RUVLog::logWithLevel(4, "The int value which was picked is %d =", v);
  // Both forms are set together, since some readers take the Color and the image helpers take the
  // number.
  state.color = ruvColorOfCode(v);
  state.code = v;
}

Color RUVUtil::getUserDefinedColor() {
  RUVColorState& state = ruvColorState();
  // The default is stored on the first read, so later calls return it without logging the message
  // again.
  if (!state.color) {
    RUVLog::logWithLevel(3, "PrimaryColor Tag not properly configured, so picking default color");
    state.color = ruvColorOfCode(kDefaultColorCode);
  }
  return *state.color;
}

int32_t RUVUtil::getUserDefinedColorCode() {
  RUVColorState& state = ruvColorState();
  // 0 counts as not set and is replaced by the default code.
  if (state.code == 0) state.code = kDefaultColorCode;
  return state.code;
}

// Brightens each channel by the same amount, or darkens it with a negative one, and keeps it
// within 0 to 255 so that no channel spills into its neighbour. The sum is made in 64 bits, so an
// extreme amount cannot overflow. 0x336699 with 110 gives 161, 212 and 263, the last cut to 255:
// 0xA1D4FF.
int32_t RUVUtil::addWhite(int32_t code, int32_t amount) {
  auto add = [amount](int32_t component) {
    return int32_t(std::clamp<int64_t>(int64_t(component) + amount, 0, 255));
  };
  return add((code >> 16) & 0xFF) << 16 | add((code >> 8) & 0xFF) << 8 | add(code & 0xFF);
}

// The amount goes to ruvColorOfCode as it is, so channels are not limited by addWhite's range
// here.
Color RUVUtil::getUserDefinedColorWithWhiteComponent(int32_t amount) {
  return ruvColorOfCode(getUserDefinedColorCode(), amount);
}

// Clears the Color and the number together, as at program start.
void RUVUtil::resetForTesting() {
  ruvColorState() = {};
}

// ---- Images

ImagePtr RUVUtil::genericBarImage(int32_t height, int32_t first, int32_t second, int32_t third) {
  // One unit is enough for the width, since the colour changes only from bottom to top.
  return ruvThreeStopImage(1, height, first, second, third);
}

// Draws a narrow rounded button that can be stretched to any width; null when the rounded image
// could not be made.
ImagePtr RUVUtil::genericGradientButtonImage(int32_t height, int32_t first, int32_t second,
                                             int32_t third) {
  ImagePtr rounded =
      makeRoundCornerImage(ruvThreeStopImage(kRUVButtonWidth, height, first, second, third),
                           kRUVButtonCorner, kRUVButtonCorner);
  return rounded ? rounded->stretchableImage(kRUVButtonLeftCap, height / 10) : nullptr;
}

// Made at its final width, so it is not marked as stretchable. Only the number of arguments
// separates the two overloads: with five, the second one is the width and no longer a colour.
ImagePtr RUVUtil::genericGradientButtonImage(int32_t height, int32_t width, int32_t first,
                                             int32_t second, int32_t third) {
  return makeRoundCornerImage(ruvThreeStopImage(width, height, first, second, third),
                              kRUVButtonCorner, kRUVButtonCorner);
}

ImagePtr RUVUtil::primaryColorGradientButtonImage(int32_t height, int32_t a1, int32_t a2,
                                                  int32_t a3) {
  const int32_t code = getUserDefinedColorCode();
  // The amounts are handed over in reverse, because the gradient is listed from the bottom: a3
  // brightens the bottom edge, a2 the middle and a1 the top.
  return genericGradientButtonImage(height, addWhite(code, a3), addWhite(code, a2),
                                    addWhite(code, a1));
}

ImagePtr RUVUtil::primaryThemeColorGradientButtonImage(int32_t height, int32_t width) {
  const int32_t code = getUserDefinedColorCode();
  // Fixed shading: the bottom is brightened by 110, the middle by 50, and the top keeps the plain
  // colour.
  return genericGradientButtonImage(height, width, addWhite(code, 110), addWhite(code, 50),
                                    addWhite(code, 0));
}

// Same order of amounts as primaryColorGradientButtonImage, but with the caller's colour, so the
// shared colour state is not touched.
ImagePtr RUVUtil::userColorGradientButtonImage(int32_t height, int32_t code, int32_t a1, int32_t a2,
                                               int32_t a3) {
  return genericGradientButtonImage(height, addWhite(code, a3), addWhite(code, a2),
                                    addWhite(code, a1));
}

// Two stops and square corners: b is added at the bottom, a + 70 at the top.
ImagePtr RUVUtil::gradientButtonImage(int32_t width, int32_t height, int32_t a, int32_t b) {
  const int32_t code = getUserDefinedColorCode();
  return ruvGradientImage({float(width), float(height)},
                          {{0, ruvColorOfCode(code, b)}, {1, ruvColorOfCode(code, a + 70)}});
}

// A grey gradient that does not depend on the primary colour: 200 + b at the bottom, 229 + a at
// the top, out of 255. With both at 0 that is about 0.78 and 0.90.
ImagePtr RUVUtil::gradientCellBackgroundImage(int32_t width, int32_t height, int32_t a, int32_t b) {
  return ruvGradientImage(
      {float(width), float(height)},
      {{0, Color::rgb((200.f + b) / 255.f, (200.f + b) / 255.f, (200.f + b) / 255.f)},
       {1, Color::rgb((229.f + a) / 255.f, (229.f + a) / 255.f, (229.f + a) / 255.f)}});
}

ImagePtr RUVUtil::makeRoundCornerImage(const ImagePtr& image, int32_t cornerWidth,
                                       int32_t cornerHeight) {
  return ImageManipulator::makeRoundCornerImage(image, cornerWidth, cornerHeight);
}

ImagePtr RUVUtil::reflectedImage(platform::View& view, uint32_t height) {
  const platform::Rect bounds = view.bounds();
  // The height is capped while still an integer, so an oversized request asks for no more than the
  // largest image side.
  const float strip = float(std::min<uint32_t>(height, uint32_t(platform::kMaxImageDimension)));
  auto context = platform::BitmapContext::create(platform::Size{bounds.size.width, strip});
  auto maskContext = platform::BitmapContext::create(platform::Size{1, strip});
  if (!context || !maskContext) return nullptr;
  // Mirrored: the view's bottom row lands on the strip's top row.
  context->translateCTM(0, bounds.size.height);
  // Together the two transforms send y to H - y. With a view 100 high and a strip of 30, row 100
  // lands on 0 and row 70 on 30; rows further up fall outside the strip. The transforms must be in
  // place before the view is drawn.
  context->scaleCTM(1, -1);
  platform::renderView(view, *context);
  // White (shown) next to the view, black (hidden) at the far edge.
  platform::drawLinearGradient(*maskContext, {0, strip}, {0, 0},
                               {{0, Color::grey(0)}, {1, Color::grey(1)}}, false, true);
  const ImagePtr picture = context->makeImage();
  const ImagePtr mask = maskContext->makeImage();
  if (!picture || !mask) return nullptr;
  return platform::imageMaskedByGrey(*picture, *mask);
}

// Stretches to exactly this size without keeping the proportions. When no bitmap can be made, the
// original comes back unscaled; without an image the result is a blank one of the size asked for.
ImagePtr RUVUtil::scaleToSize(platform::Size size, const ImagePtr& image) {
  auto context = platform::BitmapContext::create(size);
  if (!context) return image;
  if (image) context->drawImage({0, 0, size.width, size.height}, *image);
  return context->makeImage();
}

ImagePtr RUVUtil::colorizeImage(const ImagePtr& image, const Color& color) {
  if (!image) return nullptr;
  const platform::Rect rect{0, 0, image->size().width, image->size().height};
  // Taking over the image's scale keeps its pixel density in the copy.
  auto context = platform::BitmapContext::create(rect.size, image->scale());
  if (!context) return nullptr;
  // The clip has to be set before the fill, or the colour would cover the whole rectangle and not
  // just the image's shape.
  context->clipToMask(rect, *image);
  context->setFillColor(color);
  context->fillRect(rect);
  // Multiply needs the colour already underneath: white parts of the image then show the full
  // colour, black parts stay black, and shades in between keep their shading.
  context->setBlendMode(platform::BlendMode::Multiply);
  context->drawImage(rect, *image);
  return context->makeImage();
}

platform::Rect RUVUtil::getCGRectForCenterImage(const platform::Image& image,
                                                const platform::View& view, int32_t y) {
  const platform::Size size = image.size();
  // Centred across the view only, with y taken as given: an image 100 wide in a view 320 wide
  // starts at 110. An image wider than the view gets a negative x and overhangs equally on both
  // sides.
  return {(view.frame().size.width - size.width) / 2, float(y), size.width, size.height};
}

std::shared_ptr<platform::ImageView> RUVUtil::getCenteredImageViewWithImg(
    const ImagePtr& image, const platform::View& view, int32_t y) {
  // Without an image there is no size to centre, so the view starts at x 0 with an empty frame.
  auto imageView = std::make_shared<platform::ImageView>(
      image ? getCGRectForCenterImage(*image, view, y) : platform::Rect{0, float(y), 0, 0});
  imageView->setImage(image);
  return imageView;
}

std::shared_ptr<platform::Button> RUVUtil::getCustomBlackButton(const platform::Rect& frame) {
  auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
  button->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 14));
  // Each background is set only if the settings have that image; otherwise the button goes without
  // it for that state.
  if (const ImagePtr& normal = RUVSettings::getStandardBlackNormalBtn())
    button->setBackgroundImage(normal->stretchableImage(kRUVButtonLeftCap, 0),
                               platform::ControlState::Normal);
  if (const ImagePtr& highlight = RUVSettings::getStandardBlackHighlightBtn())
    button->setBackgroundImage(highlight->stretchableImage(kRUVButtonLeftCap, 0),
                               platform::ControlState::Highlighted);
  return button;
}

void RUVUtil::animateRUVView(platform::View& view, int32_t transition, float duration) {
  if (transition == kRUVTransitionNone) return;
  // An unknown number still animates, as a slide in from the bottom; only kRUVTransitionNone does
  // nothing.
  if (transition < kRUVTransitionNone || transition > kRUVTransitionFadeOut)
    transition = kRUVTransitionFromBottom;
  // The resting frame is copied before the view is moved, since both ends of a slide are measured
  // from it. A slide covers the view's own width or height.
  const platform::Rect frame = view.frame();
  auto moved = [&frame](float dx, float dy) {
    platform::Rect r = frame;
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
  };
  const float w = frame.size.width, h = frame.size.height;
  std::optional<platform::Rect> from, to;
  std::optional<float> alphaFrom, alphaTo;
  switch (transition) {
    case kRUVTransitionFromBottom:
      from = moved(0, h), to = frame;
      break;
    case kRUVTransitionFromTop:
      from = moved(0, -h), to = frame;
      break;
    case kRUVTransitionFromLeft:
      from = moved(-w, 0), to = frame;
      break;
    case kRUVTransitionFromRight:
      from = moved(w, 0), to = frame;
      break;
    case kRUVTransitionFadeIn:
      alphaFrom = 0, alphaTo = 1;
      break;
    case kRUVTransitionToBottom:
      from = frame, to = moved(0, h);
      break;
    case kRUVTransitionToTop:
      from = frame, to = moved(0, -h);
      break;
    case kRUVTransitionToLeft:
      from = frame, to = moved(-w, 0);
      break;
    case kRUVTransitionToRight:
      from = frame, to = moved(w, 0);
      break;
    default:
      alphaFrom = 1, alphaTo = 0;
      break;  // kRUVTransitionFadeOut
  }
  // The start state is applied outside the animation, so the view jumps there at once and only the
  // way to the end state is animated. The slides out leave the view at its shifted frame and a
  // fade-out leaves alpha at 0; nothing here puts them back.
  if (from) view.setFrame(*from);
  if (alphaFrom) view.setAlpha(*alphaFrom);
  // The block refers to locals of this function, so it must have run before the function returns.
  platform::View::animate(duration, [&] {
    if (to) view.setFrame(*to);
    if (alphaTo) view.setAlpha(*alphaTo);
  });
}

// ---- Texts and numbers

String RUVUtil::formatString(int32_t number) {
  String groups;
  // Cuts off three digits at a time from the right. 1234567 gives ",567", then ",234,567", and the
  // remaining 1 goes in front: "1,234,567". Negative numbers do not enter the loop and get no
  // commas.
  while (number > 999) {
    const int32_t group = number % 1000;
    String digits = platform::fromAscii(std::to_string(group));
    // Inner groups need their leading zeros: 1005 leaves the group 5, padded to "005", for "1,005"
    // and not "1,5".
    groups = u"," + String(3 - digits.size(), u'0') + digits + groups;
    number /= 1000;
  }
  return platform::fromAscii(std::to_string(number)) + groups;
}

String RUVUtil::unEscapeHTMLStr(const Value& text) {
  if (!text.isString()) return String();
  // Complete references are decoded first, so that "&#39;" is gone, with its semicolon, before the
  // loop looks for the form without one: "it&#39s" becomes "it's".
  String out = RVH_stringByUnescapingFromHTML(text.string());
  static constexpr StringView kApostropheReference = u"&#39";
  for (size_t at = out.find(kApostropheReference); at != String::npos;
       at = out.find(kApostropheReference, at + 1))
    out.replace(at, kApostropheReference.size(), u"'");
  return out;
}

// Drops everything from a "<" to the next ">", so "a<b>c</b>d" gives "acd". The tag names are not
// looked at, and a ">" without a "<" before it stays.
String RUVUtil::removeUnRequiredHTMLTags(StringView text) {
  if (text.find(u'<') == StringView::npos) return String(text);
  String out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(u'<', at);
    if (open == StringView::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const size_t close = text.find(u'>', open + 1);
    // An unclosed "<" drops the rest of the text: "a<b" gives "a".
    if (close == StringView::npos) break;
    at = close + 1;
  }
  return out;
}

String RUVUtil::escapeUnrequiredChracterForEmailBody(StringView text) {
  std::string bytes;
  const std::optional<std::string> decoded = ruvPercentDecoded(text);
  // Text that is already escaped is decoded first, so it is not escaped twice: "a%20b" comes out
  // as "a%20b" and not "a%2520b". If the decoding fails or yields invalid UTF-8, the text is taken
  // literally, so "100%" becomes "100%25".
  if (decoded && platform::decodeUtf8(*decoded))
    bytes = *decoded;
  else
    bytes = platform::toUtf8(text);
  // Besides what never stands raw in a URL: the reserved characters, and "%" and "#" that
  // would otherwise read as escapes or a fragment.
  return platform::fromAscii(
      platform::percentEscape(std::string_view(bytes), "!$&()*+,-./:;=?@_~%#[]"));
}

platform::Data RUVUtil::dataWithBase64EncodedString(StringView text) {
  // The qualifier is needed: without it the name would mean this member, which would call itself.
  return ombrix::dataWithBase64EncodedString(text);
}

// ---- Files, network, cache

bool RUVUtil::createDirAtPath(const String& path) {
  // The error codes keep the filesystem calls from throwing. A file standing at the path is a
  // failure. Otherwise missing parents are created too, and the final check decides, so a folder
  // that already existed counts as success.
  const fs::path folder = platform::pathFromString(path);
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) return false;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

RUVFileHandle RUVUtil::createWriteableFileAtPath(const String& path) {
  const fs::path file = platform::pathFromString(path);
  std::error_code ec;
  // Removing the old file first gives the path a new one: a reader that still has the old file
  // open keeps its contents, and a symbolic link is replaced, not followed. A failed removal is
  // left for open to deal with.
  fs::remove(file, ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* handle = ::fdopen(fd, "wb");
  // Only a successful fdopen hands the descriptor over to the stream; after a failure it has to be
  // closed here, and the handle returned is null.
  if (!handle) ::close(fd);
  return RUVFileHandle(handle);
}

bool RUVUtil::connectedToNetwork() {
  // The all-zero address asks about a route in general and not about one host.
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  const std::optional<uint32_t> flags =
      platform::reachabilityFlags(platform::ReachabilityTarget::ipv4(zero));
  if (!flags) {
    platform::consoleLog(u"Error. Could not recover network reachability flags");
    return false;
  }
  // Reachable alone is not enough: a connection that must first be set up counts as offline.
  return (*flags & platform::kReachabilityFlagsReachable) &&
         !(*flags & platform::kReachabilityFlagsConnectionRequired);
}

// Creates the folder when it is missing, so a caller can write to the path at once. A failure to
// create it is not reported; the path comes back all the same and the later write fails. The id
// "a/b" ends in "a%2Fb.png".
String RUVUtil::imagePathForID(StringView imageID) {
  const fs::path folder = platform::documentsDirectory() / "reziza";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
  return platform::stringFromPath(folder) + u"/" + ruvCacheFileName(imageID) + u".png";
}

// The bare encoded name, without folder or ".png", and without touching the disk.
String RUVUtil::fileNameForID(StringView id) {
  return ruvCacheFileName(id);
}

bool RUVUtil::saveImageData(const platform::Data& data, StringView imageID) {
  // The ad answers' pictures: every byte of the folder is Reziza's disk.
  static auto* folder = new platform::ChargedFolder(
      rezizaSource().allowance(), [] { return platform::documentsDirectory() / "reziza"; });
  // Writes to the path imagePathForID gives, so the same id finds the picture again. The folder
  // name there and in the ChargedFolder above must stay the same.
  return folder->writeFile(platform::pathFromString(imagePathForID(imageID)), data);
}

bool RUVUtil::unZipFile(const String& zipFile, const String& directory) {
  ZipArchive archive;
  if (!archive.UnzipOpenFile(zipFile)) return false;
  // The result is kept until the archive is closed, so closing happens after a failed unpacking as
  // well. When opening fails, the function has already returned.
  const bool unpacked = archive.UnzipFileTo(directory, true);
  archive.UnzipCloseFile();
  return unpacked;
}

}  // namespace ombrix
