#pragma once
// The in-application browser in which touched Plexa ads open: one shared full-screen view
// with a web view over a black toolbar (back, forward, a spinner, stop). It curls down onto
// the key window when a request opens and curls up again on close, hiding the status bar and
// taking the accelerometer while it shows: a page that answers "shouldAccelerate()" with
// "true" gets every reading as "didAccelerate(x, y, z)". Store, maps, video-site and mail
// links go to the system; "video://" addresses load as "http://".
// "PLEXA_BROWSER_OPEN" and "PLEXA_BROWSER_CLOSE" are posted with the view as object.
//
// Threads: main thread only. The shared view lives for the rest of the run once made.
#include <memory>
#include <string>

#include "platform/ui/Accelerometer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace ombrix {

inline constexpr const char16_t* kPlexaBrowserOpenNotification = u"PLEXA_BROWSER_OPEN";
inline constexpr const char16_t* kPlexaBrowserCloseNotification = u"PLEXA_BROWSER_CLOSE";

class PlexaBrowserView final : public platform::View,
                               public platform::WebViewDelegate,
                               public platform::AccelerometerDelegate {
 public:
  static constexpr double kTransitionDuration = 0.75;
  static constexpr double kAccelerometerInterval = 1.0 / 24;
  // A link host counts when it starts this early in the address (counted from 0).
  static constexpr size_t kLinkHostLastPosition = 9;

  // The shared view, made on first use at (0, 0, 320, 480).
  static std::shared_ptr<PlexaBrowserView> getInstance();
  static void resetForTesting();

  // The hosts whose links the system opens instead of the browser (settings; the defaults
  // name no real host).
  struct LinkHosts {
    platform::String store = u"store.plexa.invalid";
    platform::String maps = u"maps.plexa.invalid";
    platform::String video = u"video.plexa.invalid";
  };
  static void setLinkHosts(LinkHosts hosts);
  static LinkHosts linkHosts();

  ~PlexaBrowserView() override;
  const char* className() const override { return "PlexaBrowserView"; }

  void openRequest(const platform::WebRequest& request);
  void close();

  bool isVisible() const { return isVisible_; }
  bool shouldAccelerate() const { return shouldAccelerate_; }
  platform::WebView& webView() const { return *webView_; }
  platform::Toolbar& toolbar() const { return *toolbar_; }
  platform::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

  // WebViewDelegate
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  // AccelerometerDelegate
  void accelerometerDidAccelerate(platform::Accelerometer& accelerometer,
                                  const platform::Acceleration& acceleration) override;

 private:
  PlexaBrowserView();
  void layOut();
  void post(const char16_t* name);

  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  // A page load a tap started (a tracking address on its way to the store) keeps the tap's
  // grant until it ends, fails, leaves for the system or the browser closes: the grant waits a
  // few seconds by itself, the load and its redirects the network's time-out.
  platform::Application::LinkGrantHold clickThrough_;
  bool wasStatusBarHidden_ = false;
  bool shouldAccelerate_ = false;
  std::shared_ptr<platform::AccelerometerDelegate> accelerometerDelegate_;
  double accelerometerUpdateInterval_ = 0;
  bool isVisible_ = false;
};

class PlexaBrowser {
 public:
  static std::shared_ptr<PlexaBrowserView> sharedBrowser() {
    return PlexaBrowserView::getInstance();
  }
  static void openRequest(const platform::WebRequest& request) {
    PlexaBrowserView::getInstance()->openRequest(request);
  }
  static void close() { PlexaBrowserView::getInstance()->close(); }
};

}  // namespace ombrix
