#pragma once
// The full-screen page a tapped banner opens inside the application: a title bar with a
// " Back " button, a web view on the ad's link, a busy indicator and a "Loading..." label while
// it loads, a retry alert when it cannot, and curl transitions in and out over the
// application's super view. The house ads and Zorvo both open their links through it, each
// with its own title and its own rule for the links followed inside the page.
//
// Open → closing → closed: a second open while open is ignored, and so is a second close.
// While the page is open it holds what opened it (the banner or fetcher), so a banner that
// the container drops meanwhile still answers its page; the hold ends once the page is gone.
// Delayed steps hold the page weakly. Threads: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/LinkSource.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class RURIDAvirureverAvoZizu;

class RUVAdLandingPage : public std::enable_shared_from_this<RUVAdLandingPage>,
                         public platform::WebViewDelegate,
                         public platform::AlertViewDelegate {
 public:
  static constexpr double kStepDelay = 0.2;
  static constexpr double kTransitionDuration = 1.0;
  static constexpr int32_t kRetryAlertTag = 100;
  static constexpr int32_t kCancelIndex = 0, kRetryIndex = 1;
  static constexpr const char16_t* kRetryMessage =
      u"Service is unreachable.\nDo you want to try again?";
  static constexpr const char16_t* kBackTitle = u" Back ";
  static constexpr const char16_t* kLoadingText = u"Loading...";

  // Whether a load inside the page goes ahead (it may also send the link elsewhere).
  using LinkRule = std::function<bool(platform::WebRequest& request)>;

  // Without a rule every load inside the page goes ahead. The page's views are the link
  // source's (the ad network that shows it), so a touch on it lets its links go.
  static std::shared_ptr<RUVAdLandingPage> create(
      platform::String title, LinkRule rule = {},
      std::optional<platform::LinkSource> linkSource = std::nullopt);
  ~RUVAdLandingPage() override;
  RUVAdLandingPage(const RUVAdLandingPage&) = delete;
  RUVAdLandingPage& operator=(const RUVAdLandingPage&) = delete;

  // Opens the page on the link, holding `owner` until the page is gone; nothing while open.
  void ShowAdDetailedWebView(const platform::String& link, std::shared_ptr<void> owner);
  // The bar's " Back ": closes the page; nothing while closing or without a page.
  void backtoGameAction();
  // Portrait 320 x 480, or landscape 480 x 320 when the host enabled orientation and the
  // application or the device is turned; 20 points less at the top while the status bar shows.
  void objectsFramePerOrientation();
  // The house ads' page logs the device orientation at each layout; Zorvo's does not.
  void setLogsOrientation(bool logs) { logsOrientation_ = logs; }
  void animateView();
  void animateRemoveView();

  bool isOpen() const { return webViewLoading_; }
  bool isClosing() const { return goodByeOnlyOnce_; }
  const platform::String& title() const { return title_; }
  const platform::String& savedURL() const { return savedURL_; }
  const std::shared_ptr<platform::View>& pageView() const { return page_; }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<RURIDAvirureverAvoZizu>& headerView() const { return headerView_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }
  const std::shared_ptr<platform::Label>& loadingLabel() const { return lblTitle_; }

  // Web view and alert callbacks.
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

 private:
  RUVAdLandingPage(platform::String title, LinkRule rule,
                   std::optional<platform::LinkSource> linkSource);

  void makeWebView();
  void addLoadingLabel();
  void showIndicator();
  void removeIndicator();
  void later(void (RUVAdLandingPage::*step)());
  void curlAway(std::shared_ptr<platform::View> page);
  platform::View* applicationSuperView();
  // A load the ad's tap started (its click link, on its way to the store) keeps the tap's
  // grant until it ends, fails or the page closes: the grant waits a few seconds by itself,
  // the load and its redirects the network's time-out.
  void holdClickThrough();

  platform::String title_;
  LinkRule linkRule_;
  std::optional<platform::LinkSource> linkSource_;
  platform::Application::LinkGrantHold clickThrough_;
  std::shared_ptr<void> owner_;  // while open
  std::shared_ptr<platform::View> page_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<RURIDAvirureverAvoZizu> headerView_;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  std::shared_ptr<platform::Label> lblTitle_;
  std::shared_ptr<platform::AlertView> alert_;  // until answered
  std::weak_ptr<platform::View> superView_;     // cached at the first transition
  platform::String savedURL_;
  uint64_t pageGeneration_ = 0;  // one per open
  bool webViewLoading_ = false;
  bool goodByeOnlyOnce_ = false;
  bool logsOrientation_ = false;
};

}  // namespace ombrix
