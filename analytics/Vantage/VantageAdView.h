#pragma once
// The Vantage ad banner (48 points high, 320 wide in portrait, 480 in landscape), its variant
// in a canvas's list, and the list that slides under a canvas page.
//
// A banner is hidden until it has an ad. Made before the start-up report's answer was parsed,
// it waits for the parser's phase to change, then asks for its hook's ad on the main thread
// (holding itself alive until then). Its impression records how far the placement got:
// 0 made, 1 shown, 2 touched (3 and 4 come from the canvas).
// Threads: the main thread; only the parser's phase change arrives on another, and is posted.
#include <cstdint>
#include <memory>
#include <optional>

#include "analytics/Vantage/VantageAdParser.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class VantageAdView : public platform::View {
 public:
  static constexpr float kHeight = 48;
  static constexpr float kPortraitWidth = 320;
  static constexpr float kLandscapeWidth = 480;

  // initWithAd:hook:xLoc:yLoc:viewController:attachToView:orientation:. The controller is
  // not owned. `orientation` "landscape"/"portrait" forces one; absent follows the controller.
  static std::shared_ptr<VantageAdView> create(
      std::shared_ptr<VantageAd> ad, platform::StringView hook, int32_t x, int32_t y,
      const std::shared_ptr<platform::ViewController>& viewController, bool attachToView,
      std::optional<platform::String> orientation);
  ~VantageAdView() override;
  const char* className() const override { return "VantageAdView"; }

  // Keeps the ad; without one the banner stays hidden. Shows it and records result 1.
  void updateWithAd(std::shared_ptr<VantageAd> ad);
  // Asks the parser for the hook's ad for the controller and applies it; ends the wait.
  void refreshWithAd();
  // Until the parser's phase changes, then refreshWithAd on the main thread.
  void waitForAdParsing();
  virtual void updateToOrientation();
  virtual void createViewElements();
  // The banner's controller, or its visible one when it is a navigation controller.
  platform::ViewController* currentViewController() const;
  static bool isInCanvas(const platform::ViewController* controller);
  // The canvas page's address for this banner's ad, the text fields percent-escaped.
  platform::String canvasAddress() const;

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;

  const platform::String& hook() const { return hook_; }
  const std::shared_ptr<VantageAd>& ad() const { return ad_; }
  const std::shared_ptr<VantageAdImpression>& adImpression() const { return adImpression_; }
  const std::optional<platform::String>& orientation() const { return orientation_; }
  const platform::String& viewControllerName() const { return viewControllerName_; }
  platform::ViewController* viewController() const { return viewController_.lock().get(); }
  const std::shared_ptr<platform::ImageView>& icon() const { return icon_; }
  const std::shared_ptr<platform::ImageView>& portraitBackground() const {
    return portraitBackground_;
  }
  const std::shared_ptr<platform::ImageView>& landscapeBackground() const {
    return landscapeBackground_;
  }
  const std::shared_ptr<platform::Label>& sellMessageLabel() const { return sellMessageLabel_; }
  const std::shared_ptr<platform::Label>& appNameLabel() const { return appNameLabel_; }
  const std::shared_ptr<platform::Label>& advertiserLabel() const { return advertiserLabel_; }
  bool isLandscape() const;

 protected:
  explicit VantageAdView(const platform::Rect& frame);
  void setUp(std::shared_ptr<VantageAd> ad, platform::StringView hook,
             const std::shared_ptr<platform::ViewController>& viewController, bool attachToView,
             std::optional<platform::String> orientation);
  void stopWaiting();

  std::shared_ptr<platform::ImageView> landscapeBackground_, portraitBackground_, icon_;
  std::shared_ptr<platform::Label> sellMessageLabel_, appNameLabel_, advertiserLabel_;
  platform::String hook_;
  std::shared_ptr<VantageAd> ad_;
  std::weak_ptr<platform::ViewController> viewController_;
  std::shared_ptr<VantageAdImpression> adImpression_;
  std::shared_ptr<platform::ViewController> modalNavigationController_;
  std::optional<platform::String> orientation_;
  platform::String viewControllerName_;

 private:
  platform::ObserverRegistration orientationObserver_;
  std::optional<uint64_t> phaseObserver_;
  std::shared_ptr<VantageAdView> selfHold_;  // while waiting for the parse
};

// A banner in a canvas's list: its own layout, portrait only.
class VantageAdCanvasView : public VantageAdView {
 public:
  static std::shared_ptr<VantageAdCanvasView> create(
      std::shared_ptr<VantageAd> ad, platform::StringView hook, int32_t x, int32_t y,
      const std::shared_ptr<platform::ViewController>& viewController);
  const char* className() const override { return "VantageAdCanvasView"; }
  void updateToOrientation() override;
  void createViewElements() override;

  explicit VantageAdCanvasView(const platform::Rect& frame) : VantageAdView(frame) {}
};

// The list under a canvas page: dragged or tapped between two heights of its centre; the
// following view (the page) grows by what the list moved down.
class VantageAdListView : public platform::View {
 public:
  explicit VantageAdListView(const platform::Rect& frame);
  const char* className() const override { return "VantageAdListView"; }

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

  // Moves the centre by dy within [upper, lower]; the following view grows by the distance moved.
  void dragByYDisplacement(float dy);
  void updateWebViewFrame(float dy);

  int32_t upperLocationLimit() const { return upperLocationLimit_; }
  void setUpperLocationLimit(int32_t y) { upperLocationLimit_ = y; }
  int32_t lowerLocationLimit() const { return lowerLocationLimit_; }
  void setLowerLocationLimit(int32_t y) { lowerLocationLimit_ = y; }
  platform::View* webView() const { return webView_.lock().get(); }
  void setWebView(const std::shared_ptr<platform::View>& view) { webView_ = view; }
  bool dragInProgress() const { return dragInProgress_; }

 private:
  float locationY(const platform::TouchSet& touches) const;

  platform::Point lastLocation_;
  bool dragInProgress_ = false;
  int32_t upperLocationLimit_ = 0;
  int32_t lowerLocationLimit_ = 0;
  std::weak_ptr<platform::View> webView_;
};

}  // namespace ombrix
