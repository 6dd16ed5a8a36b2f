#pragma once
// The Calyx banner: a view that loads an ad page from Calyx's ad server into a transparent
// 300 x 50 web view, asks the page (getCloseBounds, getAdType, ...) whether it holds an ad and
// of which kind, prepares the ad's full-screen take-over page in a second web view, and on a
// tap curls the window over to the take-over (toolbar with "Return"; links tapped inside open
// in a third web view at y 44). Results are posted as notifications with the view as object.
//
// Hosts are settings (".invalid" by default; --sdk-server points both at one server).
// Threads: main thread only: web-view callbacks, touches, animations, timers, notifications.
// Ownership: the view owns its three web views and the take-over container; timers and
// animations hold it weakly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

inline constexpr const char16_t* kCXLoadSuccess = u"CXLoadSuccessful";
inline constexpr const char16_t* kCXLoadFailure = u"CXLoadFailure";
inline constexpr const char16_t* kCXLaunchedAd = u"CXLaunchedAd";
inline constexpr const char16_t* kCXClosedAd = u"CXClosedAd";
inline constexpr const char16_t* kCXVersion = u"1.0.4";

struct CalyxSettings {
  // "host[:port]" of the ad server and of the sample-page server.
  platform::String adServerHost = u"ads.calyx.invalid";
  platform::String sampleHost = u"sample.calyx.invalid";
};

class CalyxServers {
 public:
  static CalyxSettings current();
  static void set(CalyxSettings settings);
  static void pointAllAt(const std::string& host, uint16_t port);
  static void resetForTesting() { set(CalyxSettings()); }
};

// The banner page address for the request parameters: the sample page for the publisher
// "testpublisher" (any case) or none; otherwise the ad server's path with the request id,
// device id, area and publisher (escaped as path segments), the version, then one segment per
// "_" parameter ("_site" "orbis" and "_dim" "300x50" unless given).
platform::String CXAdURLText(const platform::Dictionary& params, const platform::String& requestID,
                             const platform::String& deviceID);
// The device id and the time in seconds as eight hexadecimal digits.
platform::String CXRequestID(const platform::String& deviceID, double secondsSince1970);
// The banner document with every copy of its first link tag ("<link" up to the next ">")
// replaced by the style element; nothing when the document has no such tag.
std::optional<platform::String> CXInlineStyleSheet(const platform::String& html,
                                                   const platform::String& styleElement);

class AdFrameView : public platform::View, public platform::WebViewDelegate {
 public:
  explicit AdFrameView(const platform::Rect& frame);
  ~AdFrameView() override;
  const char* className() const override { return "AdFrameView"; }

  // Keys "publisher", "area", "adURL", "localAd" and any key beginning with "_".
  void requestAd(const platform::Dictionary& params);
  const platform::String& lastError() const;

  void drawRect(platform::GraphicsContext&, const platform::Rect&) override {}
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  // "Return".
  void onCloseEvent();
  // Hides the status bar (true) or shows it.
  void toggleStatusBar(bool hide);

  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  // A type-2 take-over's style sheet is read from the banner rule by rule, each a script run
  // on the main thread: a page that claims more rules gives its first kMaxTakeoverRules, and
  // their text stops before it passes kMaxTakeoverStyleLength UTF-16 units.
  static constexpr int32_t kMaxTakeoverRules = 1000;
  static constexpr size_t kMaxTakeoverStyleLength = 256 * 1024;

  // The take-over preparations, each reading the banner web view.
  void verifyAdLoad(platform::WebView& banner);
  void processOneFileInlineStyle(platform::WebView& banner);
  void processOneFileExternalStyle(platform::WebView& banner);
  void processTwoFileExternalStyle(platform::WebView& banner);
  void processAdTag(platform::WebView& banner);
  bool processAction(platform::WebView& webView, platform::WebRequest& request,
                     platform::WebViewNavigationType type);
  std::optional<platform::WebRequest> generateRequest(const platform::String& urlText) const;

  // For hosts and tests.
  platform::WebView& bannerWebView() const;
  platform::WebView& takeoverWebView() const;
  platform::WebView* landingWebView() const;
  platform::View& takeoverContainer() const;
  platform::ActivityIndicatorView& busyIndicator() const;
  bool takeoverShowing() const;
  bool usesLocalAd() const;

 private:
  struct AdFrameViewPrivate;
  void localInit();
  void createCloseButton();
  void onAdLoadFailed();
  void setLastError(platform::String text);
  void post(const char16_t* name);

  std::unique_ptr<AdFrameViewPrivate> reserved_;
};

}  // namespace ombrix
