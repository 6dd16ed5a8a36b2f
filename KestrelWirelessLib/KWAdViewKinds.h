#pragma once
// The four kinds of Kestrel ad view. Each asks for its ad type and draws the creative and the
// action text into an image the size of its bounds (top-left origin, in points):
// banner 320 x 80 (460 in landscape), small banner 320 x 50 (creative only), text ad 320 x 50
// (the ad's body text, bold 12 points) and the full-screen interstitial with its close button.
// Threads: main thread only, like every view.
#include <memory>

#include "KestrelWirelessLib/KWAdView.h"
#include "platform/ui/Button.h"

namespace ombrix {

inline constexpr float KWTextAdFontSize = 12;

class KWBannerAdView : public KWAdViewConcrete {
 public:
  using KWAdViewConcrete::KWAdViewConcrete;
  const char* className() const override { return "KWBannerAdView"; }
  static std::shared_ptr<KWAdViewConcrete> bannerAdViewWithOrientation(int32_t orientation);
  std::shared_ptr<platform::Image> newContentImageRef(const platform::Rect& rect) override;
};

class KWSmallBannerAdView : public KWBannerAdView {
 public:
  using KWBannerAdView::KWBannerAdView;
  const char* className() const override { return "KWSmallBannerAdView"; }
  static std::shared_ptr<KWAdViewConcrete> smallBannerAdViewWithOrientation(int32_t orientation);
  std::shared_ptr<platform::Image> newContentImageRef(const platform::Rect& rect) override;
};

class KWTextAdView : public KWAdViewConcrete {
 public:
  explicit KWTextAdView(const platform::Rect& frame);
  const char* className() const override { return "KWTextAdView"; }
  static std::shared_ptr<KWAdViewConcrete> textAdViewWithOrientation(int32_t orientation);
  int32_t requestAdType() const override { return KWAdTypeText; }
  std::shared_ptr<platform::Image> newContentImageRef(const platform::Rect& rect) override;
};

class KWInterstitialAdView : public KWBannerAdView {
 public:
  KWInterstitialAdView();
  const char* className() const override { return "KWInterstitialAdView"; }
  static std::shared_ptr<KWAdViewConcrete> interstitialAdViewWithOrientation(int32_t orientation);
  int32_t requestAdType() const override { return KWAdTypeInterstitial; }
  std::shared_ptr<platform::Image> newContentImageRef(const platform::Rect& rect) override;
  platform::Rect imageRectForRect(const platform::Rect& rect, platform::Size imageSize) const;
  void layoutSubviews() override;

  bool fitsize = false;
  const std::shared_ptr<platform::Button>& dismissButton() const { return dismissButton_; }

 private:
  std::shared_ptr<platform::Button> dismissButton_;
};

// Whether the device is held sideways (orientation 3 or 4).
bool KWIsLandscapeDevice();

}  // namespace ombrix
