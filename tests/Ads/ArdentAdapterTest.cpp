// The "ardent" and "custom_ad" adapters: the Ardent adapter against the fake Ardent server
// (the publisher id and location it answers, success and failure), the custom placeholder on
// a manual clock.
#include "tests/support/TestPrelude.h"

#include "Ads/AdViewController.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "tests/Ads/FakeAdHost.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/UiTestEnvironment.h"

namespace adstest {
namespace {

using ombrix::AdViewController;
using ombrix::RUVModelController;
using ombrix::RUVShadow;

// The application side of the SDK core with fixed credentials, so the location is the one answer
// that differs between cases. Left at nullopt, it stands for an application that has no location
// to give.
struct LocatedApp : ombrix::VazavuDerudedDelegate {
  std::optional<platform::String> appID() override { return u"app"; }
  std::optional<platform::String> appPassword() override { return u"pw"; }
  std::optional<platform::String> appVersion() override { return u"1.0"; }
  std::optional<platform::Location> coreLocation() override { return location; }
  std::optional<platform::Location> location;
};

class ArdentAdapterTest : public ardenttest::ArdentTest {
 protected:
  ArdentAdapterTest() {
    // Both shared instances outlive a single test, so they are reset before the test and again
    // after it; otherwise order data or a delegate from an earlier test would decide the result of
    // this one.
    RUVShadow::resetSharedInstanceForTesting();
    RUVModelController::resetSharedInstanceForTesting();
    server.serveActionIcon("url");
    server.serveBrowserIcons();
    server.serveImage("/icons/i.png");
  }
  ~ArdentAdapterTest() override {
    // The adapter is a member and would otherwise live on past this body, so it is dropped by hand
    // before the shared instances are reset.
    adapter.reset();
    RUVShadow::resetSharedInstanceForTesting();
    RUVModelController::resetSharedInstanceForTesting();
  }
  // The SDK core's location (none: the application answers none) and order data.
  void setUp(std::optional<platform::Location> location, std::optional<int32_t> hasLocation) {
    // Reset on each call, not just once per test: the location table calls setUp in a loop, and
    // its second row needs "no order data" right after a row that cached HasLocation 1.
    RUVShadow::resetSharedInstanceForTesting();
    RUVModelController::resetSharedInstanceForTesting();
    // The location has to be in place and the delegate installed before loadDataFromDelegate runs,
    // as the load asks the delegate for the values of this case.
    app.location = location;
    RUVShadow::sharedInstance().setAppDelegate(&app);
    RUVShadow::sharedInstance().loadDataFromDelegate();
    // Tests whether a value is present, not whether it is nonzero: 0 is still cached as an order
    // that says no location, while nullopt caches nothing at all.
    if (hasLocation) {
      platform::Dictionary order;
      order.set(u"HasLocation", platform::Value(int64_t{*hasLocation}));
      RUVModelController::sharedInstance().cacheAdOrderDataObj(&order);
    }
  }

  // Handed to RUVShadow as a raw pointer, so it has to outlive that use. Members are destroyed
  // after the destructor body, which has by then reset the shared instance.
  LocatedApp app;
  std::shared_ptr<ombrix::RUVAdAdapter> adapter;
};

// The location passes through when the core has one and the order does not forbid it. With a core
// location of 51.5, -0.12, no order data or HasLocation 1 gives 51.5, -0.12, while HasLocation 0
// gives the default location.
TEST_F(ArdentAdapterTest, PublisherIdAndLocationFollowTheOrder) {
  const platform::Location here{51.5, -0.12, 0, 10};
  struct Case {
    std::optional<platform::Location> core;
    std::optional<int32_t> hasLocation;  // none: no order data yet
    platform::Location answer;
  } cases[] = {
      {std::nullopt, 1, {}},
      {here, std::nullopt, here},
      {here, 1, here},
      {here, 0, {}},
  };
  for (const Case& c : cases) {
    // A row without order data shows up as -1 in a failure message, which keeps it apart from
    // HasLocation 0.
    SCOPED_TRACE(c.hasLocation.value_or(-1));
    setUp(c.core, c.hasLocation);
    auto ardent = AdViewController::create();
    ardent->setAdController(FakeAdHost::withIds(u"ardent", u"pub-7", u""));
    const std::optional<platform::Location> answer = ardent->location();
    // Even the rows with no usable location must answer a value, namely a default Location and not
    // an empty optional. The check also guards the dereferences below.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->latitude, c.answer.latitude);
    EXPECT_EQ(answer->longitude, c.answer.longitude);
    EXPECT_EQ(ardent->publisherId(), u"pub-7");
    EXPECT_EQ(ardent->mayAskForLocation(), false);
  }
  // No id in the order: no publisher id at all.
  auto ardent = AdViewController::create();
  ardent->setAdController(FakeAdHost::withIds(u"ardent", u"", u""));
  EXPECT_EQ(ardent->publisherId(), std::nullopt);
}

TEST_F(ArdentAdapterTest, AnAdMakesTheAdapterTheBanner) {
  server.answerAd(
      "{\"6\":\"url\",\"jsonp_url\":\"http://ads.ardent.invalid/click?id=1\","
      "\"204\":\"/icons/i.png\",\"text\":\"Hi\"}");
  auto host = FakeAdHost::withIds(u"ardent", u"pub-7", u"");
  adapter = startNetwork(u"ardent", host);
  // The answer comes over the loopback server, so the run loop is pumped until the host has
  // recorded a call.
  ASSERT_TRUE(pumpUntil([&] { return !host->calls().empty(); }));
  ASSERT_EQ(host->names(), std::vector<std::string>{"ardent"});
  auto* ardent = dynamic_cast<AdViewController*>(adapter.get());
  ASSERT_NE(ardent, nullptr);
  // The view reported as ready is the adapter object itself; the ad it loaded sits inside as a
  // subview.
  EXPECT_EQ(host->calls()[0].view.get(), static_cast<platform::View*>(ardent));
  EXPECT_FALSE(ardent->isHidden());
  EXPECT_EQ(ardent->frame(), platform::Rect(0, 0, 320, 48));
  ASSERT_TRUE(ardent->ardentAd());
  EXPECT_EQ(ardent->ardentAd()->superview(), ardent);
  EXPECT_EQ(ardent->ardentAd()->frame(), platform::Rect(0, 0, 320, 48));
  // Once it has reported the banner, the adapter no longer refers to its controller.
  EXPECT_EQ(ardent->adController(), nullptr);
  const auto requests = server.requestsFor("/ad_source.php");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(testsupport::ArdentServer::queryOf(requests[0])["s"], "pub-7");
}

TEST_F(ArdentAdapterTest, NoAdMovesTheControllerOnOnce) {
  // This answer has none of the click, image or text fields of the test above, so there is no ad
  // to show.
  server.answerAd("{\"6\":\"url\"}");
  auto host = FakeAdHost::withIds(u"ardent", u"pub-7", u"");
  adapter = startNetwork(u"ardent", host);
  ASSERT_TRUE(pumpUntil([&] { return !host->calls().empty(); }));
  // Gives a second, unwanted call time to arrive. Comparing the whole list of names then fails on
  // a repeat as well as on a wrong call.
  settle();
  EXPECT_EQ(host->names(), std::vector<std::string>{"loadNextAdInLine"});
}

TEST(CustomAdAdapterTest, ThePlaceholderIsReadyALittleLaterAndInvisible) {
  testsupport::UiTestEnvironment ui;
  auto host = std::make_shared<FakeAdHost>();
  auto placeholder = startNetwork(u"custom_ad", host);
  // The two steps bracket the delay on the manual clock: nothing at 0.03, ready by 0.041.
  ui.advance(0.03);
  EXPECT_TRUE(host->calls().empty());
  ui.advance(0.011);
  ASSERT_EQ(host->names(), std::vector<std::string>{"custom"});
  const std::shared_ptr<platform::View> view = host->calls()[0].view;
  EXPECT_EQ(view.get(), dynamic_cast<platform::View*>(placeholder.get()));
  EXPECT_EQ(view->alpha(), 0.0f);
  EXPECT_EQ(view->frame(), platform::Rect(0, 0, 320, 55));

  // A placeholder dropped before its time tells no one.
  auto other = std::make_shared<FakeAdHost>();
  // The returned pointer is discarded, so the placeholder is released at the end of this
  // statement. The clock then moves 0.05, past the 0.041 by which the first one had reported.
  startNetwork(u"custom_ad", other);
  ui.advance(0.05);
  EXPECT_TRUE(other->calls().empty());
}

}  // namespace
}  // namespace adstest
