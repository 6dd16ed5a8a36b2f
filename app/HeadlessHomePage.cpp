/*
 * Opens a single home page and logs how its load ended. The store and session-key callbacks both
 * post openIfPossible to the main thread; it returns quietly until its conditions hold, then makes
 * the history entry and passes this object as controller. configWebView puts the web view into
 * root_ and sets this object as its delegate, the role in which it takes the load results.
 */
#include "app/HeadlessHomePage.h"

#include "core/OmbrixAppDelegate.h"
#include "core/Tracer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "web/OMXWebPageManager.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"

namespace ombrixapp {

using platform::String;

HeadlessHomePage::HeadlessHomePage()
    : root_(std::make_shared<platform::View>(platform::Rect(0, 0, 320, 367))) {}

HeadlessHomePage::~HeadlessHomePage() {
  // Reset in the destructor body so that the history goes while weakFactory_ still exists; that
  // member is declared later and would otherwise be destroyed first.
  history_.reset();
}

void HeadlessHomePage::openIfPossible() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A set history_ also marks the page as opened. Only the destructor clears it, so later
  // notifications open nothing, even after a failed load.
  if (history_) return;
  const std::shared_ptr<ombrix::OMXWebPageManager> pages = ombrix::WebLayer::pages();
  if (!pages || pages->updateStatus() != ombrix::kPageUpdateReady) return;
  if (ombrix::ombrix().sessionKey().empty()) return;
  const std::optional<platform::URL> url = platform::URL::parse(
      platform::format(u"http://%@/iphone/static_home", ombrix::ombrix().ombrixWebHost()));
  // history_ is still null at this point, so a later notification can try again.
  if (!url) return;
  history_ = std::make_unique<ombrix::OmbrixWebHistory>(*url, std::nullopt);
  history_->openWebViewWithController(this, *url, true);
}

void HeadlessHomePage::configWebView(ombrix::OmbrixWebView& webView) {
  // A repeated call for a view already in root_ skips the insertion and only renews its frame,
  // controller and delegate.
  if (webView.superview() != root_.get()) {
    root_->addSubview(std::static_pointer_cast<platform::View>(webView.shared_from_this()));
  }
  webView.setFrame(root_->bounds());
  webView.setController(this);
  webView.setDelegate(this);
  webView.setOpaque(true);
}

platform::Rect HeadlessHomePage::webViewBounds() {
  return root_->bounds();
}

void HeadlessHomePage::webViewDidFinishLoad(platform::WebView& webView) {
  auto& page = static_cast<ombrix::OmbrixWebView&>(webView);
  page.setHidden(false);
  // The script goes in before webloading() is called, so the page's handler runs with it in place.
  page.plugOmbrixScript();
  page.stringByEvaluatingJavaScriptFromString(u"webloading();");
  page.setLoadFromString(false);
  OMX_LOG_WARN("home page shown: %@ (%@)",
               page.stringByEvaluatingJavaScriptFromString(u"document.title"),
               page.ombrixURL() ? page.ombrixURL()->absoluteString() : String(u"(null)"));
}

void HeadlessHomePage::webViewDidFailLoadWithError(platform::WebView& webView,
                                                   const std::optional<platform::Error>&) {
  const auto& page = static_cast<ombrix::OmbrixWebView&>(webView);
  OMX_LOG_WARN("home page failed: %@",
               page.failedURL() ? page.failedURL()->absoluteString() : String(u"(null)"));
}

void HeadlessHomePage::webDBUpdated() {
  // The store and the session key may become ready in either order, so both callbacks try; the one
  // that completes the conditions opens the page.
  platform::performOnMainThread(weakFactory_.bind([this] { openIfPossible(); }), false);
}

void HeadlessHomePage::sessionKeyUpdated() {
  platform::performOnMainThread(weakFactory_.bind([this] { openIfPossible(); }), false);
}

}  // namespace ombrixapp
