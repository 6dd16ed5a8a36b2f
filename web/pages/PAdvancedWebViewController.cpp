/*
 * Shows web pages in a native view controller by keeping a stack of history entries, the last of
 * which holds the page on screen. Links followed in a page and addresses opened from native code
 * meet in routeNavigation, which turns both into actions; slide actions change the stack, and the
 * others are found in a table. The web view's load events come back here to show or hide the
 * loading veil, plug in the page bridge and refresh the navigation bar. Web views come from a
 * shared pool, so covered pages may lose theirs and be opened again later.
 */
#include "web/pages/PAdvancedWebViewController.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/OmbrixClient.h"
#include "core/StringCategories.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MinimalStandardRandom.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSplashView.h"
#include "uikit/ViewCategories.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OMXWebPageManager.h"
#include "web/OMXWebUIHelper.h"
#include "web/OMXWebViewManager.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebHistory.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/pages/OmbrixURLScheme.h"
#include "web/pages/PageActions.h"
#include "web/pages/PageReplyScripts.h"
#include "web/pages/PageScreens.h"

namespace ombrix {

using platform::format;
using platform::String;
using platform::StringView;
using platform::URL;
using platform::Value;

namespace {

PAdvancedWebViewController::Environment& sharedEnvironment() {
  // Made on first use, so it doesn't depend on the order in which static objects of other source
  // files are initialized.
  static PAdvancedWebViewController::Environment environment;
  return environment;
}

// Never destroyed: a controller still held by a pending timer of the main loop goes only
// when the loop does, after the static objects at exit.
std::vector<PAdvancedWebViewController*>& liveControllers() {
  static auto* controllers = new std::vector<PAdvancedWebViewController*>();
  return *controllers;
}

// Unique ids are counted, not taken from addresses: two live controllers never share one,
// and an id is never negative (the upload reply is split at its first "-").
int32_t nextUniqueId() {
  // The counter is a plain int, so controllers have to be made on one thread at a time. The first
  // id is 1.
  static int32_t counter = 0;
  return ++counter;
}

uint32_t& randomState() {
  static uint32_t state = 1;
  return state;
}

// The position in this list is the ad type given to newAdViewWithType, and detectAds stops at the
// first element it finds, so the order decides both the type numbers and which ad wins.
constexpr const char16_t* kAdElements[] = {u"ardent", u"reziza", u"vantage", u"plexa"};

class DefaultPageServices final : public PageServices {};

// The overlay shown while a page loads: a faint black veil over the whole view, blocking
// the page, with an unfilled box in the middle holding a grey spinner and no text.
std::shared_ptr<OMXActivityView> newLoadingView(const platform::Rect& bounds) {
  auto overlay = std::make_shared<OMXActivityView>(OMXActivityView::kStyleBoxWithoutFill,
                                                   OMXActivityView::kPositionCenter);
  overlay->setFrame(bounds);
  overlay->setBackgroundColor(platform::Color::grey(0, 0.15f));
  overlay->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                               platform::Autoresizing::FlexibleHeight);
  overlay->setText(u"");
  overlay->loadingView().setMinIndicatorHeight(28);
  return overlay;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Environment and life

void PAdvancedWebViewController::setEnvironment(Environment environment) {
  // Controllers that already exist keep the client they took in commonInit. The services are
  // looked up on each call, so new ones take effect for those controllers too.
  sharedEnvironment() = std::move(environment);
}

const PAdvancedWebViewController::Environment& PAdvancedWebViewController::environment() {
  return sharedEnvironment();
}

PageServices& PAdvancedWebViewController::services() const {
  // Stands in while no services are set, so callers of services() need no null check.
  static DefaultPageServices none;
  const auto& services = sharedEnvironment().services;
  return services ? *services : none;
}

String PAdvancedWebViewController::sessionKey() const {
  return client_ ? client_->sessionKey() : String();
}

String PAdvancedWebViewController::webHost() const {
  return client_ ? client_->ombrixWebHost() : String();
}

PAdvancedWebViewController::PAdvancedWebViewController() {
  commonInit();
}

PAdvancedWebViewController::PAdvancedWebViewController(const String& initUrl) : initUrl_(initUrl) {
  commonInit();
}

void PAdvancedWebViewController::commonInit() {
  uniqueId_ = format(u"%d", nextUniqueId());
  // Each new controller sets this handler again; it captures nothing, so it doesn't depend on any
  // one controller's life. The cast gives null for a page controller of another class, which isn't
  // in the live list anyway, so there is then nobody to spare.
  OMXWebViewManager::sharedInstance().setFreeWebViewsHandler(
      [](int32_t count, WebViewPageController* ignore, bool force) {
        return freeWebViews(count, dynamic_cast<PAdvancedWebViewController*>(ignore), force);
      });
  // The client it observes is kept: the environment may change before this controller goes.
  client_ = sharedEnvironment().client;
  if (client_) client_->addConnectionDelegate(this);
  liveControllers().push_back(this);
}

PAdvancedWebViewController::~PAdvancedWebViewController() {
  // Leaves the live list first, so that a freeWebViews call made while the web views below go back
  // can't pick a controller that is half destroyed.
  std::erase(liveControllers(), this);
  if (client_) client_->removeConnectionDelegate(this);
  // The alert's delegate, reloadAnswer_, is a member of this controller, so an alert that is still
  // held elsewhere must not keep pointing to it.
  if (reloadAlert_) reloadAlert_->setDelegate(nullptr);
  if (adView_) adView_->view().removeFromSuperview();
  // The views its pages placed in its registry (over the tab bar, the window...) go with it.
  if (uiHelper_) uiHelper_->clear();
  histories_.clear();  // each entry gives its web view back to the pool
}

const std::vector<PAdvancedWebViewController*>& PAdvancedWebViewController::instances() {
  return liveControllers();
}

void PAdvancedWebViewController::loadView() {
  auto view = OmbrixWidget::newContentViewForViewController();
  setView(view);
  // The loading view is made once and kept if the view is loaded again. It is added here only
  // while it is shown; otherwise showLoading adds it when it is needed.
  if (!loadingView_) loadingView_ = newLoadingView(view->bounds());
  if (!loadingView_->isHidden()) view->addSubview(loadingView_);
  if (OmbrixWebView* top = webView()) view->addSubview(top->shared_from_this());
  // Set last, because openInitUrlIfPossible refuses to open the start page until this is true.
  contentViewLoaded_ = true;
}

void PAdvancedWebViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  const char* waiting = openInitUrlIfPossible();
  // A start page not opened yet waits for a notice (the session key, the page store's update);
  // should none come, the page stays empty, and this line is all that tells why.
  if (waiting) OMX_LOG_WARN("start page %@ not opened yet: %s", initUrl_, waiting);
}

void PAdvancedWebViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // An ad view that detectAds has hidden is left alone, as placeAdView would make it visible
  // again.
  if (adView_ && !adView_->view().isHidden())
    if (OmbrixWebView* top = webView()) placeAdView(*top);
  if (extension_) extension_->appearanceChanged(true);
}

void PAdvancedWebViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  if (extension_) extension_->appearanceChanged(false);
}

OmbrixWebView* PAdvancedWebViewController::webView() const {
  // An entry may be without a web view, so the result can be null even when the stack isn't empty.
  return histories_.empty() ? nullptr : histories_.back()->webView().get();
}

// ---------------------------------------------------------------------------------------------
// Pages

URL PAdvancedWebViewController::newPageURL(const String& text) const {
  if (OmbrixWebView* top = webView(); top && top->ombrixURL())
    return URL::resolve(text, *top->ombrixURL()).value_or(URL());
  if (contains(text, u"://")) return URL::parse(text).value_or(URL());
  return URL::parse(format(u"http://%@/iphone/%@", webHost(), text)).value_or(URL());
}

URL PAdvancedWebViewController::pageBaseURL() const {
  if (OmbrixWebView* top = webView(); top && top->ombrixURL()) return *top->ombrixURL();
  // Before the first page is open, the address the start page would have serves as the base, so
  // relative addresses can already be resolved.
  return URL::parse(format(u"http://%@/iphone/%@", webHost(), initUrl_)).value_or(URL());
}

void PAdvancedWebViewController::openUrl(const std::optional<String>& text) {
  if (!text) return;
  // The text is copied into the task, since the task may run after the caller's string is gone.
  platform::runOnMainThread(platform::whileAlive(this, [this, text = *text] {
    const URL url = newPageURL(text);
    if (!url.isAbsolute()) {
      OMX_LOG_WARN("invalid url to open: %@", text);
      return;
    }
    // No web view is named, so runSlideAction takes a plain address as coming from outside the
    // page shown and puts it on top as a new entry instead of replacing that page.
    routeNavigation(nullptr, url);
  }));
}

void PAdvancedWebViewController::openURL(const URL& url, bool shouldReuse,
                                         FetchCredential credential) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!histories_.empty()) {
    // Depends on pageAnimation_, which runSlideAction sets just before. With [A, B] on the stack,
    // a new page C gives [A, B, C] and B's web view is only hidden; a replacing code gives [A, C],
    // and B's web view is freed.
    if (pageAnimation_ == kPageAnimationNewPage || pageAnimation_ == kPageAnimationBack) {
      histories_.back()->hideWebView();
    } else {
      histories_.back()->freeWebView();
      histories_.pop_back();
    }
  }
  auto entry = std::make_shared<OmbrixWebHistory>(url, std::nullopt);
  // The entry is on the stack before its web view opens, so that webView() already answers for the
  // new page if opening it calls back into this controller.
  histories_.push_back(entry);
  const bool reused = entry->openWebViewWithController(this, url, shouldReuse, credential);
  OmbrixWebView* shown = entry->webView().get();
  if (shown && shown->superview() != view().get()) view()->addSubview(shown->shared_from_this());
  updateNavigationBarWithCtx(Value(), shown);
  // A reused web view starts no load, so no finish event will follow; the steps that come after a
  // load are taken here instead.
  if (reused) webViewPostProcess(shown, false);
}

void PAdvancedWebViewController::callJS(const String& script) {
  platform::runOnMainThread(platform::whileAlive(this, [this, script] {
    if (OmbrixWebView* top = webView()) top->stringByEvaluatingJavaScriptFromString(script);
  }));
}

String PAdvancedWebViewController::stringByEvaluatingScript(const String& script) {
  OmbrixWebView* top = webView();
  return top ? top->stringByEvaluatingJavaScriptFromString(script) : String();
}

String PAdvancedWebViewController::evaluate(OmbrixWebView* webView, const String& script) {
  // Null stands for the page on top, so an action that came without a web view still has a page to
  // ask.
  OmbrixWebView* page = webView ? webView : this->webView();
  return page ? page->stringByEvaluatingJavaScriptFromString(script) : String();
}

void PAdvancedWebViewController::configWebView(OmbrixWebView& webView) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View& root = *view();
  if (webView.superview() != &root) root.addSubview(webView.shared_from_this());
  webView.setFrame(root.bounds());
  webView.setController(this);
  webView.setDelegate(this);
  webView.setOpaque(true);
  webView.setBackgroundColor(root.backgroundColor());
  webView.setRequireSid(requireSid_);
  webView.setAutoresizingMask(platform::Autoresizing::FlexibleHeight);
}

std::shared_ptr<OMXDatabase> PAdvancedWebViewController::openDatabase(const String& databaseId) {
  // In memory, held to the same budgets as the page's own databases.
  if (!databases_.count(databaseId) &&
      databases_.size() >= OMXWebDatabaseManager::kMaxConnectionDatabases) {
    OMX_LOG_ERROR("too many page databases, %@ not made", databaseId);
    return nullptr;
  }
  auto& database = databases_[databaseId];
  if (!database) {
    database = OMXDatabase::createWithMemory();
    if (!database || !database->limitSize(OMXWebDatabaseManager::kMaxDatabaseBytes)) {
      // The lookup above has already made an empty slot for a new id. It is removed again, so that
      // a failed database doesn't count towards the limit and a later call can retry. The
      // reference dies with the slot, hence the direct return.
      databases_.erase(databaseId);
      return nullptr;
    }
  }
  return database;
}

platform::View* PAdvancedWebViewController::contentView() {
  // Asked in this order: the extension, then the main container, then this controller's own view.
  // If the container has a modal screen up, that screen's view is taken, because anything placed
  // in the container would lie beneath it.
  if (extension_)
    if (platform::View* view = extension_->contentView()) return view;
  if (platform::ViewController* content = services().contentController()) {
    if (const auto& modal = content->modalViewController()) return modal->view().get();
    return content->view().get();
  }
  return view().get();
}

std::shared_ptr<OMXWebUIHelper> PAdvancedWebViewController::uiHelper() {
  if (!uiHelper_) uiHelper_ = std::make_shared<OMXWebUIHelper>();
  return uiHelper_;
}

platform::View* PAdvancedWebViewController::navigationView() {
  platform::NavigationController* navigation = navigationController();
  return navigation != nullptr ? navigation->view().get() : nullptr;
}

platform::View* PAdvancedWebViewController::pageParentView(int32_t code) {
  switch (code) {
    case kParentViewController:
      return view().get();
    case kParentViewNavigation: {
      platform::NavigationController* navigation = navigationController();
      if (navigation == nullptr) return nullptr;
      platform::View* top = navigation->view().get();
      // Climbs three superviews above the navigation controller's view. If the chain ends earlier,
      // the navigation view itself is the answer, so a controller inside a navigation controller
      // always gets a parent.
      platform::View* up = top->superview();
      up = up != nullptr ? up->superview() : nullptr;
      up = up != nullptr ? up->superview() : nullptr;
      return up != nullptr ? up : top;
    }
    case kParentViewTabBar:
      // The application's tab bar, so that a page in a web dialog has one too.
      return services().tabBarView();
    case kParentViewContent:
      return contentView();
    default:
      return nullptr;
  }
}

void PAdvancedWebViewController::setTitle(const String& title) {
  ViewController::setTitle(title);
  // Long titles keep their two ends in the tab.
  constexpr size_t kTabTitleMax = 10, kTabTitleEnd = 5;
  // The 12 characters "ABCDEFGHIJKL" become "ABCDE...HIJKL" in the tab, while a title of exactly
  // 10 isn't cut. The navigation title set above keeps the full text.
  if (title.size() > kTabTitleMax)
    tabBarItem().setTitle(title.substr(0, kTabTitleEnd) + u"..." +
                          title.substr(title.size() - kTabTitleEnd));
  if (extension_) extension_->titleChanged(title);
}

void PAdvancedWebViewController::setNavigationBarHidden(bool hidden, bool animated) {
  if (platform::NavigationController* navigation = navigationController())
    navigation->setNavigationBarHidden(hidden, animated);
}

void PAdvancedWebViewController::resizeWithFrame(const platform::Rect& frame, bool) {
  view()->setFrame(frame);
}

void PAdvancedWebViewController::progressDlgHide() {
  OmbrixWebView* top = webView();
  if (!top) return;
  const auto& script = top->ombrixScript();
  if (PSplashView* dialog = script->progressDialog()) dialog->hide();
  // The script forgets the dialog, so a second call finds none and hides nothing.
  script->setProgressDialog(nullptr);
}

void PAdvancedWebViewController::hideWebViews() {
  for (const auto& entry : histories_) entry->freeWebView();
  // With the stack empty, webView() is null again, so a controller with a start page may open it
  // anew at its next appearance.
  histories_.clear();
}

// ---------------------------------------------------------------------------------------------
// Navigation bar

Value PAdvancedWebViewController::newJsonObjectFromWebView(OmbrixWebView* webView,
                                                           const String& jsonVar) {
  // jsonVar is evaluated as a script in the page and has to yield JSON text. An empty answer
  // becomes a null value, which makes updateNavigationBarWithCtx fall back to the document's own
  // title.
  const String text = evaluate(webView, jsonVar);
  if (text.empty()) return Value();
  return OmbrixWidget::jsonObject(StringView(text));
}

void PAdvancedWebViewController::updateNavigationBarWithJsonVar(const String& jsonVar,
                                                                OmbrixWebView* webView) {
  updateNavigationBarWithCtx(newJsonObjectFromWebView(webView, jsonVar), webView);
}

void PAdvancedWebViewController::updateNavigationBarWithCtx(const Value& ctx,
                                                            OmbrixWebView* webView) {
  // A dictionary from the page decides the title, if it holds one as a string, and both buttons.
  // Anything else leads to document.title and to buttons updated from two null values; when that
  // title is empty, the one already showing stays.
  if (ctx.isDictionary()) {
    const Value& title = ctx[Value(u"title")];
    if (title.isString()) {
      setTitle(title.string());
      if (webView) webView->setTitle(title.string());
    }
    barButtons_.update(ctx[Value(u"leftbtn")], ctx[Value(u"rightbtn")]);
    return;
  }
  if (webView) {
    const String title = webView->stringByEvaluatingJavaScriptFromString(u"document.title");
    if (!title.empty()) {
      setTitle(title);
      webView->setTitle(title);
    }
  }
  barButtons_.update(Value(), Value());
}

// ---------------------------------------------------------------------------------------------
// Loading state

void PAdvancedWebViewController::showLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View& root = *view();  // makes the loading view
  if (!loadingView_) return;
  if (loadingView_->superview() != &root) root.addSubview(loadingView_);
  root.bringSubviewToFront(loadingView_.get());
  // Over the whole view as it is now: it may have changed size since it was made.
  loadingView_->setFrame(root.bounds());
  // A controller that needs a session and has no key yet keeps the veil hidden, though its bar
  // buttons are still disabled below.
  loadingView_->setHidden(requireSid_ && sessionKey().empty());
  barButtons_.setEnabled(false);
}

void PAdvancedWebViewController::hideLoading() {
  // The counterpart of showLoading, reached both after a finished load and after a failed one, so
  // the bar buttons don't stay disabled when a page can't be loaded.
  if (loadingView_) loadingView_->setHidden(true);
  barButtons_.setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Page events

OmbrixWebView* PAdvancedWebViewController::ombrixWebView(platform::WebView& webView) {
  return dynamic_cast<OmbrixWebView*>(&webView);
}

bool PAdvancedWebViewController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& view, platform::WebRequest& request, platform::WebViewNavigationType type) {
  OmbrixWebView* webView = ombrixWebView(view);
  // True lets the engine carry out the load itself; false tells it to drop the request because
  // this controller has dealt with it.
  if (!webView) return true;
  if (webView->ombrixURL()) removeAppleWebData(request.url, *webView->ombrixURL());
  const bool form = type == platform::WebViewNavigationType::FormSubmitted ||
                    type == platform::WebViewNavigationType::FormResubmitted;
  // What a document not of ours starts (a landing page's form sent on load, its script
  // setting the location, a redirect from there) goes for anyone; a person's tap on one of
  // its links goes for the user. A document is ours once it has loaded with the bridge, as
  // for actions: while ours loads, the one it replaces still runs.
  const bool tapped = type == platform::WebViewNavigationType::LinkClicked && request.userGesture;
  const FetchCredential credential = webView->ownPageShown() || (tapped && !form)
                                         ? FetchCredential::kUser
                                         : FetchCredential::kAnyone;
  // The session key is the user's credential: only the network's own host gets it, with the
  // user's requests, and a header the page put there otherwise is dropped.
  const String key = sessionKey();
  // Three outcomes: a request to another address, or one made for anyone, loses the header; the
  // user's request under the web prefix gets the key unless the header is already there; with an
  // empty key, the header of such a request is left as it is.
  if (!client_ || !isUnderWebPrefix(request.url, client_->ombrixWebPrefix()) ||
      credential == FetchCredential::kAnyone)
    request.headers.remove("ombrix-sid");
  else if (!key.empty() && !request.headers.has("ombrix-sid"))
    request.headers.set("ombrix-sid", platform::toUtf8(key));
  // routeNavigation takes only a URL and would lose the form's data, so the web view loads the
  // whole request itself.
  if (form) {
    webView->loadFormRequest(request, credential);
    return false;
  }
  // Actions are for our pages only, once loaded: a foreign page, or one still loading,
  // reaches none (its plain links still open as pages).
  if (request.url.scheme() == kOmbrixScheme && !webView->ownPageShown()) {
    OMX_LOG_WARN("action from a page that is not ours: %@", request.url.absoluteString());
    return false;
  }
  return routeNavigation(webView, request.url, credential);
}

bool PAdvancedWebViewController::routeNavigation(OmbrixWebView* webView, const URL& url,
                                                 FetchCredential credential) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The page this navigation opens is fetched for whom it was asked for.
  struct Asked {
    FetchCredential& current;
    FetchCredential before;
    ~Asked() { current = before; }
  } asked{navigationCredential_, navigationCredential_};
  // Kept in a member because runSlideAction reads it several calls further down, when it opens the
  // page. The guard above puts the previous value back on every return, so a navigation started
  // inside another one doesn't change the outer one's credential.
  navigationCredential_ = credential;
  // Taken before the action runs, since the action may replace or pop the page that relative
  // addresses refer to.
  const URL base = pageBaseURL();
  const String absolute = url.absoluteString();
  if (url.scheme() != kOmbrixScheme) {
    // Only the text being loaded itself passes; anything else the page navigates to while it
    // loads is a navigation like any other, not a page the engine fetches with the bridge in.
    if (webView && webView->takeTextLoad(url)) return true;
    if (textAfterScheme(absolute) == u"about:blank") return false;
    // A plain address is treated as the action "slideno" with the whole address as its
    // relativeUrl. Followed in the page on top it replaces that page; coming from elsewhere it
    // opens a new entry.
    handleOmbrixUrl(webView, u"slideno", std::nullopt, absolute, base);
    return false;
  }
  const OmbrixUrlAction parts = splitOmbrixUrl(textAfterScheme(absolute));
  handleOmbrixUrl(webView, parts.action, parts.jsonVar, parts.relativeUrl, base);
  return false;
}

void PAdvancedWebViewController::webViewDidStartLoad(platform::WebView& view) {
  if (OmbrixWebView* webView = ombrixWebView(view)) {
    webView->ombrixScript()->clearSessionState();
    noticeSlowLoad(*webView);
  }
  showLoading();
}

void PAdvancedWebViewController::noticeSlowLoad(OmbrixWebView& webView) {
  // The timer gets a weak pointer, so it doesn't keep the web view alive just for a log line. The
  // generation is captured now, which lets the check tell this load from a later one in the same
  // view.
  std::weak_ptr<platform::View> page = webView.shared_from_this();
  platform::RunLoop::main().addTimer(
      kSlowLoadNotice,
      platform::whileAlive(this, [this, page, generation = webView.loadGeneration()] {
        const auto held = std::static_pointer_cast<OmbrixWebView>(page.lock());
        if (!held || held->loadGeneration() != generation) return;
        const String address =
            held->ombrixURL() ? held->ombrixURL()->absoluteString() : String(u"(null)");
        if (held->isLoading()) {
          OMX_LOG_WARN("page still loading after %g s: %@", kSlowLoadNotice, address);
        } else if (held.get() == this->webView() && held->isHidden()) {
          // Loaded, on top, and still not shown: its finish never reached this controller.
          OMX_LOG_WARN("page loaded but still hidden after %g s: %@", kSlowLoadNotice, address);
        }
      }));
}

void PAdvancedWebViewController::webViewDidFinishLoad(platform::WebView& view) {
  OmbrixWebView* finished = ombrixWebView(view);
  // This test is also what makes the static_cast in the timer below valid.
  if (!finished) return;
  // The load that finished, not whatever the view shows when the time comes.
  const uint64_t generation = finished->loadGeneration();
  std::weak_ptr<platform::View> page = view.shared_from_this();
  platform::RunLoop::main().addTimer(
      kDidFinishLoadDelay, platform::whileAlive(this, [this, page, generation] {
        auto held = page.lock();
        if (held) pageDidFinishLoad(static_cast<OmbrixWebView&>(*held), generation);
      }));
}

void PAdvancedWebViewController::pageDidFinishLoad(OmbrixWebView& webView, uint64_t generation) {
  // A load replaced meanwhile: its steps are the next load's to take (clearing the flag of a
  // text still loading would refuse that text).
  if (generation != webView.loadGeneration()) return;
  // Ends any editing under this view, so a keyboard opened for the previous page doesn't stay up
  // over the new one.
  view()->endEditing(true);
  // Only the page on top is revealed. One that finishes after another page has covered it stays
  // hidden, but it still gets its bridge and its load calls below.
  if (&webView == this->webView()) {
    webView.setHidden(false);
  } else {
    OMX_LOG_WARN("not the top webview, %@",
                 webView.ombrixURL() ? webView.ombrixURL()->absoluteString() : String());
  }
  updateNavigationBarWithCtx(Value(), &webView);
  // The bridge goes in before webloading(), and before the webloaded() and webappeared() calls of
  // webViewPostProcess, so that these page functions can already use it.
  webView.plugOmbrixScript(generation);
  webView.stringByEvaluatingJavaScriptFromString(u"webloading();");
  webViewPostProcess(&webView, true);
  // This load is over, so the mark for text handed to the engine is taken back. The generation
  // test at the top keeps this from touching a newer load.
  webView.setLoadFromString(false);
}

void PAdvancedWebViewController::webViewPostProcess(OmbrixWebView* webView, bool loadWeb) {
  if (webView) detectAds(*webView);
  hideLoading();
  if (webView) {
    // webloaded() is called only after a real load, while webappeared() is called each time the
    // page comes up, and its argument tells the page which of the two happened.
    if (loadWeb) {
      webView->stringByEvaluatingJavaScriptFromString(u"webloaded()");
      webView->stringByEvaluatingJavaScriptFromString(u"webappeared(true)");
    } else {
      // A page shown again without a load (from the pool, or back on top) has the bridge
      // again when it is ours.
      webView->plugOmbrixScript(webView->loadGeneration());
      updateNavigationBarWithCtx(Value(), webView);
      webView->stringByEvaluatingJavaScriptFromString(u"webappeared(false)");
    }
  }
  // Told last, once the page's own functions have had the chance to change its layout: the web
  // dialog measures the body at this point.
  if (extension_) extension_->pageLoaded(loadWeb);
}

void PAdvancedWebViewController::webViewDidFailLoadWithError(
    platform::WebView& page, const std::optional<platform::Error>& error) {
  OmbrixWebView* webView = ombrixWebView(page);
  // A page that failed stays hidden behind whatever its controller shows: the log tells why.
  OMX_LOG_WARN(
      "page failed to load: %@ (%@)",
      webView && webView->ombrixURL() ? webView->ombrixURL()->absoluteString() : String(u"(null)"),
      error ? error->description() : String(u"no error"));
  hideLoading();
  if (!supportReload_) {
    services().showAlert(PLS(u"Error"), PLS(u"loadPageFailed"));
    return;
  }
  // An earlier alert may still be on the screen; from here on an answer to it no longer reaches
  // this controller.
  if (reloadAlert_) reloadAlert_->setDelegate(nullptr);
  reloadAlert_ = std::make_shared<PSimpleAlertView>();
  reloadAlert_->setIcon(kAlertIconWarning);
  reloadAlert_->setTag(kReloadAlertTag);
  // The failed address travels in the alert's id, where ReloadAnswer picks it up. When no address
  // is known the id is null, and Retry then loads nothing.
  reloadAlert_->setAlertId(
      webView && webView->failedURL() ? Value(webView->failedURL()->absoluteString()) : Value());
  reloadAlert_->setText(PLS(u"loadPageFailed"));
  reloadAlert_->addButtonWithTitle(PLS(u"Close"));
  reloadAlert_->addButtonWithTitle(PLS(u"Retry"));
  reloadAlert_->setDelegate(&reloadAnswer_);
  platform::View* window = view()->window();
  // A controller whose view is in no window shows the alert in the key window; its own view is the
  // last resort.
  if (!window) window = platform::Application::shared().keyWindow();
  reloadAlert_->showInView(window ? window : view().get());
}

void PAdvancedWebViewController::ReloadAnswer::buttonClickedFromAlert(PSimpleAlertView& alert,
                                                                      const String&,
                                                                      int32_t buttonIndex) {
  // Close was added first and Retry second, so index 1 is Retry. The address is loaded into
  // whichever web view is on top at that moment.
  if (buttonIndex == 1 && alert.alertId().isString()) {
    if (auto url = URL::parse(alert.alertId().string()))
      if (OmbrixWebView* top = owner_.webView()) top->loadOmbrixUrl(*url);
  }
  // With the id gone, a further click on the same alert can't start a second load.
  alert.setAlertId(Value());
}

// ---------------------------------------------------------------------------------------------
// Connection observer and the start page

void PAdvancedWebViewController::webDBUpdated() {
  platform::runOnMainThread(platform::whileAlive(this, [this] { openInitUrlIfPossible(); }));
}

void PAdvancedWebViewController::sessionKeyUpdated() {
  platform::postToMainThread(platform::whileAlive(this, [this] { openInitUrlIfPossible(); }));
}

const char* PAdvancedWebViewController::openInitUrlIfPossible() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A controller without a start page shows what others open in it.
  if (initUrl_.empty() || webView()) return nullptr;
  if (requireSid_ && sessionKey().empty()) return "no session key";
  if (!contentViewLoaded_) return "view not loaded";
  const auto pages = WebLayer::pages();
  if (!pages) return "no page store";
  if (pages->updateStatus() != kPageUpdateReady) return "page store not ready";
  openUrl(initUrl_);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// History

std::vector<std::optional<platform::URL>> PAdvancedWebViewController::historyURLs() const {
  std::vector<std::optional<platform::URL>> urls;
  urls.reserve(histories_.size());
  for (const auto& entry : histories_) urls.push_back(entry->url());
  return urls;
}

int32_t PAdvancedWebViewController::historyIndex(const OmbrixWebView* webView) const {
  // Null is turned away before the search, because an entry that has lost its web view would
  // otherwise match it.
  if (!webView) return -1;
  for (size_t i = 0; i < histories_.size(); ++i)
    if (histories_[i]->webView().get() == webView) return int32_t(i);
  return -1;
}

void PAdvancedWebViewController::clearHistory(int32_t mode, const OmbrixWebView* webView) {
  if (mode == kClearToWebView) {
    // Removes entries from the oldest on until the one with the given web view is at the bottom:
    // [A, B, C] with B gives [B, C]. At least one entry stays, so a web view that isn't in the
    // history leaves just the page on top.
    while (histories_.size() > 1 && histories_.front()->webView().get() != webView) {
      histories_.front()->freeWebView();
      histories_.erase(histories_.begin());
    }
  } else if (mode == kClearBetween) {
    const int32_t keep = historyIndex(webView);
    // Keeps the first entry and everything from the given web view on: [A, B, C, D] with D has
    // index 3 and becomes [A, D]. For index 0 or 1, or -1 when it isn't found, nothing lies
    // between and the stack stays as it is.
    if (keep > 1) {
      for (int32_t i = 1; i < keep; ++i) histories_[size_t(i)]->freeWebView();
      histories_.erase(histories_.begin() + 1, histories_.begin() + keep);
    }
  } else {
    OMX_LOG_WARN("unknown mode for clear history");
  }
  // The title that pageBelowTitle gives may have changed with the entries, so the left button is
  // built again.
  barButtons_.rebuildLeft();
}

int32_t PAdvancedWebViewController::forceFreeWebViews(int32_t n) {
  int32_t freed = 0;
  // Goes from the oldest entry and stops before the last, so the page on top keeps its web view.
  // Writing i + 1 < size() rather than i < size() - 1 matters for an empty history, where the
  // subtraction would wrap. The entries themselves stay, so a step back can open them again.
  for (size_t i = 0; i + 1 < histories_.size(); ++i) {
    // A negative n means no limit.
    if (n >= 0 && freed >= n) break;
    const auto& view = histories_[i]->webView();
    if (!view || !view->recyclable()) continue;
    histories_[i]->freeWebView();
    ++freed;
  }
  return freed;
}

void PAdvancedWebViewController::seedRandom(uint32_t seed) {
  randomState() = seed;
}

int32_t PAdvancedWebViewController::nextRandom() {
  return platform::minimalStandardNext(randomState(), 123459876);
}

int32_t PAdvancedWebViewController::freeWebViews(int32_t n, PAdvancedWebViewController* ignore,
                                                 bool force) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::vector<PAdvancedWebViewController*> controllers = liveControllers();
  if (n == 0 || controllers.empty()) return 0;
  std::vector<size_t> order(controllers.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Shuffles the order so that the same controllers aren't always the first to give up their web
  // views. Position i is swapped with itself or a later one: with 4 controllers and i = 1 the
  // offset is 0, 1 or 2.
  for (size_t i = 0; i < order.size(); ++i)
    std::swap(order[i], order[i + size_t(nextRandom()) % (order.size() - i)]);
  // The pointer is only compared here, not followed. It is used further down only if it was found
  // among the live controllers.
  const bool ignoreIsLive =
      ignore && std::find(controllers.begin(), controllers.end(), ignore) != controllers.end();
  int32_t freed = 0;
  for (size_t index : order) {
    PAdvancedWebViewController* controller = controllers[index];
    if (controller == ignore) continue;
    if (n > 0 && freed >= n) break;
    // Each controller is asked for what is still lacking: with n = 5 and 2 already freed, the next
    // one is asked for 3.
    freed += controller->forceFreeWebViews(n > 0 ? n - freed : -1);
  }
  // The spared controller is asked only when forced and when the others gave too little. Even then
  // it keeps its page on top, since forceFreeWebViews doesn't touch the last entry.
  if (force && ignoreIsLive && (n < 0 || freed < n))
    ignore->forceFreeWebViews(n > 0 ? n - freed : -1);
  return freed;
}

// ---------------------------------------------------------------------------------------------
// The program's URL scheme

void PAdvancedWebViewController::handleOmbrixUrl(OmbrixWebView* webView, const String& action,
                                                 const std::optional<String>& jsonVar,
                                                 const std::optional<String>& relativeUrl,
                                                 const URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The extension has the first say and ends the matter by answering true. The pointers lead into
  // this call's arguments, so it has to copy what it wants to keep.
  if (extension_ && extension_->handleOmbrixUrl(action, jsonVar ? &*jsonVar : nullptr,
                                                relativeUrl ? &*relativeUrl : nullptr))
    return;
  // Tested before the table, so a table entry whose name begins with "slide" would not be reached.
  if (beginWith(action, u"slide")) {
    runSlideAction(webView, action, relativeUrl, baseURL);
    return;
  }
  const PageAction* entry = findPageAction(action);
  if (!entry) {
    OMX_LOG_WARN("unknown web url action %@", action);
    return;
  }
  // Both arguments are passed twice: as optionals, by which an action can tell a missing part, and
  // as plain strings that are empty when the part is missing.
  entry->run(actions_, PageActionCall{webView, jsonVar, relativeUrl, baseURL,
                                      jsonVar.value_or(String()), relativeUrl.value_or(String())});
}

void PAdvancedWebViewController::runSlideAction(OmbrixWebView* webView, const String& action,
                                                const std::optional<String>& relativeUrl,
                                                const URL& baseURL) {
  int32_t code = pageAnimationForAction(action);
  // A step back needs no address; the other slide actions do nothing without one.
  if (code != kPageAnimationBack && (!relativeUrl || relativeUrl->empty())) return;
  if (webView == nullptr || webView != this->webView()) {
    // A link followed in a page that is not shown (or no page at all) opens a new page.
    if (code == kPageAnimationBack) return;
    // openURL would let these codes replace the page on top, which isn't the page that asked. An
    // address from openUrl takes this path: "slideno" is code 0 and becomes 5, a new entry.
    if (code == kPageAnimationNone || code == kPageAnimationRefresh ||
        code == kPageAnimationNoneFade)
      code = kPageAnimationNewPage;
  }
  // Has to be set before openURL, which reads it to choose between adding an entry and replacing
  // the top one.
  pageAnimation_ = code;
  bool done = false;
  if (code != kPageAnimationBack) {
    if (auto url = URL::resolve(*relativeUrl, baseURL); url && url->isAbsolute()) {
      openURL(*url, pageAnimationReusesWebView(code), navigationCredential_);
      done = true;
    }
  } else if (histories_.size() >= 2) {
    // From [A, B], B's web view is freed, B is dropped and A is opened again from its own entry.
    // With a single entry there is nothing to go back to, and the stack stays as it is.
    histories_.back()->freeWebView();
    histories_.pop_back();
    updateNavigationBarWithCtx(Value(), this->webView());
    const std::shared_ptr<OmbrixWebHistory>& top = histories_.back();
    // The title comes from the entry, because its web view may have been freed while it was
    // covered and then can't be asked for one.
    setTitle(top->title().value_or(String()));
    const bool reused = top->openWebViewWithController(this, std::nullopt, true);
    OmbrixWebView* shown = top->webView().get();
    if (shown && shown->superview() != view().get()) view()->addSubview(shown->shared_from_this());
    if (reused) webViewPostProcess(shown, false);
    done = true;
  }
  // A web view added just above would otherwise lie over the loading veil.
  if (loadingView_ && loadingView_->superview())
    loadingView_->superview()->bringSubviewToFront(loadingView_.get());
  // The animation plays only if a page was really opened or popped, so an address that can't be
  // resolved causes no movement.
  if (done)
    if (auto transition = pageTransition(code)) view()->layer().addAnimation(*transition);
}

void PAdvancedWebViewController::dismissModal() {
  if (modalViewController()) dismissModalViewControllerAnimated(true);
}

void PAdvancedWebViewController::backToThisController() {
  if (platform::NavigationController* navigation = navigationController())
    navigation->popToViewController(this, true);
}

// ---------------------------------------------------------------------------------------------
// The exchange panel's results

void PAdvancedWebViewController::cancelExchange() {
  callJS(u"cancelExchange()");
}

void PAdvancedWebViewController::exchangeOmbrix(int32_t amount) {
  callJS(format(u"exchangeOmbrix(%d)", amount));
}

// ---------------------------------------------------------------------------------------------
// Ads

void PAdvancedWebViewController::detectAds(OmbrixWebView& webView) {
  int32_t type = -1;
  for (int32_t i = 0; i < int32_t(std::size(kAdElements)); ++i) {
    const String probe =
        format(u"document.getElementById('%@').offsetLeft", String(kAdElements[i]));
    // Reading offsetLeft of an element that doesn't exist fails and gives an empty result, while
    // an element at the left edge still gives "0". An empty result therefore means that the
    // element isn't there.
    if (!webView.stringByEvaluatingJavaScriptFromString(probe).empty()) {
      type = i;
      break;
    }
  }
  if (type < 0) {
    // The ad view is taken off the screen but kept, so a later page with the same ad type can use
    // it again.
    if (adView_) {
      adView_->view().setHidden(true);
      adView_->view().removeFromSuperview();
    }
    return;
  }
  if (!adView_ || adView_->contentType() != type) {
    if (adView_) adView_->view().removeFromSuperview();
    adView_ = services().newAdViewWithType(type);
    // With no ad view for this type the member stays null, and the next page that has the element
    // asks for one again.
    if (!adView_) return;
  }
  const String element = format(u"document.getElementById('%@')", String(kAdElements[type]));
  auto read = [&](const char16_t* property) {
    return pageScriptInt(webView.stringByEvaluatingJavaScriptFromString(
        format(u"%@.%@", element, String(property))));
  };
  const String mode =
      webView.stringByEvaluatingJavaScriptFromString(format(u"%@.getAttribute(\"mode\")", element));
  if (mode == u"float") {
    adView_->setDisplayMode(PageAdView::kDisplayFloat);
  } else {
    // An inline ad takes the place and size the page reserved for its element. A floating one
    // keeps the frame it has.
    adView_->view().setFrame(platform::Rect(float(read(u"offsetLeft")), float(read(u"offsetTop")),
                                            float(read(u"offsetWidth")),
                                            float(read(u"offsetHeight"))));
    adView_->setDisplayMode(PageAdView::kDisplayInline);
  }
  placeAdView(webView);
}

void PAdvancedWebViewController::placeAdView(OmbrixWebView& webView) {
  if (!adView_) return;
  platform::View& ad = adView_->view();
  ad.setHidden(false);
  // A floating ad goes into the controller's view and stays put while the page scrolls; an inline
  // one goes into the page's scroller and moves with its content.
  if (adView_->displayMode() == PageAdView::kDisplayFloat)
    view()->addSubview(ad.shared_from_this());
  else
    webView.addSubViewToScroller(ad.shared_from_this());
}

// --- The navigation bar's buttons

std::optional<String> PAdvancedWebViewController::pageBelowTitle() const {
  // Nothing means there is no page to go back to. A page below without a title gives an empty
  // string instead, so callers can tell the two apart.
  if (histories_.size() < 2) return std::nullopt;
  return histories_[histories_.size() - 2]->title().value_or(String());
}

void PAdvancedWebViewController::slideBack() {
  // Takes the same path as a page's own link, so the extension may handle it first. The web view
  // on top is passed along because runSlideAction ignores a step back that comes from any other.
  if (auto url = platform::URL::parse(u"ombrix://slideback")) routeNavigation(webView(), *url);
}

}  // namespace ombrix
