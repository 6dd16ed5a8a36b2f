// The core's ad order, banners, full-page ads and shown-ad reports against a loopback service
// and a recording mediation.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"
#include "tests/VazavuDeruded/RecordingServices.h"

namespace {

using offersdktest::CallLog;
using ombrix::RUVShadow;
using testsupport::HttpReply;

constexpr const char* kOrderPath = "/Service1.asmx/GetAdOrder";

// Answers the core with an app id, a password and a location but does not override appVersion,
// which is why the requests below carry AppVersion=1.0. It also records the campaigns that the
// core reports as shown.
class Host : public ombrix::VazavuDerudedDelegate {
 public:
  std::optional<platform::String> appID() override { return u"app"; }
  std::optional<platform::String> appPassword() override { return u"pw"; }
  // Both coordinates differ from zero, so a request with Latitude=0 and Longitude=0 cannot have
  // taken them from here.
  std::optional<platform::Location> coreLocation() override {
    platform::Location here;
    here.latitude = 48.1;
    here.longitude = 11.5;
    return here;
  }
  bool adShownWithCampaignID(const platform::String& id) override {
    shown.push_back(id);
    shownAt.push_back(shown.back().data());
    return true;
  }
  std::vector<platform::String> shown;
  // Where the characters of the stored id lay at the time of the call. A later push_back may move
  // the strings, so these pointers are for comparing, not for reading.
  std::vector<const char16_t*> shownAt;
};

class RUVShadowAdOrderTest : public offersdktest::OfferSdkServerTest {
 protected:
  // The delegate has to be set before loadDataFromDelegate, which asks it for the values. host and
  // mediation are members, so they are already built when this body runs.
  RUVShadowAdOrderTest() {
    ombrix::RUVAdMediation::install(mediation);
    core().setAppDelegate(&host);
    core().loadDataFromDelegate();
  }
  // This body runs before the members are destroyed, so the singletons are reset while the raw
  // host pointer given to the core still points to a live object.
  ~RUVShadowAdOrderTest() override { resetSingletons(); }
  static RUVShadow& core() { return RUVShadow::sharedInstance(); }

  // Both forms are valid orders that arrive as a success; without the banner the network array is
  // merely empty.
  static std::string orderReply(bool withBanner) {
    return xml(std::string("<AdNetworkArray>") +
               (withBanner ? "<AdNetworkClass><AdLibraryName>myads</AdLibraryName></AdNetworkClass>"
                           : "") +
               "</AdNetworkArray><AdOrderData><LastNetwork>0</LastNetwork></AdOrderData>");
  }
  // Lets the ad-order replies arrive: `count` requests answered and handled.
  void settleOrders(size_t count) {
    // The count is a total since the start of the test, not the number of new requests: a test
    // that settles one order and then a second passes 1 and then 2. A request seen by the server
    // is not yet a reply handled by the core, hence the second wait, which pumps the loop until a
    // notification has been posted for each. Clearing names between two calls would make the
    // second wait time out.
    ASSERT_TRUE(waitForRequests(count));
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] {
      size_t posted = 0;
      for (const auto& n : names.names)
        if (n == "GetAdOrderDidReceiveData" || n == "RUV_GET_ADORDER_ERROR") ++posted;
      return posted >= count;
    }));
  }
  size_t orderRequests() const {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == kOrderPath;
    return n;
  }

  Host host;
  std::shared_ptr<offersdktest::RecordingMediation> mediation =
      std::make_shared<offersdktest::RecordingMediation>();
};

// The second ask comes while the first is still open and must not reach the server. drain() runs
// before the count so that a late extra request would still be seen.
TEST_F(RUVShadowAdOrderTest, TwoAsksOneRequestAndTheLocationIsNeverSent) {
  server.route(kOrderPath, HttpReply::ok(orderReply(true), "text/xml"));
  core().getAdOrder();
  core().getAdOrder();
  settleOrders(1);
  ASSERT_TRUE(drain());
  EXPECT_EQ(orderRequests(), 1u);
  EXPECT_NE(server.requests()[0].target.find("&Latitude=0&Longitude=0&HasLocation=0"),
            std::string::npos);
  EXPECT_EQ(core().getAdOrderState(), RUVShadow::kAdOrderArrived);
  // After success: no request, no observers.
  core().getAdOrder();
  names.clear();
  // Posts the error by hand. Had the core kept its observer after the success, adOrderError()
  // would turn true.
  platform::NotificationCenter::defaultCenter().postNotification(u"RUV_GET_ADORDER_ERROR");
  EXPECT_FALSE(core().adOrderError());
  ASSERT_TRUE(drain());
  EXPECT_EQ(orderRequests(), 1u);
}

TEST_F(RUVShadowAdOrderTest, AfterAFailureTheNextPreloadAsksAgain) {
  int served = 0;
  server.route(kOrderPath, [&served](const testsupport::RecordedRequest&) {
    // The first request gets a 500, later ones get a valid order.
    return ++served == 1 ? HttpReply::withStatus(500) : HttpReply::ok(orderReply(true), "text/xml");
  });
  core().getAdOrder();
  settleOrders(1);
  EXPECT_TRUE(core().adOrderError());
  // The state falls back to none, and that is what lets the preload below send a second request
  // without another getAdOrder().
  EXPECT_EQ(core().getAdOrderState(), RUVShadow::kAdOrderNone);
  core().preLoadAdWithEvent(1);  // asks again; waits for the order
  settleOrders(2);
  EXPECT_FALSE(core().adOrderError());
  EXPECT_EQ(orderRequests(), 2u);
  // The first reset comes from the preload call itself, the second from the waiting preload when
  // it runs on arrival of the order. Only then do the event, the provider and the load follow.
  EXPECT_EQ(mediation->log,
            (CallLog{"reset 1", "reset 1", "event 1", "provider 0", "preLoadAd 1"}));
}

// Each early preload resets the mediation with its own event at once (1, then 3), but the one that
// runs on arrival uses the first event, so the log goes on with event 1 and holds no load for 3.
TEST_F(RUVShadowAdOrderTest, EarlyPreloadsKeepTheFirstEventAndRunWhenTheOrderComes) {
  server.route(kOrderPath, HttpReply::ok(orderReply(true), "text/xml"));
  core().preLoadAdWithEvent(1);
  core().preLoadAdWithEvent(3);
  EXPECT_EQ(core().getAdOrderState(), RUVShadow::kAdOrderWaiting);
  core().getAdOrder();
  settleOrders(1);
  EXPECT_EQ(mediation->log,
            (CallLog{"reset 1", "reset 3", "reset 1", "event 1", "provider 0", "preLoadAd 1"}));
}

TEST_F(RUVShadowAdOrderTest, AnOrderWithoutBannersPreloadsNothing) {
  server.route(kOrderPath, HttpReply::ok(orderReply(false), "text/xml"));
  core().preLoadAdWithEvent(2);
  core().getAdOrder();
  settleOrders(1);
  EXPECT_EQ(core().getAdOrderState(), RUVShadow::kAdOrderArrived);
  // The waiting preload still runs and resets a second time, then stops, as there is no network to
  // load from.
  EXPECT_EQ(mediation->log, (CallLog{"reset 2", "reset 2"}));
}

TEST_F(RUVShadowAdOrderTest, BannerViewsComeFromTheSlotFramedAndRotatable) {
  auto view = core().showAdBox(4, platform::Rect(0, 430, 320, 50));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), platform::Rect(0, 430, 320, 50));
  EXPECT_TRUE(view->canRotate());
  EXPECT_TRUE(view->isUserInteractionEnabled());
  EXPECT_EQ(mediation->log, (CallLog{"reset 4"}));
  // The slot is reused while it lives.
  EXPECT_EQ(core().showAdBox(4, platform::Rect(0, 0, 1, 1)), view);
  // A second call for a live slot makes no new view and does not touch the mediation again, even
  // though it asks for a different frame.
  EXPECT_EQ(mediation->log.size(), 1u);
}

TEST_F(RUVShadowAdOrderTest, FullPageAdsWaitForTheOrderAndTakeOnlyRightAngles) {
  std::shared_ptr<void> object;
  // Keeps the object of the failure notification alive past the post, so that its text can be read
  // afterwards.
  names.onPost = [&](const platform::Notification& n) {
    if (n.name == u"RUV_FULL_PAGE_AD_FAILURE_NOTIFICATION") object = n.object;
  };
  core().showFullPageAd();
  ASSERT_TRUE(object);
  EXPECT_EQ(*static_cast<platform::Value*>(object.get()),
            platform::Value(u"Ad Order data is not returned Yet"));
  EXPECT_TRUE(mediation->log.empty());

  // The angle is stored even before an order or a full-page ad exists. The mediation is not told:
  // the final log has no entry for 90.
  core().fullPageAdOrientation(90);
  EXPECT_EQ(core().geFullPageAdAngel(), 90);
  server.route(kOrderPath, HttpReply::ok(orderReply(true), "text/xml"));
  core().getAdOrder();
  settleOrders(1);
  core().showFullPageAd();
  // 45 is no right angle, so it is replaced by 0 rather than ignored, and the earlier 90 is lost.
  // As the full-page ad now exists, the new angle is passed on as "orientation 0".
  core().fullPageAdOrientation(45);
  EXPECT_EQ(core().geFullPageAdAngel(), 0);
  EXPECT_TRUE(console.contains(
      "[Log Level: 3]; You can set angle= 0 OR 90 OR 180 OR 270, setting angle to default = 0"));
  EXPECT_EQ(mediation->log, (CallLog{"makeFullPage", "initFullScreenAdNetworks", "showFullScreenAd",
                                     "orientation 0"}));
}

// Both entry points must do the same two things: send an AdShown request and tell the host.
// CampaignID directly follows Timestamp, the last of the generic parameters.
TEST_F(RUVShadowAdOrderTest, ShownAdsAreReportedAndReachTheHostAsACopy) {
  platform::String campaign = u"camp-1";
  core().adShownWithCampaignID(campaign);
  core().directAdShownWithCampaignID(campaign);
  ASSERT_TRUE(waitForRequests(2));
  const auto requests = server.requests();
  EXPECT_EQ(requestLine(1), "GET /Service1.asmx/AdShown HTTP/1.1");
  EXPECT_EQ(requests[0].path, "/Service1.asmx/AdShown");
  EXPECT_NE(requests[0].target.find("&Timestamp=1262304001&CampaignID=camp-1"), std::string::npos)
      << requests[0].target;
  ASSERT_EQ(host.shown, (std::vector<platform::String>{u"camp-1", u"camp-1"}));
  EXPECT_NE(host.shownAt[0], campaign.data());
}

// Both calls fall within the same second of the fixed clock, so the second takes the first one's
// time stamp plus one. The paging values start and max come after the generic parameters.
TEST_F(RUVShadowAdOrderTest, ForwardersSendGenericParametersWithDistinctTimeStamps) {
  core().getAllPurcahsedVGStoreItems();
  core().getTokenPoints();
  ASSERT_TRUE(waitForRequests(2));
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].path, "/Service1.asmx/GetPurchasedVGStoreItems");
  EXPECT_NE(requests[0].target.find("?DeviceTag=0123456789abcdef0123456789abcdef01234567&"
                                    "DeviceType=iPhone&DeviceOSVersion=3.1.3&AppID=app&"
                                    "AppVersion=1.0&ConnectLibraryVersion=3.3&ConnectKey="),
            std::string::npos)
      << requests[0].target;
  EXPECT_NE(requests[0].target.find("&Timestamp=1262304001&start=0&max=10000"), std::string::npos);
  EXPECT_NE(requests[1].target.find("&Timestamp=1262304002"), std::string::npos);
}

}  // namespace
