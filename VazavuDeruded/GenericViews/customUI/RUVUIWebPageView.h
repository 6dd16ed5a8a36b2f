#pragma once
// The kit's two web views. RUVUIHtmlAdBanner shows a piece of HTML (an ad's markup) and sends
// every address its web view is about to load out of the application through the system's
// URL opener, letting the web view load it too; its own empty page ("about:blank", or the
// engine's address for a text load) is not sent. RUVUIWebPageView shows a page with a
// spinner, offers "Retry" when it cannot be loaded, and tells its delegate once when a check
// every 2 s finds the spinner stopped, or when the user cancels after a failure.
//
// Ownership: the running check holds the page view until it stops (a page view whose spinner
// never stops lives while its check runs). Delegates are not owned and clear themselves; the
// views clear themselves as the web view's and the alert's delegate when they go.
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class RUVUIHtmlAdBanner : public platform::View, public platform::WebViewDelegate {
 public:
  static constexpr const char16_t* kEmptyPage = u"<html><body></body></html>";

  // init: no web view, clear background.
  RUVUIHtmlAdBanner();
  // A web view covering the banner, the banner as its delegate.
  explicit RUVUIHtmlAdBanner(const platform::Rect& frame);
  ~RUVUIHtmlAdBanner() override;
  const char* className() const override { return "RUVUIHtmlAdBanner"; }

  // Loads the HTML without a base address (empty or none: an empty page); black web view.
  static std::shared_ptr<RUVUIHtmlAdBanner> initWithFrame(
      const platform::Rect& frame, const std::optional<platform::String>& html);

  // The link rule: every address but the banner's own empty page goes to the system; always
  // YES.
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;

  const std::shared_ptr<platform::WebView>& htmlAdView() const { return htmlAdView_; }

 private:
  std::shared_ptr<platform::WebView> htmlAdView_;
};

// What a page view tells its delegate; both optional.
class RUVUIWebPageViewDelegate {
 public:
  virtual ~RUVUIWebPageViewDelegate() = default;
  virtual void ruvUIWebPageViewwebRequestCompleted() {}
  virtual void ruvUIWebPageViewwebRequestCanceled() {}
};

class RUVUIWebPageView : public platform::View,
                         public platform::WebViewDelegate,
                         public platform::AlertViewDelegate {
 public:
  static constexpr double kCheckInterval = 2.0;
  static constexpr const char16_t* kDefaultErrorMessage =
      u"Service is unreachable.\nDo you want to try again?";
  static constexpr int32_t kCancelIndex = 0, kRetryIndex = 1;

  // init: nothing is made.
  RUVUIWebPageView();
  ~RUVUIWebPageView() override;
  const char* className() const override { return "RUVUIWebPageView"; }

  // The page view without a page; its check runs from now on.
  static std::shared_ptr<RUVUIWebPageView> initWithFrame(const platform::Rect& frame);
  // The same, loading the request (kept for "Retry").
  static std::shared_ptr<RUVUIWebPageView> initWithFrame(const platform::Rect& frame,
                                                         const platform::WebRequest& request);

  // Not owned.
  void setDelegate(RUVUIWebPageViewDelegate* delegate) { delegate_ = delegate; }
  RUVUIWebPageViewDelegate* delegate() const { return delegate_; }

  // The check, every 2 s: once the spinner stands still, stops itself and tells the delegate.
  void checkActivityIndicator();

  const std::optional<platform::String>& alertErrorMessage() const { return alertErrorMessage_; }
  void setAlertErrorMessage(std::optional<platform::String> message) {
    alertErrorMessage_ = std::move(message);
  }
  const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }
  void setActivityIndicator(std::shared_ptr<platform::ActivityIndicatorView> indicator) {
    activityIndicator_ = std::move(indicator);
  }
  const std::shared_ptr<platform::WebView>& cWebView() const { return cWebView_; }
  const std::optional<platform::WebRequest>& lastClickedURL() const { return lastClickedURL_; }
  bool isChecking() const { return checkPageLoadCompletionTimer_ != 0; }

  // Web view and alert callbacks.
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

 private:
  void stopCheck();

  std::shared_ptr<platform::WebView> cWebView_;
  platform::RunLoop::TimerId checkPageLoadCompletionTimer_ = 0;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  std::optional<platform::String> alertErrorMessage_;
  std::optional<platform::WebRequest> lastClickedURL_;
  RUVUIWebPageViewDelegate* delegate_ = nullptr;
  std::weak_ptr<platform::AlertView> alert_;
};

}  // namespace ombrix
