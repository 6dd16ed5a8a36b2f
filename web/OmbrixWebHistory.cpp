/*
 * Opens, hides and gives up the web view of one history entry. Opening either shows the view
 * already held, takes one from the pool through setWebView, or starts a load in it. Letting go
 * runs the other way: the page is told, the link back to the entry is cut, and the view returns to
 * the pool. Everything here runs on the main thread, as the view and its page script do.
 */
#include "web/OmbrixWebHistory.h"

#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"
#include "web/OMXWebViewManager.h"
#include "web/OmbrixWebView.h"
#include "web/WebViewPageController.h"

namespace ombrix {

// Must run on the main thread, since freeWebView checks for it. The view holds a plain pointer to
// this entry, which is cut here before the entry is gone.
OmbrixWebHistory::~OmbrixWebHistory() {
  url_.reset();
  title_.reset();
  freeWebView();
}

void OmbrixWebHistory::setWebView(std::shared_ptr<OmbrixWebView> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (view) {
    if (webView_) {
      if (webView_ != view) OMX_LOG_WARN("_webView is not nil!!!");
      return;
    }
    webView_ = std::move(view);
    webView_->setHistory(this);
    return;
  }
  if (!webView_) return;
  // The member is emptied before the page script runs, so a nested call to let go finds no view
  // and returns.
  const std::shared_ptr<OmbrixWebView> old = std::move(webView_);
  webView_.reset();
  old->stringByEvaluatingJavaScriptFromString(u"webdisappeared()");
  old->setHistory(nullptr);
  OMXWebViewManager::sharedInstance().freeWebView(old);
}

void OmbrixWebHistory::hideWebView() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!webView_) return;
  webView_->setHidden(true);
  webView_->stringByEvaluatingJavaScriptFromString(u"webdisappeared()");
}

bool OmbrixWebHistory::openWebViewWithController(WebViewPageController* controller,
                                                 const std::optional<platform::URL>& url,
                                                 bool shouldReuse, FetchCredential credential) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (controller == nullptr) {
    OMX_LOG_WARN("nil controller ?!");
    return false;
  }
  if (!url && !url_) {
    OMX_LOG_WARN("both urls are nil!!!!");
    return false;
  }
  // Only a given address is modified; the remembered one is used as it stands.
  const std::optional<platform::URL> modified =
      url ? std::optional<platform::URL>(OmbrixWebView::newModifiedURL(*url)) : std::nullopt;
  const std::optional<platform::URL> target = modified ? modified : url_;

  if (webView_) {
    if (webView_->controller() != controller) {
      OMX_LOG_WARN("inconsistent controller of webview !!!");
      controller->configWebView(*webView_);
    }
    // Any given address leads to a load, even the one already shown.
    if (!modified && shouldReuse && webView_->reusable() && !webView_->loadFromString()) {
      webView_->setHidden(false);
      return true;
    }
    webView_->setHidden(true);
    webView_->loadOmbrixUrl(target, credential);
    return false;
  }

  bool reused = false;
  std::shared_ptr<OmbrixWebView> view = OMXWebViewManager::sharedInstance().newWebView(
      controller, shouldReuse ? target : std::nullopt, &reused);
  // Attached before the load, so that address and title changes reach this entry.
  setWebView(view);
  if (reused) {
    view->setHidden(false);
    return true;
  }
  view->setHidden(true);
  view->loadOmbrixUrl(target, credential);
  return false;
}

}  // namespace ombrix
