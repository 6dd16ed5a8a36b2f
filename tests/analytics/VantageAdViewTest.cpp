// Vantage ad banners, the canvas with its list, ad views by hook and the page-view proxy, on
// a main thread with a loopback ad server.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageAdCanvasViewController.h"
#include "analytics/Vantage/VantageAdView.h"
#include "analytics/Vantage/VantageLinkSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/analytics/VantageAdFile.h"
#include "tests/analytics/VantageTestSupport.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using testsupport::AdFile;

// Must equal the image id that AdFile::ads() writes into its ads, or the banners would have no
// icon.
constexpr int64_t kIconImage = 9;

// Hook "main" rotates through ads 1-3 (block 0, theme 1); the canvas hooks 1-5 share block 1.
platform::Data adAnswer() {
  // Block 1 has six ads for five hooks. A controller does not get the same ad twice, so it can ask
  // under each of the five hooks and be served a different one every time.
  AdFile file;
  file.ads(0, {1, 2, 3})
      .ads(1, {11, 12, 13, 14, 15, 16})
      .image(kIconImage, testsupport::solidPng(40, 40, platform::Color::rgb(1, 0, 0)))
      .theme(1, 20, 21)  // backgrounds that the answer does not hold
      .hook("main", 0, 1);
  for (int i = 1; i <= 5; ++i) file.hook("Vantage_Canvas_Hook_" + std::to_string(i), 1, 1);
  return file.bytes;
}

// Adds a session and a visible window with a root controller to the base fixture, so that canvases
// have something to be presented on. ui is declared first and is therefore destroyed after the
// window and the controller.
class VantageAdViewTest : public VantageTest {
 protected:
  void SetUp() override {
    VantageTest::SetUp();
    session = VantageSession::createActiveVantageSession(u"KEY");
    window->makeKeyAndVisible();
    window->setRootViewController(controller);
  }
  void TearDown() override {
    // The window and the controller are released while the base fixture is still set up, so that
    // their destruction does not run after its TearDown.
    window.reset();
    controller.reset();
    VantageTest::TearDown();
  }

  // Parsing comes first, so getHook() can fill the banner at once. The last two arguments attach
  // it to the controller's view and force no orientation.
  std::shared_ptr<VantageAdView> bannerAfterTheParse(platform::StringView hook = u"main") {
    VantageAdParser::instance().parseData(adAnswer());
    return VantageAPI::getHook(hook, 0, 10, controller, true, std::nullopt);
  }

  testsupport::UiTestEnvironment ui;
  std::shared_ptr<VantageSession> session;
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
  std::shared_ptr<platform::ViewController> controller =
      std::make_shared<platform::ViewController>();
};

TEST_F(VantageAdViewTest, ABannerWaitsHiddenForTheParseAndIsFilledOnTheMainThread) {
  // Asked for before there is an ad file, the banner exists already, with its impression at
  // "requested". The false keeps it out of the controller's view, so the caller has to hold on to
  // it.
  auto early = VantageAPI::getHook(u"main", 0, 10, controller, false, std::nullopt);
  EXPECT_TRUE(early->isHidden());
  EXPECT_EQ(early->adImpression()->adResult(), kVantageAdRequested);
  EXPECT_EQ(early->superview(), nullptr);
  EXPECT_EQ(early->viewControllerName(), controller->description());

  // Parses on a second thread. After join() the parse is complete, so a banner that is still
  // hidden shows that the parsing thread did not touch the view and left the work to the main
  // thread.
  std::thread report([] { VantageAdParser::instance().parseData(adAnswer()); });
  report.join();
  EXPECT_TRUE(early->isHidden());  // the refresh waits for the main thread
  ui.runUntilIdle();
  ASSERT_TRUE(early->ad());
  EXPECT_FALSE(early->isHidden());
  // The ad is chosen during the refresh, and as the first ask it takes the start of the rotation.
  EXPECT_EQ(early->ad()->adText, u"ad1");
  EXPECT_EQ(early->adImpression()->adResult(), kVantageAdShown);
  ASSERT_TRUE(early->icon());
  EXPECT_TRUE(early->icon()->image());

  // After the parse: at once, attached, and never the same ad twice for one controller.
  auto late = VantageAPI::getHook(u"main", 0, 60, controller);
  ASSERT_TRUE(late->ad());
  // This controller was given ad 1 through the early banner, so the same hook moves on to ad 2.
  EXPECT_EQ(late->ad()->adText, u"ad2");
  EXPECT_EQ(late->superview(), controller->view().get());
  // No block for the hook and none under "": hidden, without elements.
  auto none = VantageAPI::getHook(u"nowhere", 0, 0, controller);
  EXPECT_TRUE(none->isHidden());
  EXPECT_FALSE(none->icon());
}

TEST_F(VantageAdViewTest, BannersLayOutForTheirOrientation) {
  VantageAdParser::instance().parseData(adAnswer());
  // A forced orientation wins over the device: the second row is landscape on a portrait device
  // and the third is the reverse. Portrait banners are 320 wide and hide the advertiser, landscape
  // ones are 480 wide and show it, and both are 48 high.
  struct Case {
    std::optional<platform::String> forced;
    platform::DeviceOrientation device;
    float width;
    platform::Rect icon, sellMessage, appName;
    bool advertiserShown;
  } cases[] = {
      {std::nullopt,
       platform::DeviceOrientation::Portrait,
       320,
       {10, 4, 40, 40},
       {70, 3, 200, 15},
       {61, 20, 200, 24},
       false},
      {u"LandScape",
       platform::DeviceOrientation::Portrait,
       480,
       {170, 4, 40, 40},
       {17, 7, 110, 38},
       {221, 5, 190, 24},
       true},
      {u"portrait",
       platform::DeviceOrientation::LandscapeLeft,
       320,
       {10, 4, 40, 40},
       {70, 3, 200, 15},
       {61, 20, 200, 24},
       false},
  };
  for (const Case& c : cases) {
    auto other = std::make_shared<platform::ViewController>();  // a fresh rotation each time
    auto banner = VantageAPI::getHook(u"main", 5, 7, other, false, c.forced);
    // The device turns after the banner was made, so the third row also shows that a forced
    // portrait banner keeps its layout when the device goes to landscape.
    platform::Device::current().setOrientation(c.device);
    ASSERT_TRUE(banner->icon());
    EXPECT_EQ(banner->frame(), platform::Rect(5, 7, c.width, 48));
    EXPECT_EQ(banner->icon()->frame(), c.icon);
    EXPECT_EQ(banner->sellMessageLabel()->frame(), c.sellMessage);
    EXPECT_EQ(banner->appNameLabel()->frame(), c.appName);
    EXPECT_EQ(banner->advertiserLabel()->isHidden(), !c.advertiserShown);
    // A width of 480 marks the landscape row, the one in which the portrait background has to be
    // hidden.
    EXPECT_EQ(banner->portraitBackground()->isHidden(), c.width == 480);
  }
}

TEST_F(VantageAdViewTest, ABannerRendersItsIconOnGrey) {
  auto banner = bannerAfterTheParse();
  const auto image = testsupport::renderView(*banner);
  testsupport::saveRenderForInspection(*banner, "vantage_banner");
  EXPECT_EQ(image->pixelWidth(), 320);
  // The portrait icon starts at (10, 4) and is 40 by 40, so (30, 24) is its middle, where the
  // solid red PNG must show. The next point, (5, 44), lies to the left of the icon; the theme's
  // background images are not in the answer, so grey shows there.
  EXPECT_TRUE(testsupport::pixelIs(*image, 30, 24, {255, 0, 0, 255}));     // the icon
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 44, {128, 128, 128, 255}));  // grey ground
}

TEST_F(VantageAdViewTest, TouchOpensTheCanvasWhichRecordsEachStepAndFollowsTheStoreLink) {
  testsupport::HttpTestServer server;
  const auto reply = [](std::string body) {
    testsupport::HttpReply out;
    out.body = std::move(body);
    return out;
  };
  server.route("/canvas", reply("<a href='/more'>more</a>"));
  server.route("/more", reply("more"));
  const auto redirect = [](const std::string& to) {
    testsupport::HttpReply reply;
    reply.status = 302;
    reply.headers.set("Location", to);
    return reply;
  };
  // A leads to B and B to /C, which answers without a redirect. B is thus the last address that
  // redirects, and the one expected in openedURLs() further down.
  server.route("/store/A", redirect(server.url("/store/B")));
  server.route("/store/B", redirect(server.url("/C")));
  server.route("/C", reply("app"));
  VantageAPI::setCanvasURL(platform::fromUtf8(server.url("/canvas")));
  // Both store links start with this address and are kept out of the page, while /more does not
  // and loads in it.
  VantageAPI::setAppStoreURL(platform::fromUtf8(server.url("/store")));
  platform::Application::shared().setStatusBarHidden(true);

  auto banner = bannerAfterTheParse();
  // Separates the taps from the session's start. The canvas address can then show sid as the start
  // in milliseconds, its as 2500 and ats as their sum; without the step, sid and ats would be
  // equal.
  clock->advance(2.5);
  {
    // A banner whose controller has gone records the touch and opens nothing.
    auto gone = std::make_shared<platform::ViewController>();
    auto orphan = VantageAPI::getHook(u"main", 0, 0, gone, false, std::nullopt);
    gone.reset();
    orphan->simulateTap();
    // The impression stops at "clicked": no canvas appeared to move it on to "canvas loaded".
    EXPECT_EQ(orphan->adImpression()->adResult(), kVantageAdClicked);

    auto loose = std::make_shared<platform::ViewController>();
    // This is the third ask under "main": the first banner took ad 1 and the orphan ad 2, although
    // their controllers differ. Hence adid=3 in the address below, and cid=103, since
    // AdFile::ads() gives an ad the canvas id of its own id plus 100.
    auto looseBanner = VantageAPI::getHook(u"main", 0, 0, loose, false, std::nullopt);
    looseBanner->simulateTap();
    auto nav =
        std::dynamic_pointer_cast<platform::NavigationController>(loose->modalViewController());
    ASSERT_TRUE(nav);
    auto canvas =
        std::dynamic_pointer_cast<VantageAdCanvasViewController>(nav->viewControllers().front());
    ASSERT_TRUE(canvas);
    const int64_t start = int64_t(kT0 * 1000);
    // The cookie text "01020304 05" has its space escaped as %20, written with a doubled percent
    // sign because the text goes through format().
    EXPECT_EQ(canvas->webUrl(),
              platform::fromUtf8(server.url("/canvas")) +
                  platform::format(u"?apik=KEY&cid=103&adid=3&pid=IPHONEabc&sid=%lld&its=2500"
                                   u"&hid=main&ac=01020304%%2005&ats=%lld",
                                   start, start + 2500));
  }
  banner->simulateTap();
  auto modal =
      std::dynamic_pointer_cast<platform::NavigationController>(controller->modalViewController());
  ASSERT_TRUE(modal);
  auto canvas =
      std::dynamic_pointer_cast<VantageAdCanvasViewController>(modal->viewControllers().front());
  ASSERT_TRUE(canvas);
  EXPECT_TRUE(canvas->isModal());
  EXPECT_EQ(canvas->appViewController(), controller);
  // The loop has not run since the tap, so the canvas appears within the tap itself and moves the
  // impression past "clicked".
  EXPECT_EQ(banner->adImpression()->adResult(), kVantageAdCanvasLoaded);  // it appeared

  ASSERT_TRUE(testsupport::pumpUntil(ui.loop(), [&] { return canvas->webViewLoaded(); }));
  auto* host = platform::ScriptedWebHost::of(*canvas->webView());
  // A second load in the same web view: the list is added when a page finishes, and the count
  // below shows that the second finish does not add another.
  ASSERT_TRUE(host->clickLink(u"/more"));
  ASSERT_TRUE(testsupport::pumpUntil(ui.loop(), [&] { return !host->isLoading(); }));
  int lists = 0;
  for (const auto& view : canvas->view()->subviews())
    lists += view->className() == std::string("VantageAdListView");
  EXPECT_EQ(lists, 1);  // every load finishes, one list
  EXPECT_EQ(canvas->webView()->alpha(), 1);

  // The store link: never in the page; the last address that redirected is opened.
  const size_t loads = host->loadedTexts().size();
  EXPECT_FALSE(host->clickLink(platform::fromUtf8(server.url("/store/A"))));
  // The impression changes at the click itself, before a redirect has been answered. The address
  // is opened later, once the redirects have been followed, which is why the loop is pumped next.
  EXPECT_EQ(banner->adImpression()->adResult(), kVantageAdStoreLinkFollowed);
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [] { return !platform::Application::shared().openedURLs().empty(); }));
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            std::vector<platform::String>{platform::fromUtf8(server.url("/store/B"))});
  EXPECT_EQ(host->loadedTexts().size(), loads);

  // The list: a tap moves it between its limits, and the page grows and shrinks with it.
  auto list = canvas->adListView();
  ASSERT_TRUE(list);
  // Both limits are positions of the list's centre. They lie 542 - 302 = 240 apart, the amount by
  // which the page's height changes below.
  EXPECT_EQ(list->upperLocationLimit(), 302);
  EXPECT_EQ(list->lowerLocationLimit(), 542);
  list->simulateTap();
  EXPECT_EQ(list->center().y, 302);
  // Measured with the list at its upper limit, where the page is at its smallest.
  const float page = canvas->webView()->frame().size.height;
  list->simulateTap();
  EXPECT_EQ(list->center().y, 542);
  EXPECT_EQ(canvas->webView()->frame().size.height, page + 240);
  list->simulateTap();
  EXPECT_EQ(list->center().y, 302);
  EXPECT_EQ(canvas->webView()->frame().size.height, page);

  // A banner of the list opens a further canvas on the same navigation controller, which
  // returns straight to the application's controller.
  std::shared_ptr<VantageAdView> inList;
  // The list holds other views too, so the cast picks out the banners; the last one found is kept.
  for (const auto& view : list->subviews()) {
    if (auto banner = std::dynamic_pointer_cast<VantageAdCanvasView>(view)) inList = banner;
  }
  ASSERT_TRUE(inList && inList->ad());
  // The canvas hooks draw on block 1, whose ids run from 11 to 16, so the list does not offer the
  // ad whose canvas is open.
  EXPECT_NE(inList->ad()->adId, 1);
  inList->simulateTap();
  // The canvas is pushed and not presented: the navigation controller now holds two, and there is
  // no second modal one.
  ASSERT_EQ(modal->viewControllers().size(), 2u);
  auto second =
      std::dynamic_pointer_cast<VantageAdCanvasViewController>(modal->viewControllers().back());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->appViewController(), controller);
  EXPECT_TRUE(second->isModal());
  // Cancelling the inner canvas closes the whole modal stack and does not go back to the first
  // one. The second that follows gives the dismissal time to finish.
  second->cancel();
  ui.advance(1);
  EXPECT_FALSE(controller->modalViewController());
}

// A tap on the canvas's store link grants one opening; the link's redirects may end long after
// that grant lapses by itself, and the store still opens once. A link that fails keeps it no
// longer.
TEST_F(VantageAdViewTest, AStoreLinkWhoseRedirectsEndPastTheTapsTimeStillOpensOnce) {
  testsupport::HttpTestServer server;
  server.route("/canvas", testsupport::HttpReply::ok("<a href='/store/A'>get</a>", "text/html"));
  server.route("/store/A", testsupport::HttpReply::redirect(302, server.url("/store/B")));
  server.route("/store/B", testsupport::HttpReply::redirect(302, server.url("/C")));
  server.route("/C", testsupport::HttpReply::ok("app"));
  // Closes the connection without a reply, which makes this link the failing case.
  server.route("/store/gone",
               testsupport::HttpReply::rawBytes("", testsupport::HttpReply::Then::kClose));
  VantageAPI::setCanvasURL(platform::fromUtf8(server.url("/canvas")));
  VantageAPI::setAppStoreURL(platform::fromUtf8(server.url("/store")));
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  // A reference into links, so the clear() in the loop empties the record itself and a case sees
  // just its own openings.
  std::vector<platform::String>& opened = links.opened;
  auto banner = bannerAfterTheParse();
  banner->simulateTap();
  auto modal =
      std::dynamic_pointer_cast<platform::NavigationController>(controller->modalViewController());
  ASSERT_TRUE(modal);
  auto canvas =
      std::dynamic_pointer_cast<VantageAdCanvasViewController>(modal->viewControllers().front());
  ASSERT_TRUE(canvas);
  ASSERT_TRUE(testsupport::pumpUntil(ui.loop(), [&] { return canvas->webViewLoaded(); }));
  auto* host = platform::ScriptedWebHost::of(*canvas->webView());
  // Twice the tap's own time, so one advance is sure to pass it.
  const double late = 2 * platform::Application::kTapGrantTime;
  const struct {
    const char* what;
    const char* path;
    std::vector<platform::String> opened;
  } cases[] = {
      {"redirected to the store", "/store/A", {platform::fromUtf8(server.url("/store/B"))}},
      {"the link failed", "/store/gone", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    // Lets the wait below recognise this case's request among those that the canvas and earlier
    // cases have made.
    const size_t asked = server.requestCount();
    // The click on the page, as the engine's page widget reports it, then its link.
    app.noteTap(*canvas->webView());
    EXPECT_FALSE(host->clickLink(platform::fromUtf8(server.url(c.path))));
    // Nothing is answered before the tap's own time is over.
    ui.clock->advance(late);
    // Both conditions are needed: the first keeps the wait from ending before the link has been
    // requested, the second waits until the canvas's grant has been given up, whether the link led
    // to the store or failed.
    ASSERT_TRUE(testsupport::pumpUntil(ui.loop(), [&] {
      return server.requestCount() > asked && !app.hasLinkGrant(vantageLinkSource());
    }));
    // Runs whatever is still queued, so a second opening would be in the list when it is compared.
    ui.runUntilIdle();
    EXPECT_EQ(opened, c.opened);
    // Moves past the time of this case's tap, so that the next case depends on its own tap alone.
    ui.advance(late);
  }
}

// Switches the tab bar's delegate answers NO to.
class RefusingTabs : public platform::TabBarControllerDelegate {
 public:
  bool tabBarControllerShouldSelectViewController(platform::TabBarController&,
                                                  platform::ViewController&) override {
    // A refusal differs from a delegate that simply allows the switch, so the test can see that
    // the answer really comes back through the proxy.
    return false;
  }
  void tabBarControllerDidSelectViewController(platform::TabBarController&,
                                               platform::ViewController&) override {
    ++selected;
  }
  void tabBarControllerWillBeginCustomizingViewControllers(
      platform::TabBarController&,
      const std::vector<std::shared_ptr<platform::ViewController>>& vcs) override {
    // The number of controllers, and in the two methods below the flag, go into the text, so the
    // test checks the arguments passed on and not just the calls.
    customizing.push_back("will begin " + std::to_string(vcs.size()));
  }
  void tabBarControllerWillEndCustomizingViewControllersChanged(
      platform::TabBarController&, const std::vector<std::shared_ptr<platform::ViewController>>&,
      bool changed) override {
    customizing.push_back(changed ? "will end changed" : "will end");
  }
  void tabBarControllerDidEndCustomizingViewControllersChanged(
      platform::TabBarController&, const std::vector<std::shared_ptr<platform::ViewController>>&,
      bool changed) override {
    customizing.push_back(changed ? "did end changed" : "did end");
  }
  int selected = 0;
  std::vector<std::string> customizing;
};

TEST_F(VantageAdViewTest, PageViewsAreCountedThroughAProxyThatKeepsTheEarlierDelegate) {
  VantageAPI::countPageViews(*controller);  // neither kind: nothing
  EXPECT_EQ(session->pageViewCount(), 0);

  platform::TabBarController tabs;
  RefusingTabs earlier;
  // This has to come before countPageViews(), which puts its proxy in front of the delegate it
  // finds. A delegate set afterwards would replace the proxy, and counting would stop.
  tabs.setDelegate(&earlier);
  VantageAPI::countPageViews(tabs);
  auto* proxy = tabs.delegate();
  ASSERT_NE(proxy, &earlier);
  platform::ViewController page;
  EXPECT_FALSE(proxy->tabBarControllerShouldSelectViewController(tabs, page));
  proxy->tabBarControllerDidSelectViewController(tabs, page);
  // The selections fall at 0, 0.2 and 0.6 s. The first and third count as page views, while the
  // second comes too soon after the first; the earlier delegate is told of it all the same.
  clock->advance(0.2);
  proxy->tabBarControllerDidSelectViewController(tabs, page);
  EXPECT_EQ(earlier.selected, 2);
  EXPECT_EQ(session->pageViewCount(), 1);
  clock->advance(0.4);
  proxy->tabBarControllerDidSelectViewController(tabs, page);
  EXPECT_EQ(session->pageViewCount(), 2);
  // Rearranging the tabs is passed on and is no page view.
  const std::vector<std::shared_ptr<platform::ViewController>> pages{
      std::make_shared<platform::ViewController>()};
  // Leaves the minimum gap well behind, so that a page view wrongly recorded by the calls below
  // would show in the count.
  clock->advance(1);
  proxy->tabBarControllerWillBeginCustomizingViewControllers(tabs, pages);
  proxy->tabBarControllerWillEndCustomizingViewControllersChanged(tabs, pages, true);
  proxy->tabBarControllerDidEndCustomizingViewControllersChanged(tabs, pages, false);
  EXPECT_EQ(earlier.customizing,
            (std::vector<std::string>{"will begin 1", "will end changed", "did end"}));
  EXPECT_EQ(session->pageViewCount(), 2);

  platform::NavigationController nav;
  VantageAPI::countPageViews(nav);
  // This controller had no delegate before, so the proxy also has to work with nobody to pass
  // calls on to.
  ASSERT_TRUE(nav.delegate());
  clock->advance(1);
  nav.delegate()->navigationControllerWillShowViewController(nav, page, false);
  // The gap has passed, so an unchanged count means that the "will show" call itself is not
  // counted. The "did show" call is, which makes one navigation one page view.
  EXPECT_EQ(session->pageViewCount(), 2);
  nav.delegate()->navigationControllerDidShowViewController(nav, page, false);
  EXPECT_EQ(session->pageViewCount(), 3);
}

}  // namespace
}  // namespace ombrix
