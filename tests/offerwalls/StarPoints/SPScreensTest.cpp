// The StarPoints screens on a main thread against the loopback offer server: the list's rows
// and status row as pages come in, tabs, the drawn offer cell, the detail and the web page.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "BuildPaths.h"
#include "offerwalls/StarPoints/SPOfferViewController.h"
#include "offerwalls/StarPoints/SPTableViewController.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/offerwalls/OfferWallFixture.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::IndexPath;
using platform::String;
using testsupport::HttpReply;

// The query's value of `key` ("" when missing).
std::string spQueryValue(const std::string& target, const std::string& key) {
  // A missing key and an empty value both come back as "", so a test that compares with "" can't
  // tell them apart.
  const size_t at = target.find(key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 1;
  // When the value ends the target, find gives npos; npos minus `from` is still longer than what
  // is left, and substr clips it to the end. In "&mode=paid&n_offers=15" the next '&' is four
  // characters on, which gives "paid".
  return target.substr(from, target.find('&', from) - from);
}

// Pages of 15 offers (three pages for "all", one for "paid"), the help page only for "all".
HttpReply spServe(const testsupport::RecordedRequest& request) {
  const std::string mode = spQueryValue(request.target, "mode");
  const std::string page = spQueryValue(request.target, "page");
  std::string offers;
  // The "free" page is a valid page with no offers, which is how the tests get a list whose first
  // load succeeds and stays empty.
  for (int i = 0; i < (mode == "free" ? 0 : 15); ++i) {
    // The id carries the mode, the page counted from 0 and the place in that page, so "all1-0" is
    // the first offer of the second "all" page. Tests use it to tell which reply filled a row.
    const std::string id = mode + page + "-" + std::to_string(i);
    offers += "<offer><id>" + id + "</id><name>Offer " + id +
              "</name><description>Do it</description><payout>" + std::to_string(100 + i) +
              "</payout><type>pay</type><url>http://o.invalid/" + id + "</url></offer>";
  }
  // The page count decides whether a full list still ends in a status row: "all" has more to load
  // after 15 offers, "paid" has not.
  const std::string attributes =
      mode == "all" ? "currency=\"Stars\" n_pages=\"3\" problems_page=\"http://help.invalid/\""
                    : "currency=\"Stars\" n_pages=\"1\"";
  return HttpReply::ok("<offers " + attributes + ">" + offers + "</offers>", "text/xml");
}

// The list and its navigation controller are members of this derived class, so they are built
// after the base's UI environment and server and destroyed before them.
class SPScreensTest : public StarPointsTest {
 protected:
  void SetUp() override {
    // The offer host and the route must stand before the list is pushed, or a page load started by
    // its view would miss the loopback handler.
    StarPointsTest::SetUp();
    platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    server.route("/star/offers", testsupport::HttpTestServer::Handler(&spServe));
    window->makeKeyAndVisible();
    window->setRootViewController(navigation);
    navigation->pushViewController(list, false);
  }
  void TearDown() override {
    // The base goes first because it pumps the main loop until the loaders end, and the list may
    // still take in a page then. The resource directory is cleared only once that is over.
    StarPointsTest::TearDown();
    platform::Bundle::setResourceDirectory({});
  }

  // Waits until the selected tab's page load has ended.
  void settle() {
    // A failed assertion here leaves only this helper, not the test that called it. The idle run
    // afterwards lets work that the finished load left on the main loop take effect before rows
    // are counted.
    ASSERT_TRUE(pumpUntil([&] { return !list->dataSource()->isLoading(); }));
    ui.runUntilIdle();
  }
  // The count includes the status row, so 15 offers with more to come give 16.
  int32_t rows() { return list->tableView()->numberOfRowsInSection(0); }
  std::shared_ptr<platform::TableViewCell> cell(int32_t row) {
    // The cell is asked for directly, so a row can be checked whether or not it is scrolled into
    // view.
    return list->dataSource()->tableViewCellForRowAtIndexPath(*list->tableView(),
                                                              IndexPath{0, row});
  }
  SPStatusTableViewCell* status(int32_t row) {
    // The member keeps the cell alive for the raw pointer returned, which is good only until the
    // next call. An offer row gives null, since the cast fails.
    lastCell_ = cell(row);
    return dynamic_cast<SPStatusTableViewCell*>(lastCell_.get());
  }
  void tapRow(int32_t row) {
    // This goes straight to the selection callback, without touches or hit testing.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), IndexPath{0, row});
  }
  platform::Button& tab(const char16_t* title) {
    for (const auto& b : list->tabStrip()->buttons())
      if (b->title() == title) return *b;
    // A missing title throws, which gtest reports as a failure of the running test, so callers
    // need no null check.
    throw std::runtime_error("no tab");
  }

  // Mode 0 asks for "all", and the page size of 15 matches what spServe sends; the row numbers in
  // the tests rest on both.
  std::shared_ptr<SPTableViewController> list =
      std::make_shared<SPTableViewController>(u"kwmtbnvex.520847193614", u"77", 0, 15);
  std::shared_ptr<platform::NavigationController> navigation =
      std::make_shared<platform::NavigationController>();
  std::shared_ptr<platform::TableViewCell> lastCell_;
};

// The row count goes 1, 16, 31, 45: a lone status row, then the offers plus one status row, then
// the offers alone when page 3 of 3 is in.
TEST_F(SPScreensTest, PagesFillTheListAndTheStatusRowFollowsThem) {
  list->view();
  EXPECT_EQ(list->title(), u"Offers");
  // Before the first page: one table-high row, spinning; no header yet.
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(status(0)->loading());
  // With no offers the status row fills the whole table; under a list it shrinks to 80, as checked
  // below.
  EXPECT_FLOAT_EQ(list->tableViewHeightForRowAtIndexPath(*list->tableView(), IndexPath{0, 0}),
                  list->tableView()->frame().size.height);
  EXPECT_FALSE(list->tableView()->tableHeaderView());
  settle();
  EXPECT_EQ(spQueryValue(server.requests()[0].target, "h"), "kwmtbnvex.520847193614");
  EXPECT_EQ(spQueryValue(server.requests()[0].target, "n_offers"), "15");

  ASSERT_TRUE(list->tableView()->tableHeaderView());
  EXPECT_EQ(rows(), 16);
  // Offers take rows 0 to 14, so the status row is row 15, and row 30 after the second page.
  SPStatusTableViewCell* more = status(15);
  ASSERT_TRUE(more && more->statusTitle());
  EXPECT_FALSE(more->loading());
  EXPECT_EQ(more->statusTitle()->text(), u"Load More Offers");
  EXPECT_EQ(more->statusSubtitle()->text(), u"Viewing Page 1 of 3");
  EXPECT_FLOAT_EQ(list->tableViewHeightForRowAtIndexPath(*list->tableView(), IndexPath{0, 0}), 100);
  EXPECT_FLOAT_EQ(list->tableViewHeightForRowAtIndexPath(*list->tableView(), IndexPath{0, 15}), 80);

  tapRow(15);
  // The tap must mark the load as running at once, since settle() waits on that very flag.
  EXPECT_TRUE(list->dataSource()->isLoading());
  settle();
  tapRow(30);
  settle();
  EXPECT_EQ(rows(), 45);  // the last page is in: no status row
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(SPScreensTest, AFailedPageLeavesTheStatusRowReadyForARetry) {
  list->view();
  settle();
  server.route("/star/offers", HttpReply::withStatus(500));
  tapRow(15);
  settle();
  EXPECT_TRUE(list->dataSource()->errorLoading());
  EXPECT_EQ(rows(), 16);
  EXPECT_FALSE(status(15)->loading());
  server.route("/star/offers", testsupport::HttpTestServer::Handler(&spServe));
  tapRow(15);
  settle();
  EXPECT_EQ(rows(), 31);
  // Offer 15 coming from page 1 shows that the failed try neither moved the page number on nor
  // left offers behind.
  EXPECT_EQ(list->dataSource()->offers()[15].offerId, u"all1-0");  // each offer once
}

TEST_F(SPScreensTest, TabsLoadOnTheirFirstVisitAndStatusHelpOpensTheHelpPage) {
  list->view();
  settle();
  ASSERT_TRUE(list->tabStrip());
  list->switchTab(tab(u"Paid"));
  EXPECT_EQ(list->selectedIndex(), 1u);
  settle();
  EXPECT_EQ(spQueryValue(server.requests().back().target, "mode"), "paid");
  EXPECT_EQ(rows(), 15);
  list->switchTab(tab(u"All"));
  // The two requests are the first page of "all" and that of "paid"; coming back to a tab must not
  // add a third.
  EXPECT_EQ(server.requestCount(), 2u);  // a loaded tab is only shown again
  EXPECT_EQ(rows(), 16);

  list->switchTab(tab(u"Status/Help"));
  // Status/Help acts as a button, not as a tab: the selection stays on All.
  EXPECT_EQ(list->selectedIndex(), 0u);
  // Either controller may hold the modal screen, so the test takes whichever has it.
  auto presented = std::dynamic_pointer_cast<platform::NavigationController>(
      navigation->modalViewController() ? navigation->modalViewController()
                                        : list->modalViewController());
  ASSERT_TRUE(presented);
  auto* page = dynamic_cast<SPOfferWebViewController*>(presented->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->url(), u"http://help.invalid/");

  // The hit test prefers the tab row inside the table.
  SPTableView& table = *list->tableView();
  platform::View* hit = table.hitTest(platform::Point{100, 2}, nullptr);
  EXPECT_EQ(hit, &list->tabStrip()->tabsContainer());
}

// Mode and tab order differ: "free" is mode 1 but tab 2, while "paid" is mode 2 and tab 1.
TEST_F(SPScreensTest, WithoutAHelpPageStatusHelpDoesNothingAndAnEmptyFirstPageBuildsTheHeader) {
  auto free = std::make_shared<SPTableViewController>(u"kwmtbnvex.520847193614", u"77", 1, 15);
  navigation->pushViewController(free, false);
  free->view();
  // settle() watches the fixture's own list, so this second controller needs its own wait.
  ASSERT_TRUE(pumpUntil([&] { return !free->dataSource()->isLoading(); }));
  ui.runUntilIdle();
  EXPECT_EQ(free->selectedIndex(), 2u);
  ASSERT_TRUE(free->tableView()->tableHeaderView());
  // An empty list keeps one status row even though its only page is in, unlike the full "paid"
  // list, which drops it.
  EXPECT_EQ(free->tableView()->numberOfRowsInSection(0), 1);
  for (const auto& b : free->tabStrip()->buttons())
    if (b->title() == u"Status/Help") free->switchTab(*b);
  EXPECT_FALSE(free->modalViewController());
  EXPECT_FALSE(navigation->modalViewController());
}

TEST_F(SPScreensTest, TheOfferCellDrawsItsPayoutInGreen) {
  SPOfferTableViewCell cell(u"SPOffer");
  cell.setFrame(platform::Rect(0, 0, 320, 100));
  cell.setCurrency(u"Stars");
  cell.setOffer(SPOffer{u"1", u"A name", u"A description", u"", u"http://o.invalid/1", 8888, 1});
  cell.layoutIfNeeded();
  auto image = testsupport::renderView(cell);
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(cell, "sp-offer-cell");
  // Some pixel of the payout's box is the green; none left of it.
  bool green = false;
  // The text's place and smoothed edges may vary, so one pixel near the green, within 40 of it,
  // anywhere in the box is enough.
  for (int x = 250; x < 310 && !green; ++x)
    for (int y = 30; y < 60 && !green; ++y)
      green = testsupport::pixelIs(*image, x, y, {43, 99, 0, 255}, 40);
  EXPECT_TRUE(green);
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 95, {255, 255, 255, 255}));
}

TEST_F(SPScreensTest, TheDetailShowsTheOfferAndMailsItsLink) {
  SPOffer offer{u"1", u"Café Quest", u"Play", u"Level 2", u"http://o.invalid/1?a=b&c=d", 250, 2};
  auto detail = std::make_shared<SPOfferViewController>(offer, u"Stars");
  navigation->pushViewController(detail, false);
  detail->view();
  EXPECT_EQ(detail->title(), u"Details");
  EXPECT_EQ(detail->payout().text(), u"250 Stars");
  EXPECT_TRUE(detail->typeImageView().image());
  detail->emailLinkButton().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  // The '&' inside the offer's link becomes %26, or a mail program would end the body there. The
  // line breaks become %0A and the é its two UTF-8 bytes, while ':', '/', '?' and '=' stay as they
  // are.
  EXPECT_EQ(
      platform::Application::shared().openedURLs().back(),
      u"mailto:?to=&subject=Requested%20Link&body=Click%20this%20link%20and%20complete%20the%20"
      u"offer%20to%20earn%20more%20Stars:%0A%0ACaf%C3%A9%20Quest%0Ahttp://o.invalid/1?a=b%26c=d");
  detail->launchSafariButton().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  // Safari gets the link untouched, with its plain '&'.
  EXPECT_EQ(platform::Application::shared().openedURLs().back(), u"http://o.invalid/1?a=b&c=d");
}

TEST_F(SPScreensTest, TheWebPagesButtonsFollowItsLoads) {
  server.route("/page", HttpReply::ok("<p>page</p>", "text/html"));
  auto page = std::make_shared<SPOfferWebViewController>(platform::fromUtf8(server.url("/page")));
  auto holder = std::make_shared<platform::NavigationController>(page);
  page->view();
  EXPECT_EQ(page->title(), u"Complete Offer");
  // A zero-length run handles what is queued without waiting for the reply, so the buttons can be
  // seen in mid-load.
  ui.loop().runFor(0);
  EXPECT_TRUE(page->stopButton().isEnabled());
  EXPECT_FALSE(page->refreshButton().isEnabled());
  // The indicator is in the view tree only while a page loads, so its superview tells whether it
  // shows.
  EXPECT_TRUE(page->loadingIndicator().superview());
  ASSERT_TRUE(pumpUntil([&] { return !page->webView().isLoading(); }));
  EXPECT_FALSE(page->stopButton().isEnabled());
  EXPECT_TRUE(page->refreshButton().isEnabled());
  EXPECT_FALSE(page->backButton().isEnabled());
  EXPECT_FALSE(page->loadingIndicator().superview());

  // Nothing is expected to listen on loopback port 1, so this load fails; a failure must reset the
  // buttons just as a finished page does.
  page->webView().loadRequest(platform::WebRequest(*platform::URL::parse(u"http://127.0.0.1:1/")));
  ASSERT_TRUE(pumpUntil([&] { return !page->webView().isLoading(); }));
  ui.runUntilIdle();
  EXPECT_FALSE(page->stopButton().isEnabled());
  EXPECT_TRUE(page->refreshButton().isEnabled());
}

}  // namespace
}  // namespace ombrix
