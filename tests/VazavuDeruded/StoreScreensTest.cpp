// The store, its item detail and the purchase box against a loopback service, the real core,
// the local database in a sandbox and the manual clock of the view layer; the end-to-end
// purchase; each screen drawn once.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "BuildPaths.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"
#include "VazavuDeruded/VirtualGood/AllVirtualGoodsDetailView.h"
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"
#include "VazavuDeruded/VirtualGood/RUVVGPurchaseBox.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::IndexPath;
using platform::Rect;
using platform::String;
using testsupport::HttpReply;
namespace fs = std::filesystem;

// Wraps a body in the common reply envelope with its account. The values show up again in the
// tests: 2500 points of Gems become "Your Gems: 2,500" in the lower bar.
std::string storeXml(const std::string& inner) {
  return "<?xml version=\"1.0\"?><VazavuDerudedReturnObject><UserAccountObject><CurrencyName>"
         "Gems</CurrencyName><TokenPoints>2500</TokenPoints><PointsID>77</PointsID>"
         "</UserAccountObject>" +
         inner + "</VazavuDerudedReturnObject>";
}

// Items "i0".."i<n-1>"; their files are served at /files/<id>/{t,f,d}.
std::string storeItems(const std::string& list, int count, const std::string& origin, int more = 0,
                       bool attributes = true) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    const std::string id = "i" + std::to_string(i);
    const std::string files = origin + "/files/" + id;
    items += "<VGStoreItemReturnClass><VGStoreItemID>" + id + "</VGStoreItemID><Name>Sword " + id +
             "</Name><VGStoreItemTypeName>Weapon</VGStoreItemTypeName><Price>1500</Price>"
             "<Description>Sharp.</Description><ThumbImageURL>" +
             files +
             "/t</ThumbImageURL>"
             "<FullImageURL>" +
             files + "/f</FullImageURL><DatafileURL>" + files + "/d</DatafileURL>";
    if (attributes)
      items +=
          "<AttributeValues><VGStoreItemAttributeValueReturnClass><AttributeType>Power"
          "</AttributeType><AttributeValue>9</AttributeValue>"
          "</VGStoreItemAttributeValueReturnClass></AttributeValues>";
    items += "</VGStoreItemReturnClass>";
  }
  // The list name is used as the element around the items, so one builder serves both the
  // available and the purchased list. The number of further items travels beside the list and is
  // what makes a paging row appear.
  return storeXml("<" + list + ">" + items + "</" + list + "><MoreDataAvailable>" +
                  std::to_string(more) + "</MoreDataAvailable>");
}

// Makes a real archive with the single entry level.txt, going through the disk because the writer
// takes paths. The bytes are copied into the string before the temporary folder is deleted.
std::string zipBytes() {
  testsupport::TempDir dir;
  const fs::path source = dir.path() / "s", archive = dir.path() / "a.zip";
  platform::writeFileAtomically(source, platform::dataFromBytes("level data"));
  ZipArchive zip;
  zip.CreateZipFile2(platform::stringFromPath(archive));
  zip.addFileToZip(platform::stringFromPath(source), u"level.txt");
  // A zip file gets its central directory when it is closed; read any earlier, the archive would
  // be incomplete.
  zip.CloseZipFile2();
  return std::string(platform::bytesOf(*platform::readFileContents(archive)));
}

// Runs the real store screens against a loopback server. The constructor routes two available and
// two purchased items, a successful purchase, and files for the ids i0 to i29; a test changes the
// scene by routing a path again before it opens a store. Notification names are collected in
// posted, and most waits and counts work from that list.
class StoreTest : public offersdktest::OfferSdkFixture<kittest::KitTest> {
 protected:
  StoreTest() {
    // The controller copies its writable database from this resource on first use, so the file has
    // to be in the bundle before a test opens a store.
    fs::copy_file(fs::path(OMBRIX_RESOURCE_DIR) / "RUV_Images/skins/standard/RezizaLocalDB.sql",
                  bundle.path() / "RUV_Images/skins/standard/RezizaLocalDB.sql");
    RUVScreenServices::install(std::make_shared<RUVVirtualGoodsServices>());
    pointServiceAt(server.port());
    window->makeKeyAndVisible();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, u"",
        [this](const platform::Notification& n) { posted.push_back(platform::toUtf8(n.name)); });
    routeLists(2, 2);
    // The purchase path begins with a small s and the list paths with a capital one. requestsTo
    // compares paths exactly, so the difference has to be kept.
    server.route(
        "/service1.asmx/PurchaseVGWithCurrency",
        HttpReply::ok(storeXml("<Success>true</Success><Message>Enjoy it</Message>"), "text/xml"));
    for (int i = 0; i < 30; ++i) {
      const std::string files = "/files/i" + std::to_string(i);
      // The body is as long as a real 57 by 57 PNG but filled with the letter x, so it arrives as
      // a download of ordinary size that does not decode into an image.
      server.route(files + "/t", HttpReply::ok(std::string(kittest::solidImage(57, 57, 0xC03030)
                                                               ->pngData()
                                                               .value_or(platform::Data())
                                                               .size(),
                                                           'x'),
                                               "image/png"));
      server.route(files + "/f", HttpReply::ok("full", "image/jpeg"));
      // This one has to be a true archive, because a finished download is unpacked; the last test
      // looks for level.txt on disk.
      server.route(files + "/d", HttpReply::ok(zipBytes(), "application/zip"));
    }
  }
  ~StoreTest() override {
    // The observer's lambda holds this fixture and the center outlives it, so it has to go before
    // posted is destroyed. Alerts left on screen would otherwise turn up in the next test's
    // visibleAlerts.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    window->removeFromSuperview();
  }
  // Both lists number their items from i0, so the first available item and the first purchased one
  // are the same item. A status other than 200 sends that status in place of the list.
  void routeLists(int all, int mine, int allMore = 0, int allStatus = 200, int mineStatus = 200) {
    const std::string origin = server.url("");
    auto reply = [](int status, const std::string& body) {
      return status == 200 ? HttpReply::ok(body, "text/xml") : HttpReply::withStatus(status);
    };
    server.route("/Service1.asmx/GetAllVGStoreItems",
                 reply(allStatus, storeItems("AllVGStoreItemsArray", all, origin, allMore)));
    server.route("/Service1.asmx/GetPurchasedVGStoreItems",
                 reply(mineStatus, storeItems("PurchasedVGStoreItemsArray", mine, origin)));
  }
  // Replies are handled only while the loop is pumped, so nothing arrives between two waits. The
  // result is false when the condition was not met in time; callers assert it, or the checks after
  // it would look at a half-loaded screen.
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition, 5, 0);
  }
  // Counts from the last posted.clear(), not from the last action, so tests with several rounds
  // either clear the list or expect growing numbers.
  size_t count(const std::string& name) const {
    return size_t(std::count(posted.begin(), posted.end(), name));
  }
  bool waitForPosted(const std::string& name, size_t times = 1) {
    return waitFor([&] { return count(name) >= times; });
  }
  // Compares the path without its query; a test that needs the parameters searches the request's
  // target.
  size_t requestsTo(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
  // A store as the facade opens it, added to the window, both lists answered.
  std::shared_ptr<GetVirtualGoods> openStore(int32_t tab = 0, bool wait = true) {
    auto store = GetVirtualGoods::initWithFrame(Rect{0, 0, 320, 480});
    // The tab has to be known before myLoadView, which picks the title, the segment and the
    // visible list from it.
    store->setTabIndex(tab);
    store->myLoadView();
    window->addSubview(store);
    if (wait) {
      // Each list ends in one of three ways: data, no connection, or a service error. Any of them
      // counts as answered, so tests with a failing list can use this helper too. The counts cover
      // the whole test: a second store opened in the same test would find them already above zero
      // and not wait.
      EXPECT_TRUE(waitFor([&] {
        return (count("SUBMIT_ALL_VG_STORE_ITEMS_RECIEVE_DATA") +
                count("SUBMIT_ALL_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA") +
                count("SUBMIT_ALL_VG_STORE_ITEMS_ERROR_RECIEVE_DATA")) > 0 &&
               (count("SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA") +
                count("SUBMIT_PURCHASED_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA") +
                count("SUBMIT_PURCHASED_VG_STORE_ITEMS_ERROR_RECIEVE_DATA")) > 0;
      }));
      // Rows are built during layout, so it is forced here; without it cellForRowAtIndexPath would
      // have no cells to return.
      window->layoutIfNeeded();
      store->allVGStoreItemsTableView()->layoutIfNeeded();
      store->purchasedVGStoreItemsTableView()->layoutIfNeeded();
    }
    return store;
  }
  // The same item as the service describes, built by hand for tests that open the box or the
  // detail without a store. The id has to be one of i0 to i29, or the server has no files for it.
  std::shared_ptr<RUVAllVGStoreItemClass> sword(const std::string& id = "i0") {
    auto item = std::make_shared<RUVAllVGStoreItemClass>();
    item->VGStoreItemID = platform::fromUtf8(id);
    item->Name = u"Sword";
    item->Price = 1500;
    item->currencyName = u"Gems";
    item->Description = u"Sharp.";
    const std::string files = server.url("/files/" + id);
    item->ThumbImageURL = platform::fromUtf8(files + "/t");
    item->FullImageURL = platform::fromUtf8(files + "/f");
    item->DatafileURL = platform::fromUtf8(files + "/d");
    return item;
  }
  static RUVFileDownloadHandler& queue() { return *RUVFileDownloadHandler::shared(); }
  // Null when no alert is up, so callers check it before they press a button.
  static std::shared_ptr<platform::AlertView> lastAlert() {
    const auto alerts = platform::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  template <class T>
  static std::shared_ptr<T> lastSubviewOf(platform::View& view) {
    // Walks from the back because the view added last lies on top. Only direct children are
    // searched, so the caller has to pass the exact parent.
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
      if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
    return nullptr;
  }
  // Finds a button by its exact title among the direct children; null when there is none, which
  // tap turns into a failed assertion.
  static RUVGenericButtons* button(platform::View& view, const String& title) {
    for (const auto& sub : view.subviews())
      if (auto* b = dynamic_cast<RUVGenericButtons*>(sub.get()); b && b->title() == title) return b;
    return nullptr;
  }
  static void tap(RUVGenericButtons* b) {
    // A fatal assertion in a helper leaves only the helper. The test itself goes on after a
    // missing button, and its next check fails as well.
    ASSERT_TRUE(b);
    b->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  }

  // Members are destroyed in reverse order, so the window and its views go while the server is
  // still up.
  testsupport::HttpTestServer server;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
  std::vector<std::string> posted;
};

// ---- The purchase box

TEST_F(StoreTest, TheBoxConfirmsSendsTheItemAndEachAnswerHasItsLook) {
  struct Case {
    const char* name;
    HttpReply reply;
    const char* view;  // "success", "refused", "error"
  };
  // The last two cases reach the same look by different ways: a reply of status 200 that carries
  // an error message, and a plain 503 without a body to parse.
  const Case cases[] = {
      {"bought",
       HttpReply::ok(storeXml("<Success>true</Success><Message>Enjoy it</Message>"), "text/xml"),
       "success"},
      {"refused",
       HttpReply::ok(storeXml("<Success>false</Success><Message>Too poor</Message>"), "text/xml"),
       "refused"},
      {"service error", HttpReply::ok(storeXml("<ErrorMessage>down</ErrorMessage>"), "text/xml"),
       "error"},
      {"no service", HttpReply::withStatus(503), "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. Old names in posted would spoil the exact counts below, and a
    // purchase result still cached in the model could be taken for the new answer.
    posted.clear();
    RUVModelController::resetSharedInstanceForTesting();
    server.route("/service1.asmx/PurchaseVGWithCurrency", c.reply);
    // Two nested views stand in for the store and its detail, since Get More closes the box and
    // opens the offer wall in the outer one, not in the detail.
    auto holder = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
    window->addSubview(holder);
    auto detail = std::make_shared<platform::View>(Rect{0, 0, 320, 436});
    holder->addSubview(detail);
    auto box = RUVVGPurchaseBox::initWithFrame(Rect{20, 210, 280, 140}, sword());
    detail->addSubview(box);
    auto& first = *box->firstView();
    const auto* prompt = dynamic_cast<ShowBoxLabel*>(first.subviews()[0].get());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), u"Are you sure you want Sword For 1,500 Gems?");
    EXPECT_EQ(button(first, u"Cancel")->frame().origin, (platform::Point{30, 92}));
    EXPECT_EQ(button(first, u"OK")->frame().origin, (platform::Point{150, 92}));

    // The server keeps its requests from case to case, so the check below compares with the count
    // before the tap: exactly one new purchase for each OK.
    const size_t before = requestsTo("/service1.asmx/PurchaseVGWithCurrency");
    tap(button(first, u"OK"));
    // Checked before the loop runs: the progress look has to appear within the tap itself, so that
    // OK cannot be pressed twice.
    EXPECT_EQ(box->currentView(), box->progressView());
    ASSERT_TRUE(waitFor([&] { return box->currentView() != box->progressView(); }));
    const auto request = server.requests().back();
    EXPECT_NE(request.target.find("VirtualGoodID=i0"), std::string::npos);
    EXPECT_EQ(requestsTo("/service1.asmx/PurchaseVGWithCurrency"), before + 1);
    const std::string view = c.view;
    if (view == "success") {
      ASSERT_EQ(box->currentView(), box->responseReturnView());
      EXPECT_EQ(box->messageLabel()->text(), u"Enjoy it");
      auto* ok = button(*box->responseReturnView(), u"OK");
      ASSERT_TRUE(ok);
      EXPECT_EQ(ok->frame().origin, (platform::Point{90, 92}));
      tap(ok);
      // The success notification is what lets the detail start the download, so a bought item has
      // to announce itself once and a refused one not at all.
      EXPECT_EQ(count("RUV_VG_PURCHASE_SUCCESS_NOTIFICATION"), 1u);
      EXPECT_FALSE(box->superview());
    } else if (view == "refused") {
      ASSERT_EQ(box->currentView(), box->responseReturnViewUnSuccess());
      EXPECT_EQ(box->messageLabel()->text(), u"Too poor");
      tap(button(*box->responseReturnViewUnSuccess(), u"Get More"));
      EXPECT_EQ(count("RUV_VG_PURCHASE_SUCCESS_NOTIFICATION"), 0u);
      EXPECT_FALSE(box->superview());
      // The wall goes over the view that holds the detail.
      EXPECT_TRUE(lastSubviewOf<GetOffersView>(*holder));
    } else {
      ASSERT_EQ(box->currentView(), box->serverNetErrorView());
      tap(button(*box->serverNetErrorView(), u"Cancel"));
      EXPECT_FALSE(box->superview());
    }
    // Takes the holder with everything in it away, including the offer wall of the refused case,
    // so that the next case starts on an empty window.
    holder->removeFromSuperview();
  }
}

TEST_F(StoreTest, RetryIsHeardEvenAfterAReplyWithNothingCached) {
  auto box = RUVVGPurchaseBox::initWithFrame(Rect{20, 210, 280, 140}, sword());
  window->addSubview(box);
  // A reply whose result could not be kept: the error look, the observers already gone.
  auto& center = platform::NotificationCenter::defaultCenter();
  // An ordinary purchase first. Its reply takes the box's observers away, which is why they are
  // added again by hand below.
  box->submitVGStorePurchaseAction();
  ASSERT_TRUE(waitForPosted("RUV_VG_ITEM_PURCHASE_RETURN"));
  // Drops the cached result, so the notification posted by hand finds nothing to show and the box
  // turns to its error look.
  RUVModelController::resetSharedInstanceForTesting();
  box->addObservers();
  center.postNotification(u"RUV_VG_ITEM_PURCHASE_RETURN");
  ASSERT_EQ(box->currentView(), box->serverNetErrorView());
  tap(button(*box->serverNetErrorView(), u"Retry"));
  // Three in all: the first real reply, the one posted by hand, and the answer to Retry. If Retry
  // did not observe again, the third would still be posted but the box would stay in its progress
  // look.
  ASSERT_TRUE(waitForPosted("RUV_VG_ITEM_PURCHASE_RETURN", 3));
  EXPECT_EQ(box->currentView(), box->responseReturnView());
  // Destroyed while waiting: nothing is left observing.
  const size_t observers = center.observerCount();
  box->submitVGStorePurchaseAction();
  box->removeFromSuperview();
  box.reset();
  EXPECT_EQ(center.observerCount(), observers);
}

// ---- The item detail

TEST_F(StoreTest, TheDetailListsAttributesAndDescriptionAndDropsAnEmptyHeading) {
  for (const bool described : {true, false}) {
    auto item = sword();
    if (!described) item->Description.clear();
    for (const char* type : {"Power", "Speed"}) {
      auto attribute = std::make_shared<RUVAllVGStoreItemClassAttributeValues>();
      attribute->attributeType = platform::fromUtf8(type);
      attribute->attributeValue = u"9";
      item->AttributeValues.push_back(attribute);
    }
    auto detail = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
    detail->loadView(item, nullptr);
    // Label texts are gathered in the order in which the labels were added, so the comparison
    // covers the order as well as the words.
    std::vector<String> texts;
    for (const auto& sub : detail->contentScrollView()->subviews())
      if (auto* label = dynamic_cast<platform::Label*>(sub.get())) texts.push_back(label->text());
    // With a description there are four labels. Without one the heading text is gone too, and a
    // single label with no text remains after the attributes.
    const std::vector<String> want =
        described ? std::vector<String>{u"Power: 9", u"Speed: 9", u"Description:", u"Sharp."}
                  : std::vector<String>{u"Power: 9", u"Speed: 9", u""};
    EXPECT_EQ(texts, want);
    EXPECT_GT(detail->contentScrollView()->contentSize().height, 46);
  }
}

TEST_F(StoreTest, APurchaseInTheDetailQueuesTheDownloadAndBackTellsTheStoreOnce) {
  auto detail = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
  window->addSubview(detail);
  detail->setTabType(0);
  detail->loadView(sword(), std::make_shared<platform::ImageView>(Rect{}));
  ASSERT_TRUE(detail->buyWithOfferBtn()->superview());
  detail->buyWithOfferBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  auto box = lastSubviewOf<RUVVGPurchaseBox>(*detail);
  ASSERT_TRUE(box);
  // The frame given to a box is that of its panel, which is its first subview; the box also
  // darkens the area around it.
  EXPECT_EQ(box->subviews()[0]->frame(), (Rect{20, 210, 280, 140}));
  // Posted by hand, so this test needs no purchase request: the detail has to react to the
  // notification alone by removing its buy button and queueing the item.
  platform::NotificationCenter::defaultCenter().postNotification(
      RUVVGPurchaseBox::kPurchaseSuccess);
  EXPECT_FALSE(detail->buyWithOfferBtn()->superview());
  EXPECT_EQ(queue().itemsArray().count(u"i0"), 1u);
  auto row = queue().getVGPurchasedItemDownloadProgressView(u"i0");
  // The queue owns the progress row of an item and the detail only gives it a place, here at (62,
  // 73) in the upper panel.
  EXPECT_EQ(row->superview(), detail->upperPanel().get());
  EXPECT_EQ(row->frame().origin, (platform::Point{62, 73}));

  // Pressed twice before the clock moves, while the closing animation has not ended. The store
  // must hear of the purchase only once, or it would be replaced twice.
  detail->headerView()->navBarLeftBtn()->sendAction();
  detail->headerView()->navBarLeftBtn()->sendAction();
  EXPECT_EQ(count("RUV_VG_PURCHASE_SUCCESS_NOTIFICATION_BACK"), 1u);
  ui.advance(0.5);
  EXPECT_FALSE(detail->superview());

  // Without a purchase, Back says nothing.
  posted.clear();
  auto plain = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
  plain->loadView(sword("i1"), nullptr);
  plain->backtoGameAction();
  EXPECT_EQ(count("RUV_VG_PURCHASE_SUCCESS_NOTIFICATION_BACK"), 0u);
}

TEST_F(StoreTest, ABoughtItemsRowIsBorrowedByTheDetailAndGivenBack) {
  // The data file is never answered, so the download stays under way and its row keeps existing
  // for the whole test.
  server.route("/files/i0/d", HttpReply::silence());
  auto cellContent = std::make_shared<platform::View>(Rect{0, 0, 320, 103});
  window->addSubview(cellContent);
  queue().downloadItem(*sword());
  auto row = queue().getVGPurchasedItemDownloadProgressView(u"i0");
  row->setFrame(Rect{62, 73, 229, 20});
  cellContent->addSubview(row);

  const auto& center = platform::NotificationCenter::defaultCenter();
  // Counted once the download has started, so the difference at the end can come only from the
  // details made below.
  const size_t observers = center.observerCount();
  {
    auto detail = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
    detail->setTabType(1);
    detail->loadView(sword(), nullptr);
    EXPECT_EQ(row->superview(), detail->upperPanel().get());
    detail->backtoGameAction();
    // Given back at once, before the clock moves: the row returns to the parent and the frame it
    // had when the detail took it. Otherwise the list behind would show a cell without its
    // progress row.
    EXPECT_EQ(row->superview(), cellContent.get());
    EXPECT_EQ(row->frame(), (Rect{62, 73, 229, 20}));
    // Made and let go without Back: its observer goes with it.
    auto other = std::make_shared<AllVirtualGoodsDetailView>(Rect{0, 0, 320, 436});
    other->loadView(sword("i1"), nullptr);
  }
  // Lets the closing animation run out before the observers are counted again.
  ui.advance(0.6);
  EXPECT_EQ(center.observerCount(), observers);
}

// ---- The store

TEST_F(StoreTest, TheStartingTabPicksTitleSegmentAndList) {
  struct Case {
    int32_t tab;
    const char16_t* title;
    int32_t segment;
    bool mine;
  };
  // Tab 1 shows the purchased list under its own title, whose two leading spaces are part of the
  // text. Tab 2 shows the purchased list as well, but keeps the title and segment of the available
  // one. A number outside the known tabs, such as 7, falls back to the available list.
  const Case cases[] = {{0, u"Available Items", 0, false},
                        {1, u"  My Items", 1, true},
                        {2, u"Available Items", 0, true},
                        {7, u"Available Items", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    // Does not wait for the lists, because everything checked here is set while the store loads
    // its view.
    auto store = openStore(c.tab, false);
    EXPECT_EQ(store->headerView()->navBarTitle()->title(), c.title);
    EXPECT_EQ(store->segmentControl()->selectedSegmentIndex(), c.segment);
    EXPECT_EQ(store->purchasedVGStoreItemsTableView()->isHidden(), !c.mine);
    EXPECT_EQ(store->allVGStoreItemsTableView()->isHidden(), c.mine);
    store->removeFromSuperview();
  }
}

TEST_F(StoreTest, ListsFillRowsLookRightAndOnlyBuiltMyItemsRowsDownload) {
  routeLists(3, 8, 40);
  auto store = openStore(0);
  EXPECT_EQ(store->lowerBarCurrencyLabel()->text(), u"Your Gems: 2,500");
  EXPECT_TRUE(store->loadingImagePage()->isHidden());
  auto& all = *store->allVGStoreItemsTableView();
  // Three items and one paging row, which is there because the service reports 40 more.
  ASSERT_EQ(all.numberOfRowsInSection(0), 4);
  // The row content (a 320 × 21 image view) lies on the cell itself, not in its content view.
  auto first = all.cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  const auto rowContentIn = [](const platform::View& parent) {
    return std::count_if(parent.subviews().begin(), parent.subviews().end(), [](const auto& v) {
      return dynamic_cast<platform::ImageView*>(v.get()) && v->frame() == Rect{0, 0, 320, 21};
    });
  };
  EXPECT_EQ(rowContentIn(*first), 1);
  EXPECT_EQ(rowContentIn(first->contentView()), 0);
  auto paging = all.cellForRowAtIndexPath({0, 3});
  ASSERT_TRUE(paging);
  // The paging row offers one page at most: with 40 items left it says 25, not 40.
  bool capped = false;
  for (const auto& sub : paging->subviews())
    if (auto* label = dynamic_cast<platform::Label*>(sub.get()))
      capped = capped || label->text() == u"Show 25 more...";
  EXPECT_TRUE(capped);
  // A later change of tab is heard (the first one, from the layout, was not).
  store->segmentControl()->setSelectedSegmentIndex(1);
  EXPECT_EQ(store->headerView()->navBarTitle()->title(), u"  My Items");
  store->purchasedVGStoreItemsTableView()->layoutIfNeeded();
  // Only the rows in view (four of 103 points in 323) start their downloads.
  const size_t inView = store->purchasedVGStoreItemsTableView()->visibleCells().size();
  EXPECT_LT(inView, 8u);
  // Checked before the loop is pumped again, since the queue drops each entry as its download
  // ends. Equality shows that building a row is what starts its download; the rows out of view
  // have none.
  EXPECT_EQ(queue().itemsArray().size(), inView);
  auto cell = store->purchasedVGStoreItemsTableView()->cellForRowAtIndexPath({0, 1});
  auto row = queue().getVGPurchasedItemDownloadProgressView(u"i1");
  ASSERT_TRUE(cell && row);
  EXPECT_EQ(row->superview(), &cell->contentView());
  EXPECT_EQ(row->frame().origin, (platform::Point{62, 73}));
  ASSERT_TRUE(waitFor([&] { return queue().itemsArray().empty(); }));
  // Each finished download is recorded in the local database, so the number of ids equals the
  // number of rows that were built.
  EXPECT_EQ(SqliteController::sharedInstance().getPurchasedItemsIDArray().size(), inView);

  auto image = testsupport::renderView(*window);
  testsupport::saveRenderForInspection(*window, "store-mine");
  // A look at the middle of the screen: it must not be plain black, which would mean that the list
  // was not drawn.
  EXPECT_FALSE(testsupport::pixelIs(*image, 160, 200, {0, 0, 0, 255}));
}

TEST_F(StoreTest, MyItemsScrollsOnceToItsRowAfterTheRowsAreBuilt) {
  struct Case {
    int32_t row;
    float offset;  // rows of 103 points; the last rows cannot come to the top
  };
  // Row 2 comes to the top at 2 * 103 = 206. Eight rows make 824 points, so in a list 323 high the
  // offset can reach at most 501. Row 40 does not exist among the eight and leaves the list at the
  // top.
  const Case cases[] = {{0, 0}, {2, 206}, {40, 0}};
  routeLists(1, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    auto store = GetVirtualGoods::initWithFrame(Rect{0, 0, 320, 480});
    store->setTabIndex(1);
    store->setScrollToRow(c.row);
    store->myLoadView();
    window->addSubview(store);
    // Waits on this store's own array, because the names in posted still include those of the
    // earlier cases.
    ASSERT_TRUE(waitFor([&] { return !store->purchasedVGStoreItemsArray().empty(); }));
    store->purchasedVGStoreItemsTableView()->layoutIfNeeded();
    ui.advance(1);  // the scroll's turn and its animation
    EXPECT_EQ(store->purchasedVGStoreItemsTableView()->contentOffset().y, c.offset);
    store->removeFromSuperview();
  }
}

TEST_F(StoreTest, AnAvailableItemsFailureWaitsForItsTabAndCancelShowsNoData) {
  // Only the available list fails, with a 503; the purchased one, which is on screen, is answered
  // normally.
  routeLists(2, 2, 0, 503);
  auto store = openStore(1);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // The alert was held back while the other tab was showing; turning to the failed list brings it
  // up.
  store->segmentControl()->setSelectedSegmentIndex(0);
  auto alert = lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), u"Service is unreachable.\nDo you want to try again?");
  alert->clickButtonAtIndex(0);
  EXPECT_FALSE(store->dataAvailability()->isHidden());
  EXPECT_EQ(store->dataAvailability()->text(), u"No data available");
  // Leaving the tab and coming back must not ask again once the user has cancelled.
  store->segmentControl()->setSelectedSegmentIndex(1);
  store->segmentControl()->setSelectedSegmentIndex(0);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(store->genericIndicator()->isAnimating());
}

TEST_F(StoreTest, AFailingMyItemsShowsTheLocalItemsWithTheirFilesAndNoAlert) {
  // Two items on the device, one with a thumbnail cut short.
  const fs::path docs = platform::documentsDirectory();
  fs::create_directories(docs / "a");
  kittest::solidImage(57, 57, 0x00FF00)->writePNG(docs / "a/thumbImageFile");
  fs::create_directories(docs / "b");
  const auto png = *kittest::solidImage(57, 57, 0x00FF00)->pngData();
  // Half a PNG: the file exists and has bytes, but does not decode. Its row has to appear all the
  // same, only without a picture.
  platform::writeFileAtomically(docs / "b/thumbImageFile",
                                platform::Data(png.begin(), png.begin() + long(png.size() / 2)));
  for (const char* id : {"a", "b"}) {
    RUVLocalVGStoreItem item;
    item.VGStoreItemID = platform::fromUtf8(id);
    item.Name = u"Shield";
    item.thumbImageFilePath = platform::stringFromPath(docs / id / "thumbImageFile");
    SqliteController::sharedInstance().saveVirtualGoodData(item);
  }
  routeLists(2, 0, 0, 200, 503);
  auto store = openStore(1);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // Tells the rows to take their thumbnails from the stored paths and not from the service, which
  // has just failed.
  EXPECT_TRUE(store->fetchImageLocally());
  auto& mine = *store->purchasedVGStoreItemsTableView();
  ASSERT_EQ(mine.numberOfRowsInSection(0), 2);
  std::vector<bool> imaged;
  for (int row = 0; row < 2; ++row) {
    auto cell = mine.cellForRowAtIndexPath({0, row});
    ASSERT_TRUE(cell);
    // The thumbnail lies in the row content (on the cell itself), untagged.
    EXPECT_EQ(cell->viewWithTag(1), nullptr);
    // Found by its frame, as it carries no tag: the search goes from the cell to its row content
    // and then to the image view.
    platform::ImageView* thumb = nullptr;
    for (const auto& content : cell->subviews())
      for (const auto& view : content->subviews())
        if (view->frame() == Rect{2, 14, 57, 57})
          thumb = dynamic_cast<platform::ImageView*>(view.get());
    ASSERT_TRUE(thumb);
    imaged.push_back(thumb->image() != nullptr);
  }
  // Both rows have an image view; the one for the damaged file just holds no image.
  EXPECT_EQ(imaged, (std::vector<bool>{true, false}));
  // Recorded items ask for nothing; their rows say so.
  EXPECT_TRUE(queue().itemsArray().empty());
}

TEST_F(StoreTest, TheMyItemsPagingRowAdvancesWithoutASpinner) {
  server.route(
      "/Service1.asmx/GetPurchasedVGStoreItems",
      HttpReply::ok(storeItems("PurchasedVGStoreItemsArray", 1, server.url(""), 5), "text/xml"));
  auto store = openStore(1);
  auto& mine = *store->purchasedVGStoreItemsTableView();
  // One item and the paging row, which is therefore row 1 in the selection below.
  ASSERT_EQ(mine.numberOfRowsInSection(0), 2);
  // The paging counters are shared, so the test compares with the value it finds and does not
  // assume zero.
  const int32_t start = RUVPagingCounters::shared().startParamForPurchasedVGStoreItems;
  store->tableViewDidSelectRowAtIndexPath(mine, {0, 1});
  // The start moves on by a full page of 25, although only five more items were reported.
  EXPECT_EQ(RUVPagingCounters::shared().startParamForPurchasedVGStoreItems, start + 25);
  EXPECT_FALSE(store->genericIndicator()->isAnimating());
  EXPECT_FALSE(mine.indexPathForSelectedRow());
}

TEST_F(StoreTest, APurchaseBackReplacesTheStoreAndTheRemoveNoticeClosesItASecondLater) {
  auto& center = platform::NotificationCenter::defaultCenter();
  RUVShadow::sharedInstance();  // the core observes on its own behalf
  // The number to return to after two stores have come and gone; the core's own observers are
  // already in it.
  const size_t observers = center.observerCount();
  {
    // The scope ends the test's own hold on the first store, which would otherwise keep that
    // store's observers alive until the final count.
    auto store = openStore(0);
    center.postNotification(AllVirtualGoodsDetailView::kPurchaseBack);
    // No time passes, but work put off to the next turn of the loop gets to run.
    ui.advance(0);
    EXPECT_FALSE(store->superview());
    EXPECT_EQ(count("RUV_SHOW_BOX_NOTIFICATION"), 1u);
  }
  auto fresh = lastSubviewOf<GetVirtualGoods>(*window);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->tabIndex(), 1);
  EXPECT_EQ(fresh->segmentControl()->selectedSegmentIndex(), 1);

  center.postNotification(AllVirtualGoodsDetailView::kRemoveStore);
  // 0.99 and then 0.02 make 1.01 seconds, so the two checks lie just before and just after the
  // one-second delay.
  ui.advance(0.99);
  EXPECT_TRUE(fresh->superview());
  ui.advance(0.02);
  EXPECT_FALSE(fresh->superview());
  EXPECT_EQ(count("RUV_SHOW_BOX_NOTIFICATION"), 2u);
  // Fetches still running could hold observers of their own, so they have to end before the final
  // count.
  ASSERT_TRUE(waitFor([] { return VDGWebServiceFetcher::runningCount() == 0; }));
  // The new store's rows queued their downloads; the queue lets go of each as it ends.
  ASSERT_TRUE(waitFor([] { return queue().itemsArray().empty(); }));
  fresh.reset();
  EXPECT_EQ(center.observerCount(), observers);
}

TEST_F(StoreTest, MyItemsDownloadStatesComeFromTheDatabaseAndTheDetailsUpdate) {
  RUVLocalVGStoreItem recorded;
  recorded.VGStoreItemID = u"i1";
  SqliteController::sharedInstance().saveVirtualGoodData(recorded);
  routeLists(1, 3);
  auto store = openStore(0);
  // The list has i0, i1 and i2; only i1 is recorded in the database, so only the middle entry
  // starts as downloaded.
  EXPECT_EQ(store->downloadStatusArray(), (std::vector<int32_t>{0, 1, 0}));
  // The detail of row 2 reports its download: that row is marked, nothing else.
  store->segmentControl()->setSelectedSegmentIndex(1);
  store->purchasedVGStoreItemsTableView()->layoutIfNeeded();
  store->tableViewDidSelectRowAtIndexPath(*store->purchasedVGStoreItemsTableView(), {0, 2});
  ASSERT_TRUE(lastSubviewOf<AllVirtualGoodsDetailView>(*store));
  // The notification names no row. The store has to remember which one was selected, here row 2,
  // and mark that one.
  platform::NotificationCenter::defaultCenter().postNotification(
      AllVirtualGoodsDetailView::kUpdateDownload);
  EXPECT_EQ(store->downloadStatusArray(), (std::vector<int32_t>{0, 1, 1}));
}

// Each state of the box and each look of a download row, drawn.
TEST_F(StoreTest, BoxStatesAndRowLooksDraw) {
  auto box = RUVVGPurchaseBox::initWithFrame(Rect{20, 210, 280, 140}, sword());
  window->addSubview(box);
  struct State {
    const char* name;
    std::function<void()> show;
    bool buttons;
  };
  // Each look is built directly, without a purchase. The last field says whether a button stands
  // at the left place, 30 points into the panel: the success look has a single OK at 90 and so
  // counts as false.
  const State states[] = {
      {"box-confirm", [&] { box->initFirstView(); }, true},
      {"box-progress", [&] { box->initProgressView(); }, false},
      {"box-error", [&] { box->initServerNetErrorView(); }, true},
      {"box-success", [&] { box->initResponseReturnView(); }, false},
      {"box-refused", [&] { box->initResponseReturnViewUnsuccessful(); }, true},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    state.show();
    ui.advance(0.5);  // the fade-in
    auto image = testsupport::renderView(*window);
    testsupport::saveRenderForInspection(*window, state.name);
    // Black at two thirds around the panel; the skin's black button at the left place.
    EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, {0, 0, 0, 170}, 3));
    if (state.buttons) {
      // Panel origin, button origin and a few points inward: (20 + 30 + 5, 210 + 92 + 3) is the
      // pixel (55, 305).
      EXPECT_TRUE(testsupport::pixelIs(*image, 20 + 30 + 5, 210 + 92 + 3, {0x20, 0x20, 0x20, 255}));
    }
  }
  box->removeFromSuperview();

  // One item for each look: i3 is never answered and stays downloading, i4 fails with a 404, and
  // i5 keeps the good files routed by the fixture.
  server.route("/files/i3/d", HttpReply::silence());
  server.route("/files/i4/d", HttpReply::withStatus(404));
  queue().downloadItem(*sword("i3"));
  queue().downloadItem(*sword("i4"));
  // A failed item stays in the queue without a connection, so that its row can offer Retry; a
  // finished one, like i5 below, leaves the queue although its row can still be fetched.
  ASSERT_TRUE(waitFor([] {
    return queue().itemsArray().count(u"i4") && !queue().itemsArray().at(u"i4")->connection();
  }));
  ui.advance(0.5);
  queue().downloadItem(*sword("i5"));
  ASSERT_TRUE(waitFor([] { return !queue().itemsArray().count(u"i5"); }));
  ui.advance(0.5);
  struct Look {
    const char* name;
    std::shared_ptr<platform::View> row;
    bool bar, retry;
  };
  const Look looks[] = {
      {"row-downloading", queue().getVGPurchasedItemDownloadProgressView(u"i3"), true, false},
      {"row-error", queue().getVGPurchasedItemDownloadProgressView(u"i4"), false, true},
      {"row-complete", queue().getVGPurchasedItemDownloadProgressView(u"i5"), false, false},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ASSERT_TRUE(look.row);
    auto image = testsupport::renderView(*look.row);
    testsupport::saveRenderForInspection(*look.row, look.name);
    // The row is rendered alone, so a pixel has alpha only where something is drawn. The finished
    // row shows neither the bar nor the Retry button.
    EXPECT_EQ(image->pixelAt(215, 10).a > 0, look.bar);  // the bar, right of Retry
    EXPECT_EQ(image->pixelAt(200, 17).a > 0, look.retry);
  }
}

TEST_F(StoreTest, StoreItemBuyDownloadAndMyItemsSaysDownloadComplete) {
  // Nothing is purchased at the start, so whatever appears under My Items later comes from this
  // purchase.
  routeLists(2, 0);
  auto store = openStore(0);
  auto& all = *store->allVGStoreItemsTableView();
  store->tableViewDidSelectRowAtIndexPath(all, {0, 0});
  auto detail = lastSubviewOf<AllVirtualGoodsDetailView>(*store);
  ASSERT_TRUE(detail);
  ui.advance(0.5);
  testsupport::saveRenderForInspection(*window, "item-detail");
  detail->buyWithOfferBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  auto box = lastSubviewOf<RUVVGPurchaseBox>(*detail);
  ASSERT_TRUE(box);
  ui.advance(0.5);
  {
    auto image = testsupport::renderView(*window);
    testsupport::saveRenderForInspection(*window, "purchase-box");
    // The box darkens the screen around its panel.
    EXPECT_TRUE(testsupport::pixelIs(*image, 5, 470, {0, 0, 0, 255}, 90));
  }
  tap(button(*box->firstView(), u"OK"));
  ASSERT_TRUE(waitFor([&] { return box->currentView() == box->responseReturnView(); }));
  tap(button(*box->responseReturnView(), u"OK"));
  EXPECT_TRUE(queue().itemsArray().count(u"i0"));
  // Changed before Back, because Back opens a new store that asks the service for its lists again.
  routeLists(2, 1);
  detail->backtoGameAction();
  ui.advance(0.5);
  auto mine = lastSubviewOf<GetVirtualGoods>(*window);
  ASSERT_TRUE(mine && mine != store);
  ASSERT_TRUE(waitFor([] { return RUVFileDownloadHandler::shared()->itemsArray().empty(); }));
  // The first notification belongs to the store opened at the start; the second means that the new
  // store has its list with the bought item.
  ASSERT_TRUE(waitFor([&] { return count("SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA") >= 2; }));
  mine->purchasedVGStoreItemsTableView()->layoutIfNeeded();
  auto cell = mine->purchasedVGStoreItemsTableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  bool complete = false;
  // The label lies somewhere below the cell, so the whole tree is searched; a std::function is
  // used because the lambda calls itself. A label with zero alpha is present but not visible and
  // does not count.
  std::function<void(platform::View&)> find = [&](platform::View& v) {
    if (auto* l = dynamic_cast<platform::Label*>(&v); l && l->text() == u"Download Complete")
      complete = complete || l->alpha() > 0;
    for (const auto& s : v.subviews()) find(*s);
  };
  // Moves the clock on for the row's fade, so that the alpha is read at its end.
  ui.advance(0.6);
  find(*cell);
  EXPECT_TRUE(complete);
  // The entry made by zipBytes, now a file on disk: the archive was not only fetched but unpacked
  // into the item's own folder.
  EXPECT_TRUE(fs::exists(platform::documentsDirectory() / "i0/DataFileDirectory/level.txt"));
}

}  // namespace
}  // namespace ombrix
