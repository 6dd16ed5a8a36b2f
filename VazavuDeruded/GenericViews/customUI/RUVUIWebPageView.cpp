/*
 * Shows web content in two ways: a banner that loads a string of HTML, and a page view that loads
 * a request and reports the outcome. In the page view the web view's callbacks only start and stop
 * the spinner; a repeating main-loop timer reads it, and the first tick that finds it still
 * cancels the timer and reports completion. A failed load raises an alert instead, where Retry
 * loads lastClickedURL_ again and Cancel goes to the delegate. The timer's callback owns the view,
 * so cancelling it can release the view, and the paths that do so first take a reference.
 */
#include "VazavuDeruded/GenericViews/customUI/RUVUIWebPageView.h"

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Rect;
using platform::String;

// ---- RUVUIHtmlAdBanner

RUVUIHtmlAdBanner::RUVUIHtmlAdBanner() {
  setLinkSource(vazavuLinkSource());
  setBackgroundColor(platform::Color::clear());
}

RUVUIHtmlAdBanner::RUVUIHtmlAdBanner(const Rect& frame) : platform::View(frame) {
  setLinkSource(vazavuLinkSource());
  htmlAdView_ =
      std::make_shared<platform::WebView>(Rect{0, 0, frame.size.width, frame.size.height});
  htmlAdView_->setDelegate(this);
  addSubview(htmlAdView_);
  setBackgroundColor(platform::Color::clear());
}

RUVUIHtmlAdBanner::~RUVUIHtmlAdBanner() {
  // A default-made banner has no web view. Where there is one, htmlAdView() hands out shared
  // references, so it may outlive the banner and must not keep a pointer to it.
  if (htmlAdView_) htmlAdView_->setDelegate(nullptr);
}

std::shared_ptr<RUVUIHtmlAdBanner> RUVUIHtmlAdBanner::initWithFrame(
    const Rect& frame, const std::optional<String>& html) {
  auto banner = std::make_shared<RUVUIHtmlAdBanner>(frame);
  const String page = html && !html->empty() ? *html : String(kEmptyPage);
  banner->htmlAdView_->setBackgroundColor(platform::Color::black());
  banner->htmlAdView_->loadHTMLString(page, std::nullopt);
  return banner;
}

bool RUVUIHtmlAdBanner::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  RUVLog::logWithLevel(4, "Webview load Request reeived response");
  // Below, the blank page has to match in full, but the text-load address only by its prefix,
  // because the rest of it differs between loads.
  const String address = request.url.absoluteString();
  // The banner's own page (a text load) is no link.
  const bool ownPage =
      address.empty() || address == u"about:blank" || address.starts_with(u"applewebdata:");
  if (!ownPage) platform::Application::shared().openURL(address, vazavuLinkSource());
  return true;
}

// ---- RUVUIWebPageView

RUVUIWebPageView::RUVUIWebPageView() = default;

RUVUIWebPageView::~RUVUIWebPageView() {
  RUVLog::logWithLevel(4, "RUVUIWebPageView Dealloc");
  delegate_ = nullptr;
  if (cWebView_) cWebView_->setDelegate(nullptr);
  // The alert is held weakly and may be gone already. The comparison leaves it alone if someone
  // else has become its delegate since.
  if (auto alert = alert_.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
  // A running check holds the view, so none is left here (or its loop dropped it).
}

std::shared_ptr<RUVUIWebPageView> RUVUIWebPageView::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<RUVUIWebPageView>();
  view->setFrame(frame);
  view->cWebView_ =
      std::make_shared<platform::WebView>(Rect{0, 0, frame.size.width, frame.size.height});
  view->cWebView_->setDelegate(view.get());
  // The check holds the view until it stops.
  view->checkPageLoadCompletionTimer_ = platform::RunLoop::main().addTimer(
      kCheckInterval, [view] { view->checkActivityIndicator(); }, kCheckInterval);
  view->activityIndicator_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  view->activityIndicator_->setFrame(
      Rect{frame.size.width / 2 - 10, frame.size.height / 2 - 10, 20, 20});
  view->addSubview(view->cWebView_);
  view->addSubview(view->activityIndicator_);
  // Started before any load, so that the first tick does not take a view still waiting for its
  // page for a finished one.
  view->activityIndicator_->startAnimating();
  return view;
}

std::shared_ptr<RUVUIWebPageView> RUVUIWebPageView::initWithFrame(
    const Rect& frame, const platform::WebRequest& request) {
  auto view = initWithFrame(frame);
  view->cWebView_->loadRequest(request);
  view->lastClickedURL_ = request;
  return view;
}

void RUVUIWebPageView::stopCheck() {
  if (checkPageLoadCompletionTimer_ == 0) return;
  // The id is copied and the field cleared first, because the cancel can destroy this object. A
  // zero field also makes a second stopCheck do nothing.
  const platform::RunLoop::TimerId timer = checkPageLoadCompletionTimer_;
  checkPageLoadCompletionTimer_ = 0;
  // May let go of the view itself: nothing of it is used after this.
  platform::RunLoop::main().cancelTimer(timer);
}

void RUVUIWebPageView::checkActivityIndicator() {
  OMBRIX_CHECK_MAIN_THREAD();
  // With no spinner set, nothing is reported and the timer goes on.
  if (!activityIndicator_ || activityIndicator_->isAnimating()) return;
  // stopCheck drops the timer's reference, which may be the last one, and delegate_ is still read
  // afterwards.
  auto keep = std::static_pointer_cast<RUVUIWebPageView>(shared_from_this());
  stopCheck();
  RUVLog::logWithLevel(4, "Page Load Completed");
  if (delegate_) {
    RUVLog::logWithLevel(4, "RUV: Custom Web Request Completed over ridden");
    delegate_->ruvUIWebPageViewwebRequestCompleted();
  }
}

void RUVUIWebPageView::webViewDidStartLoad(platform::WebView& /*webView*/) {
  if (activityIndicator_) activityIndicator_->startAnimating();
}

void RUVUIWebPageView::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  // The delegate hears of this at the next tick, up to 2 s later. If another load starts the
  // spinner before then, completion waits for that load too.
  if (activityIndicator_) activityIndicator_->stopAnimating();
}

void RUVUIWebPageView::webViewDidFailLoadWithError(platform::WebView& webView,
                                                   const std::optional<platform::Error>& /*e*/) {
  // The web view's own request is preferred, as the failure may come from a link followed inside
  // the page; without one, the earlier request stays for Retry. The spinner is not stopped here,
  // so a running check does not report completion while the alert is up.
  if (auto request = webView.request()) lastClickedURL_ = std::move(request);
  auto alert = std::make_shared<platform::AlertView>(
      String(), alertErrorMessage_ ? *alertErrorMessage_ : String(kDefaultErrorMessage), this,
      u"Cancel", std::vector<String>{u"Retry"});
  alert_ = alert;
  alert->show();
}

void RUVUIWebPageView::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/,
                                                     int32_t buttonIndex) {
  RUVLog::logWithLevel(4, "RUV CUSTOM WEB Page View Alert Click Called (Net Error Case)");
  if (buttonIndex == kRetryIndex) {
    if (cWebView_ && lastClickedURL_) cWebView_->loadRequest(*lastClickedURL_);
    return;
  }
  if (buttonIndex == kCancelIndex && delegate_) {
    // The delegate may let go of the view in its callback, and stopCheck drops the timer's
    // reference; this one keeps the view alive through both.
    auto keep = std::static_pointer_cast<RUVUIWebPageView>(shared_from_this());
    RUVLog::logWithLevel(4, "RUV: Custom Web Request Completed over ridden");
    delegate_->ruvUIWebPageViewwebRequestCanceled();
    stopCheck();
  }
}

}  // namespace ombrix
