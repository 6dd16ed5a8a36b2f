// The offer SDK's facade: start-up, the beacon, screens, transitions and the start-up check of
// bought items, against a loopback service and recording services.
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Database/SqliteController.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"
#include "tests/VazavuDeruded/RecordingServices.h"

namespace {

using offersdktest::CallLog;
using ombrix::VazavuDeruded;
using testsupport::HttpReply;

// Answers the SDK's questions with fixed credentials; the tally code alone varies between tests.
class Host : public ombrix::VazavuDerudedDelegate {
 public:
  explicit Host(std::optional<platform::String> tally = std::nullopt) : tally_(std::move(tally)) {}
  std::optional<platform::String> appID() override {
    return u"a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4";
  }
  std::optional<platform::String> appPassword() override {
    return u"d41c7e05-96ab-4f3e-8c27-5b0e91f6a3d8";
  }
  std::optional<platform::String> appVersion() override { return u"1.0"; }
  // There are two levels of optional. With no code the outer one is empty; with a code both are
  // filled. An outer value holding an empty inner one is not produced here.
  std::optional<std::optional<platform::String>> tallyMediaAppId() override {
    if (!tally_) return std::nullopt;
    return tally_;
  }

 private:
  std::optional<platform::String> tally_;
};

// The two codes differ only in length: the second drops the final f, giving 31 characters. The
// beacon table expects 32 to be accepted and 31 to be turned down.
const platform::String kCode32 = u"0123456789abcdef0123456789abcdef";
const platform::String kCode31 = u"0123456789abcdef0123456789abcde";

class VazavuDerudedTest : public offersdktest::OfferSdkServerTest {
 protected:
  // Installs the recording services and the temporary bundle before a test can start the facade,
  // since start-up already uses them. The folders are created first because copy_file does not
  // make missing parents. Start-up needs the SQL file there to place its copy in the documents
  // directory.
  VazavuDerudedTest() {
    platform::Application::resetForTesting();
    ombrix::RUVBeaconService::install(beacon);
    ombrix::RUVScreenServices::install(screens);
    platform::Bundle::setResourceDirectory(bundle.path());
    std::filesystem::create_directories(bundle.path() / "RUV_Images/skins/standard");
    std::filesystem::copy_file(
        std::filesystem::path(OMBRIX_RESOURCE_DIR) / "RUV_Images/skins/standard/RezizaLocalDB.sql",
        bundle.path() / "RUV_Images/skins/standard/RezizaLocalDB.sql");
  }
  // The singletons go first, while the recording services, the bundle folder and the application
  // they may refer to are still in place.
  ~VazavuDerudedTest() override {
    resetSingletons();
    platform::Bundle::setResourceDirectory({});
    platform::Application::resetForTesting();
  }
  VazavuDeruded* start(std::optional<platform::String> tally = std::nullopt) {
    return VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<Host>(tally));
  }
  // Paths are listed in the order the server received them, so comparing the list checks both the
  // set of calls and their sequence.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  // Members are initialised before the constructor body runs, so the body above can already use
  // the bundle's path and hand out the two recorders.
  testsupport::TempDir bundle;
  std::shared_ptr<offersdktest::RecordingBeacon> beacon =
      std::make_shared<offersdktest::RecordingBeacon>();
  std::shared_ptr<offersdktest::RecordingScreens> screens =
      std::make_shared<offersdktest::RecordingScreens>();
};

TEST_F(VazavuDerudedTest, StartsOnceConnectingAndCheckingBoughtItems) {
  VazavuDeruded* facade = start();
  ASSERT_TRUE(facade);
  // While the SDK is running, further requests return the same facade and ignore their arguments:
  // the app id checked below is still the first host's, not x.
  EXPECT_EQ(VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<Host>()), facade);
  EXPECT_EQ(VazavuDeruded::requestVazavuDerudedWithAppId(u"x", u"y", u"z"), facade);
  EXPECT_EQ(VazavuDeruded::sharedVazavuDeruded(), facade);
  ASSERT_TRUE(waitForRequests(2));
  // Two requests have arrived by now; draining shows that the repeated start calls added none to
  // the list compared next.
  ASSERT_TRUE(drain());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/Service1.asmx/Connect",
                                               "/Service1.asmx/GetPurchasedVGStoreItems"}));
  EXPECT_EQ(ombrix::RUVShadow::sharedInstance().appID(),
            platform::String(u"a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4"));
  EXPECT_TRUE(platform::fileExists(platform::documentsDirectory() / "RezizaLocalDB.sql"));
}

TEST_F(VazavuDerudedTest, DisconnectForgetsTheSdkSoALaterRequestStartsAfresh) {
  VazavuDeruded* facade = start(kCode32);
  EXPECT_EQ(beacon->log, (CallLog{"start " + platform::toUtf8(kCode32)}));
  facade->disconnect();
  EXPECT_EQ(beacon->log.back(), "end");
  EXPECT_EQ(VazavuDeruded::sharedVazavuDeruded(), nullptr);
  ASSERT_TRUE(start());
  // Each start sends two requests, so the total is four and index 2 is the first request of the
  // second start.
  ASSERT_TRUE(waitForRequests(4));
  EXPECT_EQ(paths()[2], "/Service1.asmx/Connect");
}

TEST_F(VazavuDerudedTest, BeaconStartsFromTheStoredOrTheHostsCodeAndRecordsOnlyWhenStarted) {
  struct Case {
    const char* name;
    std::optional<platform::String> stored, host, connect;
    // In the rows below, 0 means no beacon is recording, 1 that it started from the stored or the
    // host's code, and 2 that it started from the code in the Connect reply.
    int32_t state;
    CallLog calls;
    const char* line;
  };
  const std::string c32 = platform::toUtf8(kCode32);
  // A stored code beats the host's, and a code from Connect is used only when no beacon is
  // running. In the last row the host's code has already started one, so the reply's different
  // code adds no second start line and the state stays 1. The row with 31 characters does pass its
  // code to the beacon, yet the state stays 0 and the sub-beacon is not forwarded.
  const Case cases[] = {
      {"none",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       0,
       {},
       "[Log Level: 3]; No TallyMedia data will be recorded until you provide a valid Application "
       "Id"},
      {"host",
       std::nullopt,
       kCode32,
       std::nullopt,
       1,
       {"start " + c32, "sub Tab timed"},
       "[Log Level: 4]; TALLY (1):: Recording EVENT= Tab"},
      {"stored wins",
       kCode32,
       u"other",
       std::nullopt,
       1,
       {"start " + c32, "sub Tab timed"},
       "[Log Level: 4]; TALLY (1):: Recording EVENT= Tab"},
      {"31 characters",
       std::nullopt,
       kCode31,
       std::nullopt,
       0,
       {"start " + platform::toUtf8(kCode31)},
       "[Log Level: 3]; Wrong Application Id for Tally Media, No Actions will be recorded"},
      {"connect starts",
       std::nullopt,
       std::nullopt,
       kCode32,
       2,
       {"start " + c32, "sub Tab timed"},
       "[Log Level: 4]; Re-Initializing Tally Media Object with App Id of Connect call"},
      {"connect replaces no running beacon",
       std::nullopt,
       kCode32,
       u"ffffffffffffffffffffffffffffffff",
       1,
       {"start " + c32, "sub Tab timed"},
       "[Log Level: 4]; TALLY (1):: Recording EVENT= Tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, start would hand back the facade of the row before and the new host's
    // code would go unread.
    resetSingletons();
    // The stored code outlives the singletons, so it is removed for each row. Otherwise the one
    // from "stored wins" would still be there for "31 characters" and win over the host's.
    defaults().removeObjectForKey(ombrix::RUVShadow::kTallyAppIdKey);
    if (c.stored)
      defaults().setObject(platform::Value(*c.stored), ombrix::RUVShadow::kTallyAppIdKey);
    // Cleared after the reset, so that anything the reset itself records is not counted towards
    // this row.
    beacon->log.clear();
    console.clear();
    names.clear();
    // The server keeps counting across the rows, so the wait below is for two requests more than
    // this figure.
    const size_t before = server.requestCount();
    server.route("/Service1.asmx/Connect",
                 ok(c.connect ? "<ConnectReturnObject><TallyApplicationCode>" +
                                    platform::toUtf8(*c.connect) +
                                    "</TallyApplicationCode></ConnectReturnObject>"
                              : "<ConnectReturnObject/>"));
    VazavuDeruded* facade = start(c.host);
    ASSERT_TRUE(waitForRequests(before + 2));
    // Arrived requests do not yet mean handled replies. The "connect starts" row needs the code
    // from the reply to be in effect before the sub-beacon is started, so the loop is turned
    // further.
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return names.saw("1"); }));
    facade->startSubBeaconWithName(u"Tab", true);
    EXPECT_EQ(VazavuDeruded::tallyMediaState(), c.state);
    EXPECT_EQ(beacon->log, c.calls);
    EXPECT_TRUE(console.contains(c.line)) << c.line;
  }
}

TEST_F(VazavuDerudedTest, TransitionsPickTheirReverseAndDelay) {
  struct Case {
    int32_t code, reverse;
    float delay;
  };
  // Codes 0 to 4 are reversed by adding 5, so 3 gives 8. The larger codes 7 and 12 both fall back
  // to 5, and -1 is its own reverse with no delay.
  const Case cases[] = {{-1, -1, 0},  {0, 5, 0.5f}, {1, 6, 0.5f}, {2, 7, 0.5f},
                        {3, 8, 0.5f}, {4, 9, 0.5f}, {7, 5, 0.5f}, {12, 5, 0.5f}};
  // Before the first choice: codes 0 and 0, delay 0.5.
  EXPECT_EQ(VazavuDeruded::getCurrentTransitionEffect(), 0);
  // This has to be read before the loop, because it differs from choosing 0 explicitly: that
  // choice sets the reverse to 5.
  EXPECT_EQ(VazavuDeruded::getreverseTransitionEffect(), 0);
  EXPECT_EQ(VazavuDeruded::getTransitionDelay(), 0.5f);
  for (const Case& c : cases) {
    VazavuDeruded::setTransitionEffect(c.code);
    EXPECT_EQ(VazavuDeruded::getCurrentTransitionEffect(), c.code);
    EXPECT_EQ(VazavuDeruded::getreverseTransitionEffect(), c.reverse) << c.code;
    EXPECT_EQ(VazavuDeruded::getTransitionDelay(), c.delay) << c.code;
  }
}

TEST_F(VazavuDerudedTest, ScreensTakeTheScreenFrameAndOnlyTheWallGetsItsClosingTransition) {
  VazavuDeruded* facade = start();
  // Code 1 has the reverse 6, which is the mode the wall is expected to receive below.
  VazavuDeruded::setTransitionEffect(1);
  screens->log.clear();
  platform::Application::shared().setStatusBarHidden(false);
  auto wall = facade->showOffers(u"42");
  // A visible status bar takes 20 points, leaving 460 of the 480 in height. The wall starts at
  // -460, just above its place, and then moves to 0.
  EXPECT_EQ(wall->frame(), platform::Rect(0, 0, 320, 460));
  EXPECT_EQ(screens->log, (CallLog{"wall 42", "wall myLoadView", "wall frame y -460",
                                   "wall frame y 0", "wall setAnimationMode 6"}));
  EXPECT_FALSE(facade->getOffersItemName());

  screens->log.clear();
  platform::Application::shared().setStatusBarHidden(true);
  auto forItems = facade->showOffersForItems(u"42", u"sword");
  EXPECT_EQ(forItems->frame(), platform::Rect(0, 0, 320, 480));
  EXPECT_EQ(facade->getOffersItemName(), platform::String(u"sword"));
  // The item form must not set a closing transition, so no logged line may mention it, whatever
  // else is recorded.
  for (const auto& line : screens->log) EXPECT_EQ(line.find("setAnimationMode"), std::string::npos);

  screens->log.clear();
  auto store = facade->GetVirtualGoodsWithTabWithScrollToRow(1, 3);
  // The tab and the row are set before the view loads, and the log fixes that order.
  EXPECT_EQ(screens->log, (CallLog{"store", "store tab 1", "store row 3", "store myLoadView"}));
  EXPECT_EQ(VazavuDeruded::GetVirtualGoodsView(), store);
  facade->releaseVirtualGoodView();
  EXPECT_FALSE(VazavuDeruded::GetVirtualGoodsView());

  auto box = facade->showSubmitHighScoresBox({});
  // The box is centred in 320 by 480: (320 - 280) / 2 is 20 and (480 - 300) / 2 is 90.
  EXPECT_EQ(box->frame(), platform::Rect(20, 90, 280, 300));
  EXPECT_EQ(box->tag(), 1);
  // Once the test drops its own pointer, the weak one shows whether the SDK still holds the box.
  std::weak_ptr<platform::View> boxAlive = box;
  box.reset();
  facade->getHighScoresByFilter({});  // releases the box, and forgets it
  EXPECT_TRUE(boxAlive.expired());
}

// Candidates are added from the weakest to the strongest and none is taken away, so every change
// of result shows one taking precedence over those already there. The first window wins over the
// second even though the second became key later.
TEST_F(VazavuDerudedTest, SuperViewIsTheRootControllersThenTheFixedViewThenTheFirstWindow) {
  auto first = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  auto second = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  first->makeKeyAndVisible();
  second->makeKeyAndVisible();
  EXPECT_EQ(VazavuDeruded::getApplicationSuperView(), first.get());
  EXPECT_FALSE(VazavuDeruded::didApplicationEnabledOrientation());
  auto fixed = std::make_shared<platform::View>();
  VazavuDeruded::setFixedOrientation(fixed, 90);
  EXPECT_EQ(VazavuDeruded::getApplicationSuperView(), fixed.get());
  EXPECT_EQ(VazavuDeruded::getApplicationAngel(), 90);
  auto root = std::make_shared<platform::ViewController>();
  VazavuDeruded::enableOrientationWithRootViewController(root);
  EXPECT_EQ(VazavuDeruded::getApplicationSuperView(), root->view().get());
  EXPECT_TRUE(VazavuDeruded::didApplicationEnabledOrientation());
}

// The start-up check over a fixture database holding items a, b, c.
class StartUpCheckTest : public VazavuDerudedTest {
 protected:
  void SetUp() override {
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // The first run copies the database; the fixture items go in before the facade starts.
    ombrix::SqliteController& db = ombrix::SqliteController::sharedInstance();
    // Only the identifier is filled in, which is enough for these tests to have the start-up check
    // treat the item as present.
    for (const char16_t* id : {u"a", u"b", u"c"}) {
      ombrix::RUVLocalVGStoreItem item;
      item.VGStoreItemID = id;
      ASSERT_TRUE(db.saveVirtualGoodData(item));
    }
  }
  // Builds a reply that keeps the given order, which decides the row the store scrolls to. Each
  // name is N followed by the id, so d is called Nd in the alert.
  static std::string items(std::initializer_list<const char*> ids) {
    std::string out = "<PurchasedVGStoreItemsArray>";
    for (const char* id : ids)
      out += std::string("<VGStoreItemReturnClass><VGStoreItemID>") + id +
             "</VGStoreItemID><Name>N" + id + "</Name></VGStoreItemReturnClass>";
    return out + "</PurchasedVGStoreItemsArray>";
  }
  void startWith(const std::string& reply) {
    // The reply is set before start, because start-up sends the request on its own.
    server.route("/Service1.asmx/GetPurchasedVGStoreItems", ok(reply));
    start();
    ASSERT_TRUE(waitForRequests(2));
    // The array becoming non-null marks that the reply has been taken in; the arrival of the
    // request alone would let the checks run too early.
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] {
      return ombrix::RUVPagingCounters::shared().allPurchasedVGStoreArray != nullptr;
    }));
  }
  std::shared_ptr<platform::Window> window;
};

TEST_F(StartUpCheckTest, AllPresentShowsNothing) {
  startWith(items({"a", "b", "c"}));
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(VazavuDeruded::GetVirtualGoodsView());
  EXPECT_FALSE(names.saw("SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA"));
}

TEST_F(StartUpCheckTest, FirstMissingOpensTheStoreAtItsRowAndAsksOnceThenOkShowsIt) {
  // The database holds a, b and c, so d is the first missing item. It stands at index 3 counting
  // from zero, hence row 3. Although e is missing too, one alert is shown, naming d.
  startWith(items({"a", "b", "c", "d", "e"}));
  EXPECT_EQ(screens->log, (CallLog{"store", "store tab 1", "store row 3", "store myLoadView"}));
  const auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(),
            u"You have successfully acquired item Nd. Would you like to download it now?");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), u"Cancel");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), u"OK");
  auto store = VazavuDeruded::GetVirtualGoodsView();
  ASSERT_TRUE(store);
  // The store is prepared but belongs to no view until the user agrees; pressing OK is what puts
  // it in the window.
  EXPECT_FALSE(store->superview());
  alerts[0]->clickButtonAtIndex(1);
  EXPECT_EQ(store->superview(), window.get());
}

TEST_F(StartUpCheckTest, AnOpenStoreIsLeftAlone) {
  server.route("/Service1.asmx/GetPurchasedVGStoreItems", ok(items({"a", "x"})));
  // The helper startWith is not used, because the store must be opened after the start but before
  // the loop turns and the reply is handled.
  VazavuDeruded* facade = start();
  auto store = facade->getVirtualGoods();
  // Drops the lines from the test's own opening of the store, so that anything logged later would
  // come from the check. Item x is missing, which would otherwise open a store and raise an alert.
  screens->log.clear();
  ASSERT_TRUE(waitForRequests(2));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] {
    return ombrix::RUVPagingCounters::shared().allPurchasedVGStoreArray != nullptr;
  }));
  EXPECT_TRUE(screens->log.empty());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_EQ(VazavuDeruded::GetVirtualGoodsView(), store);
}

}  // namespace
