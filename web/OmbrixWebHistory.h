#pragma once
// One entry of a page controller's history: a page address and title, and at most one web
// view, lent by the pool (OMXWebViewManager). The web view refers back to its entry and
// passes address and title changes on to it.
//
// Threads: main thread.
// Ownership: the page controller owns its entries; an entry owns its web view while it
// holds one and gives it back to the pool when it lets go.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OmbrixWebView;
class OmbrixURLRequest;
class WebViewPageController;

// The record of one ajax request: its id, whether the page is called back and the request.
// Kept with the page model; the ajax manager keeps its requests its own way and makes none.
struct OmbrixAjaxRequest {
  platform::String requestId;
  bool callback = false;
  std::shared_ptr<OmbrixURLRequest> request;
};

class OmbrixWebHistory {
 public:
  OmbrixWebHistory(std::optional<platform::URL> url, std::optional<platform::String> title)
      : url_(std::move(url)), title_(std::move(title)) {}
  ~OmbrixWebHistory();
  OmbrixWebHistory(const OmbrixWebHistory&) = delete;
  OmbrixWebHistory& operator=(const OmbrixWebHistory&) = delete;

  const std::optional<platform::URL>& url() const { return url_; }
  void setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }
  const std::optional<platform::String>& title() const { return title_; }
  void setTitle(std::optional<platform::String> title) { title_ = std::move(title); }
  const std::shared_ptr<OmbrixWebView>& webView() const { return webView_; }

  // An entry without a view takes it; one that has a view keeps it ("_webView is not
  // nil!!!", WARN). Null: the page gets "webdisappeared()" and the view goes back to the pool.
  void setWebView(std::shared_ptr<OmbrixWebView> view);
  void freeWebView() { setWebView(nullptr); }
  // Hides the view and tells its page "webdisappeared()".
  void hideWebView();

  // Shows the entry's page in the controller: true when a web view now shows it without
  // loading, false when a load started or nothing could be done. With reuse, a free view of
  // the pool still showing the page (the given address, else the remembered one) is taken.
  // A load goes for the credential's holder (OmbrixWebView::loadOmbrixUrl).
  bool openWebViewWithController(WebViewPageController* controller,
                                 const std::optional<platform::URL>& url, bool shouldReuse,
                                 FetchCredential credential = FetchCredential::kUser);

 private:
  std::optional<platform::URL> url_;
  std::optional<platform::String> title_;
  std::shared_ptr<OmbrixWebView> webView_;
};

}  // namespace ombrix
