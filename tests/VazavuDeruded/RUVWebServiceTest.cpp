/*
 * Drives the offer web service against a local HTTP server and checks both ends of a call: the
 * request line that goes out, and the notifications, cached models, paging counters and log lines
 * a reply leaves behind. A test sends through ws, pumps the run loop until the server, the
 * recorded names or the console show the effect, and then checks the result. Score and filter info
 * comes from a resource file instead and is checked without pumping. The service host, resource
 * directory, model controller and paging counters are shared beyond one instance, so cases within
 * a test often build on what the previous one left and cannot be freely reordered.
 */
#include "tests/support/TestPrelude.h"

#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"
#include "tests/support/TempDir.h"

namespace {

using ombrix::RUVModelController;
using ombrix::RUVPagingCounters;
using ombrix::RUVWebServiceInterface;
using platform::Dictionary;
using platform::String;
using testsupport::HttpReply;

// Fixture for the tests that look at requests, files and counters. A new ws is built for each
// test, but the paging counters do not live in it, so a test that expects 0 relies on them being
// at 0 when it starts.
class RUVWebServiceTest : public offersdktest::OfferSdkServerTest {
 protected:
  // The smallest caller dictionary. Its AppID comes first in the expected lines, which shows that
  // a call appends its own parameters after the caller's.
  static Dictionary base() { return Dictionary{{u"AppID", u"app"}}; }
  RUVWebServiceInterface ws;
};

// Each call's request line: path (with its own case), then the caller's parameters, then the
// call's own in the order they are added.
TEST_F(RUVWebServiceTest, EachCallSendsItsPathAndParametersInOrder) {
  // Two different non-zero starts make the counter a call reads visible in its line: start=50 can
  // come only from the video counter and start=75 only from the offers counter. The app list calls
  // still expect start=0, so they must read neither.
  RUVPagingCounters::shared().startParamForAllVideoItems = 50;
  RUVPagingCounters::shared().startParamForOffers = 75;
  // Passed to setAppInfoObject as the requester. The expected line for case 25 holds just AppID
  // and AdvertiserAppID, so this object must stay on the client.
  auto holder = std::make_shared<int>(7);
  // Host, port and path without a scheme. getIcon takes its target from this argument rather than
  // from a fixed service path, so the request must arrive at /icons/a.xml.
  const std::string icon = "127.0.0.1:" + std::to_string(server.port()) + "/icons/a.xml";
  struct Case {
    const char* name;
    std::function<void()> send;
    // Path and query only; the loop adds the method before it and the HTTP version after it.
    std::string line;
  };
  // The order matters because the calls share counters. The first high score request goes out with
  // start=0 and the second, "8 again", with start=25, so swapping or removing one changes the line
  // expected of the other.
  const std::vector<Case> cases = {
      {"1", [&] { ws.connectWithParam(base()); }, "/Service1.asmx/Connect?AppID=app"},
      {"3", [&] { ws.getAdOrderWithParam(base()); },
       "/Service1.asmx/GetAdOrder?AppID=app&Latitude=0&Longitude=0&HasLocation=0"},
      {"4",
       [&] {
         // The space in the value checks percent encoding: "c 1" must arrive as c%201.
         ws.adShownWithParam(Dictionary{{u"CampaignID", u"c 1"}});
       },
       "/Service1.asmx/AdShown?CampaignID=c%201"},
      {"4 bare", [&] { ws.adShownWithParam(std::nullopt); }, "/Service1.asmx/AdShown"},
      {"5", [&] { ws.getRezizaAdWithParam(base()); }, "/Service1.asmx/GetRezizaAd?AppID=app"},
      {"6", [&] { ws.getPictureWithParam(base()); }, "/Service1.asmx/GetPicture?AppID=app"},
      {"7", [&] { ws.getQuoteWithParam(base()); }, "/Service1.asmx/GetQuote?AppID=app"},
      {"8", [&] { ws.getHighScoresWithParam(base(), u"a", u"b", u"c", u"d", u"e", u"f", 7); },
       "/Service1.asmx/GetHighScoresByFilter?AppID=app&filter1=a&filter2=b&filter3=c&filter4=d&"
       "filter5=e&filter6=f&daysold=7&start=0&max=25"},
      {"8 again", [&] { ws.getHighScoresWithParam(base(), u"", u"", u"", u"", u"", u"", 1); },
       "/Service1.asmx/GetHighScoresByFilter?AppID=app&filter1=&filter2=&filter3=&filter4=&"
       "filter5=&filter6=&daysold=1&start=25&max=25"},
      {"9", [&] { ws.ShowHighScoresPanelByChallengeWithParam(base(), 3, u"ch"); },
       "/Service1.asmx/GetHighScoresByChallenge?AppID=app&challengeid=ch&daysold=3&start=0&max=0"},
      {"10",
       [&] {
         // The arrays count from 0 and the parameter names from 1, so filters[0] becomes filter1=x
         // and scores[6] becomes score7=9. Fields left alone are still sent, text as an empty
         // value and scores as 0, so the server gets the full set of names.
         RUVWebServiceInterface::SubmitHighScore s;
         s.filters[0] = u"x";
         s.scores[6] = 9;
         s.screenShot = u"img";
         s.playerName = u"me";
         ws.submitHighScoresWithParam(base(), s);
       },
       "/Service1.asmx/SubmitHighScore?AppID=app&filter1=x&filter2=&filter3=&filter4=&filter5=&"
       "filter6=&score1=0&score2=0&score3=0&score4=0&score5=0&score6=0&score7=9&screenshot=img&"
       "scoreverification=&playername=me&challengeid="},
      {"11", [&] { ws.ShowHighScoresImageWithParam(base(), u"h1"); },
       "/Service1.asmx/GetHighScoreImage?AppID=app&HighScoreID=h1"},
      {"12", [&] { ws.GetAllVGStoreItems(base()); },
       "/Service1.asmx/GetAllVGStoreItems?AppID=app&start=0&max=25"},
      {"13", [&] { ws.GetPurchasedVGStoreItems(base()); },
       "/Service1.asmx/GetPurchasedVGStoreItems?AppID=app&start=0&max=100000"},
      {"14", [&] { ws.GetPurchasedVGStoreItemsWithAllItems(base(), 10000); },
       "/Service1.asmx/GetPurchasedVGStoreItems?AppID=app&start=0&max=10000"},
      {"15", [&] { ws.GetPendingVGStoreItems(base()); },
       "/Service1.asmx/GetPendingVGStoreItems?AppID=app&start=0&max=25"},
      {"16", [&] { ws.SubmitAppStoreClick(base(), u"adv", u"rec"); },
       "/Service1.asmx/"
       "SubmitAppStoreClick?AppID=app&AdvertiserAppID=adv&PublisherUserRecordID=rec"},
      {"17", [&] { ws.submitOfferClick(base(), u"off", u"rec"); },
       "/Service1.asmx/SubmitOfferClick?AppID=app&CachedOfferID=off&PublisherUserRecordID=rec"},
      {"18", [&] { ws.getOffers(base(), u"42"); },
       "/Service1.asmx/GetOffersForPublisherCurrency?AppID=app&PublisherUserID=42"},
      {"19 type 5 sends 0", [&] { ws.getOffersDataWithPublisherIDWithType(base(), u"42", 5); },
       "/service1.asmx/GetOffersForPublisherCurrencyByType?AppID=app&PublisherUserID=42&type=0&"
       "start=75&max=25"},
      {"20", [&] { ws.getAppsDataWithPublisherIDWithType(base(), u"42", 5); },
       "/Service1.asmx/GetOffersForPublisherCurrencyByType?AppID=app&PublisherUserID=42&type=1&"
       "start=0&max=25"},
      {"21", [&] { ws.getOffersDataWithTypeWithVGStoreItemID(base(), 5, u"it"); },
       "/service1.asmx/GetOffersForVGStoreItem?AppID=app&VGStoreItemID=it&type=0&start=75&max=25"},
      {"22", [&] { ws.getAppsDataWithTypeWithVGStoreItemID(base(), 5, u"it"); },
       "/service1.asmx/GetOffersForVGStoreItem?AppID=app&VGStoreItemID=it&type=1&start=0&max=25"},
      {"23", [&] { ws.getAllVideoItemsForOffers(base(), u"42", 2); },
       "/service1.asmx/GetOffersForPublisherCurrencyByType?AppID=app&PublisherUserID=42&type=2&"
       "start=50&max=25"},
      {"24 starts at the video counter",
       [&] { ws.getAllVideoItemswithVGStoreItemID(base(), u"it", 2); },
       "/service1.asmx/GetOffersForVGStoreItem?AppID=app&VGStoreItemID=it&type=2&start=50&max=25"},
      {"25", [&] { ws.setAppInfoObject(base(), u"adv", holder); },
       "/Service1.asmx/GetAppDetails?AppID=app&AdvertiserAppID=adv"},
      {"26", [&] { ws.getUserOfferStatusWithParam(base(), u"42"); },
       "/Service1.asmx/GetUserOfferStatus?AppID=app&PublisherUserID=42"},
      {"26 without a user", [&] { ws.getUserOfferStatusWithParam(base(), std::nullopt); },
       "/Service1.asmx/GetUserOfferStatus?AppID=app"},
      {"27", [&] { ws.getUserOfferStatusForVGStoreItemIDWithParam(base(), u"it"); },
       "/Service1.asmx/GetUserOfferStatusForVGStoreItem?AppID=app&VGStoreItemID=it"},
      {"28 replaces AppID in place",
       [&] {
         // AppID sits between two other keys so that its position can be checked. Removing it and
         // adding it again would send AppID=adv after X=1; the expected line keeps it in the
         // middle.
         ws.getAppIcon(Dictionary{{u"DeviceTag", u"d"}, {u"AppID", u"app"}, {u"X", 1}}, u"adv");
       },
       "/Service1.asmx/GetAppIcon?DeviceTag=d&AppID=adv&X=1"},
      {"29",
       [&] {
         ws.getIcon(Dictionary{{u"AppID", u"adv"}}, platform::fromUtf8(icon));
       },
       "/icons/a.xml?AppID=adv"},
      {"30", [&] { ws.sendVGPurchaseItemRequest(base(), u"it"); },
       "/service1.asmx/PurchaseVGWithCurrency?AppID=app&VirtualGoodID=it"},
      {"31", [&] { ws.updateAccountInfoObjectRequest(base()); },
       "/service1.asmx/GetUserAccountObject?AppID=app"},
      {"32", [&] { ws.sendTokenPointRequest(base()); },
       "/service1.asmx/GetUserAccountObject?AppID=app"},
  };
  // Case i is matched with request i by position. Waiting for the request count to pass i before
  // going on keeps the two in step, so a case must cause exactly one request; an extra one would
  // shift the lines compared after it.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].send();
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return server.requestCount() > i; }));
    EXPECT_EQ(requestLine(i), "GET " + cases[i].line + " HTTP/1.1");
  }
  // Logged by the purchase call in case 30, with the item id "it" at the end of the text.
  EXPECT_TRUE(console.contains("[Log Level: 4]; Virtual Good Request Starting with Item Id it "));
}

// One canned reply and the notification it must lead to. Used by run(), which needs a non-null
// posted name because it waits for it.
struct ReplyCase {
  const char* name;
  int status;          // 0: the connection is refused
  std::string body;    // sent as it is
  const char* posted;  // the one name expected
};

// Adds a full round trip to the fixture: run() sets up the reply, sends, and waits for the
// notification, after which a test can inspect the cached models or call objectOf() for what was
// posted with a name.
class RUVWebServiceReplyTest : public RUVWebServiceTest {
 protected:
  // Sends a request through `send` with the case's reply and waits for its one name.
  void run(const ReplyCase& c, const std::string& path, const std::function<void()>& send) {
    // Names from an earlier case would otherwise end the wait below at once and upset the count.
    names.clear();
    if (c.status == 0) {
      // Port 1 on the local machine is expected to have no listener, so the connection is refused
      // before any HTTP status exists.
      ombrix::RUV_WSCentralObj::setServiceHost(u"127.0.0.1:1");
    } else {
      // The host is a static setting that outlives a case. Without setting it again, a case that
      // follows a refused one would still go to port 1.
      ombrix::RUV_WSCentralObj::setServiceHost(
          platform::fromUtf8("127.0.0.1:" + std::to_string(server.port())));
      HttpReply reply = HttpReply::withStatus(c.status, c.body);
      server.route(path, reply);
    }
    send();
    // A failed ASSERT here leaves run() but not the test that called it, so the caller's later
    // checks still execute and may fail as a consequence.
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return names.saw(c.posted); })) << c.name;
    // Lets outstanding work finish before counting, so that a second post of the same name
    // arriving late is counted too.
    ASSERT_TRUE(drain()) << c.name;
    // Once (the account model posts its own name beside some).
    EXPECT_EQ(std::count(names.names.begin(), names.names.end(), c.posted), 1) << c.name;
  }
  // Relies on names and objects being filled in parallel, one entry per post, and returns the
  // object of the first match. A null result means either that the name was not posted or that it
  // was posted without an object.
  std::shared_ptr<void> objectOf(const std::string& name) const {
    for (size_t i = 0; i < names.names.size(); ++i)
      if (names.names[i] == name) return names.objects[i];
    return nullptr;
  }
};

// The failing cases must come before the good one: the model starts empty, and once the last run
// has cached a picture the null checks could no longer hold. That last run also shows that the
// same body is cached when nothing is wrong with the reply.
TEST_F(RUVWebServiceReplyTest, FailuresPostNoDataAndErrorsTheErrorNameWithoutCaching) {
  // Also sent with status 500 and next to an ErrorMessage. The picture itself is usable there, so
  // the empty cache is due to the status or the error and not to missing data.
  const std::string picture = "<PictureObject><PictureURL>u</PictureURL></PictureObject>";
  const ReplyCase cases[] = {
      {"500", 500, xml(picture), "18"},
      {"refused", 0, "", "18"},
      {"empty body", 200, "", "18"},
      {"plain text", 200, "just text", "18"},
      {"text-only root", 200, xml("words"), "18"},
      {"error", 200, xml("<ErrorMessage>no</ErrorMessage>" + picture), "18"},
  };
  for (const ReplyCase& c : cases) {
    run(c, "/Service1.asmx/GetPicture", [&] { ws.getPictureWithParam(base()); });
    EXPECT_FALSE(RUVModelController::sharedInstance().getRezizaPictureReturnObj()) << c.name;
  }
  run({"ok", 200, xml(picture), "17"}, "/Service1.asmx/GetPicture",
      [&] { ws.getPictureWithParam(base()); });
  EXPECT_TRUE(RUVModelController::sharedInstance().getRezizaPictureReturnObj());
}

TEST_F(RUVWebServiceReplyTest, StoreListsMoveTheirOwnCountersOnlyOnOk) {
  // The error case carries the same list as the good one. Had the handler read it despite the
  // error, the more-data value would be 1 and the start 25 instead of the 0 and 0 checked below.
  const std::string list = "<MoreDataAvailable>1</MoreDataAvailable><AllVGStoreItemsArray/>";
  // Requests go out through ws while the more-data values are read here, so the checks also
  // require that a reply to one instance shows up in the shared one.
  RUVWebServiceInterface& shared = RUVWebServiceInterface::sharedInstance();
  run({"error", 200, xml("<ErrorMessage>e</ErrorMessage>" + list),
       "SUBMIT_ALL_VG_STORE_ITEMS_ERROR_RECIEVE_DATA"},
      "/Service1.asmx/GetAllVGStoreItems", [&] { ws.GetAllVGStoreItems(base()); });
  run({"plain text", 200, "text", "SUBMIT_ALL_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA"},
      "/Service1.asmx/GetAllVGStoreItems", [&] { ws.GetAllVGStoreItems(base()); });
  EXPECT_EQ(shared.getMoreDataValueForAllItems(), 0);
  EXPECT_EQ(RUVPagingCounters::shared().startParamForAllVGStoreItems, 0);
  run({"ok", 200, xml(list), "SUBMIT_ALL_VG_STORE_ITEMS_RECIEVE_DATA"},
      "/Service1.asmx/GetAllVGStoreItems", [&] { ws.GetAllVGStoreItems(base()); });
  // The value is taken from the reply's MoreDataAvailable, and the start moves by one page of 25.
  EXPECT_EQ(shared.getMoreDataValueForAllItems(), 1);
  EXPECT_EQ(RUVPagingCounters::shared().startParamForAllVGStoreItems, 25);
  EXPECT_TRUE(RUVModelController::sharedInstance().getAllVGStoreItemsArray());

  // The value 3 differs from the 1 stored for the full store list, so a mix-up between the two
  // lists would show. The reply holds no item array, yet it still counts as a success and moves
  // the purchased counter to 25.
  run({"purchased", 200, xml("<MoreDataAvailable>3</MoreDataAvailable>"),
       "SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA"},
      "/Service1.asmx/GetPurchasedVGStoreItems", [&] { ws.GetPurchasedVGStoreItems(base()); });
  EXPECT_EQ(shared.getMoreDataValueForPurchasedItems(), 3);
  EXPECT_EQ(shared.getMoreDataValueForAllItems(), 1);  // not the store list's
  EXPECT_EQ(RUVPagingCounters::shared().startParamForPurchasedVGStoreItems, 25);

  run({"offers", 200, xml("<MoreDataAvailable>1</MoreDataAvailable>"),
       "RUV_GET_AVALAIBLE_OFFERS_DATA_INFO"},
      "/service1.asmx/GetOffersForPublisherCurrencyByType",
      [&] { ws.getOffersDataWithPublisherIDWithType(base(), u"1", 0); });
  // The type 0 request fills the offers value and leaves the apps value alone, though both kinds
  // use the same service operation.
  EXPECT_EQ(shared.getMoreDataValueForOffers(), 1);
  EXPECT_EQ(shared.getMoreDataValueForApps(), 0);
  EXPECT_EQ(RUVPagingCounters::shared().startParamForOffers, 0);  // the wall moves it
}

TEST_F(RUVWebServiceReplyTest, ObjectsRideWithTheRequesterAndTheTokenBalance) {
  // Compared by pointer below: the notification must carry this very object, on success and on
  // failure alike, not an equal copy.
  auto requester = std::make_shared<int>(1);
  run({"app details", 200, xml("<AppInfoObject><AppName>n</AppName></AppInfoObject>"),
       "RUV_APP_INFO_DID_RECEIVED_DATA"},
      "/Service1.asmx/GetAppDetails", [&] { ws.setAppInfoObject(base(), u"adv", requester); });
  EXPECT_EQ(objectOf("RUV_APP_INFO_DID_RECEIVED_DATA"), requester);
  run({"app details 500", 500, "", "RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO"},
      "/Service1.asmx/GetAppDetails", [&] { ws.setAppInfoObject(base(), u"adv", requester); });
  EXPECT_EQ(objectOf("RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO"), requester);

  // The object is posted as an untyped pointer, so the cast is valid only while this notification
  // carries a platform::Value. A missing object gives -1, which cannot be confused with a balance
  // of 0 or 40.
  const auto balance = [&] {
    auto object = objectOf("RUV_TOKEN_POINTS_RESPONSE_NOTIFICATION");
    return object ? static_cast<platform::Value*>(object.get())->intValue() : -1;
  };
  run({"tokens ok", 200,
       xml("<UserAccountObject><TokenPoints>40</TokenPoints></UserAccountObject>"),
       "RUV_TOKEN_POINTS_RESPONSE_NOTIFICATION"},
      "/service1.asmx/GetUserAccountObject", [&] { ws.sendTokenPointRequest(base()); });
  EXPECT_EQ(balance(), 40);
  // Failure uses the same name as success, so an observer cannot tell them apart by name. The 40
  // expected next depends on the successful run just before.
  run({"tokens 500", 500, "", "RUV_TOKEN_POINTS_RESPONSE_NOTIFICATION"},
      "/service1.asmx/GetUserAccountObject", [&] { ws.sendTokenPointRequest(base()); });
  EXPECT_EQ(balance(), 40);  // the old balance

  // The icon is stored as the text in the reply, not as decoded bytes, under the advertiser id
  // given to getAppIcon.
  run({"icon", 200, xml("<Icon>QUJD</Icon>"), "APP_ICON_DATA_RECIEVED"},
      "/Service1.asmx/GetAppIcon", [&] { ws.getAppIcon(base(), u"adv"); });
  EXPECT_EQ(RUVModelController::sharedInstance().getIconsData().get(platform::Value(u"adv")),
            platform::Value(u"QUJD"));
}

// An error reply's log line: most handlers name no message, a few name it in their own words.
TEST_F(RUVWebServiceReplyTest, ServerErrorsAreLoggedInEachHandlersWords) {
  const std::string icon = "127.0.0.1:" + std::to_string(server.port()) + "/icons/a.xml";
  struct Case {
    const char* path;
    std::function<void()> send;
    std::string line;  // after "<file>: <line>; "
  };
  const std::vector<Case> cases = {
      {"/Service1.asmx/GetPicture", [&] { ws.getPictureWithParam(base()); },
       "getPictureInfoRequestDidRecieveData; Error returned from server"},
      {"/Service1.asmx/Connect", [&] { ws.connectWithParam(base()); },
       "connectRequestDidRecieveData; Error returned from server ErrMsg=boom"},
      {"/Service1.asmx/GetHighScoresByFilter",
       [&] { ws.getHighScoresWithParam(base(), u"", u"", u"", u"", u"", u"", 1); },
       "getHighScoreRequestDidRecieveData; Error returned from server: boom"},
      {"/Service1.asmx/GetAppDetails", [&] { ws.setAppInfoObject(base(), u"adv", nullptr); },
       "setAppInfoRequestDidRecieveData; Error returned from server Description: boom"},
      {"/Service1.asmx/GetUserOfferStatus",
       [&] { ws.getUserOfferStatusWithParam(base(), std::nullopt); },
       "getUserOfferStatusDidRecieveData; Error returned from server Description: boom"},
      {"/Service1.asmx/GetAppIcon", [&] { ws.getAppIcon(base(), u"adv"); },
       "getAppIconDidRecieveData; Error returned from server Description: boom"},
      {"/icons/a.xml", [&] { ws.getIcon(base(), platform::fromUtf8(icon)); },
       "getAppIconDidRecieveData; Error returned from server Description: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The wait below looks for "Error returned" anywhere in the console, so a line left by the
    // previous case would end it too early.
    console.clear();
    server.route(c.path, HttpReply::ok(xml("<ErrorMessage>boom</ErrorMessage>"), "text/xml"));
    c.send();
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return console.contains("Error returned"); }));
    std::vector<std::string> errors;
    // Taken by value because the trailing newline is cut off, which the ends_with check further
    // down needs.
    for (std::string l : console.lines()) {
      if (l.ends_with('\n')) l.pop_back();
      if (l.find("Error returned") != std::string::npos) errors.push_back(l);
    }
    // Stops the test before errors[0] is read if there is no such line, and also rejects an error
    // that is logged twice.
    ASSERT_EQ(errors.size(), 1u);
    // Finding the prefix at position 0 means the line starts with it. Together with the ending
    // checked next, this leaves the source file and line number in the middle unchecked, so moving
    // code in the handler does not break the test.
    EXPECT_EQ(errors[0].rfind("[Log Level: 3]; ", 0), 0u) << errors[0];
    EXPECT_TRUE(errors[0].ends_with("; " + c.line)) << errors[0];
  }
}

TEST_F(RUVWebServiceReplyTest, OkObserversFindTheNewModelCached) {
  // Set inside the observer and checked after run(). Without it the test would pass even if the
  // observer never got as far as its checks.
  bool sawOrder = false;
  // The checks run while the notification is being posted, which proves the model was cached
  // first. Checking after run() returns could not tell the two orders apart.
  names.onPost = [&](const platform::Notification& n) {
    if (n.name != u"GetAdOrderDidReceiveData") return;
    const auto& order = RUVModelController::sharedInstance().getAdOrderDataObj();
    // Leaves only the observer when it fails; sawOrder then stays false and the check after run()
    // fails as well.
    ASSERT_TRUE(order);
    EXPECT_EQ(order->lastNetwork, 0);  // 5 clamped to the one banner network
    sawOrder = true;
  };
  run({"ad order", 200,
       xml("<AdNetworkArray><AdNetworkClass><AdLibraryName>myads</AdLibraryName>"
           "</AdNetworkClass></AdNetworkArray><AdOrderData><LastNetwork>5</LastNetwork>"
           "</AdOrderData>"),
       "GetAdOrderDidReceiveData"},
      "/Service1.asmx/GetAdOrder", [&] { ws.getAdOrderWithParam(base()); });
  EXPECT_TRUE(sawOrder);

  bool sawConnect = false;
  // Replaces the ad order observer. It stays installed for the error runs below, but those post
  // other names, so it returns at once.
  names.onPost = [&](const platform::Notification& n) {
    if (n.name != u"1") return;
    EXPECT_TRUE(RUVModelController::sharedInstance().vazavuDerudedionObj());
    // The account comes from the same reply as the connect object, so both must be stored before
    // "1" is posted.
    EXPECT_EQ(RUVModelController::sharedInstance().rezizaUserAccountObj()->tokenPoints, 12);
    sawConnect = true;
  };
  run({"connect", 200,
       xml("<ConnectReturnObject><Accepted>true</Accepted></ConnectReturnObject>"
           "<UserAccountObject><TokenPoints>12</TokenPoints></UserAccountObject>"),
       "1"},
      "/Service1.asmx/Connect", [&] { ws.connectWithParam(base()); });
  EXPECT_TRUE(sawConnect);
  // An error reported by the server and a failed request have different names here, unlike the
  // picture call, where both post "18".
  run({"connect error", 200, xml("<ErrorMessage>x</ErrorMessage>"), "RUV_SERVIVE_ERROR"},
      "/Service1.asmx/Connect", [&] { ws.connectWithParam(base()); });
  run({"connect 500", 500, "", "RUV_CONNECT_INTERNET_ERROR"}, "/Service1.asmx/Connect",
      [&] { ws.connectWithParam(base()); });
}

TEST_F(RUVWebServiceTest, ScoreAndFilterInfoComesFromTheResourceFile) {
  testsupport::TempDir bundle;
  // A global setting, put back at the end of the test because the temporary folder goes away with
  // it.
  platform::Bundle::setResourceDirectory(bundle.path());
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* posted;
  };
  // "missing" has to be first: it writes nothing, and a file written by a later case stays in the
  // folder until the next one replaces it.
  const Case cases[] = {
      {"missing", std::nullopt, "RUV_SCORE_AND_FILTER_INFO_INTERNET_ERROR"},
      {"malformed", "<VazavuDerudedReturnObject><Get", "RUV_SCORE_AND_FILTER_INFO_INTERNET_ERROR"},
      {"error", xml("<ErrorMessage>x</ErrorMessage>"), nullptr},
      {"ok",
       xml("<GetScoreAndFilterInfoReturnObject><ScoreName1>Points</ScoreName1>"
           "</GetScoreAndFilterInfoReturnObject>"),
       "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    names.clear();
    if (c.file) {
      ASSERT_TRUE(platform::writeFileAtomically(bundle.path() / "VazavuDerudedInfo.xml",
                                                platform::dataFromBytes(*c.file)));
    }
    ws.ShowScoreAndFilterInfoWithParam(base());
    // Nothing pumps the loop between the call and this check, so the name must be posted before
    // the call returns. A null entry means that an ErrorMessage in the file posts nothing at all.
    if (c.posted) {
      ASSERT_EQ(names.names, std::vector<std::string>{c.posted});
    } else {
      EXPECT_TRUE(names.names.empty());
    }
  }
  const auto& info = RUVModelController::sharedInstance().getRUVscoresAndFilterInfoReturn();
  ASSERT_TRUE(info);
  // Index 0 holds ScoreName1, since the element names count from 1.
  EXPECT_EQ(info->ScoreName[0], platform::Value(u"Points"));
  platform::Bundle::setResourceDirectory({});
}

TEST_F(RUVWebServiceTest, PagingOperations) {
  ws.updateStartForOffers();
  ws.updateStartForOffers();
  // Two updates of 25 each, starting from 0.
  EXPECT_EQ(RUVPagingCounters::shared().startParamForOffers, 50);
  ws.RelaodStartForOffers();
  EXPECT_EQ(RUVPagingCounters::shared().startParamForOffers, 0);
  ws.getHighScoresWithParam(base(), u"", u"", u"", u"", u"", u"", 0);
  ws.getHighScoresWithParam(base(), u"", u"", u"", u"", u"", u"", 0);
  ws.updateStartMax1();
  // Two high score requests followed by one updateStartMax1 must leave start1 at one page, 25.
  EXPECT_EQ(RUVPagingCounters::shared().start1, 25);
  ws.RelaodStartMax1();
  EXPECT_EQ(RUVPagingCounters::shared().start1, 0);
  // The counters are shared by every instance.
  RUVWebServiceInterface::sharedInstance().updateStartForAllVideoItems();
  EXPECT_EQ(RUVPagingCounters::shared().startParamForAllVideoItems, 25);
  // The counter was moved through the shared instance and is reset through ws, so the effect is
  // checked across instances in both directions.
  ws.reloadStartForVideos();
  EXPECT_EQ(RUVPagingCounters::shared().startParamForAllVideoItems, 0);
}

}  // namespace
