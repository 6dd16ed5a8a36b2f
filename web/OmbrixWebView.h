#pragma once
// The web view of the network's pages. It never lets the engine fetch a page: the text comes
// from the page cache ("ombrix_html_cache=1" addresses), the page store ("/static_<name>"
// paths) or a tunnelled fetch through the web cache, and is loaded as a string. Every page
// address it shows carries the client suffix. It owns the page's bridge (window.Ombrix) and
// the flags by which the web-view pool reuses it.
//
// Trust: each load is one generation, and whether its text is ours is decided once, when the
// text is chosen, from where it came: the page store or the page cache for an address under
// the web prefix, or a fetch that ended under the web prefix. Nothing else is ours. Our text
// is rewritten to use cached resources; foreign text is shown as it came. Whoever acts for a
// page (the bridge plug, the page's actions, the scripts that answer it) holds the generation
// it acts for and asks the view about that one; nobody asks what the view shows later.
//
// Threads: main thread (loads from elsewhere are logged and carried out); fetch results
// arrive on the main thread.
// Ownership: a shared view (std::make_shared), owned by a page-history entry while lent and
// by the pool while free; the controller, the delegate and the history entry are not owned.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Format.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/WebView.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebScript.h"

namespace ombrix {

class OmbrixWebHistory;
class OmbrixURLConnection;
class WebViewPageController;

class OmbrixWebView : public platform::WebView {
 public:
  // The client's query parameters: "__m=%@&__v=%d" with "iphone" and 139.
  static const platform::String& clientSuffix();
  // The address with the client suffix: as it is when its text holds "__m=", else the suffix
  // joined to its query (before any fragment, where the server sees it).
  static platform::URL newModifiedURL(const platform::URL& url);
  // The page request data handed to the bridge: "__page__", "__current__", each query
  // parameter (percent-decoded) and "__anchor__"; absent for an address without a path.
  static std::optional<platform::String> requestJsonForURL(const platform::URL& url);

  explicit OmbrixWebView(const platform::Rect& frame);
  ~OmbrixWebView() override;
  const char* className() const override { return "OmbrixWebView"; }

  // Loads a page (see above); absent only drops a pending fetch. A page fetched for anyone
  // (what a document not of ours opens) goes over HTTP without the session key, and the pool
  // does not hand it out again for the address.
  void loadOmbrixUrl(const std::optional<platform::URL>& url,
                     FetchCredential credential = FetchCredential::kUser);
  // Submits a page's form through the web cache, over HTTP, as the page built it.
  void loadFormRequest(const std::optional<platform::WebRequest>& request,
                       FetchCredential credential = FetchCredential::kUser);
  // Drops a pending page fetch (out of the web cache), then stops the engine.
  void stopLoading() override;

  // An address as the page controller resolves one: relative to the page, text with "://"
  // as it is, anything else under "http://<web host>/iphone/". Absent for empty text or a
  // result that is no URL ("invalid newUrl: %@, base %@", ERROR).
  std::optional<platform::URL> newURL(platform::StringView text) const;

  // Builds the script from the format and evaluates it now, answering its result.
  template <class... Args>
  platform::String callJSFunc(const platform::String& format, const Args&... args) {
    return stringByEvaluatingJavaScriptFromString(platform::format(format, args...));
  }
  // The same, 0.01 seconds later on the current run loop; nothing once the view is gone.
  template <class... Args>
  void callJSFuncAsync(const platform::String& format, const Args&... args) {
    evaluateLater(platform::format(format, args...));
  }
  void evaluateLater(const platform::String& script);

  // window.Ombrix for the load of that generation, once it has loaded: set when the load is
  // still the view's and its text is ours, else left cleared. Every load clears it.
  void plugOmbrixScript(uint64_t generation);
  // The same for the load the view has now (tests, and views that load nothing).
  void plugOmbrixScript() { plugOmbrixScript(generation_); }
  void unplugOmbrixScript();
  // Adds the view inside the page's scroll view, so that it scrolls with the page, with the
  // bridge's pending transition (every caller's view shows the same way).
  void addSubViewToScroller(std::shared_ptr<platform::View> view);
  void setShowBackgroundShadow(bool show) { showBackgroundShadow_ = show; }
  bool showBackgroundShadow() const { return showBackgroundShadow_; }
  void setAllowsRubberBanding(bool allows) { scrollView().setBounces(allows); }

  // --- Fields
  WebViewPageController* controller() const { return controller_; }
  void setController(WebViewPageController* controller) { controller_ = controller; }
  const std::shared_ptr<OmbrixWebScript>& ombrixScript() const { return script_; }
  const std::shared_ptr<OmbrixURLRequest>& contentRequest() const { return contentRequest_; }
  bool loadFromString() const { return loadFromString_; }
  // Whether the navigation is the engine asking to start the text this view handed it (asked
  // once per text load): our text at its own address, other text at "about:blank".
  bool takeTextLoad(const platform::URL& url);
  // The load under way or shown: a new generation for every page, form and fetched text.
  uint64_t loadGeneration() const { return generation_; }
  // The text of that generation's load was handed to the engine and is ours.
  bool trustedLoad(uint64_t generation) const {
    return generation == generation_ && shownGeneration_ == generation_ && trusted_;
  }
  bool trustedPage() const { return trustedLoad(generation_); }
  // That generation's page of ours has loaded and has the bridge: the page may ask for actions
  // and be answered.
  bool ownPageShown(uint64_t generation) const {
    return trustedLoad(generation) && pluggedGeneration_ == generation;
  }
  bool ownPageShown() const { return ownPageShown(generation_); }
  // Back to the pool: without the bridge and without a pending load; a page that is not ours
  // gives way to an empty one. Without a controller nothing navigates.
  void retire();
  void setLoadFromString(bool on) { loadFromString_ = on; }
  const std::optional<platform::URL>& ombrixURL() const { return ombrixURL_; }
  // Also the history entry's address.
  void setOmbrixURL(std::optional<platform::URL> url);
  const std::optional<platform::String>& title() const { return title_; }
  // Also the history entry's title.
  void setTitle(std::optional<platform::String> title);
  bool requireSid() const { return requireSid_; }
  void setRequireSid(bool requireSid) { requireSid_ = requireSid; }
  const std::optional<platform::URL>& failedURL() const { return failedURL_; }
  OmbrixWebHistory* history() const { return history_; }
  void setHistory(OmbrixWebHistory* history) { history_ = history; }
  bool recyclable() const { return recyclable_; }
  void setRecyclable(bool on) { recyclable_ = on; }
  bool reusable() const { return reusable_; }
  void setReusable(bool on) { reusable_ = on; }

  // The page fetch's results (main thread).
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection);
  void connectionDidFailInMainThread(OmbrixURLConnection& connection);

 private:
  class FetchDelegate;
  // Drops the pending page fetch: out of the cache's queue, without its delegate.
  void dropContentRequest();
  platform::String rewritten(const platform::String& text, const platform::URL& base) const;
  // Hands text to the engine as the next generation, with its trust decided: ours is shown at
  // its own address (the web prefix's origin), anything else at an address of no origin.
  void showText(const platform::String& text, const std::optional<platform::URL>& ownAddress);
  // A new generation whose text is not known yet (a fetch or a form under way).
  void beginLoad();
  bool shouldStartLoadWithoutDelegate(const platform::WebRequest& request,
                                      platform::WebViewNavigationType type) override;
  // The web cache's client's web prefix (the client core's without a cache).
  static platform::String webPrefix();
  void startFetch(std::shared_ptr<OmbrixURLRequest> request);

  WebViewPageController* controller_ = nullptr;
  std::shared_ptr<OmbrixWebScript> script_;
  std::shared_ptr<FetchDelegate> fetchDelegate_;
  std::shared_ptr<OmbrixURLRequest> contentRequest_;
  bool loadFromString_ = false;
  std::optional<platform::String> pendingTextLoad_;  // the address the text load asks with
  // A fresh view shows nothing foreign: generation 0 is trusted.
  uint64_t generation_ = 0;
  uint64_t shownGeneration_ = 0;  // the generation whose text the engine was given
  static constexpr uint64_t kNotPlugged = ~uint64_t{0};
  uint64_t pluggedGeneration_ = kNotPlugged;
  bool trusted_ = true;
  std::optional<platform::URL> ombrixURL_;
  std::optional<platform::String> title_;
  bool requireSid_ = true;
  std::optional<platform::URL> failedURL_;
  OmbrixWebHistory* history_ = nullptr;
  bool recyclable_ = true;
  bool reusable_ = true;
  bool showBackgroundShadow_ = false;
  friend struct platform::WeakAccess;
  platform::WeakFactory<OmbrixWebView> weakFactory_{this};
};

}  // namespace ombrix
