#pragma once
// A rich ("flex") Ardent ad: a markup dictionary of short keys that describes a tree of views,
// the image assets they need and the animations they play. The flex ad downloads the assets,
// then builds the tree into one container view and reports once: loaded, or failed (an asset
// table that is no dictionary, or an asset that cannot be fetched). Anything else malformed
// drops only its element or animation, or takes its default.
//
// Bounds on outside input: pages nest at most kMaxDepth deep, at most kMaxElements elements
// and kMaxAssets assets are taken, and assets come over http or https only.
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentFlexViews.h"
#include "ardent/ArdentURLDownload.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class ArdentFlexAd;

class ArdentFlexAdDelegate {
 public:
  virtual ~ArdentFlexAdDelegate() = default;
  virtual void flexAdDidLoad(ArdentFlexAd& flexAd) = 0;
  virtual void flexAdDidFailLoadWithError(ArdentFlexAd& flexAd, const platform::Error& error) = 0;
};

// How markup values are read: numbers or numeric text, and arrays of them for geometry and
// colours; anything malformed gives the whole default.
struct ArdentMarkupParsing {
  static float floatWithValue(const platform::Value& value, float defaultValue);
  static int64_t integerWithValue(const platform::Value& value, int64_t defaultValue);
  static bool boolWithValue(const platform::Value& value, bool defaultValue);
  static platform::Rect rectWithValue(const platform::Value& value, const platform::Rect& def);
  static platform::Point pointWithValue(const platform::Value& value, platform::Point def);
  static platform::Size sizeWithValue(const platform::Value& value, platform::Size def);
  static platform::Color colorWithValue(const platform::Value& value, const platform::Color& def);
  static std::optional<platform::Color> optionalColorWithValue(const platform::Value& value);
  static platform::AffineTransform affineTransformWithValue(const platform::Value& value,
                                                            const platform::AffineTransform& def);
  static platform::Transform3D transform3DWithValue(const platform::Value& value,
                                                    const platform::Transform3D& def);
  // Codes "l", "i", "o", "io" to the platform's timing-function names.
  static platform::String timingFunctionWithValue(const platform::Value& value,
                                                  platform::StringView defaultCode);
  // Codes "r", "f", "b", "fb" to the platform's fill modes.
  static platform::String fillModeWithValue(const platform::Value& value,
                                            platform::StringView defaultCode);
  static std::optional<platform::AnimatedValue> defaultFromValue(platform::StringView type);
  static std::optional<platform::AnimatedValue> defaultToValue(platform::StringView type);
  using DefaultProvider = std::optional<platform::AnimatedValue> (*)(platform::StringView);
  // None for an unknown type code.
  static std::optional<platform::AnimatedValue> valueOfType(platform::StringView type,
                                                            const platform::Value& value,
                                                            DefaultProvider provider);
};

class ArdentFlexAd : public ArdentURLDownloadDelegate {
 public:
  static constexpr const char16_t* kErrorDomain = u"kArdentFlexAdErrorDomain";
  static constexpr int kMaxDepth = 32;
  static constexpr int kMaxElements = 2000;
  static constexpr size_t kMaxAssets = 64;
  static constexpr float kGradientEndPoint = 0.4375f;

  ArdentFlexAd(platform::Dictionary markup, ArdentFlexAdDelegate* delegate,
               ArdentDelegate* ardentDelegate, const platform::Rect& frame);
  ~ArdentFlexAd() override;
  ArdentFlexAd(const ArdentFlexAd&) = delete;
  ArdentFlexAd& operator=(const ArdentFlexAd&) = delete;

  // Downloads the assets and builds; the outcome may come before this returns.
  void start();
  const std::shared_ptr<ArdentFlexAdContainerView>& containerView() const { return container_; }
  size_t activeDownloadCount() const { return downloads_.size(); }

  // The process-wide colours, fixed by the first flex ad's host.
  platform::Color primaryTextColor() const;
  platform::Color secondaryTextColor() const;
  platform::Color adBackgroundColor() const;
  static void resetColorsForTesting();

  std::vector<std::shared_ptr<platform::View>> viewsFromArray(const platform::Value& array,
                                                              int depth = 0);
  std::optional<platform::AnimationGroup> animationGroupFromArray(
      const platform::Value& array, const platform::Value& properties) const;
  static std::optional<platform::BasicAnimation> basicAnimationFromDictionary(
      const platform::Value& item);
  static std::optional<platform::BasicAnimation> keyframeAnimationFromDictionary(
      const platform::Value& item);

 private:
  std::shared_ptr<platform::View> labelFromDictionary(const platform::Value& element,
                                                      const platform::Rect& frame);
  std::shared_ptr<platform::View> imageViewFromDictionary(const platform::Value& element,
                                                          const platform::Rect& frame);
  std::shared_ptr<platform::View> gradientViewFromDictionary(const platform::Value& element,
                                                             const platform::Rect& frame);
  std::shared_ptr<platform::View> pagesViewFromDictionary(const platform::Value& element,
                                                          const platform::Rect& frame, int depth);
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;
  void finish();
  void fail(const platform::Error& error);

  platform::Dictionary markup_;
  ArdentFlexAdDelegate* delegate_;
  ArdentDelegate* ardentDelegate_;
  std::shared_ptr<ArdentFlexAdContainerView> container_;
  std::map<platform::String, platform::Data> assets_;
  std::vector<std::unique_ptr<ArdentURLDownload>> downloads_;
  int elementsBuilt_ = 0;
  bool reported_ = false;
  friend struct platform::WeakAccess;
  platform::WeakFactory<ArdentFlexAd> weakFactory_{this};
};

}  // namespace ombrix
