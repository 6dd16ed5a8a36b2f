#pragma once
// The offer SDK's toolbox: lenient readers of reply values, the SDK's primary colour and the
// images made from it (gradients, rounded corners, reflections, tints), screen transitions,
// number and HTML text helpers, the image cache in the documents folder, folders and files,
// network reachability and unpacking of downloaded archives.
//
// Colours travel as ints 0xRRGGBB. Image cache ids are outside text: "%", "/", "\\", NUL and
// a leading "." are percent-encoded, so every id names one file inside "<documents>/reziza".
// Threads: main thread (the colour is process state without a lock; checked in Debug and
// sanitizer builds); the readers, text and file operations on any thread.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace platform {
class Button;
class ImageView;
class View;
}  // namespace platform

namespace ombrix {

// The screen transition codes: -1 none; 0-3 slide in from below, above, left, right; 4 fade
// in; 5-8 slide out downwards, upwards, to the left, to the right; 9 fade out. Others act as 0.
enum RUVTransitionEffect : int32_t {
  kRUVTransitionNone = -1,
  kRUVTransitionFromBottom = 0,
  kRUVTransitionFromTop = 1,
  kRUVTransitionFromLeft = 2,
  kRUVTransitionFromRight = 3,
  kRUVTransitionFadeIn = 4,
  kRUVTransitionToBottom = 5,
  kRUVTransitionToTop = 6,
  kRUVTransitionToLeft = 7,
  kRUVTransitionToRight = 8,
  kRUVTransitionFadeOut = 9,
};

struct RUVFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using RUVFileHandle = std::unique_ptr<std::FILE, RUVFileCloser>;

class RUVUtil {
 public:
  // The user default that holds the primary colour as decimal text of 0xRRGGBB.
  static constexpr const char16_t* kPrimaryColorKey = u"RUV_PRIMARY_COLOR_NAME";
  static constexpr int32_t kDefaultColorCode = 0x0E2C4C;

  // ---- Reply values: never fail; text where text is expected, else "" / 0 / NO.
  static platform::String getXMLRootStrValueWithDict(const platform::Dictionary& dict,
                                                     platform::StringView token);
  // Leading integer of text (blanks and a sign allowed), saturated to 32 bits.
  static int32_t getXMLRootNumberValueWithDict(const platform::Dictionary& dict,
                                               platform::StringView token);
  // Read as 64 bits, then cut to 32.
  static int32_t getXMLRootLongValueWithDict(const platform::Dictionary& dict,
                                             platform::StringView token);
  // YES when, after blanks, a sign and zeros, the text begins with Y, y, T, t or 1-9.
  static bool getXMLRootBoolValueWithDict(const platform::Dictionary& dict,
                                          platform::StringView token);
  static int64_t getStrLongValue(platform::StringView text);
  static const platform::String& getEmptyStr();
  static const platform::Array& getEmptyArr();
  static void staticsDealloc() {}

  // ---- Colours
  // From the user default; empty, non-numeric or missing text leaves no colour set.
  static void setUserDefinedColorWithRed();
  // The primary colour; without one, a level-3 log line and 0x0E2C4C (alpha 1) from then on.
  static platform::Color getUserDefinedColor();
  static int32_t getUserDefinedColorCode();
  static int32_t addWhite(int32_t code, int32_t amount);  // each component clamped to 0..255
  static platform::Color getUserDefinedColorWithWhiteComponent(int32_t amount);
  static void resetForTesting();

  // ---- Images: vertical gradients with the first stop at the bottom edge.
  static platform::ImagePtr genericBarImage(int32_t height, int32_t first, int32_t second,
                                            int32_t third);
  // 20 wide, corners rounded 7 by 7, stretchable (left cap 10, top cap height / 10).
  static platform::ImagePtr genericGradientButtonImage(int32_t height, int32_t first,
                                                       int32_t second, int32_t third);
  static platform::ImagePtr genericGradientButtonImage(int32_t height, int32_t width, int32_t first,
                                                       int32_t second, int32_t third);
  static platform::ImagePtr primaryColorGradientButtonImage(int32_t height, int32_t a1, int32_t a2,
                                                            int32_t a3);
  static platform::ImagePtr primaryThemeColorGradientButtonImage(int32_t height, int32_t width);
  static platform::ImagePtr userColorGradientButtonImage(int32_t height, int32_t code, int32_t a1,
                                                         int32_t a2, int32_t a3);
  static platform::ImagePtr gradientButtonImage(int32_t width, int32_t height, int32_t a,
                                                int32_t b);
  static platform::ImagePtr gradientCellBackgroundImage(int32_t width, int32_t height, int32_t a,
                                                        int32_t b);
  static platform::ImagePtr makeRoundCornerImage(const platform::ImagePtr& image,
                                                 int32_t cornerWidth, int32_t cornerHeight);
  // The view's bottom `height` points mirrored: opaque next to the view, fading away.
  static platform::ImagePtr reflectedImage(platform::View& view, uint32_t height);
  // No image: a clear image of the size.
  static platform::ImagePtr scaleToSize(platform::Size size, const platform::ImagePtr& image);
  static platform::ImagePtr colorizeImage(const platform::ImagePtr& image,
                                          const platform::Color& color);
  static platform::Rect getCGRectForCenterImage(const platform::Image& image,
                                                const platform::View& view, int32_t y);
  static std::shared_ptr<platform::ImageView> getCenteredImageViewWithImg(
      const platform::ImagePtr& image, const platform::View& view, int32_t y);
  static std::shared_ptr<platform::Button> getCustomBlackButton(const platform::Rect& frame);
  static void animateRUVView(platform::View& view, int32_t transition, float duration);

  // ---- Texts and numbers
  static platform::String formatString(int32_t number);  // "1,234,567"; negatives plain
  // References decoded, then "&#39" as "'"; "" for anything but text.
  static platform::String unEscapeHTMLStr(const platform::Value& text);
  static platform::String removeUnRequiredHTMLTags(platform::StringView text);
  // Percent escapes decoded, then the text escaped for a mail link's body; text whose
  // escapes do not decode as UTF-8 is escaped as it stands.
  static platform::String escapeUnrequiredChracterForEmailBody(platform::StringView text);
  static platform::Data dataWithBase64EncodedString(platform::StringView text);
  static platform::Data initWithBase64EncodedString(platform::StringView text) {
    return dataWithBase64EncodedString(text);
  }

  // ---- Files, network, cache
  // NO without trying when a non-folder stands at the path.
  static bool createDirAtPath(const platform::String& path);
  static RUVFileHandle createWriteableFileAtPath(const platform::String& path);
  static bool connectedToNetwork();
  static platform::String imagePathForID(platform::StringView imageID);
  // An outside id as one safe file name, as imagePathForID names its files (without ".png").
  static platform::String fileNameForID(platform::StringView id);
  static bool saveImageData(const platform::Data& data, platform::StringView imageID);
  static bool unZipFile(const platform::String& zipFile, const platform::String& directory);
};

}  // namespace ombrix
