#pragma once
// The page controller: the base of every screen that shows the network's pages (the tabs,
// the welcome screen, the web dialog, the games tab). It keeps a stack of page-history
// entries, each owning one web view from the shared pool, and shows the top one; builds its
// navigation bar from JSON that the page supplies; passes every navigation of its web views
// through the program's URL scheme (the "ombrix://" actions), whose handlers reach it through
// its action host (actions(): the pickers, input views, sheets, uploads, album and alerts
// that pages ask for, and the script calls that answer them); places an ad view where the
// page has an ad element; and gives web views back when memory is short. Every live
// controller is in a class-wide list (instances()).
//
// Screens built on a controller (PageControllerExtension) add to its steps; the services
// from outside the web layer come through PageServices, installed once (setEnvironment).
//
// Threads: main thread, except openUrl and callJS (any thread: handed to the main thread
// without waiting) and the connection observer's operations (performed on the main thread).
// Ownership: made with std::make_shared; the history owns the web views.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/OMXDatabase.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "uikit/OMXLoadingView.h"
#include "uikit/PSimpleAlertView.h"
#include "web/OmbrixURLRequest.h"
#include "web/WebViewPageController.h"
#include "web/pages/PageActionFlows.h"
#include "web/pages/PageBarButtons.h"
#include "web/pages/PageController.h"
#include "web/pages/PageReplies.h"
#include "web/pages/PageServices.h"

namespace ombrix {

class OmbrixClient;
class OmbrixWebHistory;
class OmbrixWebView;

class PAdvancedWebViewController : public platform::ViewController,
                                   public PageController,
                                   public OmbrixConnectionStateDelegate,
                                   public WebViewPageController,
                                   private PageBarButtons::Owner {
 public:
  // The tag of the failed-load alert (Retry).
  static constexpr int32_t kReloadAlertTag = 100;
  // The after-load steps run this long after the page reports it finished.
  static constexpr double kDidFinishLoadDelay = 0.015;
  // A load still under way this long after it started is logged once, as is a page on top
  // that is still hidden then: it stays so, and the log is all that tells why.
  static constexpr double kSlowLoadNotice = 15;
  // "switchtab" opens its page this long after switching.
  static constexpr double kSwitchTabOpenDelay = 0.4;

  // What every controller reaches outside the web layer (whose cache and page store come
  // through WebLayer); set by app/ before the first controller, by tests for theirs. No
  // client means no session key and nothing sent; no services, the do-nothing ones.
  struct Environment {
    OmbrixClient* client = nullptr;
    std::shared_ptr<PageServices> services;
  };
  static void setEnvironment(Environment environment);
  static const Environment& environment();

  PAdvancedWebViewController();
  explicit PAdvancedWebViewController(const platform::String& initUrl);
  ~PAdvancedWebViewController() override;
  const char* className() const override { return "PAdvancedWebViewController"; }

  // Every live controller, oldest first.
  static const std::vector<PAdvancedWebViewController*>& instances();

  // --- Life and pages
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // (Both bases declare these; the page controller's are the view controller's.)
  void viewWillDisappear(bool animated) override { ViewController::viewWillDisappear(animated); }
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
    return o == platform::InterfaceOrientation::Portrait;
  }

  // The top entry's web view, or nullptr.
  OmbrixWebView* webView() const override;
  const std::vector<std::shared_ptr<OmbrixWebHistory>>& histories() const { return histories_; }
  const platform::String& uniqueId() const { return uniqueId_; }
  const platform::String& initUrl() const { return initUrl_; }
  int32_t pageAnimation() const { return pageAnimation_; }
  bool supportReload() const { return supportReload_; }
  OMXActivityView* loadingView() const { return loadingView_.get(); }

  // Opens the text as a new page on top (any thread; nothing for nullopt).
  void openUrl(const std::optional<platform::String>& text);
  void openUrl(const platform::String& page) override {
    openUrl(std::optional<platform::String>(page));
  }
  // Shows the URL in a new top entry, which replaces the top one or, while a new page or a
  // back navigation is under way (pageAnimation 5, 6), goes over it hidden. Reuse: a free
  // web view that still shows the page may serve it. A fetch goes for the credential's holder.
  void openURL(const platform::URL& url, bool shouldReuse,
               FetchCredential credential = FetchCredential::kUser);
  // Runs the script in the top page (any thread).
  void callJS(const platform::String& script);
  // Adopts the web view: in this view, sized to it, this controller its delegate.
  void configWebView(OmbrixWebView& webView) override;
  platform::Rect webViewBounds() override { return view()->bounds(); }
  // The controller-scope page database of the id, made on first use.
  std::shared_ptr<OMXDatabase> openDatabase(const platform::String& databaseId) override;
  // The view in which input views are shown.
  platform::View* contentView();
  // The registry of views its pages share ("___c" ids), made on first use.
  std::shared_ptr<OMXWebUIHelper> uiHelper() override;
  // Parent codes 2 (this view), 3 (above the navigation controller's view, or it), 4 (the tab
  // bar controller's view) and 6 (the content view).
  platform::View* pageParentView(int32_t code) override;
  platform::View* navigationView() override;

  // --- Navigation bar
  void updateNavigationBarWithCtx(const platform::Value& ctx, OmbrixWebView* webView) override;
  void updateNavigationBarWithJsonVar(const platform::String& jsonVar, OmbrixWebView* webView);
  platform::Value newJsonObjectFromWebView(OmbrixWebView* webView, const platform::String& jsonVar);
  // The bar's buttons, as the page describes them.
  PageBarButtons& barButtons() { return barButtons_; }
  // What the page's relative addresses resolve against: the top page's address, else the
  // start page on the web host.
  platform::URL pageBaseURL() const;

  // --- Loading state
  void showLoading();
  void hideLoading();

  // --- Page events (the web views' delegate)
  // The URL-scheme parser: forms go to the web view's form loader; other navigations become
  // actions; true only for a page that loads its own text.
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  // The after-load steps run 0.015 s later.
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void webViewPostProcess(OmbrixWebView* webView, bool loadWeb);
  // A navigation to the URL asked by the web view (nullptr: by no web view), as the parser
  // decides it; true when the web view may load it itself. A page it opens is fetched for the
  // credential's holder.
  bool routeNavigation(OmbrixWebView* webView, const platform::URL& url,
                       FetchCredential credential = FetchCredential::kUser);

  // The actions of the program's URL scheme. webView: the asking view, or nullptr.
  void handleOmbrixUrl(OmbrixWebView* webView, const platform::String& action,
                       const std::optional<platform::String>& jsonVar,
                       const std::optional<platform::String>& relativeUrl,
                       const platform::URL& baseURL);

  // --- Connection observer
  void connectionResumed() override {}
  void connectionLost() override {}
  void webDBUpdated() override;
  void sessionKeyUpdated() override;
  // Opens the start page when there is one, a session key is at hand (or not needed), no
  // page is shown, the view is loaded and the page store is ready. Answers what it still
  // waits for when it could not (null when it opened it, or had nothing to open).
  const char* openInitUrlIfPossible();

  // --- History
  // Index of the entry holding the view; -1 for none.
  int32_t historyIndex(const OmbrixWebView* webView) const override;
  enum : int32_t { kClearToWebView = 1, kClearBetween = 2 };
  void clearHistory(int32_t mode, const OmbrixWebView* webView) override;
  std::vector<std::optional<platform::URL>> historyURLs() const override;
  // Frees up to n (all when below 0) recyclable web views of the entries below the top,
  // from the bottom; the number freed.
  int32_t forceFreeWebViews(int32_t n);
  // Frees up to n web views across the live controllers, visited in a shuffled order,
  // sparing `ignore` unless force and the others fell short; the number freed by the
  // controllers other than `ignore`.
  static int32_t freeWebViews(int32_t n, PAdvancedWebViewController* ignore, bool force);
  // The shuffle's generator: x <- 16807 x mod (2^31 - 1) (the state 0 becomes 123459876),
  // answering x mod 2^31, seeded with 1 at start. Tests seed it.
  static void seedRandom(uint32_t seed);
  static int32_t nextRandom();

  // --- The page actions' host and their replies
  // What the page actions reach, with the flows they start (sheets, pickers, uploads, the
  // album, the page alert).
  PageActionFlows& actions() { return actions_; }
  // The answers to the pages' questions; the screens a page opens answer here.
  PageReplies& replies() { return actions_.replies(); }
  // The screens' way back: the navigation back to this controller, the modal one dismissed.
  void backToThisController();
  void dismissModal();
  // The services installed in the environment, or do-nothing ones.
  PageServices& services() const;
  // The client core of the environment when this controller was made; none in some tests.
  OmbrixClient* client() const { return client_; }
  // Script in the asking web view, or the top one.
  platform::String evaluate(OmbrixWebView* webView, const platform::String& script);
  void cancelExchange() override;
  void exchangeOmbrix(int32_t amount) override;

  // --- Ads
  void detectAds(OmbrixWebView& webView) override;
  const std::shared_ptr<PageAdView>& adView() const { return adView_; }

  // --- PageController
  platform::View& pageView() override { return *view(); }
  void setTitle(const platform::String& title) override;
  void setTabTitle(const platform::String& title) override { tabBarItem().setTitle(title); }
  void setTabImage(platform::ImagePtr image) override { tabBarItem().setImage(std::move(image)); }
  void setStartPage(const platform::String& page) override { initUrl_ = page; }
  void setRequireSid(bool requireSid) override { requireSid_ = requireSid; }
  bool requireSid() const override { return requireSid_; }
  void setSupportReload(bool supportReload) override { supportReload_ = supportReload; }
  // Every page controller turns with portrait only (shouldAutorotateToInterfaceOrientation).
  void setPortraitOnly(bool) override {}
  void setNavigationBarHidden(bool hidden, bool animated) override;
  int32_t historyCount() const override { return int32_t(histories_.size()); }
  void webViewPostProcess(bool loadWeb) override { webViewPostProcess(webView(), loadWeb); }
  void evaluateScript(const platform::String& script) override { callJS(script); }
  platform::String stringByEvaluatingScript(const platform::String& script) override;
  void progressDlgHide() override;
  void resizeWithFrame(const platform::Rect& frame, bool bounces) override;
  void hideWebViews() override;
  void setExtension(PageControllerExtension* extension) override { extension_ = extension; }
  PageControllerExtension* extension() const { return extension_; }

 private:
  // PageBarButtons::Owner.
  platform::NavigationItem& barItem() override { return navigationItem(); }
  std::optional<platform::String> pageBelowTitle() const override;
  void runBarAction(const platform::String& script) override { callJS(script); }
  void slideBack() override;
  platform::URL barIconBase() const override { return pageBaseURL(); }
  void barIconFetched() override { hideLoading(); }

  void commonInit();
  static OmbrixWebView* ombrixWebView(platform::WebView& webView);
  platform::String sessionKey() const;
  platform::String webHost() const;
  // The text as an address: relative to the top page, as it is with "://", else a page of
  // the network's web host.
  platform::URL newPageURL(const platform::String& text) const;
  void pageDidFinishLoad(OmbrixWebView& webView, uint64_t generation);
  void noticeSlowLoad(OmbrixWebView& webView);
  void runSlideAction(OmbrixWebView* webView, const platform::String& action,
                      const std::optional<platform::String>& relativeUrl,
                      const platform::URL& baseURL);
  // The failed-load alert's answer: Retry loads the failed page again in the top view.
  class ReloadAnswer final : public PSimpleAlertViewDelegate {
   public:
    explicit ReloadAnswer(PAdvancedWebViewController& owner) : owner_(owner) {}
    void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                                int32_t buttonIndex) override;

   private:
    PAdvancedWebViewController& owner_;
  };
  void placeAdView(OmbrixWebView& webView);

  OmbrixClient* client_ = nullptr;
  platform::String uniqueId_;
  platform::String initUrl_;
  std::shared_ptr<OMXActivityView> loadingView_;
  int32_t pageAnimation_ = 0;
  // For whom the navigation being routed fetches the page it opens.
  FetchCredential navigationCredential_ = FetchCredential::kUser;
  bool supportReload_ = false;
  std::vector<std::shared_ptr<OmbrixWebHistory>> histories_;
  std::map<platform::String, std::shared_ptr<OMXDatabase>> databases_;
  std::shared_ptr<PageAdView> adView_;
  bool requireSid_ = true;
  bool contentViewLoaded_ = false;
  std::shared_ptr<OMXWebUIHelper> uiHelper_;
  std::shared_ptr<PSimpleAlertView> reloadAlert_;
  ReloadAnswer reloadAnswer_{*this};
  PageActionFlows actions_{*this};
  PageBarButtons barButtons_{*this};
  PageControllerExtension* extension_ = nullptr;

  friend struct platform::WeakAccess;
  platform::WeakFactory<PAdvancedWebViewController> weakFactory_{this};
};

}  // namespace ombrix
