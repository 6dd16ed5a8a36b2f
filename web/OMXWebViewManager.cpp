/*
 * Lends web views to page controllers and keeps returned ones for reuse. A view moves between two
 * lists: newWebView() puts it among the working views, and freeWebView() moves it to the free
 * ones, where a later request may pick it up by URL. Past the soft limit, the handler is asked to
 * have controllers give views up, and a free view may be recycled for another URL. freeWebViews()
 * drops the free list and leaves working views alone.
 */
#include "web/OMXWebViewManager.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/ThreadChecker.h"
#include "web/OmbrixWebView.h"
#include "web/WebViewPageController.h"

namespace ombrix {

namespace {

OMXWebViewManager*& webViewManagerInstance() {
  static OMXWebViewManager* instance = nullptr;
  return instance;
}

std::once_flag& webViewManagerOnce() {
  static std::once_flag once;
  return once;
}

}  // namespace

OMXWebViewManager& OMXWebViewManager::sharedInstance() {
  std::call_once(webViewManagerOnce(), [] { webViewManagerInstance() = new OMXWebViewManager(); });
  return *webViewManagerInstance();
}

// The instance itself stays, because a once_flag cannot be rearmed; references already held remain
// valid and see the emptied state.
void OMXWebViewManager::resetForTesting() {
  OMXWebViewManager& pool = sharedInstance();
  pool.freeViews_.clear();
  pool.workViews_.clear();
  pool.lastRequestController_ = nullptr;
  pool.lastRequestCount_ = 0;
  pool.freeHandler_ = nullptr;
}

int32_t OMXWebViewManager::askControllersToFree(WebViewPageController* ignore, bool force) {
  return freeHandler_ ? freeHandler_(1, ignore, force) : 0;
}

std::shared_ptr<OmbrixWebView> OMXWebViewManager::newWebView(
    WebViewPageController* controller, const std::optional<platform::URL>& reuseURL,
    bool* retReuse) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (retReuse != nullptr) *retReuse = false;
  // Counts requests in a row from one controller: A, A, B gives 1, 2, 1.
  if (controller == lastRequestController_) {
    ++lastRequestCount_;
  } else {
    lastRequestController_ = controller;
    lastRequestCount_ = 1;
  }
  // Done before the search below, since controllers giving views back can change freeViews_ and
  // with it the indexes.
  if (workViews_.size() > kSoftLimit) askControllersToFree(controller, true);

  const std::optional<size_t> match = findReuseWebViewIndex(reuseURL);
  if (!match) {
    // Nothing matches, and fewer views are free than this controller has asked for in a row. The
    // cast keeps the comparison signed.
    if (static_cast<int64_t>(freeViews_.size()) < lastRequestCount_ &&
        freeViews_.size() + workViews_.size() > kSoftLimit) {
      askControllersToFree(controller, false);
    }
  } else {
    // A reused view does not count towards the run of requests.
    --lastRequestCount_;
  }

  std::shared_ptr<OmbrixWebView> view;
  if (match && *match < freeViews_.size()) {
    view = freeViews_[*match];
    freeViews_.erase(freeViews_.begin() + static_cast<ptrdiff_t>(*match));
    if (retReuse != nullptr) *retReuse = true;
  } else if (!freeViews_.empty() && freeViews_.size() + workViews_.size() > kSoftLimit) {
    // Takes the view that has been free longest, as returned views are appended. *retReuse stays
    // false, so the caller knows the wanted page is not loaded in it.
    view = freeViews_.front();
    freeViews_.erase(freeViews_.begin());
  }
  if (!view) view = std::make_shared<OmbrixWebView>(controller->webViewBounds());
  workViews_.push_back(view);
  // Runs for reused and new views alike, so controller must not be null.
  controller->configWebView(*view);
  return view;
}

// Returns the first match, the one free longest. URLs are compared as whole strings, so a
// different query or fragment is a miss.
std::optional<size_t> OMXWebViewManager::findReuseWebViewIndex(
    const std::optional<platform::URL>& url) const {
  if (!url) return std::nullopt;
  const platform::String wanted = url->absoluteString();
  for (size_t i = 0; i < freeViews_.size(); ++i) {
    const OmbrixWebView& view = *freeViews_[i];
    if (view.reusable() && !view.loadFromString() && view.ombrixURL() &&
        view.ombrixURL()->absoluteString() == wanted) {
      return i;
    }
  }
  return std::nullopt;
}

void OMXWebViewManager::freeWebView(const std::shared_ptr<OmbrixWebView>& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view) return;
  // Unplugged and stopped before it is hidden: a page no controller looks after keeps
  // nothing of ours and goes nowhere.
  view->retire();
  view->setHidden(true);
  view->setController(nullptr);
  view->setDelegate(nullptr);
  // Freeing the same view twice leaves one entry in the free list, and a view absent from the
  // working list is taken in all the same.
  const auto it = std::find(workViews_.begin(), workViews_.end(), view);
  if (it != workViews_.end()) workViews_.erase(it);
  if (std::find(freeViews_.begin(), freeViews_.end(), view) == freeViews_.end()) {
    freeViews_.push_back(view);
  }
}

void OMXWebViewManager::freeWebViews() {
  OMBRIX_CHECK_MAIN_THREAD();
  std::vector<std::shared_ptr<OmbrixWebView>> views;
  // Swapped out first, so a view returned while the scripts run joins the new free list and does
  // not disturb this loop.
  views.swap(freeViews_);
  for (const auto& view : views) {
    view->removeFromSuperview();
    view->stringByEvaluatingJavaScriptFromString(u"webdestroyed()");
  }
}

}  // namespace ombrix
