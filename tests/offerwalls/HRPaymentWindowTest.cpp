// The payment window's tabs, its web-page tabs, and the rounded icons; the whole window drawn
// once.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "offerwalls/HappyRewards/HRImageManipulator.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRMJSON.h"
#include "offerwalls/HappyRewards/HROfferTableViewController.h"
#include "offerwalls/HappyRewards/HRPaymentController.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Toolbar.h"
#include "tests/offerwalls/HRTestSupport.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HeldTapCases.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;
using testsupport::HttpReply;

// Fixture for the payment window, which takes its tabs, texts and addresses from the configuration
// applied before it is created.
class HRPaymentWindowTest : public HRTest {
 protected:
  // The fields are placed straight after the currency name, so a non-empty argument has to begin
  // with a comma. The closing brace is added here.
  void configure(const std::string& fields) {
    const std::string text = R"({"succ":"1","currency_name":"Gems")" + fields + "}";
    HappyRewards::shared().applyConfiguration(
        HRMJSONDeserializer::deserializer().deserialize(text).dictionary());
  }
  // Reads the titles in tab order from the controllers' tab bar items.
  static std::vector<std::string> tabTitles(const HRPaymentController& payment) {
    std::vector<std::string> titles;
    for (const auto& controller : payment.viewControllers()) {
      titles.push_back(platform::toUtf8(controller->tabBarItem().title()));
    }
    return titles;
  }
};

TEST_F(HRPaymentWindowTest, TheSwitchesAndTheDefaultChooseTheTabs) {
  using Tabs = std::vector<HRTab>;
  struct Case {
    bool apps, offers, direct, inApp;
    const char16_t* defaultTab;
    Tabs tabs;
    std::optional<size_t> selected;
  };
  // The selected number is an index into the tabs shown, not a tab's own value: "inapp" is 1 when
  // just offers, in-app and status are there. An unknown default, or one switched off, falls back
  // to 0. With the status tab alone nothing is selected.
  const Case cases[] = {
      {true, true, true, true, u"bogus",
       Tabs{kHRAppsTab, kHROffersTab, kHRDirectTab, kHRInAppTab, kHRStatusTab}, 0},
      {true, true, true, true, u"direct",
       Tabs{kHRAppsTab, kHROffersTab, kHRDirectTab, kHRInAppTab, kHRStatusTab}, 2},
      {false, true, false, true, u"inapp", Tabs{kHROffersTab, kHRInAppTab, kHRStatusTab}, 1},
      {false, true, true, false, u"apps", Tabs{kHROffersTab, kHRDirectTab, kHRStatusTab}, 0},
      {false, false, false, false, u"offers", Tabs{kHRStatusTab}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.defaultTab));
    const auto choice =
        HRPaymentController::chooseTabs(c.apps, c.offers, c.direct, c.inApp, c.defaultTab);
    EXPECT_EQ(choice.tabs, c.tabs);
    EXPECT_EQ(choice.selected, c.selected);
  }

  configure(R"(,"apps_enabled":"1","offers_enabled":"1","direct_enabled":"1",)"
            R"("inapp_enabled":"1","default_tab":"x")");
  // The same choice through a real controller: the default "x" names no tab, so the first is
  // selected.
  auto payment = HRPaymentController::create();
  payment->view();
  EXPECT_EQ(tabTitles(*payment),
            (std::vector<std::string>{"Apps", "Offers", "Pay", "Pay", "Status"}));
  EXPECT_EQ(payment->selectedIndex(), 0);
  // Two tabs carry the title "Pay", so the tag is what tells the in-app one from the direct one.
  EXPECT_EQ(payment->viewControllers()[3]->tabBarItem().tag(), kHRInAppTab);
}

TEST_F(HRPaymentWindowTest, WithEveryTabOffTheConfigErrorFollowsTheLoopPass) {
  // One switch is "0" and the others are absent, which counts as off too.
  configure(R"(,"apps_enabled":"0")");
  HappyRewards& sdk = HappyRewards::shared();
  sdk.initializeRootWindow();
  auto payment = HRPaymentController::create();
  // The payment window is presented from the root controller first, because the error window later
  // takes its place there.
  sdk.rootController()->presentModalViewController(payment, false);
  payment->view();
  EXPECT_EQ(tabTitles(*payment), std::vector<std::string>{"Status"});
  // Building the view does not show the error yet. It comes with the next pass of the loop, after
  // the window's own set-up has returned.
  EXPECT_FALSE(sdk.isDisplayingErrorWindow());
  ui.runUntilIdle();
  EXPECT_TRUE(sdk.isDisplayingErrorWindow());
  // The root controller's modal screen is now the error's navigation controller and no longer the
  // payment window.
  auto* navigation =
      dynamic_cast<HRNavigationController*>(sdk.rootController()->modalViewController().get());
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(navigation->viewControllers()[0]->navigationItem().title(), u"Error");
  ASSERT_TRUE(navigation->viewControllers()[0]->navigationItem().rightBarButtonItem());
  EXPECT_EQ(navigation->viewControllers()[0]->navigationItem().rightBarButtonItem()->title(),
            u"Close");
}

TEST_F(HRPaymentWindowTest, WebPagesCarryTheUserAgentAndHandStoreLinksToTheSystem) {
  server.route("/status", HttpReply::ok("<html><body>Status</body></html>", "text/html"));
  server.route("/next", HttpReply::ok("<html><body>Next</body></html>", "text/html"));
  // Set before the page is built. A link to this host counts as a store link even though its
  // scheme is plain http.
  HappyRewards::setStoreWebHost("store.test.invalid");
  configure(R"(,"user_agent":"HR Agent 9","status_url":")" + server.url("/status") + "\"");
  auto status = std::make_shared<HRStatusViewController>();
  status->view();
  ASSERT_TRUE(
      pumpUntil([&] { return server.requestCount() == 1 && !status->webView()->isLoading(); }));
  EXPECT_EQ(server.requests()[0].headers.get("User_Agent"), "HR Agent 9");
  EXPECT_FALSE(status->loadingView()->isAnimating());

  auto* host = platform::ScriptedWebHost::of(*status->webView());
  ASSERT_NE(host, nullptr);
  // False means that the web view does not follow the link itself. The store scheme and the store
  // host are both handed to the application, in the order clicked.
  EXPECT_FALSE(host->clickLink(u"itms://item/1"));
  EXPECT_FALSE(host->clickLink(u"http://store.test.invalid/app/2"));
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            (std::vector<String>{u"itms://item/1", u"http://store.test.invalid/app/2"}));
  // An ordinary link stays in the web view, and its request carries the configured agent like the
  // first one.
  EXPECT_TRUE(host->clickLink(platform::fromUtf8(server.url("/next"))));
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 2; }));
  EXPECT_EQ(server.requests()[1].headers.get("User_Agent"), "HR Agent 9");
}

// A tap on a link of the "Status" page or of the offer's browser grants one opening; the
// tracking address it loads may reach its redirect to the store long after that grant lapses by
// itself, and the store still opens once. A load that fails keeps the grant no longer.
TEST_F(HRPaymentWindowTest, AClickThroughWhoseRedirectComesPastTheTapsTimeStillOpensTheStoreOnce) {
  server.route("/page", HttpReply::ok("<html><body>Page</body></html>", "text/html"));
  // The tracking address never answers, which keeps its load under way past the tap's time. The
  // broken one closes without a byte, so its load fails.
  server.route("/track", HttpReply::silence());
  server.route("/broken", HttpReply::rawBytes("", HttpReply::Then::kClose));
  HappyRewards::setStoreWebHost("store.test.invalid");
  configure(R"(,"status_url":")" + server.url("/page") + "\"");
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  std::vector<platform::String>& opened = links.opened;
  const String store = u"http://store.test.invalid/app/2";
  const double late = 2 * platform::Application::kTapGrantTime;
  auto status = std::make_shared<HRStatusViewController>();
  auto browser =
      std::make_shared<HRWebViewController>(platform::fromUtf8(server.url("/page")), false);
  // Pairs a web view with the delegate that decides on its loads, so the same steps can run on
  // both screens. The pointers stay valid while status and browser live.
  struct Screen {
    platform::WebView* web;
    platform::WebViewDelegate* delegate;
  };
  status->view();
  browser->view();
  const Screen pages[] = {{status->webView(), status.get()}, {browser->webView(), browser.get()}};
  // Runs the shared cases on the status page first and then on the browser.
  for (size_t p = 0; p < std::size(pages); ++p)
    for (const testsupport::HeldTapCase& c : testsupport::kHeldTapCases) {
      if (c.end == testsupport::HeldTapEnd::kClosed) continue;  // neither page closes by itself
      SCOPED_TRACE(std::string(p == 0 ? "the status page, " : "the browser, ") + c.what);
      opened.clear();
      platform::WebView& web = *pages[p].web;
      // The earlier load must be over before the request count is taken, or its request could be
      // mistaken for the one the click makes.
      ASSERT_TRUE(pumpUntil([&] { return !web.isLoading(); }));
      const size_t asked = server.requestCount();
      // The click on the page, as the engine's page widget reports it, then its link.
      app.noteTap(web);
      // The tracking link is not a store link, so the page accepts it and starts loading.
      EXPECT_TRUE(
          platform::ScriptedWebHost::of(web)->clickLink(platform::fromUtf8(server.url(c.path))));
      // Nothing is answered before the tap's own time is over.
      ui.clock->advance(late);
      ASSERT_TRUE(pumpUntil([&] { return server.requestCount() > asked; }));
      // In the cases where the store must not open, the load has to end first, because its failure
      // is what gives up the grant.
      if (!c.storeOpens) {
        ASSERT_TRUE(pumpUntil([&] { return !web.isLoading(); }));
      }
      // The engine asks about the redirect to the store.
      platform::WebRequest redirect(*platform::URL::parse(store));
      // The delegate is asked directly, since the test server sends no redirect. The answer is
      // false either way, as a store link is not loaded in the page. What differs is whether it
      // opens.
      EXPECT_FALSE(pages[p].delegate->webViewShouldStartLoadWithRequestNavigationType(
          web, redirect, platform::WebViewNavigationType::Other));
      EXPECT_EQ(opened, c.storeOpens ? std::vector<String>{store} : std::vector<String>{});
      // The grant is gone in both outcomes: spent on the opening, or dropped with the failed load.
      EXPECT_FALSE(app.hasLinkGrant(happyRewardsLinkSource()));
      // The silent request would otherwise go on loading and hold up the next case's first wait.
      web.stopLoading();
      ui.advance(late);
    }
}

TEST_F(HRPaymentWindowTest, TheBrowserScreensToolbarFollowsTheLoad) {
  server.route("/offer",
               HttpReply::ok("<html><body><a href='/next'>on</a></body></html>", "text/html"));
  server.route("/next", HttpReply::ok("<html><body>Next</body></html>", "text/html"));
  auto browser =
      std::make_shared<HRWebViewController>(platform::fromUtf8(server.url("/offer")), false);
  browser->view();
  EXPECT_EQ(browser->navigationItem().title(), u"Complete Offer");
  EXPECT_EQ(browser->navigationItem().leftBarButtonItem()->title(), u"Close");
  platform::Toolbar* bar = browser->toolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->superview(), browser->view().get());
  EXPECT_EQ(bar->barStyle(), platform::BarStyle::Black);
  // Each item as the bar shows it, by its kind: "-" when its button is disabled, "spinner"
  // the activity item. Every one stands inside the bar.
  using Items = std::vector<std::string>;
  // Names the system items by kind, so a failed comparison reads as a row of words.
  const std::pair<platform::BarButtonSystemItem, const char*> kinds[] = {
      {platform::BarButtonSystemItem::Rewind, "back"},
      {platform::BarButtonSystemItem::FastForward, "forward"},
      {platform::BarButtonSystemItem::Stop, "stop"},
      {platform::BarButtonSystemItem::Refresh, "refresh"}};
  // Describes the bar as it stands now, one word for each item that is not a flexible space. The
  // layout runs first because the frames are checked against the bar's bounds.
  auto shown = [&] {
    Items items;
    bar->layoutIfNeeded();
    for (size_t i = 0; i < bar->items().size(); ++i) {
      const auto& item = bar->items()[i];
      if (item->systemItem() == platform::BarButtonSystemItem::FlexibleSpace) continue;
      platform::View* view = bar->itemView(i);
      // An item without a view is reported as "none", so the comparison fails with a readable list
      // and no null pointer is used.
      if (!view) {
        items.push_back("none");
        continue;
      }
      EXPECT_TRUE(bar->bounds().contains(view->frame())) << i;
      // Starts from "spinner" or "?", and a matching system item then overrides it. An item of an
      // unknown kind stays visible as "?".
      std::string kind = dynamic_cast<platform::ActivityIndicatorView*>(view) ? "spinner" : "?";
      for (const auto& [system, name] : kinds)
        if (item->systemItem() == system) kind = name;
      const auto* control = dynamic_cast<platform::Control*>(view);
      // The minus is put before controls that are disabled. The spinner is expected without one.
      items.push_back((control && !control->isEnabled() ? "-" : "") + kind);
    }
    return items;
  };
  // Waits for the given total of requests as well as for the end of the load, because the web view
  // may be idle before a request goes out.
  auto loaded = [&](size_t requests) {
    return pumpUntil(
        [&] { return server.requestCount() == requests && !browser->webView()->isLoading(); });
  };
  ASSERT_TRUE(loaded(1));
  // After the first page there is no history in either direction and nothing to stop, so refresh
  // is the one active button.
  EXPECT_EQ(shown(), (Items{"-back", "-forward", "-stop", "refresh"}));
  testsupport::saveRenderForInspection(*browser->view(), "hr-browser");
  // The delegate calls are made by hand, which holds the bar in its loading state long enough to
  // look at it. Stop becomes active and the spinner takes the place of refresh.
  browser->webViewDidStartLoad(*browser->webView());
  EXPECT_EQ(shown(), (Items{"-back", "-forward", "stop", "spinner"}));
  // A failed load, even without an error object, puts the bar back as a finished one does.
  browser->webViewDidFailLoadWithError(*browser->webView(), std::nullopt);
  EXPECT_EQ(shown(), (Items{"-back", "-forward", "-stop", "refresh"}));
  // The page history enables back, then forward.
  ASSERT_TRUE(platform::ScriptedWebHost::of(*browser->webView())
                  ->clickLink(platform::fromUtf8(server.url("/next"))));
  ASSERT_TRUE(loaded(2));
  EXPECT_EQ(shown(), (Items{"back", "-forward", "-stop", "refresh"}));
  // Item 0 is the back button, so this goes back as a user's tap would.
  static_cast<platform::Control*>(bar->itemView(0))
      ->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  // Waits on the page history and not on the request count, so it holds whether or not going back
  // asks the server again.
  ASSERT_TRUE(pumpUntil(
      [&] { return !browser->webView()->isLoading() && browser->webView()->canGoForward(); }));
  EXPECT_EQ(shown(), (Items{"-back", "forward", "-stop", "refresh"}));
}

TEST(HRImageManipulatorTest, CornersAreCutAlongQuarterEllipses) {
  auto icon = platform::Image::create(57, 57);
  {
    // The drawing context lives in its own block, so it is finished before the image is used as a
    // source.
    platform::GraphicsContext context(icon->surface());
    context.setFillColor(platform::Color::rgb(1, 0, 0));
    context.fillRect(platform::Rect(0, 0, 57, 57));
  }
  const platform::RGBA red{255, 0, 0, 255}, clear{0, 0, 0, 0};
  auto round = HRImageManipulator::makeRoundCornerImage(icon.get(), 10, 10);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->pixelWidth(), 57);
  // Four corners and one pixel near a corner. With radii of 10 the centre of pixel (1, 1) is 8.5
  // from the ellipse's centre on both axes, about 12 in all, and so outside.
  for (auto [x, y] : {std::pair{0, 0}, {56, 0}, {0, 56}, {56, 56}, {1, 1}}) {
    EXPECT_TRUE(testsupport::pixelIs(*round, x, y, clear, 8));
  }
  // Pixel (4, 4) is 5.5 away on both axes, about 7.8, and so inside. (12, 0) and (0, 12) lie on
  // the edges past the corner.
  for (auto [x, y] : {std::pair{28, 28}, {7, 1}, {12, 0}, {0, 12}, {4, 4}}) {
    EXPECT_TRUE(testsupport::pixelIs(*round, x, y, red, 8));
  }
  // With radii 20 and 10, pixel (7, 1) gives (12.5/20)² + (8.5/10)², about 1.11, which is over 1
  // and so cut. Column 22 is past the corner, and column 55 checks that the right side mirrors the
  // left.
  auto wide = HRImageManipulator::makeRoundCornerImage(icon.get(), 20, 10);
  EXPECT_TRUE(testsupport::pixelIs(*wide, 7, 1, clear, 8));  // inside 10x10, outside 20x10
  EXPECT_TRUE(testsupport::pixelIs(*wide, 22, 0, red, 8));
  EXPECT_TRUE(testsupport::pixelIs(*wide, 55, 1, clear, 8));
  // A radius of zero in one direction leaves the corners square.
  auto square = HRImageManipulator::makeRoundCornerImage(icon.get(), 0, 10);
  EXPECT_TRUE(testsupport::pixelIs(*square, 0, 0, red, 8));
  EXPECT_TRUE(testsupport::pixelIs(*icon, 0, 0, red, 0));  // the given image is left alone
  EXPECT_EQ(HRImageManipulator::makeRoundCornerImage(nullptr, 10, 10), nullptr);
}

TEST_F(HRPaymentWindowTest, TheWindowDraws) {
  // Two tab titles come with an empty list of URLs, so the strip has buttons but no offers are
  // requested.
  server.route("/iphone/config",
               HttpReply::ok(R"({"succ":"1","currency_name":"Gems","offers_enabled":"1",)"
                             R"("offer_tab_titles":["All","Games"],"offer_tab_urls":[]})"));
  // The resource directory is set before the window is built, and the check below stops the test
  // early if the tab-button image cannot be found there.
  platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);  // the application's images
  ASSERT_TRUE(hrImageNamed("HRTabButton.png"));
  HappyRewards& sdk = HappyRewards::shared();
  sdk.displayPaymentWindow();
  // The window appears once the configuration has been fetched. The loop then runs until idle, so
  // that the picture shows the final layout.
  ASSERT_TRUE(pumpUntil([&] { return !sdk.isLoading(); }));
  ui.runUntilIdle();
  testsupport::saveRenderForInspection(*window, "hr-payment-window");
  auto* payment =
      dynamic_cast<HRPaymentController*>(sdk.rootController()->modalViewController().get());
  ASSERT_NE(payment, nullptr);
  // With offers the enabled tab, the selected controller is a navigation controller whose first
  // screen is the offer list.
  auto* navigation = dynamic_cast<HRNavigationController*>(payment->selectedViewController());
  ASSERT_NE(navigation, nullptr);
  auto* offers = dynamic_cast<HROfferTableViewController*>(navigation->viewControllers()[0].get());
  ASSERT_TRUE(offers && offers->tabStrip());
  const auto& buttons = offers->tabStrip()->buttons();
  ASSERT_EQ(buttons.size(), 2u);
  const platform::Label* title = navigation->navigationBar().titleLabel();
  ASSERT_NE(title, nullptr);
  auto shot = testsupport::renderView(*window);
  ASSERT_TRUE(shot);

  // How many pixels of the view's frame on screen are the colour.
  auto count = [&](const platform::View& view, platform::RGBA colour, int tolerance) {
    // The frame is converted to window coordinates, which are used directly as pixel positions in
    // the picture. Right and bottom edges are excluded, so views side by side share no pixel.
    const platform::Rect r = view.convertRectToView(view.bounds(), window.get());
    int n = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
      for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
        n += testsupport::pixelIs(*shot, x, y, colour, tolerance) ? 1 : 0;
    return n;
  };
  const platform::RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // The selected sub-tab stands on the tab-button image with a white title; the other is a
  // black title on the strip's grey row.
  const platform::View& selected = *buttons[0];
  const platform::View& other = *buttons[1];
  const platform::Rect s = selected.convertRectToView(selected.bounds(), window.get());
  const platform::Rect o = other.convertRectToView(other.bounds(), window.get());
  // Samples 3 pixels in from the left and bottom edges, where the background shows and the title
  // does not reach.
  const platform::RGBA tab =
      shot->pixelAt(int(s.origin.x) + 3, int(s.origin.y + s.size.height) - 3);
  EXPECT_GT(int(tab.b), int(tab.r) + 40) << "the tab-button image is blue";
  EXPECT_TRUE(testsupport::pixelIs(*shot, int(o.origin.x) + 3, int(o.origin.y + o.size.height) - 3,
                                   platform::RGBA{238, 238, 238, 255}, 3));
  // A minimum number of pixels is asked for, not an exact one, since the shapes of the letters
  // depend on the font and its smoothing.
  EXPECT_GT(count(selected, white, 40), 10);
  EXPECT_GT(count(other, black, 60), 10);
  // The screen's title, white on the black bar.
  EXPECT_GT(count(*title, white, 20), 30);
}

}  // namespace
}  // namespace ombrix
