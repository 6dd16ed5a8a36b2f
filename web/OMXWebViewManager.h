#pragma once
// The process-wide pool of web views. Page-history entries borrow views and give them back;
// a returned view stays free (hidden, without controller or delegate) and still holds its
// page, so asking again for the same address hands it out without a reload. The soft limit
// is 7 views: with more lent, or more in all, the page controllers are asked to free one of
// their hidden views (through the handler the page controllers install).
//
// Threads: main thread; the instance is made under a lock on first use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"

namespace ombrix {

class OmbrixWebView;
class WebViewPageController;

class OMXWebViewManager {
 public:
  static constexpr size_t kSoftLimit = 7;
  // Frees up to `count` web views across the page controllers, the ignored one last and only
  // when `force`; answers how many the others freed.
  using FreeWebViewsHandler =
      std::function<int32_t(int32_t count, WebViewPageController* ignore, bool force)>;

  static OMXWebViewManager& sharedInstance();
  // Forgets every view and the handler.
  static void resetForTesting();

  // A web view for the controller, attached to it (configWebView). With an address, a free
  // view still showing that page is preferred, and *retReuse tells whether one was.
  std::shared_ptr<OmbrixWebView> newWebView(WebViewPageController* controller,
                                            const std::optional<platform::URL>& reuseURL,
                                            bool* retReuse);
  std::shared_ptr<OmbrixWebView> newWebView(WebViewPageController* controller) {
    return newWebView(controller, std::nullopt, nullptr);
  }
  // The first free view that is reusable, not loading from a string and shows the address.
  std::optional<size_t> findReuseWebViewIndex(const std::optional<platform::URL>& url) const;
  // Hidden, without controller and delegate, from the lent views to the free ones.
  void freeWebView(const std::shared_ptr<OmbrixWebView>& view);
  // Memory warning: every free view leaves its superview and gets "webdestroyed()".
  void freeWebViews();

  void setFreeWebViewsHandler(FreeWebViewsHandler handler) { freeHandler_ = std::move(handler); }

  const std::vector<std::shared_ptr<OmbrixWebView>>& freeViews() const { return freeViews_; }
  const std::vector<std::shared_ptr<OmbrixWebView>>& workViews() const { return workViews_; }
  int32_t lastRequestCount() const { return lastRequestCount_; }

 private:
  OMXWebViewManager() = default;
  int32_t askControllersToFree(WebViewPageController* ignore, bool force);

  std::vector<std::shared_ptr<OmbrixWebView>> freeViews_;
  std::vector<std::shared_ptr<OmbrixWebView>> workViews_;
  WebViewPageController* lastRequestController_ = nullptr;
  int32_t lastRequestCount_ = 0;
  FreeWebViewsHandler freeHandler_;
};

}  // namespace ombrix
