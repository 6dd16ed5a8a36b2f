/*
 * Builds the payment window and its web screens. The tab bar controller turns the SDK's switches
 * into a list of tabs and wraps each tab's controller in a navigation controller that puts a Close
 * button on whatever it shows. The direct and status tabs are web pages differing in their
 * address; the offer browser adds a toolbar. Both kinds of web screen pass each load request
 * through prepareTappedRequest, which may send it to the system instead. The hold in clickThrough_
 * is taken there and released when the load finishes or fails, or the browser closes.
 */
#include "offerwalls/HappyRewards/HRPaymentController.h"

#include "offerwalls/HappyRewards/HRAppTableViewController.h"
#include "offerwalls/HappyRewards/HRInAppViewController.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HROfferTableViewController.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::String;

namespace {

// The height of the payment window's navigation and tab bars.
constexpr float kHRBarsHeight = 93;

// Bounds without the bars: 320 by 460 becomes 320 by 367.
platform::Rect hrContentRect(const platform::View& view) {
  platform::Rect rect = view.bounds();
  rect.size.height -= kHRBarsHeight;
  return rect;
}

}  // namespace

// Delegate and bar style are set here, before the view has loaded, and viewDidLoad sets the same
// values again. A null controller gives an empty navigation controller.
std::shared_ptr<HRNavigationController>
HRNavigationController::navigationControllerWithInstantiatedController(
    std::shared_ptr<platform::ViewController> controller) {
  auto navigation = std::make_shared<HRNavigationController>();
  // The navigation controller is its own delegate through a raw pointer, so no ownership cycle
  // arises.
  navigation->setDelegate(navigation.get());
  navigation->navigationBar().setBarStyle(platform::BarStyle::Black);
  if (controller) {
    // Must come before the push, which moves the pointer away.
    navigation->addCloseButton(*controller);
    navigation->pushViewController(std::move(controller), false);
  }
  return navigation;
}

void HRNavigationController::viewDidLoad() {
  platform::NavigationController::viewDidLoad();
  setDelegate(this);
  navigationBar().setBarStyle(platform::BarStyle::Black);
}

// Gives screens pushed later, such as an offer's detail, a Close button too. Showing a controller
// again simply replaces its button.
void HRNavigationController::navigationControllerWillShowViewController(
    platform::NavigationController&, platform::ViewController& controller, bool) {
  addCloseButton(controller);
}

// The handler captures nothing and goes through the shared HappyRewards object, so it depends on
// neither controller's lifetime. A right-hand button already set is replaced.
void HRNavigationController::addCloseButton(platform::ViewController& controller) {
  controller.navigationItem().setRightBarButtonItem(platform::BarButtonItem::create(
      u"Close", platform::BarButtonItemStyle::Bordered,
      [](platform::BarButtonItem&) { HappyRewards::shared().dismissWindow(); }));
}

void HRNavigationController::dismissWindow() {
  OMBRIX_CHECK_MAIN_THREAD();
  HappyRewards::shared().dismissWindow();
}

std::shared_ptr<HRPaymentController> HRPaymentController::create() {
  return std::make_shared<HRPaymentController>();
}

// Works from its arguments alone. Tabs come in the order apps, offers, direct, in-app, and status
// is added in every case. With offers and in-app on, the tabs are offers, in-app, status: a
// default of "inapp" selects 1, while "direct", which is off, falls back to 0.
HRPaymentController::TabChoice HRPaymentController::chooseTabs(bool apps, bool offers, bool direct,
                                                               bool inApp,
                                                               const String& defaultTab) {
  TabChoice choice;
  if (apps) choice.tabs.push_back(kHRAppsTab);
  if (offers) choice.tabs.push_back(kHROffersTab);
  if (direct) choice.tabs.push_back(kHRDirectTab);
  if (inApp) choice.tabs.push_back(kHRInAppTab);
  choice.tabs.push_back(kHRStatusTab);
  // Status alone means nothing is switched on; selected stays empty, and viewDidLoad takes that as
  // a configuration error.
  if (choice.tabs.size() == 1) return choice;
  std::optional<HRTab> wanted;
  if (defaultTab == u"offers") wanted = kHROffersTab;
  if (defaultTab == u"apps") wanted = kHRAppsTab;
  if (defaultTab == u"direct") wanted = kHRDirectTab;
  if (defaultTab == u"inapp") wanted = kHRInAppTab;
  choice.selected = 0;  // the first of apps, offers, direct, in-app that is on
  // An unknown default name leaves wanted empty, so the loop does not run and the first tab stays
  // selected.
  for (size_t i = 0; wanted && i < choice.tabs.size(); ++i) {
    if (choice.tabs[i] == *wanted) choice.selected = i;
  }
  return choice;
}

void HRPaymentController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::TabBarController::viewDidLoad();
  view()->setLinkSource(happyRewardsLinkSource());
  HappyRewards& sdk = HappyRewards::shared();
  const TabChoice choice =
      chooseTabs(sdk.appsTabEnabled(), sdk.offersTabEnabled(), sdk.directTabEnabled(),
                 sdk.inAppTabEnabled(), sdk.defaultTab());
  struct TabLook {
    const char16_t* title;
    const char* image;
    const char16_t* navigationTitle;
  };
  // Indexed by the HRTab value, not by position on the bar, so each row must stand at its
  // enumerator's value. The order on screen comes from choice.tabs.
  static const TabLook kLooks[] = {
      {u"Offers", "HROffersTab.png", u"Offers"}, {u"Apps", "HRAppsTab.png", u"Apps"},
      {u"Pay", "HRDirectTab.png", u"Pay"},       {u"Pay", "HRInAppTab.png", u"Pay"},
      {u"Status", "HRStatusTab.png", u"Status"},
  };
  std::vector<std::shared_ptr<platform::ViewController>> controllers;
  for (HRTab tab : choice.tabs) {
    std::shared_ptr<platform::ViewController> controller;
    switch (tab) {
      case kHROffersTab:
        controller = std::make_shared<HROfferTableViewController>();
        break;
      case kHRAppsTab:
        controller = std::make_shared<HRAppTableViewController>();
        break;
      case kHRDirectTab:
        controller = std::make_shared<HRDirectViewController>();
        break;
      case kHRInAppTab:
        controller = std::make_shared<HRInAppViewController>();
        break;
      case kHRStatusTab:
        controller = std::make_shared<HRStatusViewController>();
        break;
    }
    const TabLook& look = kLooks[tab];
    controller->setTabBarItem(
        std::make_shared<platform::TabBarItem>(look.title, hrImageNamed(look.image), tab));
    controller->navigationItem().setTitle(look.navigationTitle);
    auto navigation =
        HRNavigationController::navigationControllerWithInstantiatedController(controller);
    // The tab bar's children are the navigation controllers, so the wrapper has to carry the item
    // made for the controller inside it.
    navigation->setTabBarItem(controller->sharedTabBarItem());
    controllers.push_back(navigation);
  }
  setViewControllers(std::move(controllers));
  setDelegate(this);
  // Tests whether an index is present, not its value: 0 is a valid selection. The index counts
  // within the list just handed to setViewControllers, so that call comes first.
  if (choice.selected) {
    setSelectedIndex(static_cast<int32_t>(*choice.selected));
  } else {
    // Only the status tab: the error window once this pass of the loop is over.
    platform::RunLoop::main().addTimer(
        0, platform::whileAlive(this, [this] { displayConfigError(); }));
  }
}

void HRPaymentController::displayConfigError() {
  HappyRewards::shared().displayErrorWindow(u"The developer hasn't configured the store properly.");
}

// Returns false when the address goes to the system and the web view must not load it. That
// applies to store addresses in the screen's own web view; requests from another web view get the
// header and go on.
bool HRWebPageTabController::prepareRequest(platform::WebRequest& request, bool ownView) {
  request.headers.set("User_Agent", platform::toUtf8(HappyRewards::shared().userAgent()));
  if (!ownView) return true;
  const String url = request.url.absoluteString();
  const String storePrefix = platform::fromUtf8("http://" + HappyRewards::storeWebHost());
  if (url.starts_with(storePrefix) || url.starts_with(u"itms://")) {
    platform::consoleLog(platform::format(u"HappyRewards: Opening URL: %@", url));
    platform::Application::shared().openURL(url, happyRewardsLinkSource());
    return false;
  }
  return true;
}

// The frame is taken from the default view before setView replaces it with the web view. The
// spinner is made before the first load because webViewDidStartLoad uses it unchecked.
void HRWebPageTabController::viewDidLoad() {
  webView_ = std::make_shared<platform::WebView>(hrContentRect(*view()));
  webView_->setLinkSource(happyRewardsLinkSource());
  webView_->setDelegate(this);
  webView_->setBackgroundColor(platform::Color::black());
  webView_->setScalesPageToFit(true);
  setView(webView_);
  loadingView_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  loadingView_->setHidesWhenStopped(true);
  const platform::Rect bounds = webView_->bounds();
  loadingView_->setCenter(platform::Point{bounds.size.width / 2, bounds.size.height / 2});
  webView_->addSubview(loadingView_);
  // pageURL() is what each tab supplies. An address that does not parse starts no load.
  if (auto url = platform::URL::parse(pageURL())) {
    webView_->loadRequest(platform::WebRequest(*url));
  }
}

// Repeats the web view's current request; before there is one, nothing happens.
void HRWebPageTabController::reload() {
  if (auto request = webView_->request()) webView_->loadRequest(*request);
}

// Shared by the web tabs and the offer browser; step is the caller's clickThrough_, changed in
// place. A refused request releases the hold. An allowed one in the caller's own view takes a hold
// if there is none, so further requests before the load ends keep the first.
bool HRWebPageTabController::prepareTappedRequest(platform::WebRequest& request, bool ownView,
                                                  platform::Application::LinkGrantHold& step) {
  if (!prepareRequest(request, ownView)) {
    step.release();
    return false;
  }
  // Holds nothing for a load no fresh tap started.
  if (ownView && !step.holds())
    step = platform::Application::shared().holdLinkGrant(happyRewardsLinkSource());
  return true;
}

// Comparing addresses tells the screen's own web view from any other that reports here.
bool HRWebPageTabController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request, platform::WebViewNavigationType) {
  return prepareTappedRequest(request, &webView == webView_.get(), clickThrough_);
}

void HRWebPageTabController::webViewDidStartLoad(platform::WebView&) {
  loadingView_->startAnimating();
}

void HRWebPageTabController::webViewDidFinishLoad(platform::WebView& webView) {
  const auto request = webView.request();
  platform::consoleLog(platform::format(u"HappyRewards: Loaded %@",
                                        request ? request->url.absoluteString() : String()));
  loadingView_->stopAnimating();
  // The load is over, so the next one can take a hold of its own.
  clickThrough_.release();
}

void HRWebPageTabController::webViewDidFailLoadWithError(platform::WebView&,
                                                         const std::optional<platform::Error>&) {
  clickThrough_.release();
}

// Asked for when the tab's view loads, so a URL set in HappyRewards before then is still picked
// up.
String HRDirectViewController::pageURL() const {
  return HappyRewards::shared().directURL();
}

String HRStatusViewController::pageURL() const {
  return HappyRewards::shared().statusURL();
}

// Stacks the web view above the toolbar. At a height of 460, h is 416: the toolbar runs from 371
// to 416 and the web view fills the 371 above it. Toolbar and buttons are made first, because the
// web view's callbacks use them unchecked.
void HRWebViewController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  navigationItem().setLeftBarButtonItem(
      platform::BarButtonItem::create(u"Close", platform::BarButtonItemStyle::Plain,
                                      [this](platform::BarButtonItem&) { dismissSelf(); }));
  navigationItem().setTitle(u"Complete Offer");
  view()->setLinkSource(happyRewardsLinkSource());
  const platform::Rect bounds = view()->bounds();
  const float h = bounds.size.height - 44;
  toolbar_ = std::make_shared<platform::Toolbar>(platform::Rect(0, h - 45, bounds.size.width, 45));
  toolbar_->setBarStyle(platform::BarStyle::Black);
  view()->addSubview(toolbar_);
  // Ties a system button to one of the action methods below. The handler keeps a plain this, so it
  // relies on the controller being alive.
  auto system = [this](platform::BarButtonSystemItem item, void (HRWebViewController::*action)()) {
    return platform::BarButtonItem::createWithSystemItem(
        item, [this, action](platform::BarButtonItem&) { (this->*action)(); });
  };
  backButton_ = system(platform::BarButtonSystemItem::Rewind, &HRWebViewController::actionBack);
  forwardButton_ =
      system(platform::BarButtonSystemItem::FastForward, &HRWebViewController::actionForward);
  stopButton_ = system(platform::BarButtonSystemItem::Stop, &HRWebViewController::actionStop);
  refreshButton_ =
      system(platform::BarButtonSystemItem::Refresh, &HRWebViewController::actionRefresh);
  flexButton_ = platform::BarButtonItem::createWithSystemItem(
      platform::BarButtonSystemItem::FlexibleSpace, nullptr);
  auto spinner = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  spinner->setFrame(platform::Rect(0, 0, 19, 19));
  spinner->startAnimating();
  activityButton_ = platform::BarButtonItem::createWithCustomView(spinner);
  // Needs the buttons, the spacer and the spinner item to exist, as it puts them on the bar.
  setItems(false);
  webView_ = std::make_shared<platform::WebView>(platform::Rect(0, 0, bounds.size.width, h - 45));
  webView_->setDelegate(this);
  webView_->setScalesPageToFit(!zoomEnabled_);  // pages made for the phone keep their zoom
  view()->addSubview(webView_);
  if (auto url = platform::URL::parse(urlString_))
    webView_->loadRequest(platform::WebRequest(*url));
}

// Only the last of the seven places changes, between spinner and refresh button, so the others
// keep their positions. One flexible spacer item serves all three gaps.
void HRWebViewController::setItems(bool loading) {
  items_ = {backButton_,
            flexButton_,
            forwardButton_,
            flexButton_,
            stopButton_,
            flexButton_,
            loading ? activityButton_ : refreshButton_};
  toolbar_->setItems(items_);
}

// Releases the hold here because the screen may close in the middle of a load. The parent is
// normally the navigation controller completeOffer wraps around the browser, and that is what was
// presented; without a parent the call goes to the controller itself.
void HRWebViewController::dismissSelf() {
  clickThrough_.release();
  if (ViewController* parent = parentViewController()) {
    parent->dismissModalViewControllerAnimated(true);
  } else {
    dismissModalViewControllerAnimated(true);
  }
}

void HRWebViewController::actionBack() {
  webView_->goBack();
}

void HRWebViewController::actionForward() {
  webView_->goForward();
}

void HRWebViewController::actionStop() {
  webView_->stopLoading();
}

// Requests the current page again; without a request the tap has no effect.
void HRWebViewController::actionRefresh() {
  if (auto request = webView_->request()) webView_->loadRequest(*request);
}

// Applies the same rules as the web tabs, with this screen's own hold, so store addresses leave
// the browser here too.
bool HRWebViewController::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request, platform::WebViewNavigationType) {
  return HRWebPageTabController::prepareTappedRequest(request, &webView == webView_.get(),
                                                      clickThrough_);
}

// The refresh button is off the bar while loading, yet its flag is kept as well; both callbacks
// that end a load enable it again.
void HRWebViewController::webViewDidStartLoad(platform::WebView& webView) {
  setItems(true);
  stopButton_->setEnabled(true);
  refreshButton_->setEnabled(false);
  backButton_->setEnabled(webView.canGoBack());
  forwardButton_->setEnabled(webView.canGoForward());
}

// Asks about the history again, since the finished load may have added a page to go back to.
void HRWebViewController::webViewDidFinishLoad(platform::WebView& webView) {
  const auto request = webView.request();
  platform::consoleLog(platform::format(u"HappyRewards: Loaded %@",
                                        request ? request->url.absoluteString() : String()));
  setItems(false);
  stopButton_->setEnabled(false);
  refreshButton_->setEnabled(true);
  backButton_->setEnabled(webView.canGoBack());
  forwardButton_->setEnabled(webView.canGoForward());
  clickThrough_.release();
}

// Brings back the idle toolbar as a finished load does; back and forward keep the state set when
// the load started.
void HRWebViewController::webViewDidFailLoadWithError(platform::WebView&,
                                                      const std::optional<platform::Error>&) {
  clickThrough_.release();
  setItems(false);
  stopButton_->setEnabled(false);
  refreshButton_->setEnabled(true);
}

}  // namespace ombrix
