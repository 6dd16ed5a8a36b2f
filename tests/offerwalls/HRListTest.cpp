// The offer and app lists: paging, failed pages, icons of reused cells, the offer detail's
// layout and e-mail field, and the app detail's referral link.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "offerwalls/HappyRewards/HRAppTableViewController.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRMJSON.h"
#include "offerwalls/HappyRewards/HROfferTableViewController.h"
#include "offerwalls/HappyRewards/HROfferViewController.h"
#include "offerwalls/HappyRewards/HRPaymentController.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "tests/offerwalls/HRTestSupport.h"
#include "tests/support/GrantedLinks.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;
using testsupport::HttpReply;

// Builds one page of records numbered from first, with the number in both the title and the
// currency. offerPage(10, 10) gives "Offer 10" to "Offer 19", so when pages are appended in order
// a record's position equals its number.
Value offerPage(int first, int count) {
  platform::Array page;
  for (int i = first; i < first + count; ++i) {
    page.push_back(
        Value(platform::Dictionary{{Value(u"title"), Value(platform::format(u"Offer %d", i))},
                                   {Value(u"currency"), Value(double(i))}}));
  }
  return Value(std::move(page));
}

// Fixture for both lists. Page requests go to a fetcher fed from a map, so no page comes from a
// server, and each requested URL is logged. Tests serve pages, build a list, then settle its data
// source before looking at the rows.
class HRListTest : public HRTest {
 protected:
  // The base set-up runs first, then the configuration is applied, which must be in place before a
  // list is built because the lists take their tabs from it. Three offer titles meet two offer
  // URLs, so "Extra" is a tab with nothing to load.
  void SetUp() override {
    HRTest::SetUp();
    HappyRewards::shared().applyConfiguration(
        HRMJSONDeserializer::deserializer()
            .deserialize(R"({"currency_name":"Gems","offer_tab_titles":["All","Hot","Extra"],)"
                         R"("offer_tab_urls":["http://h.invalid/o?t=1","http://h.invalid/o?t=2"],)"
                         R"("app_tab_titles":["Apps"],"app_tab_urls":["http://h.invalid/a?t=1"]})")
            .dictionary());
  }

  // Pages by URL; a URL not listed fails.
  void serve(std::map<std::string, Value> pages) {
    // The fetcher shares ownership of the map and the log and does not capture the fixture, so a
    // fetch that ends late still finds both alive. A second serve() installs a new map and leaves
    // the log running.
    auto shared = std::make_shared<std::map<std::string, Value>>(std::move(pages));
    auto asked = askedURLs;
    HRDataSource::setPageFetcher([shared, asked](const String& url) {
      {
        // The lock covers the log alone. The map is not changed once the fetcher holds it, so the
        // lookup below can go without a lock.
        std::lock_guard lock(asked->first);
        asked->second.push_back(platform::toUtf8(url));
      }
      // A URL missing from the map yields an empty Value, which the data source takes as a failed
      // page, not as an empty one.
      auto it = shared->find(platform::toUtf8(url));
      return it == shared->end() ? Value() : it->second;
    });
  }
  // Returns a copy made under the lock, so a test can compare it while a fetch may still be adding
  // to the log.
  std::vector<std::string> asked() const {
    std::lock_guard lock(askedURLs->first);
    return askedURLs->second;
  }
  // Pumps the loop until the source stops loading. That says the request has ended, not that it
  // succeeded, so callers check the rows or records afterwards.
  bool settle(HRDataSource* source) {
    return pumpUntil([source] { return !source->isLoading(); });
  }

  // The mutex and the list it guards travel together in one shared object, which the fetcher holds
  // as well as the fixture.
  std::shared_ptr<std::pair<std::mutex, std::vector<std::string>>> askedURLs =
      std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
};

// Walks one list through two good pages, a failed third, its retry and a tab change. The steps
// build on each other: the row numbers used later depend on the records loaded before.
TEST_F(HRListTest, PagesAccumulateAndAFailedPageIsRetriedByATap) {
  // Pages 0 and 1 are listed and page 2 is not, so the third request fails without further set-up.
  serve({{"http://h.invalid/o?t=1&page=0", offerPage(0, 10)},
         {"http://h.invalid/o?t=1&page=1", offerPage(10, 10)}});
  auto list = std::make_shared<HROfferTableViewController>();
  EXPECT_EQ(list->titles().size(), 3u);
  // A data source exists per URL, not per title, so the third title has none behind it.
  EXPECT_EQ(list->dataSources().size(), 2u);
  list->view();
  platform::TableView& table = *list->tableView();
  HRDataSource* source = list->dataSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(table.numberOfRowsInSection(0), 1);  // the spinning row before the first page
  // With no records yet the loading row nearly fills the table, at its height less 40. Once
  // records stand above it, the same row is 60 high.
  EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(table, {0, 0}), table.frame().size.height - 40);
  ASSERT_TRUE(settle(source));

  // Ten records take rows 0 to 9, so the loading row is row 10. Selecting it asks for the next
  // page.
  const platform::IndexPath loadingRow{0, 10};
  list->tableViewDidSelectRowAtIndexPath(table, loadingRow);
  list->tableViewDidSelectRowAtIndexPath(table, loadingRow);  // no second request while loading
  ASSERT_TRUE(settle(source));
  // Twenty records and the loading row make 21.
  EXPECT_EQ(table.numberOfRowsInSection(0), 21);
  EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(table, {0, 20}), 60);
  EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(table, {0, 3}), 100);
  // The second page goes behind the first: index 10 holds the first record of offerPage(10, 10).
  EXPECT_EQ(source->results()[10][Value(u"title")], Value(u"Offer 10"));

  // Page 2 fails: records and page stay, the row still offers more, and a tap asks again.
  list->tableViewDidSelectRowAtIndexPath(table, {0, 20});
  ASSERT_TRUE(settle(source));
  EXPECT_EQ(source->results().size(), 20u);
  // The number is that of the next page to ask for. Pages 0 and 1 arrived, so it is 2, and the
  // failure must not move it on or the retry would skip a page.
  EXPECT_EQ(source->currentPage(), 2u);
  serve({{"http://h.invalid/o?t=1&page=2",
          Value::array({offerPage(20, 1)[0], Value(u"not a record")})}});
  list->tableViewDidSelectRowAtIndexPath(table, {0, 20});
  ASSERT_TRUE(settle(source));
  EXPECT_EQ(source->results().size(), 21u);  // the non-record is skipped
  // Page 1 appears once although its row was tapped twice, and page 2 appears twice: the failed
  // request and the retry.
  EXPECT_EQ(asked(), (std::vector<std::string>{
                         "http://h.invalid/o?t=1&page=0", "http://h.invalid/o?t=1&page=1",
                         "http://h.invalid/o?t=1&page=2", "http://h.invalid/o?t=1&page=2"}));

  // A title without a URL does nothing; the second tab loads its own list.
  const auto& buttons = list->tabStrip()->buttons();
  // Index 2 is past the two data sources, so the tap has to leave the selection alone.
  buttons[2]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(list->selectedIndex(), 0u);
  buttons[1]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(list->selectedIndex(), 1u);
  // The selected tab's button is disabled and the others are enabled, so a second tap on the
  // current tab has no effect.
  EXPECT_FALSE(buttons[1]->isEnabled());
  EXPECT_TRUE(buttons[0]->isEnabled());
  ASSERT_TRUE(settle(list->dataSource()));
  // The second tab starts at its own page 0, whatever page the first tab had reached.
  EXPECT_EQ(asked().back(), "http://h.invalid/o?t=2&page=0");
  EXPECT_EQ(table.numberOfRowsInSection(0), 1);  // failed first page: still the loading row
}

// Forces the order in which a wrong icon could appear: record A's load starts, the cell is given
// record B, and A's image arrives last.
TEST_F(HRListTest, AReusedCellNeverShowsTheEarlierRecordsIcon) {
  // The loader holds "slow" until the test lets it go.
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  // Both flags are read and written under the gate's mutex. They are shared pointers, so the
  // loader's copies stay valid for as long as the loader is kept.
  auto open = std::make_shared<bool>(false);
  auto entered = std::make_shared<bool>(false);
  HRImageDownload::setLoader(
      [gate, open, entered](const String& url) -> std::optional<platform::Data> {
        if (url == u"http://i.invalid/slow") {
          // Reports that the load has begun, then waits. The wait releases the mutex, which is
          // what lets the test see "entered" and later set "open". The predicate keeps a stray
          // wake-up from ending the wait early.
          std::unique_lock lock(gate->first);
          *entered = true;
          gate->second.notify_all();
          gate->second.wait(lock, [&] { return *open; });
        }
        auto image = platform::Image::create(4, 4);
        return image->pngData();
      });
  auto fast = platform::Image::create(2, 2);
  // The second icon is already in the cache, so it can be shown at once without passing through
  // the loader.
  HRImageCache::sharedCache().cacheImage(fast, u"http://i.invalid/fast");

  HROfferTableViewCell cell(u"ResultCell");
  cell.setOffer(Value(platform::Dictionary{
      {Value(u"title"), Value(u"A")}, {Value(u"image_url"), Value(u"http://i.invalid/slow")}}));
  EXPECT_TRUE(cell.hasImageLayout());
  cell.showImage();
  // Until its own icon arrives the cell shows the placeholder, so nothing from an earlier record
  // can remain visible.
  EXPECT_EQ(cell.offerImageView().image(), cell.placeholderImage());
  {
    // The slow read is under way before the cell is reused.
    std::unique_lock lock(gate->first);
    // Without this wait the cell might be reused before the slow load had begun, and the late
    // arrival would not be exercised.
    gate->second.wait(lock, [&] { return *entered; });
  }
  cell.setOffer(Value(platform::Dictionary{
      {Value(u"title"), Value(u"B")}, {Value(u"image_url"), Value(u"http://i.invalid/fast")}}));
  cell.showImage();
  // Compares image identity, not pixels: the cell must hold the very object that was cached.
  EXPECT_EQ(cell.offerImageView().image(), fast);
  {
    // The flag is set under the mutex. Otherwise the loader could check it, find it false, and
    // miss the notification sent before it went to sleep.
    std::lock_guard lock(gate->first);
    *open = true;
  }
  gate->second.notify_all();
  // The order matters: first the loading threads finish, then the loop runs whatever they posted
  // to it. Checking earlier would pass even if the late image were about to replace the right one.
  HRThreads::joinAll();
  ui.runUntilIdle();
  EXPECT_EQ(cell.offerImageView().image(), fast);
  EXPECT_TRUE(HRImageCache::sharedCache().getImage(u"http://i.invalid/slow"));  // kept for later

  // Without "image_url": the text layout, no accessory.
  cell.setOffer(Value(
      platform::Dictionary{{Value(u"title"), Value(u"C")}, {Value(u"currency"), Value(50.0)}}));
  EXPECT_FALSE(cell.hasImageLayout());
  EXPECT_EQ(cell.accessoryType(), platform::TableViewCellAccessoryType::None);
  // The amount is a double, yet 50.0 is shown without decimals.
  EXPECT_EQ(cell.currencyAmountLabel().text(), u"50");
  EXPECT_EQ(cell.payoutLabel().text(), u"Get 50 Gems!");
}

// Follows one record from its row to the detail screen and on to the browser, which is presented
// modally in a navigation controller of its own.
TEST_F(HRListTest, AnOfferOpensItsDetailAndCompletesInTheBrowserScreen) {
  Value offer(platform::Dictionary{{Value(u"title"), Value(u"Phone offer")},
                                   {Value(u"url"), Value(u"http://o.invalid/go")},
                                   {Value(u"is_iphone_formatted"), Value(u"1")}});
  serve({{"http://h.invalid/o?t=1&page=0", Value::array({offer})}});
  auto list = std::make_shared<HROfferTableViewController>();
  // The list needs a navigation controller around it before the tap, since the detail is pushed
  // onto that controller's stack.
  auto navigation = HRNavigationController::navigationControllerWithInstantiatedController(list);
  list->view();
  ASSERT_TRUE(settle(list->dataSource()));
  list->tableViewDidSelectRowAtIndexPath(*list->tableView(), {0, 0});
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  auto detail = std::dynamic_pointer_cast<HROfferViewController>(navigation->viewControllers()[1]);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->title(), u"Details");
  ASSERT_TRUE(detail->navigationItem().rightBarButtonItem());  // "Close" on every screen

  // Runs once for each value of the flag. "1" must give a browser with zoom enabled and no scaling
  // to fit, "0" the reverse.
  for (const char16_t* formatted : {u"1", u"0"}) {
    platform::Dictionary record = offer.dictionary();
    record.set(Value(u"is_iphone_formatted"), Value(formatted));
    detail->completeOffer(Value(record));
    auto* browserNavigation =
        dynamic_cast<platform::NavigationController*>(detail->modalViewController().get());
    ASSERT_NE(browserNavigation, nullptr);
    auto* browser = dynamic_cast<HRWebViewController*>(browserNavigation->topViewController());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->urlString(), u"http://o.invalid/go");
    // Asking for the view builds it, and with it the web view examined below.
    browser->view();
    // The right-hand side is a String, so the texts are compared and not the two pointers.
    EXPECT_EQ(browser->zoomEnabled(), formatted == String(u"1"));
    EXPECT_EQ(browser->webView()->scalesPageToFit(), !browser->zoomEnabled());
    // The browser is dismissed and the loop run before the next round, so that
    // modalViewController() then gives the new browser and not this one.
    browser->dismissSelf();
    ui.runUntilIdle();
  }
}

// The same view gets a record with an icon and then one without, so this also checks that a second
// setOffer undoes the first layout.
TEST_F(HRListTest, TheOfferDetailLiftsItsButtonsWithoutAnIcon) {
  HROfferView view(platform::Rect(0, 0, 320, 367));
  const Value base(platform::Dictionary{{Value(u"title"), Value(u"T")},
                                        {Value(u"body"), Value(u"B")},
                                        {Value(u"fineprint"), Value(u"F")}});
  platform::Dictionary withIcon = base.dictionary();
  withIcon.set(Value(u"image_url"), Value(u"http://i.invalid/x"));
  // No image ever arrives here. The layout with an icon follows from "image_url" being in the
  // record, not from a loaded picture.
  HRImageDownload::setLoader([](const String&) { return std::nullopt; });
  view.setOffer(Value(withIcon));
  view.layoutIfNeeded();
  const float payoutY = view.payoutLabel().frame().origin.y;
  const float completeY = view.completeButton().frame().origin.y;
  EXPECT_EQ(view.offerImage().superview(), &view.scrollView());
  view.setOffer(base);
  view.layoutIfNeeded();
  // Both the payout line and the button rise by the same 120, so the distance between them stays
  // as it was.
  EXPECT_EQ(view.payoutLabel().frame().origin.y, payoutY - 120);
  EXPECT_EQ(view.completeButton().frame().origin.y, completeY - 120);
  EXPECT_EQ(view.offerImage().superview(), nullptr);
  // The record has no "currency", so the amount is empty and the text starts with the space before
  // the currency name.
  EXPECT_EQ(view.payoutLabel().text(), u" Gems!");
}

// The stored address is looked up under a name that ends in the SDK key, so the key is set first:
// "PUB" leads to "HR:app_email:PUB".
TEST_F(HRListTest, TheEmailFieldOffersTheLastAcceptedAddress) {
  HappyRewards::shared().setKey(u"PUB");
  platform::UserDefaults::standardUserDefaults().setObject(Value(u"me@x.org"), u"HR:app_email:PUB");
  HROfferView view(platform::Rect(0, 0, 320, 367));
  view.setOffer(Value(platform::Dictionary{{Value(u"title"), Value(u"T")}}));
  view.emailOffer();
  ASSERT_NE(view.emailTextField(), nullptr);
  const platform::TextField& field = *view.emailTextField();
  EXPECT_EQ(field.text(), u"me@x.org");
  // alerts() gives each visible alert as its title and message joined by a bar.
  EXPECT_EQ(alerts(), std::vector<std::string>{
                          "Email Required|Please enter an email address so we can send the "
                          "link.\n\n\n"});
  // The alert's own place, and a borderless e-mail field on it.
  const auto alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(field.superview(), alert.get());
  EXPECT_EQ(alert->frame(), platform::Rect(0, 110, 300, 260));  // moved down 110
  EXPECT_EQ(field.frame(), platform::Rect(12, 100, 260, 25));
  EXPECT_EQ(field.borderStyle(), platform::TextBorderStyle::None);
  EXPECT_EQ(field.clearButtonMode(), platform::TextFieldViewMode::WhileEditing);
  EXPECT_EQ(field.traits().keyboardType, platform::KeyboardType::EmailAddress);
  EXPECT_EQ(field.traits().keyboardAppearance, platform::KeyboardAppearance::Alert);
  EXPECT_EQ(field.traits().autocorrectionType, platform::TextAutocorrectionType::No);
  EXPECT_EQ(field.traits().autocapitalizationType, platform::TextAutocapitalizationType::None);
  EXPECT_EQ(field.tag(), 1);
}

// The address opened is that of the last answer that redirected. /A sends to /B and /B sends to
// /C, which answers normally, so /B is opened and not /C.
TEST_F(HRListTest, TheStoreLinkIsTheLastRedirectAndAnErrorAlerts) {
  server.route("/A", HttpReply::redirect(302, "/B"));
  server.route("/B", HttpReply::redirect(302, "/C"));
  server.route("/C", HttpReply::ok("store page"));
  server.route("/gone", HttpReply::withStatus(404, "no"));
  auto detail = std::make_shared<HRAppView>(platform::Rect(0, 0, 320, 367));
  detail->setApp(
      Value(platform::Dictionary{{Value(u"title"), Value(u"App")},
                                 {Value(u"currency"), Value(50.0)},
                                 {Value(u"url"), Value(platform::fromUtf8(server.url("/A")))}}));
  EXPECT_EQ(detail->subtitleLabel().text(), u"Get 50 Gems");
  EXPECT_EQ(detail->payoutLabel().text(), u"Get 50 Gems!");
  detail->openApp();
  // The loading view covers the detail while the referral is under way. The last check of this
  // test shows that a failure takes it off again.
  EXPECT_EQ(detail->loadingView().superview(), detail.get());
  ASSERT_TRUE(pumpUntil([] { return !platform::Application::shared().openedURLs().empty(); }));
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            std::vector<String>{platform::fromUtf8(server.url("/B"))});

  // Starts the referral directly with an address the server answers with 404. That must end in an
  // alert, with no further link opened.
  detail->openReferralURL(platform::fromUtf8(server.url("/gone")));
  ASSERT_TRUE(pumpUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alerts(), std::vector<std::string>{
                          "Error|Sorry we couldn't open the application. Please try again, and "
                          "check your internet connection."});
  EXPECT_EQ(detail->loadingView().superview(), nullptr);
}

// The tap on "Open in iTunes" grants one opening; the referral's redirects may end long after
// that grant lapses by itself, and the store page still opens once. A referral that fails, or
// a detail that goes, keeps it no longer.
TEST_F(HRListTest, RedirectsEndingPastTheTapsTimeStillOpenTheStoreOnce) {
  auto& app = platform::Application::shared();
  // Collects the links that are opened during the test. The reference below points into this
  // object, so it has to live as long as the cases run.
  testsupport::GrantedLinks links;
  std::vector<platform::String>& opened = links.opened;
  server.route("/A", HttpReply::redirect(302, "/B"));
  server.route("/B", HttpReply::redirect(302, "/C"));
  server.route("/C", HttpReply::ok("store page"));
  server.route("/gone", HttpReply::withStatus(404, "no"));
  // This route never answers, so the referral is still under way when its detail goes.
  server.route("/slow", HttpReply::silence());
  // Twice the grant's own time, so a grant that simply ran on its timer would be gone by then.
  const double late = 2 * platform::Application::kTapGrantTime;
  const struct {
    const char* what;
    const char* path;
    bool detailGoes;
    std::vector<String> opened;
  } cases[] = {
      {"redirected to the store", "/A", false, {platform::fromUtf8(server.url("/B"))}},
      {"refused by the server", "/gone", false, {}},
      {"left while under way", "/slow", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    // The server's and the application's counts run on across the cases, so each case compares
    // with the counts at its own start.
    const size_t asked = server.requestCount();
    const size_t before = app.openedURLs().size();
    auto detail = std::make_shared<HRAppView>(platform::Rect(0, 0, 320, 367));
    detail->setApp(Value(
        platform::Dictionary{{Value(u"url"), Value(platform::fromUtf8(server.url(c.path)))}}));
    // The detail must be in the window, because the tap is given in window coordinates and has to
    // find the button.
    window->addSubview(detail);
    const platform::Rect button =
        detail->completeButton().convertRectToView(detail->completeButton().bounds(), nullptr);
    window->tap({button.origin.x + button.size.width / 2, button.origin.y + 10});
    ASSERT_EQ(detail->loadingView().superview(), detail.get());
    // Nothing is answered before the tap's own time is over.
    ui.clock->advance(late);
    if (c.detailGoes) {
      // Waits until the server has the request, so the detail really goes in the middle of a
      // referral and not before it.
      ASSERT_TRUE(pumpUntil([&] { return server.requestCount() > asked; }));
      // The grant is still held at twice its normal time, since the running referral keeps it.
      EXPECT_TRUE(app.hasLinkGrant(happyRewardsLinkSource()));
      // Leaving the window and dropping the pointer gives up both references held here. The grant
      // must end along with the detail.
      detail->removeFromSuperview();
      detail.reset();
    } else {
      // Asked to open (whether or not it may), or told it failed.
      ASSERT_TRUE(pumpUntil([&] {
        return app.openedURLs().size() > before || !platform::AlertView::visibleAlerts().empty();
      }));
      ui.runUntilIdle();
    }
    EXPECT_EQ(opened, c.opened);
    // No case may leave a grant behind: it is used up by the opening, or given up on failure or
    // when the detail goes.
    EXPECT_FALSE(app.hasLinkGrant(happyRewardsLinkSource()));
    // An alert left standing would satisfy the wait of a later case at once.
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
    if (detail) detail->removeFromSuperview();
    // Lets the rest of this tap's time run out, so the next case starts from its own tap alone.
    ui.advance(late);
  }
}

TEST_F(HRListTest, TheAppDetailShowsARoundedIconAndItsReflection) {
  // The colour tells which URL an image came from: blue for the one ending in "icon", green for
  // the screenshot.
  HRImageDownload::setLoader([](const String& url) -> std::optional<platform::Data> {
    auto image = platform::Image::create(57, 57);
    platform::GraphicsContext context(image->surface());
    context.setFillColor(url.ends_with(u"icon") ? platform::Color::rgb(0, 0, 1)
                                                : platform::Color::rgb(0, 1, 0));
    context.fillRect(platform::Rect(0, 0, 57, 57));
    return image->pngData();
  });
  auto detail = std::make_shared<HRAppView>(platform::Rect(0, 0, 320, 367));
  detail->setApp(
      Value(platform::Dictionary{{Value(u"image_url"), Value(u"http://i.invalid/icon")},
                                 {Value(u"screenshot_url"), Value(u"http://i.invalid/shot")}}));
  // As with the reused cell, the loads finish first and the loop then delivers their images to the
  // views.
  HRThreads::joinAll();
  ui.runUntilIdle();
  const auto icon = detail->appImage().image();
  ASSERT_TRUE(icon);
  // The source is filled to its edges, so a clear pixel at the corner can only come from the
  // rounding. The centre of the 57 by 57 image stays blue.
  EXPECT_EQ(icon->pixelAt(0, 0).a, 0);  // rounded
  EXPECT_EQ(icon->pixelAt(28, 28).b, 255);
  const auto reflection = detail->appImageReflection().image();
  ASSERT_TRUE(reflection);
  EXPECT_EQ(reflection->pixelHeight(), 15);
  EXPECT_EQ(reflection->pixelWidth(), 57);
  // Row 14 is the last of the reflection's 15 rows, so this compares its top edge with its bottom
  // edge.
  EXPECT_GT(reflection->pixelAt(28, 0).a,
            reflection->pixelAt(28, 14).a);  // fades away from the icon
  ASSERT_TRUE(detail->screenshotImage().image());
  EXPECT_EQ(detail->screenshotImage().image()->pixelAt(1, 1).g, 255);
  // A height of zero gives no image at all, not an empty one.
  EXPECT_EQ(HRAppView::reflectedImage(detail->appImage(), 0), nullptr);
}

// The currency is a string here, while the offers use a number. Both lead to the same payout text.
TEST_F(HRListTest, TheAppListShowsItsRecords) {
  serve({{"http://h.invalid/a?t=1&page=0",
          Value::array({Value(platform::Dictionary{{Value(u"title"), Value(u"Game")},
                                                   {Value(u"currency"), Value(u"50")},
                                                   {Value(u"price"), Value(u"Free")}})})}});
  auto list = std::make_shared<HRAppTableViewController>();
  list->view();
  ASSERT_TRUE(settle(list->dataSource()));
  platform::TableView& table = *list->tableView();
  EXPECT_EQ(table.numberOfRowsInSection(0), 2);
  // The cell is asked for from the data source itself, and the cast checks that it is the app
  // list's own kind of cell.
  auto cell = std::dynamic_pointer_cast<HRAppTableViewCell>(
      list->dataSource()->tableViewCellForRowAtIndexPath(table, {0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->payoutLabel().text(), u"Get 50 Gems!");
  EXPECT_FALSE(cell->isOdd());
  // An app row is 71 high against 100 for an offer row. The loading row is 60 in both lists.
  EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(table, {0, 0}), 71);
  EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(table, {0, 1}), 60);
}

}  // namespace
}  // namespace ombrix
