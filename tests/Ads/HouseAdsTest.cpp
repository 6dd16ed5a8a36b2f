// House ads against a loopback web service: the request as sent, the replies that send the
// controller on, the banner built from the reply, its taps and the landing page it opens.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Ads/ITDRezizaAdvertisement.h"
#include "Ads/RezizaAdInterface.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVUIWebPageView.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/Ads/AdsTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ViewRender.h"

namespace adstest {
namespace {

using ombrix::ITDRezizaAdvertisement;
using ombrix::RUVAdAdapterTable;
using platform::Dictionary;
using platform::String;
using platform::Value;
using testsupport::HttpReply;

constexpr platform::RGBA kHouseAdRed{200, 30, 40, 255};

std::string houseAd(const std::string& fields) {
  return "<RezizaAdObject>" + fields + "</RezizaAdObject>";
}

// A real PNG, 320 by 50 in one colour, encoded as Base64 so that it can travel as text inside the
// XML reply.
std::string imageField() {
  const std::string png = solidPNG(320, 50, kHouseAdRed);
  return "<Image>" +
         platform::toUtf8(ombrix::base64Encoding(platform::Data(png.begin(), png.end()))) +
         "</Image>";
}

// Counts over the whole animation log, so a result is a running total and not the number since the
// last step.
size_t transitionsOf(const char16_t* type) {
  size_t count = 0;
  for (const auto& record : platform::AnimationLog::transitions())
    if (record->transition.type == type) ++count;
  return count;
}

// Gives the recording host the parameters a house ad request carries. Each test routes a reply,
// starts the network and reads the outcome from the host.
class HouseAdsTest : public AdsServerTest {
 protected:
  HouseAdsTest() {
    // The host already exists here, since its member initializer runs before the constructor body.
    // AdType is a single space on purpose: it has to appear as %20 in the request line.
    host->parameters = Dictionary{{u"DeviceTag", offersdktest::kDeviceTag},
                                  {u"AppID", u"app-1"},
                                  {u"EventID", Value(1)},
                                  {u"EventSequenceNumber", Value(1)},
                                  {u"AdCampaignID", u"camp-9"},
                                  {u"AdType", u" "}};
  }

  // Starts the network as the controller does, through the standard table.
  void start() {
    // A failed ASSERT leaves just this helper, not the calling test; the test would then fail at
    // its wait for an answer.
    const auto* starter = RUVAdAdapterTable::standard().find(u"rezizaads");
    ASSERT_NE(starter, nullptr);
    // This network has no adapter object to hand back, so the starter returns null and the result
    // arrives through the host alone.
    EXPECT_EQ((*starter)(host), nullptr);
  }
  bool answered() {
    return pumpUntil([&] { return !host->calls.empty(); });
  }
  // Runs the whole path: route the reply, start, wait for the ad, then let the table's banner
  // maker build the view. The host's call list must be empty beforehand, or answered() returns at
  // once on an old entry and the comparison fails; callers that use it twice clear the list first.
  std::shared_ptr<ITDRezizaAdvertisement> bannerFor(const std::string& fields) {
    server.route("/Service1.asmx/GetRezizaAd", ok(houseAd(fields)));
    start();
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions work just in functions that
    // return void.
    EXPECT_TRUE(answered());
    EXPECT_EQ(host->calls, std::vector<std::string>{"reziza"});
    auto view = RUVAdAdapterTable::standard().rezizaBannerMaker()(host->rezizaAd);
    // Gives null if the maker built another kind of view, which is why callers check the banner
    // before using it.
    return std::dynamic_pointer_cast<ITDRezizaAdvertisement>(view);
  }

  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

TEST_F(HouseAdsTest, TheServiceCallCarriesTheParametersAndTheSystemVersionInTheUserAgent) {
  server.route("/Service1.asmx/GetRezizaAd", ok(houseAd(imageField())));
  start();
  ASSERT_TRUE(answered());
  // Pins the names, order and encoding of the parameters, down to the space in AdType that is sent
  // as %20.
  EXPECT_EQ(
      requestLine(0),
      "GET /Service1.asmx/GetRezizaAd?DeviceTag=" + platform::toUtf8(offersdktest::kDeviceTag) +
          "&AppID=app-1&EventID=1&EventSequenceNumber=1&AdCampaignID=camp-9&AdType=%20 "
          "HTTP/1.1");
  EXPECT_EQ(server.requests()[0].headers.get("User-Agent"),
            "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) "
            "Version/3.1.3 Mobile/1A543a Safari/419.3");
  EXPECT_EQ(host->calls, std::vector<std::string>{"reziza"});
  ASSERT_TRUE(host->rezizaAd);
  EXPECT_FALSE(host->rezizaAd->image.empty());
}

TEST_F(HouseAdsTest, ANetworkWithItsOwnAddressIsAskedThereWithoutParameters) {
  server.route("/own/ad.xml", ok(houseAd("<AdHTML>&lt;b&gt;hi&lt;/b&gt;</AdHTML>")));
  // The network's own address brings its own query. It must go out unchanged, although the host
  // still holds the usual parameters.
  host->network->getAdURL = platform::fromUtf8(server.url("/own/ad.xml?slot=7&k=v"));
  start();
  ASSERT_TRUE(answered());
  EXPECT_EQ(requestLine(0), "GET /own/ad.xml?slot=7&k=v HTTP/1.1");
  EXPECT_EQ(host->calls, std::vector<std::string>{"reziza"});
}

// Every reply without an ad sends the controller on, exactly once.
TEST_F(HouseAdsTest, RepliesWithoutAnAdMoveToTheNextNetworkOnce) {
  struct Case {
    const char* name;
    HttpReply reply;
    bool refused;
  };
  // Two rows carry a complete ad that must be ignored: with "500" the status decides, and with
  // "error" the ErrorMessage does. The last row has a click address but nothing to show.
  const std::vector<Case> cases = {
      {"500", HttpReply::withStatus(500, xml(houseAd(imageField()))), false},
      {"refused", HttpReply::ok(""), true},
      {"empty", HttpReply::ok(""), false},
      {"not XML", HttpReply::ok("<<<not xml"), false},
      {"error", ok("<ErrorMessage>no ads</ErrorMessage>" + houseAd(imageField())), false},
      {"no image nor HTML", ok(houseAd("<ClickURL>http://x.invalid/</ClickURL>")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->calls.clear();
    // Clears the address that the "refused" row sets, so the following rows go back to the routed
    // service.
    host->network->getAdURL.clear();
    // Nothing is expected to listen on this loopback port, so the connection itself fails and the
    // routed reply plays no part.
    if (c.refused) host->network->getAdURL = u"http://127.0.0.1:9/ad";
    server.route("/Service1.asmx/GetRezizaAd", c.reply);
    start();
    ASSERT_TRUE(answered());
    // Lets a late second call arrive, so that moving on twice shows up as two entries.
    settle();
    EXPECT_EQ(host->calls, std::vector<std::string>{"next"});
    EXPECT_FALSE(host->rezizaAd);
  }
}

// The first reply holds both markup and an image, and the markup wins. The tap button is present
// with a click address and absent without one.
TEST_F(HouseAdsTest, HtmlBeatsTheImageAndATapButtonNeedsAClickURL) {
  auto banner =
      bannerFor("<AdHTML>&lt;p&gt;ad&lt;/p&gt;</AdHTML><ClickURL>http://x.invalid/c</ClickURL>" +
                imageField());
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isHTML());
  // A markup banner is 55 high, while the image in an image banner is laid out 50 high.
  EXPECT_EQ(banner->frame(), (platform::Rect{0, 0, 320, 55}));
  ASSERT_EQ(banner->subviews().size(), 1u);
  auto* html = dynamic_cast<ombrix::RUVUIHtmlAdBanner*>(banner->subviews()[0].get());
  ASSERT_NE(html, nullptr);
  // The button has to be the last subview, because later subviews lie on top and so receive the
  // touch before the page below.
  auto* button = dynamic_cast<platform::Button*>(html->subviews().back().get());
  ASSERT_NE(button, nullptr);
  button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_TRUE(banner->landingPage()->isOpen());
  // Closes the page and lets the clock run on, so its closing does not spill into the second half
  // of the test.
  banner->backtoGameAction();
  env.advance(0.2);

  // Needed before the second bannerFor, which expects exactly one entry in the list.
  host->calls.clear();
  auto plain = bannerFor("<AdHTML>&lt;p&gt;ad&lt;/p&gt;</AdHTML>");
  ASSERT_TRUE(plain);
  auto* plainHtml = plain->subviews()[0].get();
  for (const auto& sub : plainHtml->subviews())
    EXPECT_EQ(dynamic_cast<platform::Button*>(sub.get()), nullptr);
}

// "Safari" leaves the application; any other value opens the page; no click URL: no reaction.
TEST_F(HouseAdsTest, ATapOpensTheBrowserOrThePage) {
  auto root = installRoot();
  struct Case {
    const char* openIn;
    const char* click;
    bool browser, page;
  };
  // With "Safari" the click address goes to the browser, with "App" the page opens, and with an
  // empty address neither happens, even under "Safari".
  for (const Case& c :
       {Case{"Safari", "http://x.invalid/c", true, false},
        Case{"App", "http://x.invalid/c", false, true}, Case{"Safari", "", false, false}}) {
    SCOPED_TRACE(std::string(c.openIn) + " " + c.click);
    host->calls.clear();
    opened.clear();
    auto banner = bannerFor(imageField() + "<OpenIn>" + c.openIn + "</OpenIn><ClickURL>" + c.click +
                            "</ClickURL>");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isHTML());
    ASSERT_EQ(banner->subviews().size(), 1u);
    EXPECT_EQ(banner->subviews()[0]->frame(), (platform::Rect{0, 0, 320, 50}));
    banner->subviews()[0]->simulateTap();  // the image passes the touch to the banner
    EXPECT_EQ(opened, c.browser ? std::vector<std::string>{c.click} : std::vector<std::string>{});
    EXPECT_EQ(banner->landingPage()->isOpen(), c.page);
    // The page is closed just in the row that opened it. The two seconds then let its animation
    // end before the next banner is built.
    if (c.page) banner->backtoGameAction();
    env.advance(2);
  }
}

TEST_F(HouseAdsTest, ThePageOpensOnceClosesOnceAndKeepsItsBannerMeanwhile) {
  auto root = installRoot();
  auto banner = bannerFor(imageField() + "<ClickURL>" + server.url("/landing") + "</ClickURL>");
  ASSERT_TRUE(banner);
  server.route("/landing", HttpReply::ok("<html><body>landing</body></html>", "text/html"));
  std::weak_ptr<ITDRezizaAdvertisement> weak = banner;
  // Capturing starts before the tap, because the line checked below is logged while the page is
  // laid out.
  testsupport::ConsoleCapture console;
  banner->simulateTap();
  // The second tap meets a page that is already open and must not open another: the log below
  // holds one curl up.
  banner->simulateTap();
  // This reference points into the banner, so it is valid just while the banner lives. The weak
  // pointer is checked before the page is used again.
  const auto& page = *banner->landingPage();
  banner.reset();  // the container lets go: the open page holds it
  ASSERT_FALSE(weak.expired());
  env.advance(0.2);
  EXPECT_EQ(transitionsOf(platform::kTransitionCurlUp), 1u);
  ASSERT_TRUE(page.pageView());
  EXPECT_EQ(page.pageView()->superview(), root.get());
  // The page starts 20 points down and is 460 high, ending at 480. Inside it the web view starts
  // below a bar of 44, which leaves 460 - 44 = 416.
  EXPECT_EQ(page.pageView()->frame(), (platform::Rect{0, 20, 320, 460}));
  EXPECT_EQ(page.webView()->frame(), (platform::Rect{0, 44, 320, 416}));
  // The layout logs the device's orientation.
  const std::string logged =
      "ORIENTAAAAATION " +
      std::to_string(static_cast<int>(platform::Device::current().orientation()));
  const auto lines = console.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), logged), 1);
  EXPECT_EQ(page.headerView()->navBarTitle()->title(), u"Reziza");
  EXPECT_EQ(page.headerView()->navBarLeftBtn()->title(), u" Back ");
  // The first request fetched the ad, so the landing page is the second one, at index 1.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 2; }));
  EXPECT_EQ(server.requests()[1].path, "/landing");

  testsupport::saveRenderForInspection(*root, "houseads_reziza_page");
  auto image = testsupport::renderView(*root);
  // The sample points follow the layout: y 10 lies above the page, which starts at 20; y 55 falls
  // in its bar, from 20 to 64; y 400 falls in the web view below.
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 10, {255, 255, 255, 255}));       // above the page
  EXPECT_FALSE(testsupport::pixelIs(*image, 300, 55, {255, 255, 255, 255}, 40));  // its bar
  EXPECT_TRUE(testsupport::pixelIs(*image, 40, 400, {128, 128, 128, 255}, 3));    // grey page

  auto& bar = *page.headerView()->navBarLeftBtn();
  bar.sendAction();
  // A second press while the page is closing must not start another closing animation.
  bar.sendAction();
  env.advance(0.2);
  EXPECT_EQ(transitionsOf(platform::kTransitionCurlDown), 1u);
  EXPECT_EQ(root->subviews().size(), 0u);
  env.advance(2);
  // With the page gone nothing holds the banner any more. From here on, page and bar refer to
  // destroyed objects and must not be used.
  EXPECT_TRUE(weak.expired());
}

// Opened again while the last page is still curling away: that one goes at once, and its
// pending removal leaves the new page alone.
TEST_F(HouseAdsTest, APageReopenedWhileClosingStays) {
  auto root = installRoot();
  auto banner = bannerFor(imageField() + "<ClickURL>http://127.0.0.1:9/x</ClickURL>");
  ASSERT_TRUE(banner);
  banner->simulateTap();
  env.advance(0.2);
  banner->backtoGameAction();
  // No time passes between closing and reopening, so the first page's removal is still pending
  // when the second page opens.
  banner->simulateTap();
  // Long enough for the old removal to come due. If it took away the new page, the root view would
  // be empty here.
  env.advance(2);
  ASSERT_TRUE(banner->landingPage()->isOpen());
  ASSERT_EQ(root->subviews().size(), 1u);
  EXPECT_EQ(root->subviews()[0], banner->landingPage()->pageView());
  EXPECT_EQ(transitionsOf(platform::kTransitionCurlUp), 2u);
  banner->backtoGameAction();
  env.advance(0.2);
  EXPECT_TRUE(root->subviews().empty());
}

TEST_F(HouseAdsTest, AFailedPageOffersRetryAndCancelCloses) {
  auto root = installRoot();
  auto banner = bannerFor(imageField() + "<ClickURL>http://127.0.0.1:9/gone</ClickURL>");
  ASSERT_TRUE(banner);
  banner->simulateTap();
  ASSERT_TRUE(pumpUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  auto alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->message(), u"Service is unreachable.\nDo you want to try again?");
  EXPECT_EQ(alert->tag(), 100);
  // Kept just to compare addresses after the retry; it is not dereferenced.
  const auto* first = banner->landingPage()->webView().get();
  // Button 1 tries again: a new web view replaces the old one and loads the saved address.
  alert->clickButtonAtIndex(1);
  EXPECT_NE(banner->landingPage()->webView().get(), first);
  EXPECT_EQ(banner->landingPage()->savedURL(), u"http://127.0.0.1:9/gone");
  // The retry goes to the same unreachable address, so it fails too and brings up another alert,
  // whose button 0 cancels.
  ASSERT_TRUE(pumpUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  platform::AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
  EXPECT_FALSE(banner->landingPage()->isOpen());
  env.advance(0.2);
  // The retry happened inside the open page, so the one curl down comes from the cancel.
  EXPECT_EQ(transitionsOf(platform::kTransitionCurlDown), 1u);
}

}  // namespace
}  // namespace adstest
