// The offer wall, its detail screens and help against a loopback service and the real core,
// on the manual clock of the view layer.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/AppDetailsController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/OffersDetailView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/VazavuDeruded/RecordingServices.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

namespace ombrix {
namespace {

using platform::IndexPath;
using platform::Rect;
using platform::String;
using testsupport::HttpReply;

// Callers pass just the elements inside the root. An empty `inner` still gives a complete
// document, which the click reports use as an answer that carries nothing.
std::string xmlReply(const std::string& inner) {
  return "<?xml version=\"1.0\"?><VazavuDerudedReturnObject>" + inner +
         "</VazavuDerudedReturnObject>";
}

// Builds `count` items named n0, n1 and so on. The advertiser id holds a blank and a slash so that
// a test can see it percent-encoded: "a b/0" must go out as a%20b%2F0. `extra` lands inside the
// items; an element that belongs beside the array, such as MoreDataAvailable, is appended by the
// caller to the returned string. With `count` 0 the array is there but empty.
std::string offerItems(int count, int type, const std::string& extra = "") {
  std::string items;
  for (int i = 0; i < count; ++i)
    items += "<OfferReturnClass><Name>n" + std::to_string(i) + "</Name><Type>" +
             std::to_string(type) + "</Type><Amount>1234</Amount><Currency>Gems</Currency>" +
             "<AdvertiserAppID>a b/" + std::to_string(i) + "</AdvertiserAppID>" + extra +
             "</OfferReturnClass>";
  return "<Message>msg</Message><OfferArray>" + items + "</OfferArray>";
}

// One row per given status, in that order, so a test can tie a row number to its status. The date
// has a time after a blank, which lets a test show that the date column stops at the blank.
std::string statusRows(const std::vector<std::string>& statuses) {
  std::string items;
  for (size_t i = 0; i < statuses.size(); ++i)
    items += "<OfferStatusReturnClass><Name>s" + std::to_string(i) + "</Name><Status>" +
             statuses[i] +
             "</Status><DateInitiated>1/2/2010 10:00</DateInitiated></OfferStatusReturnClass>";
  return "<OfferStatusArray>" + items + "</OfferStatusArray>";
}

// The same rows as statusRows builds, but `count` of them with one shared status, for tests that
// care about how many there are rather than what they say.
std::string statusItems(int count, const std::string& status = "Completed") {
  std::string items;
  for (int i = 0; i < count; ++i)
    items += "<OfferStatusReturnClass><Name>s" + std::to_string(i) + "</Name><Status>" + status +
             "</Status><DateInitiated>1/2/2010 10:00</DateInitiated></OfferStatusReturnClass>";
  return "<OfferStatusArray>" + items + "</OfferStatusArray>";
}

// The base of the wall tests: a loopback service that answers the lists, a key window to put
// screens in, and a log of the notifications together with how many service requests had gone out
// at that moment. Replies come over a real socket and are waited for with waitFor, while delays in
// the screens are stepped with ui.advance, so a test usually waits for a reply first and then
// moves the clock.
class OfferWallTest : public offersdktest::OfferSdkFixture<kittest::KitTest> {
 protected:
  // The base class has already fixed the device and reset the singletons here, so what is left is
  // to aim the service host at this test's server before a wall sends its first request.
  OfferWallTest() {
    pointServiceAt(server.port());
    window->makeKeyAndVisible();
    // Both vectors grow together, so posted[i] and requestsAtPost[i] describe the same post.
    // Several tests clear `posted` alone between rounds; after that the indices no longer match,
    // and requestsAtPost must not be looked up through them.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, u"", [this](const platform::Notification& n) {
          posted.push_back(platform::toUtf8(n.name));
          requestsAtPost.push_back(serviceCount());
        });
    // The default answers are two apps, two offers and three statuses. A test that wants others
    // calls route() again before it opens its wall, and the later answers take over.
    route(offerItems(2, 1), offerItems(2, 0), statusItems(3));
  }
  // The observer's lambda writes into members of this object, so it has to go before they are
  // destroyed. Alerts and the link rewrite are shared by the whole process and would otherwise
  // show up in the next test's alerts() and opened links.
  ~OfferWallTest() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    RUVAppStoreLink::setRewrite(std::nullopt);
  }
  // Apps (type 1) and offers (type 0) share a path; status has its own.
  void route(const std::string& apps, const std::string& offers, const std::string& status,
             int appsStatus = 200, int offersStatus = 200) {
    // The lambda copies the strings and codes, since the server calls it long after route() has
    // returned. Only type=1 selects the apps answer; a type=2 request for videos falls through to
    // the offers answer, which is how the video tests fill their tab.
    auto list = [=](const testsupport::RecordedRequest& request) {
      const bool isApps = request.target.find("type=1") != std::string::npos;
      const int code = isApps ? appsStatus : offersStatus;
      // A code other than 200 is answered without a list, so `apps` or `offers` may then be empty
      // text.
      if (code != 200) return HttpReply::withStatus(code);
      return HttpReply::ok(xmlReply(isApps ? apps : offers), "text/xml");
    };
    // The SDK spells the path both ways: the publisher wall asks for apps under /Service1 and for
    // offers and videos under /service1. Tests compare the targets letter by letter, so both
    // spellings are routed instead of being folded into one.
    server.route("/service1.asmx/GetOffersForPublisherCurrencyByType", list);
    server.route("/Service1.asmx/GetOffersForPublisherCurrencyByType", list);
    server.route("/service1.asmx/GetOffersForVGStoreItem", list);
    // Status has no failure code of its own here; a test in which the status request should fail
    // must route that path itself.
    const auto statusReply = HttpReply::ok(xmlReply(status), "text/xml");
    server.route("/Service1.asmx/GetUserOfferStatus", statusReply);
    server.route("/Service1.asmx/GetUserOfferStatusForVGStoreItem", statusReply);
  }
  // Pumps the UI's loop until the condition holds and returns false if the cap is reached first.
  // Wrap it in ASSERT_TRUE where the following lines index into what was waited for.
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition, 5, 0);
  }
  // Counts the posts since `posted` was last cleared, not since this call. To wait for a second
  // reply with the same name, pass 2, or clear `posted` first; otherwise the wait ends at once on
  // the old one.
  bool waitForPosted(const std::string& name, size_t times = 1) {
    return waitFor([&] { return std::count(posted.begin(), posted.end(), name) >= long(times); });
  }
  // The service's requests, without the row icons' fetches (they follow the table's layout).
  std::vector<testsupport::RecordedRequest> serviceRequests() const {
    auto requests = server.requests();
    std::erase_if(requests, [](const auto& r) { return r.path == "/Service1.asmx/GetAppIcon"; });
    return requests;
  }
  size_t serviceCount() const { return serviceRequests().size(); }
  // The index runs over the requests without icon fetches, in order of arrival. Out of range gives
  // an empty string, so a missing request shows up as a failed comparison and not as a crash.
  std::string requestTarget(size_t index) const {
    const auto requests = serviceRequests();
    return index < requests.size() ? requests[index].target : "";
  }
  // The id 42 is what the expected targets carry as PublisherUserID=42. The window holds the wall
  // as well as the caller, so a test that checks the wall's end must both close it and drop its
  // own pointer.
  std::shared_ptr<GetOffersView> openWall() {
    auto wall = GetOffersView::initWithPublisherUserId(u"42", Rect{0, 0, 320, 480});
    wall->myLoadView();
    window->addSubview(wall);
    return wall;
  }
  // Status comes last in the publisher wall's queue, so its reply means that apps and offers have
  // had their outcome too, good or bad. In a loop `posted` has to be cleared before this call, or
  // the previous wall's reply ends the wait before the new lists are there.
  std::shared_ptr<GetOffersView> openFilledWall() {
    auto wall = openWall();
    EXPECT_TRUE(waitForPosted("RUV_GET_USER_OFFER_DID_RECEIVE_DATA"));
    return wall;
  }
  // The second offer's page, opened by its row button as the Offers list does; the service
  // answers the click it reports.
  void openOfferPage(GetOffersView& wall) {
    server.route("/Service1.asmx/SubmitOfferClick", HttpReply::ok(xmlReply(""), "text/xml"));
    wall.segmentControl()->setSelectedSegmentIndex(1);
    auto button = std::make_shared<RUVGenericButtons>(Rect{0, 0, 10, 10});
    // An index path is section, then row, so {0, 1} is the second offer; the wall must hold at
    // least two offers for this helper.
    button->setCustomParams(CustBtnParams{nullptr, IndexPath{0, 1}, u"adv"});
    wall.page().myButtonAction(*button);
  }
  // The offer clicks reported.
  size_t clicks() const {
    // A running total for the whole test. Tests that open several pages take the value before the
    // step and compare with that.
    size_t count = 0;
    for (const auto& request : server.requests())
      count += request.path == "/Service1.asmx/SubmitOfferClick";
    return count;
  }
  static std::vector<std::shared_ptr<platform::AlertView>> alerts() {
    return platform::AlertView::visibleAlerts();
  }
  // Asks the data source, so the count includes a paging row. The tab's rows().size() is the
  // number of items held, and the two differ by one while there is more to show.
  static int rows(platform::TableView& table) {
    return table.dataSource()->tableViewNumberOfRowsInSection(table, 0);
  }
  // Looks at direct subviews only, in the order they were added, and skips anything that is not a
  // label. Callers therefore pass the container that holds the labels, often the cell's last
  // subview, and not the cell itself.
  static std::vector<String> labelTexts(const platform::View& view) {
    std::vector<String> texts;
    for (const auto& sub : view.subviews())
      if (auto* label = dynamic_cast<platform::Label*>(sub.get())) texts.push_back(label->text());
    return texts;
  }

  // Declared first and so destroyed last of these members: the window and the screens it holds go
  // while the server is still there.
  testsupport::HttpTestServer server;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
  std::vector<std::string> posted;
  std::vector<size_t> requestsAtPost;
};

// This is the device OfferSdkFixture's constructor sets up, as it appears at the head of a query.
// A change to the tag, model or system version there has to be made here as well.
const std::string kDevice =
    "DeviceTag=0123456789abcdef0123456789abcdef01234567&DeviceType=iPhone&"
    "DeviceOSVersion=3.1.3";
const std::string kListPath = "/service1.asmx/GetOffersForPublisherCurrencyByType";

// The queue sends one request, waits for its outcome and only then sends the next. The test shows
// it in two ways: by the order of the three targets, and by the number of requests that were out
// when a reply was announced.
TEST_F(OfferWallTest, PublisherWallAsksAppsOffersStatusEachAfterThePreviousOutcome) {
  auto wall = openFilledWall();
  ASSERT_EQ(serviceCount(), 3u);
  EXPECT_EQ(requestTarget(0), "/Service1.asmx/GetOffersForPublisherCurrencyByType?" + kDevice +
                                  "&PublisherUserID=42&type=1&start=0&max=25");
  EXPECT_EQ(requestTarget(1),
            kListPath + "?" + kDevice + "&PublisherUserID=42&type=0&start=0&max=25");
  EXPECT_EQ(requestTarget(2),
            "/Service1.asmx/GetUserOfferStatus?" + kDevice + "&PublisherUserID=42");
  // When each reply was told, only its own request had gone out.
  auto countAt = [&](const std::string& name) {
    // Finds the first post with that name and reads the request count at the same index. A name
    // that was never posted gives 0, which none of the expectations below accept.
    const auto at = std::find(posted.begin(), posted.end(), name);
    return at == posted.end() ? size_t(0) : requestsAtPost[size_t(at - posted.begin())];
  };
  EXPECT_EQ(countAt("GET_AVALAIBLE_APPS_DATA_INFO"), 1u);
  EXPECT_EQ(countAt("RUV_GET_AVALAIBLE_OFFERS_DATA_INFO"), 2u);
  EXPECT_EQ(wall->appsTab().rows().size(), 2u);
  EXPECT_EQ(wall->offersTab().rows().size(), 2u);
  EXPECT_EQ(wall->statusTab().rows().size(), 3u);
  // A request leaves the queue once it has its outcome, so an empty array means that nothing is
  // left to send.
  EXPECT_TRUE(wall->requests().webServiceCallsArray().empty());
  EXPECT_FALSE(wall->appsTab().table()->isHidden());
  EXPECT_TRUE(wall->videosTab().table()->isHidden());
  EXPECT_TRUE(wall->loadingImagePage()->isHidden());
}

// Starting tab 2 is Status, and the queue then runs the other way round: status, offers, apps. The
// apps reply is therefore the one to wait for. The item id "it 7" has a blank so that its
// encoding, it%207, can be seen in the targets.
TEST_F(OfferWallTest, StoreItemWallOnStatusAsksStatusOffersAppsAndTakesTheFirstSwitch) {
  auto item = std::make_shared<RUVAllVGStoreItemClass>();
  item->VGStoreItemID = u"it 7";
  auto wall = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, item, 2);
  wall->myLoadView();
  window->addSubview(wall);
  ASSERT_TRUE(waitForPosted("GET_AVALAIBLE_APPS_DATA_INFO"));
  ASSERT_EQ(serviceCount(), 3u);
  EXPECT_EQ(requestTarget(0),
            "/Service1.asmx/GetUserOfferStatusForVGStoreItem?" + kDevice + "&VGStoreItemID=it%207");
  EXPECT_EQ(requestTarget(1), "/service1.asmx/GetOffersForVGStoreItem?" + kDevice +
                                  "&VGStoreItemID=it%207&type=0&start=0&max=25");
  EXPECT_EQ(requestTarget(2), "/service1.asmx/GetOffersForVGStoreItem?" + kDevice +
                                  "&VGStoreItemID=it%207&type=1&start=0&max=25");
  EXPECT_FALSE(wall->statusTab().table()->isHidden());
  EXPECT_TRUE(wall->videosTab().table()->isHidden());
  EXPECT_EQ(wall->headerView()->navBarTitle()->title(), u"Status");
  // The user's first switch is not swallowed.
  wall->segmentControl()->setSelectedSegmentIndex(1);
  EXPECT_FALSE(wall->offersTab().table()->isHidden());
  // The tab type is not the segment index: segment 1 is Offers, whose type is 0, the same number
  // the list request sends as type=0.
  EXPECT_EQ(wall->tabType(), 0);
  // Each list reply puts the currency into the bar, once per reply.
  int currencyLabels = 0;
  for (const auto& sub : wall->headerView()->subviews())
    if (auto* label = dynamic_cast<platform::Label*>(sub.get()); label && label->text() == u"Gems")
      ++currencyLabels;
  // Offers and apps each bring a currency, status brings none, so three replies leave two "Gems"
  // labels in the bar.
  EXPECT_EQ(currencyLabels, 2);
}

// A failed list must not interrupt someone who is looking at another tab. The failure is kept, the
// alert comes when that tab is chosen, and after Cancel the tab shows its "No data available" text
// without asking again.
TEST_F(OfferWallTest, AFailureAwayFromItsTabWaitsForTheTabThenCancelOrRetry) {
  route(offerItems(1, 1), "", statusItems(1), 200, 500);
  auto wall = openFilledWall();
  ASSERT_TRUE(waitForPosted("RUV_GET_AVALAIBLE_OFFERS_DATA_INTERNET_ERROR_MSG"));
  EXPECT_TRUE(alerts().empty());  // the Applications tab is on screen
  EXPECT_EQ(serviceCount(), 3u);  // the queue went on

  wall->segmentControl()->setSelectedSegmentIndex(1);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->message(), u"Service is unreachable.\nDo you want to try again?");
  EXPECT_EQ(alerts()[0]->tag(), GetOffersView::kTagOffers);
  alerts()[0]->clickButtonAtIndex(0);  // Cancel
  EXPECT_FALSE(wall->dataAvailability()->isHidden());
  EXPECT_EQ(wall->dataAvailability()->text(), u"No data available");
  // Leaves the tab and comes back, the same step that raised the alert before; this time the
  // failure has been dealt with, so no alert may appear.
  wall->segmentControl()->setSelectedSegmentIndex(0);
  wall->segmentControl()->setSelectedSegmentIndex(1);
  EXPECT_TRUE(alerts().empty());  // for good
  EXPECT_FALSE(wall->dataAvailability()->isHidden());
}

// The failed tab is on screen here, so the question comes at once, and the queue does not wait for
// the answer: offers and status are still fetched while the alert stands.
TEST_F(OfferWallTest, RetryRepeatsTheRequestThatFailedAndTheQueueGoesOn) {
  route("", offerItems(1, 0), statusItems(1), 500, 200);
  auto wall = openWall();
  ASSERT_TRUE(waitForPosted("RUV_GET_AVALAIBLE_APPS_DATA_INTERNET_ERROR_MSG"));
  ASSERT_EQ(alerts().size(), 1u);  // the failed tab is on screen
  EXPECT_EQ(alerts()[0]->tag(), GetOffersView::kTagApps);
  // Waiting for the end of the queue fixes the numbering: requests 0 to 2 are the queue's own, so
  // number 3 must be the retry.
  ASSERT_TRUE(waitForPosted("RUV_GET_USER_OFFER_DID_RECEIVE_DATA"));
  // The service has to recover before the tap on Retry, as that tap sends the request. Three apps
  // instead of none make the new answer recognizable.
  route(offerItems(3, 1), offerItems(1, 0), statusItems(1));
  alerts()[0]->clickButtonAtIndex(1);
  ASSERT_TRUE(waitForPosted("GET_AVALAIBLE_APPS_DATA_INFO"));
  ASSERT_EQ(serviceCount(), 4u);
  EXPECT_EQ(requestTarget(3), requestTarget(0));
  EXPECT_EQ(wall->appsTab().rows().size(), 3u);
  EXPECT_TRUE(wall->dataAvailability()->isHidden());
}

// Runs once for a wall opened by the host and once for one opened internally; only the first tells
// the host that it has closed. The bar's button starts a closing of half a second, so the wall is
// still in the window at 0.49 and gone at 0.50.
TEST_F(OfferWallTest, ClosingTellsTheHostOnceAfterTheDelayAndResetsThePaging) {
  for (const bool internally : {false, true}) {
    posted.clear();
    auto wall = openFilledWall();
    wall->setIsInternallyOpened(internally);
    // Moves both paging starts away from 0, without which the checks for 0 after closing would
    // pass even if nothing were reset.
    RUVWebServiceInterface::sharedInstance().updateStartForOffers();
    RUVWebServiceInterface::sharedInstance().updateStartForApps();
    wall->headerView()->navBarLeftBtn()->sendAction();
    ui.advance(0.49);
    EXPECT_TRUE(wall->superview());
    ui.advance(0.01);
    EXPECT_FALSE(wall->superview());
    wall->removeSelfView();  // a second close tells nothing more
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "RUV_SHOW_BOX_NOTIFICATION"),
              internally ? 0 : 1);
    EXPECT_EQ(RUVPagingCounters::shared().startParamForOffers, 0);
    EXPECT_EQ(RUVPagingCounters::shared().startParamForApps, 0);
    EXPECT_TRUE(wall->appsTab().rows().empty());
  }
}

// The table may hold on to cells it built earlier. After emptyLists neither the rows nor those
// cells may survive, or the next list would show an old name in its first row.
TEST_F(OfferWallTest, EmptiedListsLetTheirRowsGoAndTheNextReplyShowsItsOwn) {
  auto wall = openFilledWall();
  auto& apps = *wall->appsTab().table();
  RUVWebServiceInterface::sharedInstance().updateStartForApps();
  // Whether the cell in view for row 0 shows the name.
  auto firstRowShows = [&](const String& name) {
    // The name label sits two levels down: the cell's subviews are containers, and labelTexts
    // reads the labels directly inside each of them. With no cell in view for row 0 the answer is
    // false.
    if (auto cell = apps.cellForRowAtIndexPath({0, 0}))
      for (const auto& sub : cell->subviews())
        for (const String& text : labelTexts(*sub))
          if (text == name) return true;
    return false;
  };
  EXPECT_TRUE(firstRowShows(u"n0"));

  wall->emptyLists();
  EXPECT_TRUE(wall->appsTab().rows().empty());
  EXPECT_TRUE(wall->statusTab().rows().empty());
  EXPECT_EQ(rows(apps), 0);
  EXPECT_FALSE(RUVModelController::sharedInstance().getAvailableOfferInfoObj());
  EXPECT_EQ(RUVPagingCounters::shared().startParamForApps, 0);
  EXPECT_FALSE(wall->loadingImagePage()->isHidden());

  // Row 0 of the next list is built for it, not taken from the rows that went.
  route(
      "<OfferArray><OfferReturnClass><Name>fresh</Name><Type>1</Type></OfferReturnClass>"
      "</OfferArray>",
      offerItems(1, 0), statusItems(1));
  // The test sends this request itself and not through the wall's queue, so it first registers the
  // wall's observers for the apps reply. The wait below asks for 2, because the reply from the
  // opening is still in `posted`.
  wall->requests().addObserversForUserApps();
  RUVShadow::sharedInstance().GetAppsDataWithType(u"42", 1);
  ASSERT_TRUE(waitForPosted("GET_AVALAIBLE_APPS_DATA_INFO", 2));
  EXPECT_EQ(wall->appsTab().rows().size(), 1u);
  EXPECT_TRUE(firstRowShows(u"fresh"));
  EXPECT_FALSE(firstRowShows(u"n0"));
  EXPECT_TRUE(wall->loadingImagePage()->isHidden());
}

TEST_F(OfferWallTest, ClosingAtOnceAlsoResetsThePagingAndALateReplyFindsNothing) {
  auto item = std::make_shared<RUVAllVGStoreItemClass>();
  item->VGStoreItemID = u"7";
  {
    // The block's end drops the test's own pointer to the wall. Together with the removal from the
    // window this lets the wall go while its first request is still on the way.
    auto wall = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, item, 0);
    wall->myLoadView();
    window->addSubview(wall);
    RUVWebServiceInterface::sharedInstance().updateStartForOffers();
    // This notification takes the wall out at once, without the half second that the bar's button
    // needs, and the paging must be reset on this way out too.
    platform::NotificationCenter::defaultCenter().postNotification(
        GetOffersView::kRemoveOffersView);
    EXPECT_FALSE(wall->superview());
    EXPECT_EQ(RUVPagingCounters::shared().startParamForOffers, 0);
  }
  // The wall is gone with its first request still out: its reply reaches nothing.
  ASSERT_TRUE(waitForPosted("GET_AVALAIBLE_APPS_DATA_INFO"));
  ui.runUntilIdle();
  // The reply did arrive, but with the wall gone nobody sends the second request, so the count
  // stays at 1.
  EXPECT_EQ(serviceCount(), 1u);
}

TEST_F(OfferWallTest, StatusListPagesLocallyByTwentyFive) {
  struct Case {
    int total;
    std::vector<int> rows;  // after the reply, then after each tap of the paging row
    std::vector<int> shown;
  };
  // Status arrives whole and is shown in steps of 25. With 60 items the table first has 25 rows
  // and a paging row, 26 in all; a tap gives 50 and 1, so 51, and the next tap gives the full 60
  // with no paging row. The row offers the smaller of 25 and what is left, hence 25 and then 10.
  // With 26 items the count stays at 26, as the last item takes the paging row's place.
  const Case cases[] = {
      {60, {26, 51, 60}, {25, 10}},
      {40, {26, 40}, {15}},
      {25, {25}, {}},
      {26, {26, 26}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    posted.clear();
    route(offerItems(1, 1), offerItems(1, 0), statusItems(c.total));
    auto wall = openFilledWall();
    auto& table = *wall->statusTab().table();
    // `rows` has one entry more than `shown`: the count is checked before the first tap and after
    // the last one, and a tap is made only while a paging row is expected.
    for (size_t step = 0; step < c.rows.size(); ++step) {
      EXPECT_EQ(rows(table), c.rows[step]);
      if (step < c.shown.size()) {
        EXPECT_EQ(wall->statusTab().nextPageSize(), c.shown[step]);
        // The paging row comes right after the items held, so its index equals their number.
        const IndexPath paging{0, int32_t(wall->statusTab().rows().size())};
        auto cell = table.dataSource()->tableViewCellForRowAtIndexPath(table, paging);
        EXPECT_EQ(labelTexts(*cell),
                  std::vector<String>{platform::format(u"Show %d more...", c.shown[step])});
        table.delegate()->tableViewDidSelectRowAtIndexPath(table, paging);
      }
    }
    wall->removeSelfView();
  }
}

// The service says 40 more are available, yet the row offers 25, the page size. The start also
// moves by the page size and not by the rows received: only two apps came, and the next request
// still asks from 25.
TEST_F(OfferWallTest, PagingRowsShowAtMostTwentyFiveAndAskForTheNextPage) {
  route(offerItems(2, 1) + "<MoreDataAvailable>40</MoreDataAvailable>", offerItems(1, 0),
        statusItems(1));
  auto wall = openFilledWall();
  auto& table = *wall->appsTab().table();
  ASSERT_EQ(rows(table), 3);
  auto paging = table.dataSource()->tableViewCellForRowAtIndexPath(table, {0, 2});
  EXPECT_EQ(labelTexts(*paging), std::vector<String>{u"Show 25 more..."});
  // The number of requests so far is also the index of the next one, which is how the page request
  // is picked out below.
  const size_t before = serviceCount();
  table.delegate()->tableViewDidSelectRowAtIndexPath(table, {0, 2});
  ASSERT_TRUE(waitForPosted("GET_AVALAIBLE_APPS_DATA_INFO", 2));
  EXPECT_EQ(requestTarget(before), "/Service1.asmx/GetOffersForPublisherCurrencyByType?" + kDevice +
                                       "&PublisherUserID=42&type=1&start=25&max=25");
  // The new page is added to the old one: the server answers with the same two apps again, and 2
  // and 2 make 4.
  EXPECT_EQ(wall->appsTab().rows().size(), 4u);
}

// The first two statuses need help and the third does not, so `row < 2` is the expected answer for
// both the question mark button and the red text.
TEST_F(OfferWallTest, StatusRowsMarkWhatNeedsHelp) {
  route(offerItems(1, 1), offerItems(1, 0), statusRows({"Incomplete", "Not installed", "Done"}));
  auto wall = openFilledWall();
  auto& table = *wall->statusTab().table();
  for (int row = 0; row < 3; ++row) {
    auto cell = table.dataSource()->tableViewCellForRowAtIndexPath(table, {0, row});
    bool hasHelp = false;
    for (const auto& sub : cell->contentView().subviews())
      if (auto* button = dynamic_cast<RUVGenericButtons*>(sub.get()))
        hasHelp = button->title(platform::ControlState::Normal) == u"?";
    EXPECT_EQ(hasHelp, row < 2) << row;
    // The container's status label is red for the two that need help.
    const auto& container = cell->subviews().back();
    auto* status = dynamic_cast<platform::Label*>(container->subviews().back().get());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->textColor() == platform::Color::red(), row < 2) << row;
    // The date column shows the date up to its first blank.
    auto* date = dynamic_cast<platform::Label*>(container->subviews()[1].get());
    EXPECT_EQ(date->text(), u"1/2/2010");
  }
}

// The apps from offerItems carry no image data, so each row in view asks for its icon by
// advertiser id. The 404 makes the fetches end without an image, which must not lead to a second
// try.
TEST_F(OfferWallTest, AppRowWithoutIconDataFetchesOneIconWithItsIdEncoded) {
  server.route("/Service1.asmx/GetAppIcon", HttpReply::withStatus(404));
  auto wall = openFilledWall();
  auto iconTargets = [&] {
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
      if (request.path == "/Service1.asmx/GetAppIcon") targets.push_back(request.target);
    return targets;
  };
  wall->appsTab().table()->layoutSubviews();  // builds the two rows in view
  ASSERT_TRUE(waitFor([&] { return iconTargets().size() == 2; }));
  // Waits for the fetches to end, not just to be sent. While they were still running, a missing
  // second fetch would say nothing about whether finished rows ask again.
  ASSERT_TRUE(waitFor([&] { return RUVCellIcon::runningCount() == 0; }));
  auto targets = iconTargets();
  std::sort(targets.begin(), targets.end());  // the two fetches run side by side
  EXPECT_EQ(targets, (std::vector<std::string>{"/Service1.asmx/GetAppIcon?AppID=a%20b%2F0",
                                               "/Service1.asmx/GetAppIcon?AppID=a%20b%2F1"}));
  // Laying the rows out again reuses the cells built: no second fetch.
  wall->appsTab().table()->layoutSubviews();
  ui.runUntilIdle();
  EXPECT_EQ(iconTargets().size(), 2u);
}

// On the publisher wall a row has a name 250 points wide and the amount beside it, 1234 written as
// "1,234". In a store item's wall without an item name there is nothing to put there, so the row
// has two labels, both 290 wide.
TEST_F(OfferWallTest, OfferRowsShowTheAmountOnlyOnThePublisherWall) {
  auto wall = openFilledWall();
  auto& table = *wall->offersTab().table();
  auto cell = table.dataSource()->tableViewCellForRowAtIndexPath(table, {0, 0});
  const auto& container = cell->subviews().back();
  EXPECT_EQ(labelTexts(*container), (std::vector<String>{u"n0", u"", u"1,234"}));
  EXPECT_EQ(container->subviews()[0]->frame().size.width, 250);
  EXPECT_EQ(table.delegate()->tableViewHeightForRowAtIndexPath(table, {0, 0}), 90);

  auto item = std::make_shared<RUVAllVGStoreItemClass>();
  auto store = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, item, 1);
  store->myLoadView();
  // The publisher wall's status reply is already in `posted`, so the store wall's is the second.
  ASSERT_TRUE(waitForPosted("RUV_GET_USER_OFFER_DID_RECEIVE_DATA", 2));
  auto& storeTable = *store->offersTab().table();
  auto storeCell = storeTable.dataSource()->tableViewCellForRowAtIndexPath(storeTable, {0, 0});
  const auto& storeContainer = storeCell->subviews().back();
  EXPECT_EQ(storeContainer->subviews().size(), 2u);  // neither amount nor item
  EXPECT_EQ(storeContainer->subviews()[0]->frame().size.width, 290);
  EXPECT_EQ(storeContainer->subviews()[1]->frame().size.width, 290);
}

// Type 0 offers an email only if the permission is exactly "true"; "yes" counts as no. Type 1
// offers the App Store instead. Button 0 is the action where there is one and a plain OK
// otherwise, which is why the middle cases open nothing.
TEST_F(OfferWallTest, StatusHelpAnswersByTypeAndMailPermission) {
  struct Case {
    float type;
    const char16_t* canEmail;
    std::vector<String> buttons;
    std::vector<String> opened;  // after button 0
  };
  // The host apps.example in a store link becomes old.example when the link is opened, so the last
  // case expects a different host from the one in the row's actionURL.
  RUVAppStoreLink::setRewrite(RUVAppStoreLink::Labels{u"apps.example", u"old.example"});
  // The address the mail button must open, letter by letter. The user id of ten characters is
  // followed by 15 slashes and the id "ab" by 30; these fillers are part of the expected text and
  // depend on the lengths of the ids used below.
  const String mail =
      u"mailto://help@x.invalid?subject=Reziza%20offer:%20P%201&body="
      u"%0A////////////Begin%20Offer%20Status%20Info/////////////%0A"
      u"////////////////////Do%20Not%20Erase///////////////////%0A"
      u"//////////////SNUSERID:0123456789" +
      String(15, u'/') + u"%0A//////////////////////ID:ab" + String(30, u'/') +
      u"%0A///////////End%20Offer%20Status%20Info///////////////";
  const Case cases[] = {
      {0, u"true", {u"Email", u"OK"}, {mail}},
      {0, u"false", {u"OK"}, {}},
      {0, u"yes", {u"OK"}, {}},
      {1, u"true", {u"App Store", u"OK"}, {u"http://old.example/app?id=1"}},
  };
  auto wall = openFilledWall();
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.canEmail));
    const auto& opened = platform::Application::shared().openedURLs();
    // The list of opened links grows over all cases, so a case looks only at what was added after
    // this point.
    const size_t before = opened.size();
    auto row = std::make_shared<UserOfferStatusReturn>();
    row->type = c.type;
    row->canEmail = c.canEmail;
    row->timeDelay = u"3 days";
    row->supportEmailAddress = u"help@x.invalid";
    row->prizmoOfferID = platform::Value(String(u"P 1"));
    row->sNUID = u"0123456789";
    row->statusId = u"ab";
    row->actionURL = u"http://apps.example/app?id=1";
    auto button = std::make_shared<RUVGenericButtons>(Rect{0, 0, 35, 33});
    button->setCustomParams(CustBtnParams{row, IndexPath{0, 0}, String()});
    wall->page().questionMarkButtonAction(*button);
    ASSERT_EQ(alerts().size(), 1u);
    auto alert = alerts()[0];
    EXPECT_EQ(alert->tag(), GetOffersView::kTagHelp);
    std::vector<String> titles;
    for (int i = 0; i < alert->numberOfButtons(); ++i)
      titles.push_back(alert->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, c.buttons);
    if (c.type == 0) {
      EXPECT_NE(alert->message().find(u"more than 3 days please email help@x.invalid."),
                String::npos);
    }
    alert->clickButtonAtIndex(0);
    EXPECT_EQ(std::vector<String>(opened.begin() + long(before), opened.end()), c.opened);
  }
}

// Short user ids are filled up with slashes, and long ones must neither be cut nor upset the
// filling. The other id and the offer id are non-ASCII here to show how they are escaped.
TEST_F(OfferWallTest, HelpMailKeepsLongIdsWhole) {
  auto wall = openFilledWall();
  for (const size_t length : {10u, 15u, 29u, 40u}) {
    SCOPED_TRACE(length);
    const auto& opened = platform::Application::shared().openedURLs();
    const size_t before = opened.size();
    auto row = std::make_shared<UserOfferStatusReturn>();
    row->canEmail = u"true";
    row->sNUID = String(length, u'7');
    row->statusId = u"é";
    row->prizmoOfferID = platform::Value(String(u"é 1"));
    auto button = std::make_shared<RUVGenericButtons>(Rect{0, 0, 35, 33});
    button->setCustomParams(CustBtnParams{row, IndexPath{0, 0}, String()});
    wall->page().questionMarkButtonAction(*button);
    alerts()[0]->clickButtonAtIndex(0);
    ASSERT_EQ(opened.size(), before + 1);
    const String url = opened.back();
    // The filler shrinks by two for each character of the id: 30 - 2 * 10 leaves 10, and 15
    // characters leave none. Five fixed slashes follow in any case, so 10 characters give 15
    // slashes and 40 give 5. The test for 15 also keeps the unsigned subtraction from wrapping
    // round at 29 and 40.
    const size_t pad = length <= 15 ? 30 - 2 * length : 0;
    EXPECT_NE(url.find(u"SNUSERID:" + row->sNUID + String(pad, u'/') + u"/////%0A"), String::npos);
    EXPECT_NE(url.find(u"ID:%C3%A9"), String::npos);  // non-ASCII as UTF-8 escapes
    EXPECT_NE(url.find(u"?subject=Reziza%20offer:%20%C3%A9%201&body="), String::npos);
  }
}

// Encodes bytes for the XML replies, three bytes to four characters. Bytes missing at the end
// count as zero bits and their characters become '='. The single byte 0x41 gives chunk 0x410000,
// whose top two groups of six bits are both 16, so the result is "QQ==". No bytes give an empty
// string.
std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    uint32_t chunk = uint32_t(bytes[i]) << 16;
    if (left > 1) chunk |= uint32_t(bytes[i + 1]) << 8;
    if (left > 2) chunk |= bytes[i + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// The app detail screen, opened directly and not through a wall. It keeps the wall fixture for its
// server routes, its notification log and its alerts.
class AppDetailsTest : public OfferWallTest {
 protected:
  // Fills the shared offer and puts the screen up. The offer is set before loadView, so that the
  // views are built with it. The id "adv 1" has a blank, which shows up as adv%201 in the request.
  // A test that needs another store link passes it here, since this call overwrites the offer's
  // fields.
  std::shared_ptr<AppDetailsController> open(const String& actionURL = u"http://apps.example/a") {
    offer->offerName = u"Game";
    offer->amount = u"1234567";
    offer->currency = u"Gems";
    offer->cost = u"FREE";
    offer->actionURL = actionURL;
    offer->description = u"Get <b>5</b> now";
    auto screen = AppDetailsController::initWithPublisherUserIdF(u"adv 1", u"rec");
    screen->setOfferObject(offer);
    screen->loadView();
    screen->displayView();
    window->addSubview(screen);
    return screen;
  }
  // Compares the path without its query, so it counts the calls to one service method whatever
  // their parameters are.
  size_t requestsTo(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == path;
    return count;
  }
  RUVOfferPtr offer = std::make_shared<RUVOfferReturnClass>();
};

TEST_F(AppDetailsTest, DetailsBringTheCompanyAndTheScreenshot) {
  // A real PNG is made, encoded and put into the reply, so the test covers the way from the XML
  // text to a picture that the screen can lay out.
  const auto png = kittest::solidImage(40, 60, 0x336699)->pngData();
  ASSERT_TRUE(png);
  const std::vector<uint8_t> bytes(png->begin(), png->end());
  server.route("/Service1.asmx/GetAppDetails",
               HttpReply::ok(xmlReply("<AppInfoObject><Company>Acme</Company><Screenshot>" +
                                      base64(bytes) + "</Screenshot></AppInfoObject>"),
                             "text/xml"));
  auto screen = open();
  // Taken before the loop runs again, so the reply cannot have changed the layout yet; the height
  // added later is the screenshot's part alone.
  const float before = screen->contentScrollView()->contentSize().height;
  // A reply for another screen is not this one's.
  platform::NotificationCenter::defaultCenter().postNotification(u"RUV_APP_INFO_DID_RECEIVED_DATA",
                                                                 std::make_shared<int>(1));
  EXPECT_FALSE(screen->appCompanyLbl());
  // Two, because the post made by the test itself was recorded as well; the second is the real
  // reply.
  ASSERT_TRUE(waitForPosted("RUV_APP_INFO_DID_RECEIVED_DATA", 2));
  ASSERT_TRUE(screen->appCompanyLbl());
  EXPECT_EQ(screen->appCompanyLbl()->text(), u"Acme");
  EXPECT_EQ(screen->appCompanyLbl()->frame().origin, (platform::Point{68, 72}));
  EXPECT_EQ(screen->contentScrollView()->contentSize().height, before + 488);
  EXPECT_FALSE(screen->progressIndicator()->isAnimating());
  EXPECT_EQ(requestTarget(0),
            "/Service1.asmx/GetAppDetails?" + kDevice + "&AdvertiserAppID=adv%201");
}

// After a failure the alert's Retry must repeat the request that failed. The server goes on
// answering 500, so the same outcome is simply announced a second time, and the zero count for the
// store click shows that Retry was not taken for a tap on the store button.
TEST_F(AppDetailsTest, RetryRepeatsTheDetailsRequestThatGotNoReply) {
  server.route("/Service1.asmx/GetAppDetails", HttpReply::withStatus(500));
  auto screen = open();
  ASSERT_TRUE(waitForPosted("RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO"));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->message(), u"Service is unreachable.\nDo you want to try again?");
  alerts()[0]->clickButtonAtIndex(1);
  ASSERT_TRUE(waitForPosted("RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO", 2));
  EXPECT_EQ(requestsTo("/Service1.asmx/GetAppDetails"), 2u);
  EXPECT_EQ(requestsTo("/Service1.asmx/SubmitAppStoreClick"), 0u);  // no click was made
}

// Two quick touches on the button must lead to one report and one opened link. The link is opened
// after the report's answer, announced as "26", so the loop is run until idle before the counts
// are read.
TEST_F(AppDetailsTest, TheStoreButtonReportsOnceThenOpensTheRewrittenLink) {
  RUVAppStoreLink::setRewrite(RUVAppStoreLink::Labels{u"apps.example", u"old.example"});
  server.route("/Service1.asmx/GetAppDetails", HttpReply::withStatus(404));
  server.route("/Service1.asmx/SubmitAppStoreClick", HttpReply::ok(xmlReply(""), "text/xml"));
  auto screen = open();
  screen->openAppStoreBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  screen->openAppStoreBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  ASSERT_TRUE(waitForPosted("26"));
  ui.runUntilIdle();
  EXPECT_EQ(requestsTo("/Service1.asmx/SubmitAppStoreClick"), 1u);
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            std::vector<String>{u"http://old.example/a"});
}

// A tap on "Open App Store", or on the Retry of a report that got no reply, grants one opening
// of a link; the report may be answered long after that grant lapses by itself, and the store
// link still opens once. A report that fails, or a screen the person left, keeps it no longer.
TEST_F(AppDetailsTest, AReportAnsweredPastTheTapsTimeStillOpensTheStoreOnce) {
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  std::vector<platform::String>& opened = links.opened;
  RUVAppStoreLink::setRewrite(RUVAppStoreLink::Labels{u"apps.example", u"old.example"});
  const auto ok = HttpReply::ok(xmlReply("<Success>true</Success>"), "text/xml");
  const auto refused = HttpReply::ok(xmlReply("<ErrorMessage>no</ErrorMessage>"), "text/xml");
  // Details the service refuses: no question of their own.
  server.route("/Service1.asmx/GetAppDetails", refused);
  // Twice the time a tap's grant lasts by itself, so the answer arrives well after a plain grant
  // would have lapsed.
  const double late = 2 * platform::Application::kTapGrantTime;
  // Taps a view where the person sees it.
  auto tap = [&](const platform::View& view) {
    // Converts the view's bounds to window coordinates and taps the middle. The tap has to go
    // through the window: calling the action directly would not make the grant this test is about.
    const platform::Rect frame = view.convertRectToView(view.bounds(), nullptr);
    window->tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
  };
  // The three ways a report can end with a reply. A link is opened only if the report was accepted
  // and the person is still on the screen; `outcome` is the name of the notification to wait for.
  const struct {
    const char* what;
    HttpReply reply;
    const char* outcome;
    bool back;
    std::vector<String> opened;
  } cases[] = {
      {"answered", ok, "26", false, {u"http://old.example/a"}},
      {"refused by the service", refused, "27", false, {}},
      {"answered after the person went back", ok, "26", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    posted.clear();
    server.route("/Service1.asmx/SubmitAppStoreClick", c.reply);
    auto screen = open();
    tap(*screen->openAppStoreBtn());
    if (c.back) screen->backBtnAction();
    // Nothing is answered before the tap's own time is over.
    ui.clock->advance(late);
    ASSERT_TRUE(waitForPosted(c.outcome));
    ui.runUntilIdle();
    EXPECT_EQ(opened, c.opened);
    // In none of the cases may a grant be left over: it was used for the opening, dropped with the
    // refusal, or dropped when the person went back.
    EXPECT_FALSE(app.hasLinkGrant(vazavuLinkSource()));
    screen->removeFromSuperview();
    ui.advance(late);
  }

  // No reply: the Retry the person taps grants the opening of the report it sends again.
  opened.clear();
  posted.clear();
  server.route("/Service1.asmx/SubmitAppStoreClick", HttpReply::withStatus(500));
  auto screen = open();
  tap(*screen->openAppStoreBtn());
  ui.clock->advance(late);
  ASSERT_TRUE(waitForPosted("28"));
  ASSERT_EQ(alerts().size(), 1u);
  // The server must accept the report before Retry is tapped, as the tap sends it again. This
  // second tap brings a new grant, which then has to outlast the same long wait.
  server.route("/Service1.asmx/SubmitAppStoreClick", ok);
  tap(*alerts()[0]->buttonAtIndex(1));
  ui.clock->advance(late);
  ASSERT_TRUE(waitForPosted("26"));
  ui.runUntilIdle();
  EXPECT_EQ(opened, std::vector<String>{u"http://old.example/a"});
}

// With no link to open there is nothing to report either: the button answers with an alert at
// once, and the loop is run to show that no click goes out later.
TEST_F(AppDetailsTest, AnEmptyStoreLinkSendsNothing) {
  server.route("/Service1.asmx/GetAppDetails", HttpReply::withStatus(404));
  auto screen = open(u"");
  screen->openAppStoreBtnAction();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->message(), u"No AppStore URL available");
  ui.runUntilIdle();
  EXPECT_EQ(requestsTo("/Service1.asmx/SubmitAppStoreClick"), 0u);
}

// The offer detail panel, put straight into the window. Its offer page is served by the test
// server, so loads and click reports can be followed without a wall.
class OfferDetailsTest : public OfferWallTest {
 protected:
  // Mode 0 is the publisher's view and mode 1 the store item's. The mode is set before fillView,
  // so that the texts are built for it. The call overwrites the offer's fields, so a change made
  // to the offer before it is lost.
  std::shared_ptr<OffersDetailView> open(int32_t mode = 0) {
    offer->offerName = u"Quiz";
    offer->description = u"Answer";
    offer->amount = u"1500";
    offer->currency = u"Gems";
    offer->instructions = u"Sign up";
    offer->timeDelay = u"in 2 days";
    offer->actionURL = platform::fromUtf8(server.url("/offer"));
    offer->cacheOfferId = u"c1";
    offer->PublisherUserRecordID = u"r1";
    auto panel = std::make_shared<OffersDetailView>(Rect{0, 0, 320, 480});
    panel->setOffersViewMode(mode);
    panel->fillView(offer);
    window->addSubview(panel);
    return panel;
  }
  RUVOfferPtr offer = std::make_shared<RUVOfferReturnClass>();
};

TEST_F(OfferDetailsTest, BlocksTakeAtLeastEightyPoints) {
  auto panel = open();
  // The steps from 81 to 161 and from 181 to 261 are the minimum of 80 points that short texts
  // such as these get.
  EXPECT_EQ(panel->blockTops(), (std::vector<float>{4, 81, 161, 181, 261}));
}

// An item name takes the place of amount and currency. Without one, mode 1 leaves the amount out
// but keeps the blanks on both sides of it, hence the two blanks in "your  Gems"; mode 0 shows
// both.
TEST_F(OfferDetailsTest, EarnTextByItemNameAndMode) {
  offer->amount = u"1500";
  offer->currency = u"Gems";
  offer->timeDelay = u"now";
  EXPECT_EQ(OffersDetailView::earnText(*offer, 0, String(u"Sword")), u"Earn your Sword now");
  EXPECT_EQ(OffersDetailView::earnText(*offer, 1, std::nullopt), u"Earn your  Gems now");
  EXPECT_EQ(OffersDetailView::earnText(*offer, 0, std::nullopt), u"Earn your 1500 Gems now");
}

TEST_F(OfferDetailsTest, MailLinksAreExact) {
  struct Case {
    const char16_t* name;
    const char16_t* subject;
  };
  // An escape already in the name is resolved before the text is encoded: "50%41" becomes "50A".
  // In "50% off" the percent sign starts no valid escape, so it is kept and written as %25.
  // Underscores are escaped too, and the curly apostrophe goes out as its three UTF-8 bytes.
  const Case cases[] = {
      {u"a b", u"a%20b"},           {u"a__b", u"a%5F%5Fb"},
      {u"a&b", u"a%26b"},           {u"it\u2019s", u"it%E2%80%99s"},
      {u"50% off", u"50%25%20off"}, {u"50%41", u"50A"},
  };
  RUVOfferReturnClass mail;
  mail.amount = u"5";
  mail.currency = u"Gems";
  mail.timeDelay = u"now";
  mail.emailURL = u"http://x.invalid/o";
  mail.instructions = u"Do it";
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.name));
    mail.offerName = c.name;
    const String link = OffersDetailView::mailLink(mail, 0, std::nullopt);
    EXPECT_EQ(link.substr(0, link.find(u"&body=")), String(u"mailto:?subject=") + c.subject);
    for (char16_t ch : link) EXPECT_LT(ch, 0x80);
  }
  mail.offerName = u"a b";
  // The body has five parts separated by %0A: the earn text, the offer's name, the link as an HTML
  // anchor, the instructions and the earn text again. Dots and slashes of the address are escaped,
  // but the anchor's single quotes are not.
  EXPECT_EQ(OffersDetailView::mailLink(mail, 0, std::nullopt),
            u"mailto:?subject=a%20b&body=Earn%20your%205%20Gems%20now%0Aa%20b%0A%3Ca%20href%3D'"
            u"http%3A%2F%2Fx%2Einvalid%2Fo'%3Ehttp%3A%2F%2Fx%2Einvalid%2Fo%3C%2Fa%3E%0ADo%20it%0A"
            u"Earn%20your%205%20Gems%20now");
}

// The click is reported two seconds after the page has loaded, and once only. At 1.9 seconds
// nothing has gone out; the next 0.1 brings the report, unless the person went back to the game
// before that.
TEST_F(OfferDetailsTest, OneClickReportAtTheFirstTickAfterTheLoad) {
  server.route("/offer", HttpReply::ok("<html><body>offer</body></html>", "text/html"));
  server.route("/Service1.asmx/SubmitOfferClick", HttpReply::ok(xmlReply(""), "text/xml"));
  for (const bool closeEarly : {false, true}) {
    SCOPED_TRACE(closeEarly);
    auto panel = open();
    const size_t before = clicks();
    panel->forCompleteButtonAction();
    ui.runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return !panel->progressIndicatorForWeb()->isAnimating(); }));
    ui.advance(1.9);
    EXPECT_EQ(clicks(), before);
    if (closeEarly) panel->backtoGameAction();
    ui.advance(0.1);
    // Four more seconds give a second report time to appear, or a first one after an early close;
    // neither may come.
    ui.advance(4);
    if (!closeEarly) {
      ASSERT_TRUE(waitFor([&] { return clicks() == before + 1; }));
    }
    ui.runUntilIdle();
    EXPECT_EQ(clicks(), before + (closeEarly ? 0 : 1));
    EXPECT_FALSE(panel->isPolling());
  }
}

TEST_F(OfferDetailsTest, NoConnectionAlertsAndCancelKeepsThePageForTheNextOpening) {
  server.route("/offer", HttpReply::ok("<html></html>", "text/html"));
  auto panel = open();
  // Opens the page, waits until the load is really under way and then lets the scripted host fail
  // it with this text. The return value is false if there was no load to fail, so the callers
  // assert it.
  auto failLoad = [&](const String& description) {
    panel->forCompleteButtonAction();
    auto* host = platform::ScriptedWebHost::of(*panel->myWebView());
    EXPECT_TRUE(waitFor([&] { return panel->myWebView()->isLoading(); }));
    return host && host->failLoadUnderWay(description);
  };
  ASSERT_TRUE(failLoad(u"other failure"));
  EXPECT_TRUE(alerts().empty());  // the page stays up, its spinner turning
  EXPECT_TRUE(panel->progressIndicatorForWeb()->isAnimating());
  // The text of the failure decides: this one raises the connection alert and stops the spinner,
  // while the failure above left the page as it was.
  ASSERT_TRUE(failLoad(u"no Internet connection"));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_FALSE(panel->progressIndicatorForWeb()->isAnimating());
  alerts()[0]->clickButtonAtIndex(0);
  EXPECT_FALSE(panel->myWebView());
  ASSERT_TRUE(panel->lastRequest());
  EXPECT_EQ(panel->lastRequest()->absoluteString(), offer->actionURL);
  // Opening again uses up the request kept by Cancel, so lastRequest is empty afterwards.
  panel->forCompleteButtonAction();
  EXPECT_FALSE(panel->lastRequest());
  panel->backtoGameAction();
  ui.advance(0.5);
  EXPECT_FALSE(panel->superview());
}

TEST_F(OfferDetailsTest, LeavingThePageInStoreItemModeHandsBackToTheStore) {
  server.route("/offer", HttpReply::ok("<html></html>", "text/html"));
  // The page's Back button, and removeProgressView, which takes the same steps.
  const std::function<void(OffersDetailView&)> leaves[] = {
      [](OffersDetailView& panel) { panel.backAction(); },
      [](OffersDetailView& panel) { panel.removeProgressView(); }};
  for (const auto& leave : leaves) {
    auto panel = open(1);
    panel->forCompleteButtonAction();
    // Drops what opening the page has posted, so the exact comparisons below see only the steps of
    // leaving.
    posted.clear();
    leave(*panel);
    // The first notification is posted within the call itself and the second a full second later,
    // so the order of the two is fixed and the count is still 1 at 0.99.
    EXPECT_EQ(posted, std::vector<std::string>{"RUV_REMOVE_VIRTUAL_GOODS_VIEW"});
    ui.advance(0.99);
    EXPECT_EQ(posted.size(), 1u);
    ui.advance(0.01);
    EXPECT_EQ(posted, (std::vector<std::string>{"RUV_REMOVE_VIRTUAL_GOODS_VIEW",
                                                "RUV_REMOVE_OFFERS_VIEW"}));
  }
}

TEST_F(OfferWallTest, InWallPageReportsTheClickAndSlidesInAtTheFirstTick) {
  auto wall = openFilledWall();
  openOfferPage(*wall);
  ASSERT_TRUE(wall->page().myWebView());
  ASSERT_TRUE(waitFor([&] { return clicks() == 1; }));
  // The page gets its tag when it slides in, so the tag tells whether the first tick, at two
  // seconds, has come. The click is reported before that and does not depend on it.
  EXPECT_NE(wall->page().webPageView()->tag(), OfferWallPage::kWebPageTag);
  ui.advance(2);
  EXPECT_EQ(wall->page().webPageView()->tag(), OfferWallPage::kWebPageTag);
  EXPECT_TRUE(wall->page().webPageView()->superview());
  wall->page().backAction();
  EXPECT_FALSE(wall->page().myWebView());
  EXPECT_FALSE(wall->page().webPageView()->superview());

  // A row button's parameters say goodbye once, whatever copies were taken.
  console.clear();
  {
    auto other = std::make_shared<RUVGenericButtons>(Rect{0, 0, 10, 10});
    other->setCustomParams(CustBtnParams{nullptr, IndexPath{0, 2}, u"adv"});
    const std::any copy = other->customParams();
  }
  const auto lines = console.lines();
  // By the end of the block the button and the copy are both gone, so a line written per copy
  // would be counted twice. The line is at level 4 and can be seen because the fixture raises the
  // log threshold to 5.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("[Log Level: 4]; CUST PARAM DEALLOC") !=
                                   std::string::npos;
                          }),
            1);
}

// The network as RUVUtil::connectedToNetwork sees it, for one test.
class NetworkAnswers {
 public:
  // The same flags are given for whatever host is asked about. The query is shared by the whole
  // process, so the object must live as long as the test needs its network and takes the query out
  // again at its end.
  explicit NetworkAnswers(uint32_t flags) {
    platform::setReachabilityQuery([flags](const String&) { return std::optional(flags); });
  }
  ~NetworkAnswers() { platform::setReachabilityQuery({}); }
};

// The page's alert without a network is the wall's: its Retry opens the same row again, its
// Cancel takes the page away.
TEST_F(OfferWallTest, InWallPageWithoutNetworkRetriesTheRowOrGoes) {
  // No flag set means that nothing can be reached. The lists still load, because they go to the
  // loopback server and do not depend on this answer.
  const NetworkAnswers offline(0);
  struct Case {
    int32_t button;
    size_t clicks;   // reported in all
    bool pageShown;  // the page still in the wall
  };
  // Retry opens the row afresh: a second click is reported, there is a new web view and the page
  // stays up. Cancel reports nothing more, makes no new web view and takes the page out of the
  // wall.
  for (const Case& c : {Case{1, 2, true}, Case{0, 1, false}}) {
    SCOPED_TRACE(c.button);
    posted.clear();
    auto wall = openFilledWall();
    const size_t before = clicks();
    openOfferPage(*wall);
    ASSERT_TRUE(waitFor([&] { return clicks() == before + 1; }));
    // The network is looked at on the page's first tick, so the alert cannot be there earlier.
    ui.advance(2);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->tag(), 0);
    const auto firstPage = wall->page().myWebView();
    alerts()[0]->clickButtonAtIndex(c.button);
    EXPECT_TRUE(waitFor([&] { return clicks() == before + c.clicks; }));
    EXPECT_EQ(wall->page().myWebView() != firstPage, c.clicks == 2);
    EXPECT_EQ(wall->page().webPageView()->superview() != nullptr, c.pageShown);
    for (const auto& alert : alerts()) alert->removeFromSuperview();
    wall->removeSelfView();
  }
}

// Closing while the page waits for its first tick lets the wall go; the tick never comes.
TEST_F(OfferWallTest, ClosingWhileThePageWaitsLetsTheWallGo) {
  // With the network up the connection alert cannot be what keeps the page from appearing; only
  // the closing can.
  const NetworkAnswers online(platform::kReachabilityFlagsReachable);
  auto wall = openFilledWall();
  openOfferPage(*wall);
  ASSERT_TRUE(wall->page().myWebView());
  const auto page = wall->page().webPageView();
  // A weak pointer, so that watching the wall does not keep it alive. It must expire as soon as
  // the window and the test let go, which fails if the page's pending tick still holds the wall.
  const std::weak_ptr<GetOffersView> gone = wall;
  wall->removeSelfView();
  wall.reset();
  EXPECT_TRUE(gone.expired());
  ui.advance(2);
  EXPECT_FALSE(page->superview());
  EXPECT_NE(page->tag(), OfferWallPage::kWebPageTag);
}

// A host that also gives a tally media id, which WallHost leaves out; the sub-event test asks for
// the SDK with it.
class TallyHost : public VazavuDerudedDelegate {
 public:
  std::optional<String> appID() override { return u"app"; }
  std::optional<String> appPassword() override { return u"pw"; }
  std::optional<String> appVersion() override { return u"1.0"; }
  std::optional<std::optional<String>> tallyMediaAppId() override {
    return std::optional<String>(u"0123456789abcdef0123456789abcdef");
  }
};

// Sub-events are timed, so the one that was started has to be ended when the tab changes or the
// wall closes. The recording beacon writes down the calls in order, and the log is cleared after
// each step so that the three lists can be compared exactly.
TEST_F(OfferWallTest, SubEventsFollowTheStartingTabTheSwitchAndTheClose) {
  auto beacon = std::make_shared<offersdktest::RecordingBeacon>();
  RUVBeaconService::install(beacon);
  ASSERT_TRUE(VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<TallyHost>()));
  using Log = offersdktest::CallLog;
  const std::string apps = "RUV Applications Tab", offers = "RUV Show Offers Tab",
                    status = "RUV Status Tab";
  auto start = [](const std::string& name) { return "sub " + name + " timed"; };
  auto end = [](const std::string& name) { return "endSub " + name; };
  struct Case {
    // Values other than -2 are passed to the store item's wall as its starting tab, with 2 for
    // Status as in the tests above.
    int32_t startingTab;  // -2: the publisher wall
    int32_t segment;      // the user's switch
    Log opened, switched, closed;
  };
  // The expected calls are exact, repeats included. Starting on tab 1 logs nothing on opening; the
  // switch from there to Status ends the Applications event, while the switch to Applications ends
  // none.
  const Case cases[] = {
      // Built, then the Applications action of the selection.
      {-2, 1, {start(apps), start(apps)}, {end(apps), start(offers)}, {end(offers)}},
      // The selection in code is ignored and the Status action runs after it.
      {2, 0, {end(apps), start(status)}, {end(status), start(apps)}, {end(apps)}},
      {1, 2, {}, {end(apps), start(status)}, {end(status)}},
      {1, 0, {}, {start(apps)}, {end(apps)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startingTab);
    beacon->log.clear();
    std::shared_ptr<GetOffersView> wall;
    if (c.startingTab == -2) {
      wall = GetOffersView::initWithPublisherUserId(u"42", Rect{0, 0, 320, 480});
    } else {
      auto item = std::make_shared<RUVAllVGStoreItemClass>();
      item->VGStoreItemID = u"7";
      wall = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, item, c.startingTab);
    }
    wall->myLoadView();
    window->addSubview(wall);
    EXPECT_EQ(beacon->log, c.opened);
    beacon->log.clear();
    wall->segmentControl()->setSelectedSegmentIndex(c.segment);
    EXPECT_EQ(beacon->log, c.switched);
    beacon->log.clear();
    wall->headerView()->navBarLeftBtn()->sendAction();
    // Longer than the half second that closing takes, so the wall is gone and the last event ended
    // when the log is read.
    ui.advance(1);
    EXPECT_FALSE(wall->superview());
    EXPECT_EQ(beacon->log, c.closed);
  }
  RUVBeaconService::install(nullptr);
}

TEST_F(OfferWallTest, VideoHandlersNeverFindTheirTabButtonAndIconsWaitForTheLastReply) {
  const std::string videos =
      "<OfferArray><OfferReturnClass><Name>a</Name><VideoID>v1</VideoID></OfferReturnClass>"
      "<OfferReturnClass><Name>b</Name><VideoID>v2</VideoID></OfferReturnClass></OfferArray>";
  // The videos go where the offers usually are, because route() gives a type=2 request the offers
  // answer.
  route(offerItems(1, 1), videos, statusItems(1));
  auto wall = openFilledWall();
  wall->videoBtnAction();  // the lists stopped the spinner: the videos tab waits
  ASSERT_FALSE(wall->loadingImagePage()->isHidden());
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  ASSERT_EQ(wall->videosTab().rows().size(), 2u);
  EXPECT_FALSE(wall->loadingImagePage()->isHidden());  // the reply stops nothing here

  // Icons: each reply counts down; only the last sets the rows' icons that arrived.
  RUVModelController::sharedInstance().setIconsData(u"aWNvbg==", u"v1");
  // Two replies are awaited. The first post brings the count to 1 and leaves the rows alone,
  // although v1's icon is already there; the second brings it to 0 and the rows are filled.
  wall->videosTab().setIconsPending(2);
  wall->requests().addObserversForVideoIcon();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.postNotification(u"APP_ICON_DATA_RECIEVED");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(wall->videosTab().rows()[0]->videoIcon));
  center.postNotification(u"APP_ICON_DATA_RECIEVED");
  EXPECT_EQ(std::get<String>(wall->videosTab().rows()[0]->videoIcon), u"aWNvbg==");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(wall->videosTab().rows()[1]->videoIcon));
  // Undoes the registration made above, so that later posts do not reach this handler.
  wall->requests().removeObserversForVideoIcon();

  // A failure with the videos on screen still waits for the next videos action.
  route(offerItems(1, 1), "", statusItems(1), 200, 500);
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_INTERNET_ERROR_DATA"));
  EXPECT_TRUE(alerts().empty());
  wall->videoBtnAction();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0]->tag(), GetOffersView::kTagVideos);
  wall->removeSelfView();
}

// Checks the picture behind a selected row for the lists and their paging rows. It needs a paging
// row in each list, hence the 40 more for apps, offers and videos and 26 statuses, one over the
// page of 25.
TEST_F(OfferWallTest, RowsLightWithTheirListsSelectedImageAndBadIconBytesKeepTheIconView) {
  const std::string more = "<MoreDataAvailable>40</MoreDataAvailable>";
  route(offerItems(2, 1, "<ImageData>bm90IGFuIGltYWdl</ImageData>") + more, offerItems(2, 0) + more,
        statusItems(26));
  auto wall = openFilledWall();
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  struct Case {
    const char* name;
    std::shared_ptr<platform::TableView> table;
    int32_t row;
    int32_t height, light, dark;  // the gradient's arguments; height 0: no selected look
  };
  // Paging rows look the same in the three lists that have a selected picture: height 90 with -68
  // and -60. Normal rows follow their own list. Video rows have no such picture, marked here by
  // height 0.
  const Case cases[] = {
      {"offer", wall->offersTab().table(), 0, 90, -68, -60},
      {"offers paging", wall->offersTab().table(), 2, 90, -68, -60},
      {"app", wall->appsTab().table(), 0, 67, -69, -60},
      {"apps paging", wall->appsTab().table(), 2, 90, -68, -60},
      {"status", wall->statusTab().table(), 0, 70, -61, -60},
      {"status paging", wall->statusTab().table(), 25, 90, -68, -60},
      {"video", wall->videosTab().table(), 0, 0, 0, 0},
      {"video paging", wall->videosTab().table(), 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = c.table->dataSource()->tableViewCellForRowAtIndexPath(*c.table, {0, c.row});
    auto* selected = dynamic_cast<platform::ImageView*>(cell->selectedBackgroundView().get());
    if (c.height == 0) {
      EXPECT_FALSE(cell->selectedBackgroundView());
      continue;
    }
    ASSERT_TRUE(selected && selected->image());
    // Draws the expected gradient anew and compares the top, middle and bottom pixel of the first
    // column, which is enough to notice other shades or the wrong height.
    const auto expected = RUVUtil::gradientCellBackgroundImage(1, c.height, c.light, c.dark);
    const auto& image = *selected->image();
    ASSERT_EQ(image.pixelHeight(), expected->pixelHeight());
    for (int y : {0, c.height / 2, c.height - 1})
      EXPECT_EQ(image.pixelAt(0, y), expected->pixelAt(0, y)) << y;
  }
  // Icon bytes that are no image: the icon view is there, empty, and nothing is fetched.
  auto& apps = *wall->appsTab().table();
  auto cell = apps.dataSource()->tableViewCellForRowAtIndexPath(apps, {0, 0});
  auto* icon = dynamic_cast<platform::ImageView*>(cell->viewWithTag(1));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->frame(), (Rect{3, 5, 57, 57}));
  EXPECT_FALSE(icon->image());
  // The item did bring image data, so no fetch is started for it, even though the data gave no
  // picture.
  EXPECT_EQ(RUVCellIcon::runningCount(), 0);
  wall->removeSelfView();
}

// A host with just the id, password and version, which is enough for the facade to open walls.
class WallHost : public VazavuDerudedDelegate {
 public:
  std::optional<String> appID() override { return u"app"; }
  std::optional<String> appPassword() override { return u"pw"; }
  std::optional<String> appVersion() override { return u"1.0"; }
};

TEST_F(OfferWallTest, TheFacadeOpensTheRealWallAndItsItemNameReachesTheRows) {
  // Installs the real screens, so the facade's calls return a GetOffersView; the casts below check
  // just that.
  RUVScreenServices::install(std::make_shared<RUVOfferWallServices>());
  auto* facade = VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<WallHost>());
  ASSERT_TRUE(facade);

  auto publisher = std::dynamic_pointer_cast<GetOffersView>(facade->showOffers(u"42"));
  ASSERT_TRUE(publisher);
  EXPECT_EQ(publisher->animationMode(), VazavuDeruded::getreverseTransitionEffect());
  publisher->removeSelfView();

  auto wall = std::dynamic_pointer_cast<GetOffersView>(facade->showOffersForItems(u"42", u"Sword"));
  ASSERT_TRUE(wall);
  EXPECT_EQ(wall->animationMode(), 0);  // closing after it plays code 0
  window->addSubview(wall);
  ASSERT_TRUE(waitForPosted("RUV_GET_USER_OFFER_DID_RECEIVE_DATA"));
  // Both lists must show the item's name where the publisher wall shows the amount, so "Sword" has
  // to be there and "1,234" must not.
  for (const auto& table : {wall->offersTab().table(), wall->appsTab().table()}) {
    auto cell = table->dataSource()->tableViewCellForRowAtIndexPath(*table, {0, 0});
    const auto texts = labelTexts(*cell->subviews().back());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Sword"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), u"1,234"), texts.end());
  }
  wall->removeSelfView();

  // Leaving an offer's page in store-item mode puts a new store on the first window.
  auto panel = std::make_shared<OffersDetailView>(Rect{0, 0, 320, 480});
  panel->setOffersViewMode(1);
  panel->fillView(std::make_shared<RUVOfferReturnClass>());
  window->addSubview(panel);
  panel->forCompleteButtonAction();
  // With the real services installed, leaving the page in mode 1 has a visible effect at once: a
  // store screen becomes the window's topmost view. The wall's removal is announced a second
  // later.
  panel->backAction();
  EXPECT_TRUE(std::dynamic_pointer_cast<RUVStoreScreen>(window->subviews().back()));
  ui.advance(1);
  EXPECT_EQ(std::count(posted.begin(), posted.end(), "RUV_REMOVE_OFFERS_VIEW"), 1);
  RUVScreenServices::install(nullptr);
}

// Videos page like apps and offers, by asking the service: 30 more are available, 25 are offered
// and the next request starts at 25. Unlike theirs, the text of this paging row is in the cell's
// own text label, with blanks in front.
TEST_F(OfferWallTest, TheVideoPagingRowAsksForTheNextPage) {
  route(offerItems(1, 1), offerItems(2, 0) + "<MoreDataAvailable>30</MoreDataAvailable>",
        statusItems(1));
  auto wall = openFilledWall();
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  auto& table = *wall->videosTab().table();
  ASSERT_EQ(rows(table), 3);
  auto paging = table.dataSource()->tableViewCellForRowAtIndexPath(table, {0, 2});
  EXPECT_EQ(paging->textLabel().text(), u"           Show 25 more...");
  const size_t before = serviceCount();
  table.delegate()->tableViewDidSelectRowAtIndexPath(table, {0, 2});
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA", 2));
  EXPECT_EQ(requestTarget(before),
            kListPath + "?" + kDevice + "&PublisherUserID=42&type=2&start=25&max=25");
  // Two more videos make four, and the reply again says that more are available, so the paging row
  // is still the fifth.
  EXPECT_EQ(rows(table), 5);
}

// The wall answers each table from its list's source; the row content of a kind is the one
// that list's rows show.
TEST_F(OfferWallTest, EachListsSourceAnswersItsOwnTable) {
  route(offerItems(2, 1, "<Cost>Free</Cost>") + "<MoreDataAvailable>40</MoreDataAvailable>",
        offerItems(2, 0), statusItems(26));
  auto wall = openFilledWall();
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  struct Case {
    OfferWallTab::Kind kind;
    std::shared_ptr<platform::TableView> table;
    int32_t held, shown;  // rows of the list; rows of the table (with a paging row)
    float height;
    String shows;  // a text of row 0 only that list has
  };
  // Apps hold 2 and show 3 because more are available. Status holds the first 25 of its 26 and
  // shows 26 with the paging row. Offers and videos have nothing further, so both numbers are 2.
  // The texts are chosen to tell the lists apart: only the apps' reply carries a cost.
  const Case cases[] = {
      {OfferWallTab::kOffers, wall->offersTab().table(), 2, 2, 90, u"n0"},
      {OfferWallTab::kApps, wall->appsTab().table(), 2, 3, 67, u"Free"},
      {OfferWallTab::kStatus, wall->statusTab().table(), 25, 26, 70, u"s0"},
      {OfferWallTab::kVideos, wall->videosTab().table(), 2, 2, 66, u"Length  : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    OfferWallTab& tab = wall->tab(c.kind);
    ASSERT_EQ(tab.table(), c.table);
    EXPECT_EQ(tab.listSize(), c.held);
    EXPECT_EQ(rows(*c.table), c.shown);
    EXPECT_EQ(c.table->delegate()->tableViewHeightForRowAtIndexPath(*c.table, {0, 0}), c.height);
    auto cell = c.table->dataSource()->tableViewCellForRowAtIndexPath(*c.table, {0, 0});
    const auto shown = labelTexts(*cell->subviews().back());
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.shows), shown.end());
    // Building the content of row 0 directly from the tab must give the same labels as the cell
    // that the table received.
    EXPECT_EQ(labelTexts(*tab.rowContent(0, *cell)), shown);
  }
  wall->removeSelfView();
}

// Only the wall's own tables have rows: another table asking gets none, and a blank cell.
TEST_F(OfferWallTest, ATableNotTheWallsGetsNoRowsAndABlankCell) {
  route(offerItems(1, 1), offerItems(2, 0), statusItems(1));
  auto wall = openFilledWall();
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  ASSERT_EQ(wall->videosTab().rows().size(), 2u);
  auto other = std::make_shared<platform::TableView>(Rect{0, 0, 320, 200});
  EXPECT_EQ(wall->tableViewNumberOfRowsInSection(*other, 0), 0);
  EXPECT_EQ(wall->tableViewHeightForRowAtIndexPath(*other, {0, 0}), 0);
  const auto blank = std::make_shared<platform::TableViewCell>();
  // Row 5 is beyond the end of every list filled here, so an answer that still used the row number
  // as an index would be caught.
  for (int32_t row : {0, 1, 5}) {
    auto cell = wall->tableViewCellForRowAtIndexPath(*other, {0, row});
    EXPECT_TRUE(cell->reuseIdentifier().empty()) << row;
    EXPECT_EQ(cell->frame(), blank->frame()) << row;
    EXPECT_EQ(cell->subviews().size(), blank->subviews().size()) << row;
    EXPECT_EQ(cell->contentView().subviews().size(), blank->contentView().subviews().size()) << row;
  }
  const size_t before = serviceCount();
  // Choosing a row in a foreign table must do nothing: it neither asks for a page nor starts a
  // video, though the wall holds videos with these row numbers.
  wall->tableViewDidSelectRowAtIndexPath(*other, {0, 0});
  ui.runUntilIdle();
  EXPECT_EQ(serviceCount(), before);
  EXPECT_FALSE(wall->videoPlayer());
  wall->removeSelfView();
}

// The same tap means two things: on the publisher wall it plays the video at once, while in a
// store item's wall it marks the row, and a button under the list plays what is marked.
TEST_F(OfferWallTest, VideoRowsPlayOnThePublisherWallAndAreChosenForTheStore) {
  route(offerItems(1, 1), offerItems(2, 0, "<VideoURL>http://v.invalid/a.mp4</VideoURL>"),
        statusItems(1));
  auto wall = openFilledWall();
  RUVShadow::sharedInstance().getAllVideoItemswithPublisherID(u"42");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  wall->videoBtnAction();
  auto& table = *wall->videosTab().table();
  table.delegate()->tableViewDidSelectRowAtIndexPath(table, {0, 0});
  ASSERT_TRUE(wall->videoPlayer());
  ASSERT_TRUE(wall->videoPlayer()->moviePlayer());
  EXPECT_TRUE(wall->videoPlayer()->moviePlayer()->isPlaying());
  wall->removeSelfView();

  posted.clear();
  auto item = std::make_shared<RUVAllVGStoreItemClass>();
  item->VGStoreItemID = u"7";
  auto store = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, item, 0);
  store->myLoadView();
  window->addSubview(store);
  ASSERT_TRUE(waitForPosted("RUV_GET_USER_OFFER_DID_RECEIVE_DATA"));
  RUVShadow::sharedInstance().getAllVideoItemswithVGStoreItemID(u"7");
  ASSERT_TRUE(waitForPosted("SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA"));
  store->videoBtnAction();
  auto& videos = *store->videosTab().table();
  // Lays out the table so that its cells exist; the taps below set the checkmark on a cell in
  // view, and cellForRowAtIndexPath must find it.
  videos.layoutSubviews();
  // A second tap on a marked row unmarks it. Row 0 is tapped once and row 1 twice, so one row
  // stays chosen and the player gets a single address.
  for (int row : {0, 1, 1}) videos.delegate()->tableViewDidSelectRowAtIndexPath(videos, {0, row});
  EXPECT_EQ(store->videosTab().numberSelected(), 1);
  EXPECT_EQ(videos.cellForRowAtIndexPath({0, 0})->accessoryType(),
            platform::TableViewCellAccessoryType::Checkmark);
  // The user taps "Play Video" on the bar under the list (y 337 to 387, button 60 to 260).
  EXPECT_FALSE(store->videoPlayer());
  // The middle of the button: 160 lies halfway between 60 and 260, and 362 halfway between 337 and
  // 387. Going through the window also shows that no other view covers the button.
  window->tap(platform::Point{160, 362});
  ASSERT_TRUE(store->videoPlayer());
  EXPECT_EQ(store->videoPlayer()->listMovieURL(), std::vector<String>{u"http://v.invalid/a.mp4"});
  store->removeSelfView();
}

}  // namespace
}  // namespace ombrix
