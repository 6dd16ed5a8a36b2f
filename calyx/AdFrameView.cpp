/*
 * Shows a web page as a small banner and, on a touch, curls it away to a full-window take-over
 * page with a Return button. requestAd chooses the banner's source; when the page has loaded,
 * verifyAdLoad questions it through script calls, announces success or failure and loads the
 * take-over view according to the ad's type. touchesBegan puts the take-over on the window,
 * processAction sends its links to a landing view, and onCloseEvent undoes it all. The steps are
 * tied together by takeoverShowing and by which web views have this object as delegate. Observers
 * learn of each stage through notifications.
 */
#include "calyx/AdFrameView.h"

#include <algorithm>
#include <cstdio>

#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Dictionary;
using platform::Rect;
using platform::String;
using platform::Value;
using platform::WebView;

namespace {

// Guards cxSettings(); being a function's static, it exists from the first use on, whatever the
// order in which other statics are set up.
platform::Mutex& cxSettingsMutex() {
  static platform::Mutex mutex;
  return mutex;
}

// Hold cxSettingsMutex() while using this reference, as CalyxServers::current and set do.
CalyxSettings& cxSettings() {
  static CalyxSettings settings;
  return settings;
}

// A missing parameter or one of another type counts as empty text, so its place in the address
// stays and only the value is blank: no area gives "area=fb_".
String cxText(const Value& value) {
  return value.isString() ? value.string() : String();
}

// A value placed in one path segment: nothing in it may end the segment, start a query or a
// fragment, or read as an escape.
String cxSegment(const String& text) {
  // Because the percent sign is escaped too, text that already looks escaped stays literal: "%2F"
  // goes out as "%252F".
  return platform::fromUtf8(platform::percentEscape(text, "/?#%"));
}

// A local ad's page is served from the bundle's resources under a folder name of its own, so
// that it has an origin of its own (not the shared one of every local file). The ad's views
// are the only ones that may show it.
constexpr platform::StringView kFolder = u"calyx";

// Every view of Calyx's ads is one source: what their pages hold is charged to it together.
std::shared_ptr<platform::SourceAllowance> calyxAllowance() {
  // Created once and never deleted, so the source outlives every view that charges to it, even at
  // process exit.
  static auto* source = new platform::OutsideSource("calyx");
  return source->allowance();
}

// The folder is put up for serving before the address in it is asked for, and this happens on
// every call, so callers need no set-up step of their own. Empty when the file has no address
// there.
std::optional<platform::URL> localAdAddress(const std::filesystem::path& file) {
  platform::LocalFolders::serve(String(kFolder), platform::Bundle::resourceDirectory());
  return platform::LocalFolders::addressOf(kFolder, file);
}

// No publisher, or one that is not text, counts as the test publisher, and case is ignored. An
// empty string is a publisher like any other and goes to the ad server.
bool cxIsTestPublisher(const Value& publisher) {
  if (!publisher.isString()) return true;
  return platform::lowerCase(publisher.string()) == u"testpublisher";
}

}  // namespace

// Returns a copy made under the lock, so a caller works on with a matching pair of hosts even if
// set runs meanwhile.
CalyxSettings CalyxServers::current() {
  platform::MutexLock lock(cxSettingsMutex());
  return cxSettings();
}

void CalyxServers::set(CalyxSettings settings) {
  platform::MutexLock lock(cxSettingsMutex());
  cxSettings() = std::move(settings);
}

void CalyxServers::pointAllAt(const std::string& host, uint16_t port) {
  const String address = platform::fromUtf8(host + ":" + std::to_string(port));
  set(CalyxSettings{address, address});
}

// The id is the device id followed by the whole seconds as at least eight hex digits: "abc" at
// 255.9 gives "abc000000ff". Two requests within one second share an id. The step through int64_t
// matters: converting a double beyond 32 bits straight to uint32_t is undefined, whereas narrowing
// the integer just keeps the low 32 bits.
String CXRequestID(const String& deviceID, double secondsSince1970) {
  return platform::format(u"%@%08x", deviceID,
                          static_cast<uint32_t>(static_cast<int64_t>(secondsSince1970)));
}

// A test publisher gets the fixed sample page and its other parameters are ignored. Otherwise the
// address is a chain of name=value path segments: a fixed part first, then one segment for each
// key that begins with an underscore.
String CXAdURLText(const Dictionary& params, const String& requestID, const String& deviceID) {
  const CalyxSettings hosts = CalyxServers::current();
  if (cxIsTestPublisher(params.get(Value(String(u"publisher")))))
    return u"http://" + hosts.sampleHost + u"/ads/iphone/sample/invite.html";
  String url = platform::format(
      u"http://%@/LSERVER/hserver/aamsz=iphone/rid=%@/pui=%@/ccid=/area=fb_%@/pb=%@/adVersion=%@",
      hosts.adServerHost, cxSegment(requestID), cxSegment(deviceID),
      cxSegment(cxText(params.get(Value(String(u"area"))))),
      cxSegment(cxText(params.get(Value(String(u"publisher"))))), String(kCXVersion));
  // The defaults go in first so that the caller's entries replace them: a "_dim" of "320x50" takes
  // the place of "300x50".
  Dictionary segments{{Value(String(u"_site")), Value(String(u"orbis"))},
                      {Value(String(u"_dim")), Value(String(u"300x50"))}};
  for (const auto& [key, value] : params) segments.set(key, value);
  for (const auto& [key, value] : segments) {
    // Drops the keys without an underscore, such as publisher and area, which already have their
    // places above. The test for an empty key must come before its first character is read.
    if (!key.isString() || key.string().empty() || key.string()[0] != u'_') continue;
    // The underscore is cut off: "_site" with "orbis" becomes "/site=orbis". Values that are not
    // text are written by their description.
    url += platform::format(u"/%@=%@", cxSegment(key.string().substr(1)),
                            cxSegment(value.isString() ? value.string() : value.description()));
  }
  return url;
}

// Replaces the first link tag, and each exact repeat of it, with the style element. With S as the
// element, "<link a><p><link a><link b>" becomes "S<p>S<link b>": a different link tag is left
// alone. The search is case-sensitive and the tag ends at the first ">". Without a complete tag
// there is no result, which the caller can tell from an unchanged page.
std::optional<String> CXInlineStyleSheet(const String& html, const String& styleElement) {
  const size_t start = html.find(u"<link");
  if (start == String::npos) return std::nullopt;
  const size_t end = html.find(u'>', start);
  if (end == String::npos) return std::nullopt;
  const String tag = html.substr(start, end - start + 1);
  String out;
  size_t from = 0;
  // The search runs over the original html and goes on behind the tag just replaced, so a style
  // text that itself contains the tag is not replaced again and the loop must end.
  for (size_t at = html.find(tag); at != String::npos; at = html.find(tag, from)) {
    out.append(html, from, at - from);
    out += styleElement;
    from = at + tag.size();
  }
  out.append(html, from, String::npos);
  return out;
}

struct AdFrameView::AdFrameViewPrivate {
  std::shared_ptr<WebView> bannerWebView;
  std::shared_ptr<WebView> takeoverWebView;
  // Null until the take-over first asks for a navigation; each further one replaces it, and
  // closing the take-over drops it.
  std::shared_ptr<WebView> landingWebView;
  // Holds the take-over page, the toolbar and the landing page. It is a subview of the window, not
  // of this view, while the take-over shows.
  std::shared_ptr<platform::View> takeoverContainer;
  std::shared_ptr<platform::ActivityIndicatorView> busyIndicator;
  // The window's bounds from before the take-over enlarged them; put back when the closing
  // animation stops.
  Rect savedWindowBounds;
  bool statusBarWasHidden = false;
  // Set when the ad was asked for by bundle name; makes generateRequest look for videos in the
  // bundle as well.
  bool usesLocalAd = false;
  bool takeoverShowing = false;
  String lastError;
  // The status bar timers' ids; the destructor cancels them.
  std::vector<platform::RunLoop::TimerId> timers;
};

AdFrameView::AdFrameView(const Rect& frame) : View(frame) {
  localInit();
}

// Builds both web views up front, so the rest of the class may use them without a null check; only
// the landing view comes later. The container must exist before createCloseButton, which adds its
// toolbar to it.
void AdFrameView::localInit() {
  reserved_ = std::make_unique<AdFrameViewPrivate>();
  AdFrameViewPrivate& p = *reserved_;
  // Touches stay off until verifyAdLoad has found a usable ad, so an empty banner cannot open a
  // take-over.
  setUserInteractionEnabled(false);
  setBackgroundColor(platform::Color::clear());

  p.bannerWebView = std::make_shared<WebView>(Rect{0, 0, 300, 50});
  p.bannerWebView->setServedFolders({String(kFolder)});
  p.bannerWebView->setSourceAllowance(calyxAllowance());
  p.bannerWebView->setOpaque(false);
  p.bannerWebView->setBackgroundColor(platform::Color::clear());
  // The banner's page takes no touches itself; they are meant for this view's touchesBegan.
  p.bannerWebView->setUserInteractionEnabled(false);
  p.bannerWebView->setScalesPageToFit(false);
  p.bannerWebView->setDelegate(this);

  // Leaves the top 44 points to the toolbar: 44 + 436 fills the container's height of 480. This
  // view gets no delegate until a banner has been verified.
  p.takeoverWebView = std::make_shared<WebView>(Rect{0, 44, 320, 436});
  p.takeoverWebView->setServedFolders({String(kFolder)});
  p.takeoverWebView->setSourceAllowance(calyxAllowance());
  p.takeoverWebView->setUserInteractionEnabled(true);
  p.takeoverWebView->setScalesPageToFit(false);

  p.takeoverContainer = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  p.takeoverContainer->addSubview(p.takeoverWebView);
  createCloseButton();
  addSubview(p.bannerWebView);
}

// Needs takeoverContainer to be there already. The toolbar also carries the busy indicator, which
// hides itself when stopped and so can stay in place for good.
void AdFrameView::createCloseButton() {
  AdFrameViewPrivate& p = *reserved_;
  auto toolbar = std::make_shared<platform::Toolbar>(Rect{0, 0, 320, 44});
  toolbar->setBarStyle(platform::BarStyle::Default);
  toolbar->setTintColor(platform::Color::darkGrey());
  // The view goes before its container (which holds the button), so a plain pointer is safe.
  toolbar->setItems(
      {platform::BarButtonItem::create(u"Return", platform::BarButtonItemStyle::Done,
                                       [this](platform::BarButtonItem&) { onCloseEvent(); })});
  auto label = std::make_shared<platform::Label>(Rect{194, 0, 120, 44});
  label->setFont(platform::Font::systemFont(12));
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::greyColor());
  label->setShadowColor(platform::Color::darkGrey());
  label->setShadowOffset(platform::Size{1, 1});
  label->setText(u"Powered by Calyx");
  toolbar->addSubview(label);
  p.busyIndicator = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  p.busyIndicator->setHidesWhenStopped(true);
  p.busyIndicator->setCenter(toolbar->bounds().center());
  toolbar->addSubview(p.busyIndicator);
  p.takeoverContainer->addSubview(toolbar);
}

// The web views and the container are shared objects that may outlive this view, so each tie to it
// is cut here: timers, loads, delegates and places in the view tree.
AdFrameView::~AdFrameView() {
  AdFrameViewPrivate& p = *reserved_;
  for (platform::RunLoop::TimerId timer : p.timers) platform::RunLoop::main().cancelTimer(timer);
  for (WebView* web : {p.bannerWebView.get(), p.takeoverWebView.get(), p.landingWebView.get()}) {
    if (!web) continue;
    web->stopLoading();
    web->setDelegate(nullptr);
  }
  p.busyIndicator->removeFromSuperview();
  p.takeoverWebView->removeFromSuperview();
  p.bannerWebView->removeFromSuperview();
  if (p.landingWebView) p.landingWebView->removeFromSuperview();
  // While a take-over shows, the container hangs on the window and would stay there, because
  // removing this view does not take it along.
  p.takeoverContainer->removeFromSuperview();
}

WebView& AdFrameView::bannerWebView() const {
  return *reserved_->bannerWebView;
}
WebView& AdFrameView::takeoverWebView() const {
  return *reserved_->takeoverWebView;
}
// Do not keep this pointer: the next navigation in the take-over, or closing it, releases the
// view.
WebView* AdFrameView::landingWebView() const {
  return reserved_->landingWebView.get();
}
platform::View& AdFrameView::takeoverContainer() const {
  return *reserved_->takeoverContainer;
}
platform::ActivityIndicatorView& AdFrameView::busyIndicator() const {
  return *reserved_->busyIndicator;
}
bool AdFrameView::takeoverShowing() const {
  return reserved_->takeoverShowing;
}
bool AdFrameView::usesLocalAd() const {
  return reserved_->usesLocalAd;
}
const String& AdFrameView::lastError() const {
  return reserved_->lastError;
}

void AdFrameView::setLastError(String text) {
  reserved_->lastError = std::move(text);
}

// The sender is passed unowned, so the notification does not hold on to this view.
void AdFrameView::post(const char16_t* name) {
  platform::NotificationCenter::defaultCenter().postNotification(
      name, platform::Notification::unowned(this));
}

// ---- the banner ----

void AdFrameView::requestAd(const Dictionary& params) {
  // Three sources in order of precedence: the text in adURL, the bundle page named by localAd, and
  // the ad server's address built from the parameters. The result arrives later through
  // webViewDidFinishLoad or the failure callback.
  OMBRIX_CHECK_MAIN_THREAD();
  AdFrameViewPrivate& p = *reserved_;
  // While the take-over is up the request is dropped, since it would stop the page the user is
  // looking at.
  if (p.takeoverShowing) return;
  // The old ad must not be tappable while a new one loads; verifyAdLoad turns touches on again.
  setUserInteractionEnabled(false);
  for (WebView* web : {p.bannerWebView.get(), p.takeoverWebView.get(), p.landingWebView.get()})
    if (web) web->stopLoading();
  p.usesLocalAd = false;

  const String deviceID = platform::DeviceIdentity::current().uniqueIdentifier;
  const String requestID = CXRequestID(deviceID, platform::Clock::shared().now());

  const Value& adURL = params.get(Value(String(u"adURL")));
  if (adURL.isString()) {
    if (const std::optional<platform::URL> url = platform::URL::parse(adURL.string()))
      p.bannerWebView->loadRequest(platform::WebRequest(*url));
    return;
  }
  const Value& localAd = params.get(Value(String(u"localAd")));
  if (localAd.isString()) {
    if (const std::optional<std::filesystem::path> file =
            platform::Bundle::pathForResource(localAd.string(), u"html")) {
      // A file that cannot be read gives an empty page, which then has no getCloseBounds() for
      // verifyAdLoad to find. The served address is passed as base so that the page's relative
      // links resolve within its folder.
      const std::optional<platform::Data> bytes = platform::readFileContents(*file);
      p.bannerWebView->loadHTMLString(
          bytes ? platform::fromUtf8(
                      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                : String(),
          localAdAddress(*file));
    }
    p.usesLocalAd = true;
    return;
  }
  const String url = CXAdURLText(params, requestID, deviceID);
  platform::consoleLog(url);
  if (const std::optional<platform::URL> parsed = platform::URL::parse(url))
    p.bannerWebView->loadRequest(platform::WebRequest(*parsed));
}

// A finished load does not prove there is an ad, so the page is asked for getCloseBounds(): an
// empty answer counts as a failed load. The order then matters: beacons are sent for usable ads
// only, and the take-over view gets its delegate before any branch below starts loading it, so
// that its finish is reported.
void AdFrameView::verifyAdLoad(WebView& banner) {
  AdFrameViewPrivate& p = *reserved_;
  if (banner.stringByEvaluatingJavaScriptFromString(u"getCloseBounds()").empty()) {
    setLastError(u"No ad returned");
    post(kCXLoadFailure);
    return;
  }
  banner.stringByEvaluatingJavaScriptFromString(u"sendLoadBeacons()");
  setUserInteractionEnabled(true);
  post(kCXLoadSuccess);
  p.takeoverWebView->setDelegate(this);
  const String type = banner.stringByEvaluatingJavaScriptFromString(u"getAdType()");
  // A page that gives no type is handled as type 1. A type outside 1 to 4 loads no take-over page.
  if (type.empty() || type == u"1")
    processOneFileInlineStyle(banner);
  else if (type == u"2")
    processOneFileExternalStyle(banner);
  else if (type == u"3")
    processTwoFileExternalStyle(banner);
  else if (type == u"4")
    processAdTag(banner);
}

// The banner's page holds the take-over too, so its markup is loaded a second time. The banner's
// own address serves as base, which keeps relative links working.
void AdFrameView::processOneFileInlineStyle(WebView& banner) {
  const String html =
      banner.stringByEvaluatingJavaScriptFromString(u"document.documentElement.innerHTML");
  const String base = banner.stringByEvaluatingJavaScriptFromString(u"window.location.href");
  reserved_->takeoverWebView->loadHTMLString(html, platform::URL::parse(base));
}

// The banner's markup is loaded again, this time with a blank base, against which a relative style
// sheet address would not resolve. So the rules are read out of the loaded sheet one by one and
// written into the page in place of its link tag.
void AdFrameView::processOneFileExternalStyle(WebView& banner) {
  const String countText = banner.stringByEvaluatingJavaScriptFromString(
      u"document.getElementById( 'gfx' ).sheet.cssRules.length");
  int32_t count = 0;
  // Reads the leading digits only: "12" gives 1, then 12; an empty answer gives 0. Clamping after
  // each digit holds a long run of digits at the limit. The limit matters because each rule costs
  // a script call.
  for (char16_t c : countText) {
    if (c < u'0' || c > u'9') break;
    count = std::min(count * 10 + (c - u'0'), kMaxTakeoverRules);
  }
  String rules;
  for (int32_t i = 0; i < count; ++i) {
    const String rule = banner.stringByEvaluatingJavaScriptFromString(
        platform::format(u"document.getElementById( 'gfx' ).sheet.cssRules[%d].cssText", i));
    // Compares with the room left, which cannot go below zero because rules never passes the
    // limit. With a limit of 100 and 90 used, a rule of 10 fits and one of 11 ends the loop;
    // shorter rules after it are not tried.
    if (rule.size() > kMaxTakeoverStyleLength - rules.size()) break;
    rules += rule;
  }
  const String style = u"<style type=\"text/css\">" + rules + u"</style>";
  const String html =
      banner.stringByEvaluatingJavaScriptFromString(u"document.documentElement.innerHTML");
  const std::optional<String> inlined = CXInlineStyleSheet(html, style);
  if (!inlined) return;  // no link tag: no take-over content
  reserved_->takeoverWebView->loadHTMLString(*inlined, platform::URL::parse(u"about:blank"));
}

// The take-over is a page of its own, whose address the banner gives. If that text does not parse,
// the take-over view keeps what it had.
void AdFrameView::processTwoFileExternalStyle(WebView& banner) {
  const String url = banner.stringByEvaluatingJavaScriptFromString(u"getTakeoverURL()");
  if (const std::optional<platform::URL> parsed = platform::URL::parse(url))
    reserved_->takeoverWebView->loadRequest(platform::WebRequest(*parsed));
}

void AdFrameView::processAdTag(WebView& banner) {
  banner.setUserInteractionEnabled(false);
  const String url = banner.stringByEvaluatingJavaScriptFromString(u"getBanner()");
  if (const std::optional<platform::URL> parsed = platform::URL::parse(url))
    reserved_->takeoverWebView->loadRequest(platform::WebRequest(*parsed));
}

// The banner's finish starts the checks, the take-over's finish reveals its content through
// showTakeover(), and the landing page's finish ends the busy sign. Which of these arrive depends
// on the delegates: the banner has none while the take-over shows.
void AdFrameView::webViewDidFinishLoad(WebView& webView) {
  OMBRIX_CHECK_MAIN_THREAD();
  AdFrameViewPrivate& p = *reserved_;
  if (&webView == p.bannerWebView.get()) {
    verifyAdLoad(webView);
  } else if (&webView == p.takeoverWebView.get()) {
    webView.stringByEvaluatingJavaScriptFromString(u"showTakeover()");
    webView.setDelegate(this);
  } else if (&webView == p.landingWebView.get()) {
    p.busyIndicator->stopAnimating();
  }
}

void AdFrameView::webViewDidFailLoadWithError(WebView& webView,
                                              const std::optional<platform::Error>& error) {
  // Every failure is recorded and logged, but only the banner's is announced; a failed landing
  // page just stops the busy indicator.
  AdFrameViewPrivate& p = *reserved_;
  setLastError(error ? error->description() : String(u"(null)"));
  platform::consoleLogf("Error = %@", p.lastError);
  if (&webView == p.landingWebView.get())
    p.busyIndicator->stopAnimating();
  else if (&webView == p.bannerWebView.get())
    onAdLoadFailed();
}

void AdFrameView::onAdLoadFailed() {
  OMBRIX_CHECK_MAIN_THREAD();
  post(kCXLoadFailure);
}

// ---- the take-over ----

void AdFrameView::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
  // Opens the take-over for a touch that has just begun. Without a window there is nowhere to show
  // it, and a second touch while it shows is ignored.
  OMBRIX_CHECK_MAIN_THREAD();
  bool began = false;
  for (const auto& touch : touches)
    if (touch && touch->phase() == platform::TouchPhase::Began) began = true;
  AdFrameViewPrivate& p = *reserved_;
  platform::Window* window = this->window();
  if (!began || p.takeoverShowing || !window) return;

  // Read now, because the timer below hides the bar and closing must bring back the earlier state.
  p.statusBarWasHidden = platform::Application::shared().isStatusBarHidden();
  // A banner load that finished now would run verifyAdLoad and reload the take-over under the
  // user.
  p.bannerWebView->setDelegate(nullptr);
  p.takeoverWebView->setDelegate(this);
  // From here on navigations in the take-over go to processAction, and requestAd does nothing.
  p.takeoverShowing = true;
  // Saved before the next line overwrites them with the full screen's bounds.
  p.savedWindowBounds = window->bounds();
  window->setBounds(platform::Screen::mainScreen().bounds());

  View::beginAnimations(u"showTakeover", nullptr);
  View::setAnimationDuration(1.5);
  // The status bar is hidden 0.65 seconds into the 1.5-second curl. Both closures are wrapped in
  // whileAlive because the view may be gone before the animation starts or the timer fires.
  View::setAnimationWillStartSelector(platform::whileAlive(this, [this](const String&, void*) {
    reserved_->timers.push_back(platform::RunLoop::main().addTimer(
        0.65, platform::whileAlive(this, [this] { toggleStatusBar(true); })));
  }));
  View::setAnimationDidStopSelector(platform::whileAlive(this, [this](const String&, bool, void*) {
    reserved_->takeoverWebView->setDelegate(this);
    reserved_->takeoverWebView->stringByEvaluatingJavaScriptFromString(u"sendTapBeacons()");
  }));
  // The transition goes on the window's layer before the views are exchanged, so that the exchange
  // itself is what curls. The banner survives its removal because bannerWebView still owns it.
  window->layer().addAnimation(
      platform::Transition{platform::kTransitionCurlUp, String(), 1.5, String()});
  p.bannerWebView->removeFromSuperview();
  window->addSubview(p.takeoverContainer);
  View::commitAnimations();
  post(kCXLaunchedAd);
}

bool AdFrameView::webViewShouldStartLoadWithRequestNavigationType(
    WebView& webView, platform::WebRequest& request, platform::WebViewNavigationType type) {
  // Only the take-over's navigations while it shows are intercepted. Its own content, loaded
  // before the touch, passes through, as do the loads of the banner and the landing page.
  if (&webView == reserved_->takeoverWebView.get() && reserved_->takeoverShowing)
    return processAction(webView, request, type);
  return true;
}

// Each navigation gets a new landing view; false keeps the take-over page where it is while the
// landing view loads instead.
bool AdFrameView::processAction(WebView&, platform::WebRequest& request,
                                platform::WebViewNavigationType type) {
  AdFrameViewPrivate& p = *reserved_;
  // The old landing view is cut off first, so a late callback from it cannot stop the new one's
  // busy indicator.
  if (p.landingWebView) {
    p.landingWebView->stopLoading();
    p.landingWebView->setDelegate(nullptr);
    p.landingWebView->removeFromSuperview();
  }
  p.landingWebView = std::make_shared<WebView>(Rect{});
  p.landingWebView->setServedFolders({String(kFolder)});
  p.landingWebView->setSourceAllowance(calyxAllowance());
  p.landingWebView->setBackgroundColor(platform::Color::white());
  p.landingWebView->setDelegate(this);
  p.takeoverContainer->addSubview(p.landingWebView);
  p.busyIndicator->startAnimating();

  const String scheme = request.url.scheme();
  if (scheme == u"video") {
    // The video scheme is swapped for http and only host and path are kept; generateRequest may
    // then turn the result into a bundle file. The landing view keeps its empty frame in this
    // case.
    const String text = platform::format(u"http://%@%@", request.url.host(), request.url.path());
    if (const std::optional<platform::WebRequest> video = generateRequest(text))
      p.landingWebView->loadRequest(*video);
    return false;
  }
  // Only tapped links open the landing page. Other loads, such as those the page's script starts,
  // go on inside the take-over.
  if ((scheme == u"http" || scheme == u"https") &&
      type == platform::WebViewNavigationType::LinkClicked) {
    // Covers the take-over page exactly and leaves the toolbar with its Return button free.
    p.landingWebView->setFrame(Rect{0, 44, 320, 436});
    p.landingWebView->setScalesPageToFit(true);
    p.landingWebView->loadRequest(request);
    return false;
  }
  return true;
}

// For a remote ad the address is used as it is. For a local ad only the last path component
// counts: "/media/clip.mp4" is looked up in the bundle as "clip" of type "mp4", and a name without
// a dot has an empty type. There is no request when the text does not parse, the file is not in
// the bundle or it has no served address.
std::optional<platform::WebRequest> AdFrameView::generateRequest(const String& urlText) const {
  const std::optional<platform::URL> url = platform::URL::parse(urlText);
  if (!url) return std::nullopt;
  if (!reserved_->usesLocalAd) return platform::WebRequest(*url);
  const String& path = url->path();
  const size_t slash = path.rfind(u'/');
  const String last = slash == String::npos ? path : path.substr(slash + 1);
  const size_t dot = last.find(u'.');
  const size_t extensionDot = last.rfind(u'.');
  const String name = last.substr(0, dot);
  const String type = extensionDot == String::npos ? String() : last.substr(extensionDot + 1);
  const std::optional<std::filesystem::path> file = platform::Bundle::pathForResource(name, type);
  if (!file) return std::nullopt;
  const std::optional<platform::URL> fileURL = localAdAddress(*file);
  if (!fileURL) return std::nullopt;
  return platform::WebRequest(*fileURL);
}

void AdFrameView::onCloseEvent() {
  OMBRIX_CHECK_MAIN_THREAD();
  AdFrameViewPrivate& p = *reserved_;
  // The flag falls at once, not at the animation's end, so a second tap on Return during the curl
  // does nothing.
  if (!p.takeoverShowing) return;
  p.takeoverShowing = false;
  p.bannerWebView->setDelegate(this);
  // The delegate goes before the script call, so nothing the beacons set off comes back to this
  // view.
  p.takeoverWebView->setDelegate(nullptr);
  if (p.landingWebView) p.landingWebView->setDelegate(nullptr);
  p.takeoverWebView->stringByEvaluatingJavaScriptFromString(u"sendTSpentBeacons()");

  // Asked for before the container is removed, after which it has no window. If it is null the
  // views are still exchanged, just without the curl.
  platform::Window* window = p.takeoverContainer->window();
  View::beginAnimations(u"hideTakeover", nullptr);
  View::setAnimationDuration(1.5);
  View::setAnimationWillStartSelector(platform::whileAlive(this, [this](const String&, void*) {
    // Copied into the timer, so the bar returns to its state from before this take-over.
    const bool hide = reserved_->statusBarWasHidden;
    reserved_->timers.push_back(platform::RunLoop::main().addTimer(
        0.5, platform::whileAlive(this, [this, hide] { toggleStatusBar(hide); })));
  }));
  View::setAnimationDidStopSelector(platform::whileAlive(this, [this](const String&, bool, void*) {
    AdFrameViewPrivate& state = *reserved_;
    // Uses this view's own window, since the container has left it by now. The bounds shrink back
    // only after the curl, which still needs the full screen.
    if (platform::Window* w = this->window()) w->setBounds(state.savedWindowBounds);
    if (state.landingWebView) {
      state.landingWebView->stopLoading();
      state.landingWebView->removeFromSuperview();
      state.landingWebView->setDelegate(nullptr);
      state.landingWebView.reset();
    }
    state.busyIndicator->stopAnimating();
    state.takeoverWebView->setDelegate(nullptr);
    // Sent last, when window, landing view and delegates are already back in order for an observer
    // that asks for the next ad.
    post(kCXClosedAd);
  }));
  if (window)
    window->layer().addAnimation(
        platform::Transition{platform::kTransitionCurlDown, String(), 1.5, String()});
  // Puts the banner back under this view, from which touchesBegan removed it, inside the animation
  // block so that the curl uncovers it.
  addSubview(p.bannerWebView);
  p.takeoverContainer->removeFromSuperview();
  View::commitAnimations();
}

void AdFrameView::toggleStatusBar(bool hide) {
  platform::Application::shared().setStatusBarHidden(hide, true);
}

}  // namespace ombrix
