#pragma once
// The widget factory: the one place where screens get their standard buttons, the images of
// the application's resources (kept in caches), grey and tinted variants of images, card
// icons, colours by id or from web colour texts, typed readers of configuration
// dictionaries, the shared JSON parser and writer, and the resource and storage paths.
//
// Class operations only. The tables are filled once by initResources, on the main thread at
// start-up, before the first screen is built; tables and caches belong to the main thread and
// have no lock. The JSON operations may run on any thread: each holds the lock of the shared
// parser for the whole call.
//
// Images are shared and immutable, so the "new…" operations and their twins without the
// prefix give the same kind of pointer; both names are kept for the code that calls them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "uikit/WidgetCard.h"

namespace ombrix {

// The theme colour id of the "alertbg" pattern (alert boxes).
inline constexpr int32_t kAlertBackgroundColorId = 7;

// Image ids of the stretchable button backgrounds (imageForId).
enum WidgetImageId : int32_t {
  kImageBarButton = 0,
  kImageNaviBack = 1,
  kImageWhiteButton = 2,
  kImageDorvButton = 3,
  kImageIMBarButton = 4,
  kImageInputBarBlue = 5,
  kImageInputBarGray = 6,
  kImageInputBarRed = 7,
  kImageInputBarLightBlue = 8,
  kImageBackButton = 9,
};
inline constexpr int32_t kWidgetImageIdCount = 10;

// IM icon ids below 0 (0 and above are IM protocol numbers).
inline constexpr int32_t kIMIconOmbrix = -1;
inline constexpr int32_t kIMIconChatGroup = -2;
inline constexpr int32_t kIMIconChatRoom = -3;

class OmbrixWidget {
 public:
  OmbrixWidget() = delete;

  // ---- Resource folder (the application bundle's resources) ----
  // Images are looked up as <folder>/<name>.png, then <folder>/images/<name>.png. The default
  // is the folder "resources" beside the executable.
  static void setResourceDirectory(std::filesystem::path folder);
  static std::filesystem::path resourceDirectory();

  // ---- Start and end ----
  // Fills the tables once; a second call does nothing.
  static void initResources();
  static bool resourcesInited();
  // Releases every table and cache and clears the flag.
  static void disposeResources();
  // Empties the named-image, tinted-image and resource image caches (memory warning).
  static void freeCaches();
  // Tests: disposes the tables, forgets the avatar source and the resource folder.
  static void resetForTesting();

  // ---- Tables ----
  static platform::ImagePtr imageForId(int32_t imageId);
  static std::optional<platform::Color> colorForId(int32_t colorId);
  static platform::ImagePtr stateIcon(int32_t presenceState);
  // The IM icon of the id, grey or in colour; "im-%d" is loaded on first use (a missing file
  // gives nullptr and is tried again next time).
  static platform::ImagePtr iconForIM(int32_t imIconId, bool grayscale);

  // ---- Images ----
  // The resource image cache's entry, else <name>.png of the resources redrawn by
  // memoryImage (kept in that cache when `cache`); nullptr when the file is missing.
  static platform::ImagePtr newImageFromResource(platform::StringView name, bool cache);
  static platform::ImagePtr imageFromResource(platform::StringView name, bool cache) {
    return newImageFromResource(name, cache);
  }
  // A copy drawn into a bitmap of its own of the same size; nullptr for nullptr.
  static platform::ImagePtr memoryImage(const platform::ImagePtr& image);
  static platform::ImagePtr newMemoryImageFromFile(platform::StringView path);
  // The image drawn clipped to its own mask, then (with a colour) the colour filling the
  // whole rectangle in the blend mode. nullptr for nullptr.
  static platform::ImagePtr newColorMaskedImage(const platform::ImagePtr& image,
                                                const std::optional<platform::Color>& color,
                                                platform::BlendMode blendMode);
  // Masked with the grey colour in the colour blend mode.
  static platform::ImagePtr newGrayScaleImage(const platform::ImagePtr& image);
  // Masked with the colour in the colour blend mode; with `cache`, kept in the tinted-image
  // cache under the colour's webColor and the key.
  static platform::ImagePtr newTintedImage(const platform::ImagePtr& image,
                                           const std::optional<platform::Color>& color,
                                           platform::StringView key, bool cache);
  static void addTintedCache(const platform::ImagePtr& image, platform::StringView key,
                             const std::optional<platform::Color>& color);
  static void addImageCache(const platform::ImagePtr& image, platform::StringView key);
  static platform::ImagePtr cachedImageForName(platform::StringView name);

  // ---- Card icons ----
  // The card's icon showing presence (grey while offline for friends, IM contacts and rooms).
  static platform::ImagePtr newStatusImageForCard(const WidgetCard* card);
  static platform::ImagePtr newImageForCard(const WidgetCard* card, bool grayscale);
  // Not owned: the avatar manager stays with the application delegate.
  static void setAvatarImageSource(std::weak_ptr<AvatarImageSource> source);
  // The avatar pictures' source; null when none is set or it is gone.
  static std::shared_ptr<AvatarImageSource> avatarImageSource();

  // ---- Buttons (normal-state backgrounds and title colours) ----
  static platform::ButtonPtr newInputBarButton();
  static platform::ButtonPtr newInputBarGrayButton();
  static platform::ButtonPtr newInputBarRedButton();
  static platform::ButtonPtr newInputBarLightBlueButton();
  static platform::ButtonPtr newIMBarButton();
  static platform::ButtonPtr newDorvButton();
  static platform::ButtonPtr newWhiteButton();
  static platform::ButtonPtr newDorvBarBackButton();
  static platform::ButtonPtr newBarBackButton();
  static platform::ButtonPtr newDorvBarButton();
  static platform::ButtonPtr newBarButton();
  static platform::ButtonPtr newColoredBarButton(int32_t rgb);

  // ---- Views ----
  // The root view of a controller: the main frame in the theme's background colour.
  static platform::ViewPtr newContentViewForViewController();
  static void enableFontAutoAdjust(platform::Label& label);

  // ---- Colours ----
  // 0xRRGGBB: red is value >> 16 (arithmetic), green and blue the low bytes.
  static platform::Color newColorFromWeb(int32_t value, float alpha);
  static platform::Color colorFromWeb(int32_t value, float alpha) {
    return newColorFromWeb(value, alpha);
  }
  // "transparent", "rrggbb" or "#rrggbb" (any case); nothing for 5 characters or fewer.
  static std::optional<platform::Color> newColorFromWebString(platform::StringView text);
  static int32_t hex2int(char16_t c);
  // The colour packed as 0xRRGGBB (alpha ignored); a grey colour packs its grey level into all
  // three; nothing gives kNSNotFound, a pattern colour -1.
  static int32_t webColor(const std::optional<platform::Color>& color);

  // ---- Configuration readers (the dictionary may be any value; a non-dictionary has no
  // entries) ----
  static std::optional<platform::Color> colorConfig(const platform::Value& dictionary,
                                                    platform::StringView key,
                                                    std::optional<platform::Color> defaultValue);
  static int32_t intConfig(const platform::Value& dictionary, platform::StringView key,
                           int32_t defaultValue);
  static float floatConfig(const platform::Value& dictionary, platform::StringView key,
                           float defaultValue);

  // ---- JSON on the shared parser ----
  // Arrays and dictionaries as JSON objects, any other value as a fragment; nothing when the
  // writer fails.
  static std::optional<platform::String> jsonString(const platform::Value& object);
  // The parsed array or dictionary; absent on a parse error or for no text.
  static platform::Value jsonObject(const platform::String* text);
  static platform::Value jsonObject(platform::StringView text);
  static platform::Value newJsonObject(platform::StringView text) { return jsonObject(text); }
  // Any JSON value; absent on a parse error.
  static platform::Value jsonFragment(const platform::String* text);
  static platform::Value jsonFragment(platform::StringView text);

  // The text for a single-quoted script literal: "\" becomes "\\", "'" becomes "\'", a
  // carriage return "\r", U+2028 and U+2029 "\u2028" and "\u2029"; line feeds are dropped.
  static platform::String newEscapedStringForJS(platform::StringView text);
  // An id or a name that a page handed in, ready to sit between single quotes in a script
  // call: a string as it is, any other value as it describes itself, absent as nothing; then
  // escaped as above. Every page-chosen id goes into script through this one rule.
  static platform::String newEscapedIdForJS(const platform::Value& id);

  // ---- Paths and devices ----
  static platform::String bundleResourcePath(platform::StringView name);
  // <documents>/<bundle identifier>/<name>: the folder of the storage files.
  static platform::String documentResourcePath(platform::StringView name);
  static platform::String documentResourcePath();  // the folder itself
  static bool supportsLocalGallery();
  static bool supportsCamera();

  // The file of an image resource: <name>.png in the resource folder or its images/ folder;
  // nothing when neither exists.
  static std::optional<std::filesystem::path> imageResourceFile(platform::StringView name);
};

}  // namespace ombrix
