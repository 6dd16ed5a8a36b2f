/*
 * Shows an ad's web page and, after its first finished load, a sliding list of further banners
 * beneath it. The view is built in loadView, the page is requested at the first appearance, and
 * the web view's callbacks drive the spinner, the list and the handling of store links. Banners
 * come from the shared ad parser, which records them under this controller's description(); the
 * destructor gives them back under the same name. A store link leaves the web view and runs as an
 * HTTP task whose redirects decide which address is opened.
 */
#include "analytics/Vantage/VantageAdCanvasViewController.h"

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageAdView.h"
#include "analytics/Vantage/VantageLinkSource.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace ombrix {

namespace vantage_canvas {

platform::Color background() {
  return platform::Color::rgb(200.0f / 255, 202.0f / 255, 204.0f / 255);
}

// The numbers depend on each other: a header of 29 and five banners of 48 make 29 + 240 = 269, the
// list's height, and the travel of 240 is the height without the header. The two upper limits
// differ by the 20 points of the status bar. Changing the banner count or height means changing
// these too.
constexpr float kListY = 270, kListHeight = 269, kHeaderHeight = 29;
constexpr int32_t kUpperLimit = 302, kUpperLimitUnderStatusBar = 282, kListTravel = 240;
constexpr int64_t kHeaderImageCode = 1;

}  // namespace vantage_canvas

// The impression must not be null, as it is used without a check when the page is requested and
// when a store link is followed. The ad may be null.
VantageAdCanvasViewController::VantageAdCanvasViewController(
    platform::String webUrl, std::shared_ptr<VantageAdImpression> impression,
    std::shared_ptr<VantageAd> ad)
    : webUrl_(std::move(webUrl)), adImpression_(std::move(impression)), ad_(std::move(ad)) {
  setTitle(u"Info");
  // The handler holds a plain this, not a shared pointer, so the button does not keep the
  // controller alive.
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::Cancel, [this](platform::BarButtonItem&) { cancel(); }));
  navigationItem().setBackBarButtonItem(
      platform::BarButtonItem::create(u"Back", platform::BarButtonItemStyle::Bordered, {}));
}

VantageAdCanvasViewController::~VantageAdCanvasViewController() {
  // The web view is shared, also with the banner list, and may outlive this controller; clearing
  // the delegate keeps it from calling a destroyed object.
  if (webView_) webView_->setDelegate(nullptr);
  // Frees the ads that buildAdList assigned under this name, so they can be handed out for it
  // again.
  VantageAdParser::instance().removeAdsOnViewControllerName(description());
}

void VantageAdCanvasViewController::adjustForStatusBar(platform::View& view) {
  if (!platform::Application::shared().isStatusBarHidden()) return;
  platform::Rect frame = view.frame();
  frame.origin.y += kStatusBarHeight;
  view.setFrame(frame);
}

void VantageAdCanvasViewController::loadView() {
  using platform::Autoresizing;
  const platform::Rect app = platform::Screen::mainScreen().applicationFrame();
  auto root = std::make_shared<platform::View>(app);
  root->setLinkSource(vantageLinkSource());
  root->setBackgroundColor(vantage_canvas::background());

  loadingView_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  // Centres the 30-point spinner: an application frame of (0, 20, 320, 460) puts it at x = 145, y
  // = 20 + 215 = 235.
  loadingView_->setFrame({app.origin.x + (app.size.width - 30) / 2,
                          app.origin.y + (app.size.height - 30) / 2, 30, 30});
  loadingView_->setAutoresizingMask(
      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
      Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
  loadingView_->setHidesWhenStopped(true);
  loadingView_->setBackgroundColor(vantage_canvas::background());

  // Starts 20 points above the application frame and leaves 145 points free at the bottom. A frame
  // of (0, 20, 320, 460) gives y = 0 and height 460 + 20 - 145 = 335. With the bar hidden and a
  // frame of (0, 0, 320, 480), y is -20 until adjustForStatusBar brings it back to 0.
  webView_ = std::make_shared<platform::WebView>(
      platform::Rect(app.origin.x, app.origin.y - kStatusBarHeight, app.size.width,
                     app.size.height + kStatusBarHeight - 145));
  webView_->setBackgroundColor(vantage_canvas::background());
  // Invisible until the first load finishes, so the spinner stands on a plain background.
  webView_->setAlpha(0);
  webView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  webView_->setDelegate(this);

  adjustForStatusBar(*webView_);
  adjustForStatusBar(*loadingView_);
  root->addSubview(webView_);
  // Added after the web view, so it lies on top of it.
  root->addSubview(loadingView_);
  setView(root);
}

void VantageAdCanvasViewController::viewWillAppear(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewController::viewWillAppear(animated);
  if (pageRequested_) return;
  pageRequested_ = true;
  // Makes sure loadView has run, since webView_ is created there and used below.
  view();
  if (const auto url = platform::URL::parse(webUrl_)) {
    webView_->loadRequest(platform::WebRequest(*url));
  }
  // Recorded when the page is requested, not when it has arrived.
  adImpression_->updateWithResult(kVantageAdCanvasLoaded);
}

void VantageAdCanvasViewController::cancel() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The application's controller is held weakly; this local pointer keeps it alive for the rest of
  // the call.
  const auto app = appViewController();
  if (isModal_) {
    if (app) app->dismissModalViewControllerAnimated(true);
  } else if (auto* nav = navigationController()) {
    nav->popToViewController(app.get(), true);
  }
}

bool VantageAdCanvasViewController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType /*type*/) {
  const platform::String address = request.url.absoluteString();
  const platform::String store = VantageAPI::appStoreURL();
  // Every address starts with an empty string, so without the first test an empty store address
  // would divert all loads. The match is by prefix, so the store address followed by a query
  // counts as well.
  if (!store.empty() && address.starts_with(store)) {
    adImpression_->updateWithResult(kVantageAdStoreLinkFollowed);
    openReferralURL(address);
    return false;
  }
  return true;
}

void VantageAdCanvasViewController::webViewDidStartLoad(platform::WebView& /*webView*/) {
  loadingView_->setHidden(false);
  loadingView_->startAnimating();
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void VantageAdCanvasViewController::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  webView_->setAlpha(1);
  loadingView_->stopAnimating();
  loadingView_->setHidden(true);
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  // Every load of the page finishes here (its links too): the list is built once.
  if (!webViewLoaded_) buildAdList();
  webViewLoaded_ = true;
}

// Builds the header and the five banners and puts them over the page. Runs once, from the first
// finished load.
void VantageAdCanvasViewController::buildAdList() {
  using namespace vantage_canvas;
  auto list = std::make_shared<VantageAdListView>(platform::Rect(0, kListY, 320, kListHeight));
  list->setBackgroundColor(platform::Color::clear());
  const int32_t upper =
      platform::Application::shared().isStatusBarHidden() ? kUpperLimit : kUpperLimitUnderStatusBar;
  list->setUpperLocationLimit(upper);
  // Gives a range of 302 to 542 with the status bar hidden and 282 to 522 with it shown.
  list->setLowerLocationLimit(upper + kListTravel);
  list->setWebView(webView_);
  adjustForStatusBar(*list);

  VantageAdParser& parser = VantageAdParser::instance();
  const platform::String name = description();
  // Assigning the touched ad to this controller first keeps the parser from offering it again
  // among the banners below.
  if (ad_) parser.assignAd(*ad_, name);
  auto header = std::make_shared<platform::ImageView>(parser.getImageWithCode(kHeaderImageCode));
  header->setFrame({0, 0, 320, kHeaderHeight});
  list->addSubview(header);
  // Null when the canvas is not inside a navigation controller; the banners are then created
  // without one.
  std::shared_ptr<platform::ViewController> nav =
      navigationController() ? navigationController()->shared_from_this() : nullptr;
  for (int i = 1; i <= kListBanners; ++i) {
    const platform::String hook = platform::format("Vantage_Canvas_Hook_%d", i);
    // The banners start at y = 29, 77, 125, 173 and 221, and the last ends at 269, the bottom of
    // the list.
    auto banner = VantageAdCanvasView::create(
        nullptr, hook, 0, static_cast<int32_t>(kHeaderHeight) + (i - 1) * 48, nav);
    // Each lookup assigns its ad to this controller, so the five banners show different ads. The
    // result is null when no unassigned ad is found.
    banner->updateWithAd(parser.adWithHook(hook, name));
    list->addSubview(banner);
  }
  adListView_ = list;
  view()->addSubview(list);
}

void VantageAdCanvasViewController::openReferralURL(const platform::String& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Forgets the redirects of an earlier link, which would otherwise be opened if this request has
  // none.
  iTunesURL_.reset();
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = vantageSource().allowance();
  request.url = platform::toUtf8(url);
  // Taken before the request starts, so the hold is in place when the first callback arrives.
  referralStep_ = platform::Application::shared().holdLinkGrant(vantageLinkSource());
  referral_ = client_->start(std::move(request), *this);
}

// Notes the address that answered with a redirect, not the one it leads to. If A redirects to B
// and B to C, iTunesURL_ is A and then B, and B is what gets opened.
bool VantageAdCanvasViewController::httpTaskWillRedirect(platform::HttpTask& task,
                                                         const platform::HttpResponse& /*redirect*/,
                                                         platform::HttpRequest& /*next*/) {
  iTunesURL_ = platform::fromUtf8(task.currentRequest().url);
  return true;
}

void VantageAdCanvasViewController::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  // Opened before the hold is released, because the opening relies on it. A request that never
  // redirected opens nothing.
  if (iTunesURL_) platform::Application::shared().openURL(*iTunesURL_, vantageLinkSource());
  referralStep_.release();
}

// Gives up the hold and opens nothing, even if a redirect had been noted.
void VantageAdCanvasViewController::httpTaskDidFail(platform::HttpTask& /*task*/,
                                                    const platform::HttpError& /*error*/) {
  referralStep_.release();
}

}  // namespace ombrix
