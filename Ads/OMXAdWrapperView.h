#pragma once
// The application's banner ad views: one wrapper view per banner source (an Ardent banner, the
// offer SDK's ad box, a Vantage hook, a Plexa banner), made by type code, placed inline or
// docked at the bottom of its superview, and refreshed at most once a minute per kind when a
// wrapper of the kind is added to or removed from a superview. Also the start of the offer
// SDK (with the application's delegate object) and of Plexa, and the offer wall.
// Threads: main thread only (the refresh times and started flags need no lock).
#include <cstdint>
#include <memory>
#include <optional>

#include "Ads/VazavuDerudedInterface.h"
#include "analytics/Plexa/PlexaAdView.h"
#include "analytics/Vantage/VantageAdView.h"
#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentView.h"
#include "core/AdViews.h"
#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

namespace ombrix {

class OMXAdWrapperView : public platform::View, public AdWrapperView {
 public:
  static constexpr double kRefreshInterval = 60.0;
  static constexpr double kFadeInDuration = 0.2;

  // A new wrapper of the type's class; nullptr (with a warning) for an unknown type, and for
  // types 1 and 3 while their SDK has not been started.
  static std::shared_ptr<OMXAdWrapperView> newAdViewWithType(int32_t type);

  const char* className() const override { return "OMXAdWrapperView"; }

  int32_t contentType() const override { return contentType_; }
  void setContentType(int32_t type) { contentType_ = type; }
  int32_t displayMode() const override { return displayMode_; }
  // Does not lay the view out again by itself.
  void setDisplayMode(int32_t mode) override { displayMode_ = mode; }
  bool isAdViewAvailable() const override { return false; }
  void sizeThatFitsAdView(float& width, float& height) const override {
    const platform::Size size = fittingSize();
    width = size.width;
    height = size.height;
  }
  AdWrapperViewDelegate* delegate() const override { return delegate_; }
  void setDelegate(AdWrapperViewDelegate* delegate) override { delegate_ = delegate; }
  std::shared_ptr<platform::View> view() override { return shared_from_this(); }

  // The size the ad needs.
  virtual platform::Size fittingSize() const { return {0, 0}; }
  // Docks the view at the bottom of its superview in display mode 1; else leaves the frame.
  void relayout();
  void didMoveToSuperview() override { relayout(); }

  // The refresh times of the three kinds, forgotten between tests.
  static void resetForTesting();

 protected:
  explicit OMXAdWrapperView(int32_t type) : contentType_(type) {}
  // The once-a-minute rule for one kind: true when the kind's refresh is due now (the first
  // time only records the time).
  static bool refreshDue(double& lastRefreshTime);
  // Fades the banner in and shows the wrapper.
  void fadeIn(platform::View& banner, bool tellDelegate);

 private:
  int32_t displayMode_ = kDisplayInline;
  int32_t contentType_;
  AdWrapperViewDelegate* delegate_ = nullptr;
};

// Type 0: an Ardent banner, hidden until its first ad arrives.
class OMXAdArdentView final : public OMXAdWrapperView, public ArdentDelegate {
 public:
  static constexpr const char16_t* kPublisherId = u"a149c3e8d07b52f";

  static std::shared_ptr<OMXAdArdentView> create();
  ~OMXAdArdentView() override;
  const char* className() const override { return "OMXAdArdentView"; }

  platform::Size fittingSize() const override;
  bool isAdViewAvailable() const override { return !isHidden(); }
  void didMoveToSuperview() override;
  const std::shared_ptr<ArdentView>& ardentView() const { return ardentView_; }

  // The theme's colours the banner is drawn with (the application sets them from its style).
  static void setThemeColors(std::optional<platform::Color> textColor,
                             std::optional<platform::Color> backgroundColor);

  // ArdentDelegate
  std::optional<platform::String> publisherId() override { return platform::String(kPublisherId); }
  std::optional<bool> mayAskForLocation() override { return false; }
  std::optional<bool> useTestAd() override { return false; }
  std::optional<platform::Color> primaryTextColor() override;
  std::optional<platform::Color> adBackgroundColor() override;
  void didReceiveAd(ArdentView& view) override;

 private:
  OMXAdArdentView() : OMXAdWrapperView(AdViews::kAdArdent) {}
  std::shared_ptr<ArdentView> ardentView_;
};

// Type 1: the offer SDK's ad box of ad event 1.
class OMXAdRezizaView final : public OMXAdWrapperView {
 public:
  static constexpr int32_t kAdEvent = 1;

  // Null until initializeReziza ran.
  static std::shared_ptr<OMXAdRezizaView> create();
  const char* className() const override { return "OMXAdRezizaView"; }

  platform::Size fittingSize() const override { return {320, 50}; }
  bool isAdViewAvailable() const override { return true; }
  void didMoveToSuperview() override;
  const std::shared_ptr<platform::View>& rezizaView() const { return rezizaView_; }

  // Starts the offer SDK with the application's delegate, asks for the ad order and preloads
  // ad event 1; once per process.
  static void initializeReziza();
  // The offer wall for the signed-in user; nothing before initializeReziza.
  static void showOffers();
  static bool started();
  static void resetForTesting();

 private:
  OMXAdRezizaView() : OMXAdWrapperView(AdViews::kAdReziza) {}
  std::shared_ptr<platform::View> rezizaView_;
};

// Type 2: the Vantage hook "ombrix".
class OMXAdVantageView final : public OMXAdWrapperView {
 public:
  static std::shared_ptr<OMXAdVantageView> create();
  const char* className() const override { return "OMXAdVantageView"; }

  platform::Size fittingSize() const override;
  bool isAdViewAvailable() const override { return true; }
  void didMoveToSuperview() override;
  const std::shared_ptr<VantageAdView>& vantageView() const { return vantageView_; }

 private:
  OMXAdVantageView() : OMXAdWrapperView(AdViews::kAdVantage) {}
  std::shared_ptr<VantageAdView> vantageView_;
};

// Type 3: a 300 x 50 Plexa banner.
class OMXAdPlexaView final : public OMXAdWrapperView, public PlexaAdViewDelegate {
 public:
  // Null until initializePlexa ran.
  static std::shared_ptr<OMXAdPlexaView> create();
  ~OMXAdPlexaView() override;
  const char* className() const override { return "OMXAdPlexaView"; }

  platform::Size fittingSize() const override { return {320, 50}; }
  bool isAdViewAvailable() const override { return !isHidden(); }
  void didMoveToSuperview() override;
  const std::shared_ptr<MDBannerXLAdView>& plexaView() const { return plexaView_; }

  static void initializePlexa();
  static bool started();
  static void resetForTesting();

  // PlexaAdViewDelegate
  void adViewDidFinishLoad(PlexaAdView& view) override;
  void adViewDidFailLoadWithError(PlexaAdView& view, const platform::Error& error) override;

 private:
  OMXAdPlexaView() : OMXAdWrapperView(AdViews::kAdPlexa) {}
  std::shared_ptr<MDBannerXLAdView> plexaView_;
};

// The core's ad seam over these views.
class OMXAdViews : public AdViews {
 public:
  void initializeReziza() override { OMXAdRezizaView::initializeReziza(); }
  void showOffers() override { OMXAdRezizaView::showOffers(); }
  void initializePlexa() override { OMXAdPlexaView::initializePlexa(); }

 protected:
  std::shared_ptr<AdWrapperView> newAdView(int32_t type) override {
    return OMXAdWrapperView::newAdViewWithType(type);
  }
};

}  // namespace ombrix
