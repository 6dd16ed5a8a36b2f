// The high-score screens played as the host plays them, through the facade, over a real
// core against a loopback service: the board's queries and pages, its table view and dialog,
// the score detail, the submit box and the picture and quote views.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "BuildPaths.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"
#include "VazavuDeruded/HighScores/ShowSubmitHighScoreBox.h"
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/ui/TableViewCell.h"
#include "tests/VazavuDeruded/HighScoreFixture.h"
#include "tests/support/ViewRender.h"

namespace ombrix {
namespace {

using platform::Rect;
using platform::String;
using testsupport::HttpReply;

// Gives the facade fixed credentials and a version, so that its requests can go out without a real
// application behind them.
class Host : public VazavuDerudedDelegate {
 public:
  std::optional<String> appID() override { return u"app"; }
  std::optional<String> appPassword() override { return u"pw"; }
  std::optional<String> appVersion() override { return u"1.0"; }
};

// Makes a board reply of `count` rows whose fields follow from the rank: row 3 is "p3" with scores
// 3000 and 3 and id "h3". rowsXml(26, 25, 15) holds ranks 26 to 50 and says that 15 more remain. A
// count of 0 gives an empty array, and `best` false leaves the user's own score out.
std::string rowsXml(int first, int count, int more, bool best = true) {
  std::string xml = "<MoreDataAvailable>" + std::to_string(more) + "</MoreDataAvailable>";
  if (best)
    xml +=
        "<UsersBestScore><Rank>7</Rank><PlayerName>me</PlayerName><Score1>900</Score1>"
        "<Score2>65</Score2></UsersBestScore>";
  xml += "<HighScoresArray>";
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    // Filter4 is filled although the description names no fourth filter, so that tests can see a
    // value without a label.
    xml += "<HighScoreClass><Rank>" + n + "</Rank><PlayerName>p" + n + "</PlayerName><Score1>" +
           std::to_string(1000 * i) + "</Score1><Score2>" + n + "</Score2><HighScoreID>h" + n +
           "</HighScoreID><Filter1>Easy</Filter1><Filter4>f4</Filter4></HighScoreClass>";
  }
  return xml + "</HighScoresArray>";
}

// Each test starts with the facade up and the board route answering from boardReply; a test
// chooses the next page by assigning that string before it sends the request.
class HighScoreScreensTest : public highscoretest::HighScoreTest {
 protected:
  HighScoreScreensTest() {
    // The facade gets its screens from this service, so it has to be in place before a test asks
    // for one.
    RUVScreenServices::install(std::make_shared<RUVHighScoreScreens>());
    std::filesystem::create_directories(bundle.path() / "RUV_Images/skins/standard");
    std::filesystem::copy_file(
        std::filesystem::path(OMBRIX_RESOURCE_DIR) / "RUV_Images/skins/standard/RezizaLocalDB.sql",
        bundle.path() / "RUV_Images/skins/standard/RezizaLocalDB.sql");
    // Reads boardReply when a request comes in, not when the route is set up, so one route serves
    // different pages in turn. Assign the string only between requests.
    server.route("/Service1.asmx/GetHighScoresByFilter",
                 [this](const testsupport::RecordedRequest&) { return ok(boardReply); });
    facade = VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<Host>());
    // Runs what the start of the facade queued. The description is cached again afterwards, so
    // that the tests have it whatever that start put into the model.
    advance(0);
    setScoreInfo(highscoretest::kScoreInfoXml);
  }
  // Runs before the base destructor takes the window and settings away, so the singletons are
  // reset while these still exist.
  ~HighScoreScreensTest() override { resetSingletons(); }

  // Gives the full targets, query included, of the requests to one path in the order they arrived:
  // [0] is the first and back() the newest. The list can be empty, so wait for a request before
  // indexing it.
  std::vector<std::string> targets(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r.target);
    return out;
  }
  size_t boardQueries() const { return targets("/Service1.asmx/GetHighScoresByFilter").size(); }
  // Opens the board and waits for its first page.
  std::shared_ptr<HighScoreFilterPanel> openBoard() {
    auto board = std::dynamic_pointer_cast<HighScoreFilterPanel>(
        facade->getHighScoresByFilter({u"a", u"b", u"c", u"d", u"e", u"f"}));
    window->addSubview(board);
    // EXPECT is used because an ASSERT can't return from a function that gives back a value; after
    // a time-out the test goes on with a board that is still loading.
    EXPECT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
    // Lays the table out now, so that rows and cells can be asked for as soon as the board is
    // returned.
    board->myView()->table()->layoutIfNeeded();
    return board;
  }
  // Counts the posts since the last names.clear(), so clear first where an exact number is
  // expected.
  int count(const std::string& name) const {
    return int(std::count(names.names.begin(), names.names.end(), name));
  }

  // Not owned here. After restart() it must be requested again before it is used.
  VazavuDeruded* facade = nullptr;
  // The usual first page: ranks 1 to 25 with 40 more waiting, which makes the board show its
  // paging row.
  std::string boardReply = rowsXml(1, 25, 40);
};

TEST_F(HighScoreScreensTest, BoardQueriesPeriodsAndPages) {
  RUVPagingCounters::shared().start1 = 50;  // left by an earlier board: this one starts at 0
  auto board = openBoard();
  ASSERT_EQ(boardQueries(), 1u);
  EXPECT_NE(targets("/Service1.asmx/GetHighScoresByFilter")[0].find(
                "filter1=a&filter2=b&filter3=c&filter4=d&filter5=e&filter6=f&daysold=1&start=0&"
                "max=25"),
            std::string::npos);
  // The sign says that more can be fetched: -25 means 25 scores and a paging row, hence the 26
  // rows of the table. Once the last page is in, the count is a plain 75.
  EXPECT_EQ(board->numberOfRowsInTable(), -25);
  auto& table = *board->myView()->table();
  EXPECT_EQ(table.numberOfRowsInSection(0), 26);
  // The paging row has index 25, right after the scores 0 to 24; it is brought into view first so
  // that its cell exists.
  table.scrollToRowAtIndexPath({0, 25}, platform::TableViewScrollPosition::Bottom, false);
  table.layoutIfNeeded();
  auto paging = table.cellForRowAtIndexPath({0, 25});
  ASSERT_TRUE(paging);
  EXPECT_EQ(paging->textLabel().text(), u"          Show Next 25 of 40");

  // Two pages more, appended in order; the paging row asks for them.
  boardReply = rowsXml(26, 25, 15);
  board->myView()->tableViewDidSelectRowAtIndexPath(table, {0, 25});
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  boardReply = rowsXml(51, 25, 0);
  board->getmoredata();
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  ASSERT_EQ(board->dataArray()->size(), 75u);
  // Ranks 1 to 75 without a break show that the three pages were appended in order, with none
  // repeated or lost.
  for (size_t i = 0; i < 75; ++i) ASSERT_EQ((*board->dataArray())[i].rank, int32_t(i + 1));
  const auto sent = targets("/Service1.asmx/GetHighScoresByFilter");
  // The start value is the number of rows already held: 25 after the first page, 50 after the
  // second.
  EXPECT_NE(sent[1].find("start=25&max=25"), std::string::npos);
  EXPECT_NE(sent[2].find("start=50&max=25"), std::string::npos);
  EXPECT_EQ(board->numberOfRowsInTable(), 75);

  // Nothing more: an alert, nothing sent, and a stray reply is not heard.
  board->getmoredata();
  advance(0);
  EXPECT_EQ(board->lastAlert()->message(), u"No More Data");
  EXPECT_EQ(board->lastAlert()->title(), u"Vaz avu Deruded");
  // Still the opening query and the two pages; the fourth call ended in the alert.
  EXPECT_EQ(boardQueries(), 3u);
  platform::NotificationCenter::defaultCenter().postNotification(u"3");
  EXPECT_EQ(board->dataArray()->size(), 75u);

  // Each period starts at the top with its days.
  struct Period {
    std::shared_ptr<RUVGenericButtons> button;
    const char* days;
  };
  for (const Period& p : {Period{board->myView()->thisButton(), "daysold=7&start=0&max=25"},
                          Period{board->myView()->lastButton(), "daysold=10000&start=0&max=25"},
                          Period{board->myView()->todayButton(), "daysold=1&start=0&max=25"}}) {
    const size_t before = boardQueries();
    // Goes through the button and not the handler, so the wiring of the control is checked too.
    p.button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
    EXPECT_TRUE(p.button->isSelected());
    ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
    EXPECT_EQ(boardQueries(), before + 1);
    // start=0 matters here because the paging above had moved the counter on; a period that kept
    // it would skip the first scores.
    EXPECT_NE(targets("/Service1.asmx/GetHighScoresByFilter").back().find(p.days),
              std::string::npos);
  }

  // Cancelling a page request steps the start counter back by a page.
  const int32_t start = RUVPagingCounters::shared().start1;
  // No request is under way at this point, as the last period query has ended, and the counter
  // still goes back by 25.
  board->cancelAction();
  EXPECT_EQ(RUVPagingCounters::shared().start1, start - 25);
}

// Handlers no notification reaches: one does nothing, the other only ends the spinner.
TEST_F(HighScoreScreensTest, TheUnregisteredHandlersOnlyEndTheSpinner) {
  auto board = openBoard();
  board->getmoredata();
  // The main loop isn't run between these lines, so the reply can't be the one that ends the
  // loading state; only the two handlers called below could.
  ASSERT_TRUE(board->isLoading());
  board->networkData();
  EXPECT_TRUE(board->isLoading());
  board->getHighScoresSelector1();
  EXPECT_FALSE(board->isLoading());
}

TEST_F(HighScoreScreensTest, BoardMoreDataReplacesThePageAndIsRetried) {
  auto board = openBoard();
  boardReply = rowsXml(26, 25, 15);
  board->moredata();
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  // Unlike getmoredata(), which appends, moredata() swaps the list: 25 rows and not 50, beginning
  // with rank 26.
  ASSERT_EQ(board->dataArray()->size(), 25u);
  EXPECT_EQ(board->dataArray()->front().rank, 26);
  EXPECT_NE(targets("/Service1.asmx/GetHighScoresByFilter").back().find("start=25&max=25"),
            std::string::npos);
  // Retry repeats the page request, not a period query.
  server.route("/Service1.asmx/GetHighScoresByFilter", HttpReply::withStatus(500, "down"));
  board->moredata();
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  const size_t before = boardQueries();
  // Button 1 of the retry alert is Retry and button 0 is Cancel.
  board->alertViewClickedButtonAtIndex(*board->lastAlert(), 1);
  ASSERT_TRUE(pumpUntil([&] { return boardQueries() == before + 1; }));
  // A period query always starts at 0, so the missing "start=0&" tells that the page request was
  // repeated. A start of 50 doesn't match by accident, since the "=" stands right before the 0.
  EXPECT_EQ(targets("/Service1.asmx/GetHighScoresByFilter").back().find("start=0&"),
            std::string::npos);
}

TEST_F(HighScoreScreensTest, BoardTextsBestScoreFailureAndClosing) {
  auto board = openBoard();
  // Row 1: rank 2, "p2", scores 2000 and 2, filters "Easy" and "f4".
  const std::vector<std::pair<int32_t, HighScoreText>> codes = {
      {0, u"2"},         {1, u"p2"},         {2, u"Points"},     {3, u"Time"},
      {4, std::nullopt}, {5, u"2000"},       {6, u"2"},          {7, u"0"},
      {8, u"0"},         {9, u"Mode"},       {10, std::nullopt}, {15, std::nullopt},
      {16, u"0"},        {18, u"0"},         {22, u"Easy"},      {25, u"f4"},
      {27, u""},         {28, std::nullopt}, {-1, std::nullopt}};
  for (const auto& [code, text] : codes) EXPECT_EQ(board->getTableLabel(1, code), text) << code;
  // The page holds 25 rows, so row 99 is past the end and has to give no text instead of reading
  // beyond the list.
  EXPECT_EQ(board->getTableLabel(99, 0), std::nullopt);
  EXPECT_EQ(board->getHighScoreID(1), u"h2");

  // The best score shows in its strip ("Time" is column 2, a clock).
  auto& strip = *board->myView()->userBestscoreView();
  // Remembered while the strip is shown, to measure how far the table moves once it is hidden.
  const float tableY = board->myView()->table()->frame().origin.y;
  EXPECT_EQ(strip.alpha(), 1);
  EXPECT_EQ(dynamic_cast<platform::Label*>(strip.viewWithTag(3))->text(), u"  7.  me");
  EXPECT_EQ(dynamic_cast<platform::Label*>(strip.viewWithTag(4))->text(), u"900");
  // The second score of the best entry is 65, shown as 0 hours, 1 minute and 5 seconds because its
  // column is the time column.
  EXPECT_EQ(dynamic_cast<platform::Label*>(strip.viewWithTag(5))->text(), u"00:01:05");

  // No best score, no rows: the table takes the strip's place; the no-scores label shows.
  boardReply = rowsXml(1, 0, 0, false);
  board->lastButtonAction();
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  EXPECT_EQ(strip.alpha(), 0);
  // 44 points is the height of the strip that was hidden.
  EXPECT_EQ(board->myView()->table()->frame().origin.y, tableY - 44);
  EXPECT_EQ(board->noScoreLbl()->superview(), board.get());
  EXPECT_FLOAT_EQ(board->noScoreLbl()->alpha(), 0.6f);

  // A failed query: the retry alert; Retry repeats the last period.
  server.route("/Service1.asmx/GetHighScoresByFilter", HttpReply::withStatus(500, "down"));
  board->thisButtonAction();
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  EXPECT_EQ(board->lastAlert()->message(), u"Service is unreachable.\nDo you want to try again?");
  const size_t before = boardQueries();
  // Retry after thisButtonAction() has to ask for 7 days again; the period before that was the one
  // of lastButtonAction().
  board->alertViewClickedButtonAtIndex(*board->lastAlert(), 1);
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  EXPECT_EQ(boardQueries(), before + 1);
  EXPECT_NE(targets("/Service1.asmx/GetHighScoresByFilter").back().find("daysold=7"),
            std::string::npos);

  // Closing: removed after the transition delay, the host told once.
  names.clear();
  board->backButtonAction();
  // The second call comes before the delay has passed, while the board is still on screen; it must
  // not lead to a second notification.
  board->backButtonAction();
  advance(VazavuDeruded::getTransitionDelay());
  EXPECT_EQ(board->superview(), nullptr);
  EXPECT_EQ(count("RUV_SHOW_BOX_NOTIFICATION"), 1);
  // Closing also clears the scores cached in the model, which is why the board's own list is
  // looked at next.
  EXPECT_EQ(RUVModelController::sharedInstance().getRezizaHighScoreobj(), nullptr);
  // The board shares the rows: the cache letting go of its list leaves the board's emptied
  // list, not a dangling one.
  ASSERT_TRUE(board->dataArray());
  EXPECT_TRUE(board->dataArray()->empty());
  EXPECT_EQ(board->numberOfRowsInTable(), 0);
}

TEST_F(HighScoreScreensTest, TableViewColumnsDialogAndRowTaps) {
  // One description and the header expected from it. The positions include the player column, and
  // timeColumn counts the score columns from 1, with 0 for none.
  struct Columns {
    const char* xml;
    std::vector<float> xs;
    std::vector<String> captions;
    int32_t timeColumn;
  };
  // The header has room for three scores, so the fourth name of the first case is dropped. Its
  // time column is 3, which shows that "time" in small letters counts as well. With fewer scores
  // the columns move to the right, and a single one stands at 259.
  for (const Columns& c :
       {Columns{"<r><ScoreName1>A</ScoreName1><ScoreName2>B</ScoreName2>"
                "<ScoreName3>time</ScoreName3><ScoreName4>Time</ScoreName4></r>",
                {8, 142, 203, 264},
                {u"Player", u"A", u"B", u"time"},
                3},
        Columns{"<r><ScoreName1>Time</ScoreName1><ScoreName2>B</ScoreName2></r>",
                {8, 189, 259},
                {u"Player", u"Time", u"B"},
                1},
        Columns{"<r><ScoreName1>A</ScoreName1></r>", {8, 259}, {u"Player", u"A"}, 0},
        // No names at all (no description file): the one caption is empty.
        Columns{"<r></r>", {8, 259}, {u"Player", u""}, 0}}) {
    // Has to come before the view is made, as generate() lays out the header and the dialog from
    // the cached description.
    setScoreInfo(c.xml);
    auto owned = std::make_shared<HighScoreView>();
    auto root = owned->generate();
    std::vector<float> xs;
    std::vector<String> captions;
    // The header is the third part of the tree; its captions in order.
    for (const auto& view : root->subviews()[2]->subviews()) {
      // Positions are taken from each child of the header, captions only from the labels; an image
      // or other view there would make xs longer than expected and fail the comparison.
      xs.push_back(view->frame().origin.x);
      if (auto* label = dynamic_cast<platform::Label*>(view.get()))
        captions.push_back(label->text());
    }
    EXPECT_EQ(xs, c.xs) << c.xml;
    EXPECT_EQ(captions, c.captions) << c.xml;
    EXPECT_EQ(owned->TimeColNo(), c.timeColumn);
    // No filter values: the lower bar folds away, rows are 46 high, the dialog 132.
    EXPECT_EQ(owned->lowerBar()->frame().size.height, 0);
    EXPECT_EQ(root->subviews()[2]->frame().origin.y, 43);
    EXPECT_EQ(owned->tableViewHeightForRowAtIndexPath(*owned->table(), {0, 0}), 46);
    EXPECT_EQ(owned->gameTypeView()->frame().size.height, 132);
    // With the dialog 132 high this puts the button at 78.
    EXPECT_EQ(owned->gameTypeOkBtn()->frame().origin.y, 132 - 40 - 14);
  }

  // Filters 1 and 3 with values, 2 without: no gap in the dialog, and the first part of the
  // description ends with a blank, not " - ".
  setScoreInfo(
      "<r><ScoreName1>A</ScoreName1><FilterName1>F1</FilterName1><FilterName3>F3</FilterName3>"
      "<FilterValues1><FilterValue><name>x</name></FilterValue></FilterValues1>"
      "<FilterValues3><FilterValue><name>z</name></FilterValue></FilterValues3></r>");
  {
    auto gaps = std::make_shared<HighScoreView>();
    gaps->generate();
    // Combo boxes are indexed by filter number less one, and a filter without values leaves a null
    // entry. Filter 3 therefore stays at index 2 and does not move up to 1.
    ASSERT_TRUE(gaps->comboBox(0) && gaps->comboBox(2));
    EXPECT_FALSE(gaps->comboBox(1));
    EXPECT_EQ(gaps->comboBox(0)->frame().origin.y, 13);
    // The distance between the two boxes has to be that of neighbours, so filter 3 takes the place
    // right below filter 1 although its index is two further.
    const float step = gaps->comboBox(2)->frame().origin.y - 13;
    EXPECT_GT(step, 26);
    EXPECT_LT(step, 60);
    // Each part brings a blank on both sides, so " F1: x " and " F3: z " meet with two blanks
    // between them.
    EXPECT_EQ(gaps->getFilterInfoStr(), u" F1: x  F3: z ");
    EXPECT_EQ(gaps->gameTypeView()->frame().origin.y, 76);  // filter 6 has no values
  }

  // The dialog with the board's filter: no match shows the first entry; Cancel keeps the
  // change and a later OK sends it.
  setScoreInfo(highscoretest::kScoreInfoXml);
  auto board = openBoard();
  auto& view = *board->myView();
  ASSERT_TRUE(view.comboBox(0));
  EXPECT_FALSE(view.comboBox(1));
  // The board was opened with "a" as its first filter, which is neither "Easy" nor "Hard".
  EXPECT_EQ(view.comboBox(0)->getSelectedItem()->getValue(), u"Easy");
  EXPECT_EQ(view.getFilterInfoStr(), u" Mode: Easy ");  // a lone filter keeps its trailing blank
  view.gameTypeBtnAction();
  EXPECT_EQ(view.gameTypeView()->alpha(), 1);
  // Entry 1 is "Hard". It is chosen by a tap on the item, as a user would, and not by setting the
  // selection.
  view.comboBox(0)->items()[1]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  view.gameTypeCancelBtnAction();
  EXPECT_EQ(view.gameTypeView()->alpha(), 0);
  view.gameTypeBtnAction();
  view.gameTypeOkBtn()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  // The dialog's query replaces the filters the board was opened with: filter 2 has no combo box
  // and goes out empty, not as the earlier "b".
  EXPECT_NE(targets("/Service1.asmx/GetHighScoresByFilter").back().find("filter1=Hard&filter2=&"),
            std::string::npos);
  EXPECT_EQ(view.filtersDesc()->text(), u" Mode: Hard ");

  // A row tap opens the detail with the 28 texts in order; a second tap within 0.8 s does not.
  auto& table = *view.table();
  view.tableViewDidSelectRowAtIndexPath(table, {0, 2});
  auto detail = view.detailScreen();
  ASSERT_TRUE(detail);
  EXPECT_EQ(board->getHighScoreImageController(), detail);
  EXPECT_EQ(detail->challId(), u"h3");
  // The order is six filter names, six filter values, seven score names, seven score values, the
  // player and the rank. The first filter value is "Hard", the choice made in the dialog, although
  // the row itself says "Easy"; "f4" comes from the row.
  const HighScoreImageController::Params expected = {
      u"Mode",      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, u"Hard",
      std::nullopt, std::nullopt, u"f4",        u"",          u"",          u"Points",    u"Time",
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, u"3000",      u"3",
      u"0",         u"0",         u"0",         u"0",         u"0",         u"p3",        u"3"};
  EXPECT_EQ(detail->params(), expected);
  EXPECT_EQ(detail->view()->superview(), view.mainView().get());
  EXPECT_EQ(detail->view()->frame().origin.x, 0);
  // The clock hasn't moved since the first tap, so this one falls within the slide and must leave
  // the same detail in place.
  view.tableViewDidSelectRowAtIndexPath(table, {0, 4});
  EXPECT_EQ(view.detailScreen(), detail);
  // Once the slide time has passed, a tap counts again and makes a new controller for row 4, whose
  // id is "h5".
  advance(HighScoreView::kSlideSeconds);
  view.tableViewDidSelectRowAtIndexPath(table, {0, 4});
  EXPECT_NE(view.detailScreen(), detail);
  EXPECT_EQ(view.detailScreen()->challId(), u"h5");
}

TEST_F(HighScoreScreensTest, TableViewScreenshotRetry) {
  // The retried request is answered with a picture, so that whenever its reply lands it
  // tells of success, as the test's own notices do.
  const auto png = kittest::solidImage(4, 4, 0x00FF00)->pngData();
  server.route(
      "/Service1.asmx/GetHighScoreImage",
      ok("<HighScoreImage>" + platform::toUtf8(base64Encoding(*png)) + "</HighScoreImage>"));
  auto board = openBoard();
  auto& view = *board->myView();
  // No row was tapped, so the view is made to listen by hand; the notices posted below then stand
  // for the outcome of a screenshot request.
  view.addImageNotifications();
  platform::NotificationCenter::defaultCenter().postNotification(u"23");
  auto alert = view.lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), u"Service is unreachable.\nDo you want to try again?");
  view.alertViewClickedButtonAtIndex(*alert, 1);  // Retry: row 0's screenshot again
  // The retried request has to reach the server before its target can be read below.
  ASSERT_TRUE(pumpUntil([&] { return !targets("/Service1.asmx/GetHighScoreImage").empty(); }));
  EXPECT_NE(targets("/Service1.asmx/GetHighScoreImage")[0].find("HighScoreID=h1"),
            std::string::npos);
  platform::NotificationCenter::defaultCenter().postNotification(u"11");
  ASSERT_TRUE(view.detailScreen());  // the row's detail opens again
  EXPECT_EQ(view.detailScreen()->params()[HighScoreImageController::kPlayerName], u"p1");
  // Heard once: a later failure shows no second alert; Cancel only gives up.
  platform::NotificationCenter::defaultCenter().postNotification(u"23");
  // The same alert object means that no new alert was made, which is how the test sees that the
  // failure went unheard.
  EXPECT_EQ(view.lastAlert(), alert);
  view.addImageNotifications();
  // The view has just been made to listen again, so it is the Cancel that ends the listening;
  // without it the next "23" would bring a new alert.
  view.alertViewClickedButtonAtIndex(*alert, 0);
  platform::NotificationCenter::defaultCenter().postNotification(u"23");
  EXPECT_EQ(view.lastAlert(), alert);
}

TEST_F(HighScoreScreensTest, BoardShowsTheImageOfTheEmptyId) {
  const auto png = kittest::solidImage(12, 9, 0x0000FF)->pngData();
  server.route(
      "/Service1.asmx/GetHighScoreImage",
      ok("<HighScoreImage>" + platform::toUtf8(base64Encoding(*png)) + "</HighScoreImage>"));
  auto board = openBoard();
  board->localData();
  // The 12 by 9 picture has a size of its own, so the frame of the topmost view shows that the
  // picture arrived and was placed unscaled at the origin.
  ASSERT_TRUE(pumpUntil([&] { return board->subviews().back()->frame() == (Rect{0, 0, 12, 9}); }));
  const std::string asked = targets("/Service1.asmx/GetHighScoreImage")[0];
  // "HighScoreID=" has 12 characters, so the target has to end right after the equals sign, with
  // no id behind it.
  EXPECT_EQ(asked.substr(asked.size() - 12), "HighScoreID=") << asked;
}

TEST_F(HighScoreScreensTest, DetailLinesAndScreenshotReplies) {
  // Set before the detail is made, so that its screenshot request fails and leads to the alert
  // awaited further down.
  server.route("/Service1.asmx/GetHighScoreImage", HttpReply::withStatus(500, "down"));
  auto detail = std::make_shared<HighScoreImageController>();
  detail->setChallId(u"h9");
  HighScoreImageController::Params params;
  // A parameter's index is the start of its block plus a slot. Slots 0 and 2 are filled and slot 1
  // is left out on purpose, to see whether a hole shows up in the lines.
  params[HighScoreImageController::kScoreLabel + 0] = u"Time";
  params[HighScoreImageController::kScoreData + 0] = u"3725";
  params[HighScoreImageController::kScoreLabel + 2] = u"Points";
  params[HighScoreImageController::kScoreData + 2] = u"1234";
  params[HighScoreImageController::kFilterLabel + 1] = u"Mode";
  params[HighScoreImageController::kFilterData + 1] = u"Hard";
  params[HighScoreImageController::kPlayerName] = u"p";
  params[HighScoreImageController::kRank] = u"4";
  detail->setParams(params);
  std::vector<std::pair<float, String>> lines;
  for (const auto& line : detail->linesView()->subviews())
    lines.push_back({line->frame().origin.y, dynamic_cast<platform::Label&>(*line).text()});
  // Player and rank share the line at 50; scores and filters then each run down from 90 in steps
  // of 40. The empty slots take no room: "Points" from slot 2 is the second score line, at 130.
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, and 1234 gets a thousands separator.
  const std::vector<std::pair<float, String>> expected = {{50, u"Player: p"},
                                                          {50, u"Rank: 4"},
                                                          {90, u"Time: 01:02:05"},
                                                          {130, u"Points: 1,234"},
                                                          {90, u"Mode: Hard"}};
  EXPECT_EQ(lines, expected);

  auto seven = std::make_shared<HighScoreImageController>();
  for (size_t i = 0; i < 7; ++i) params[HighScoreImageController::kScoreLabel + i] = u"S";
  seven->setParams(params);
  // Player and rank are children 0 and 1, so child 8 is the seventh score: 90 + 6 * 40 = 330. The
  // scores without a value still get their line, because the label decides.
  EXPECT_EQ(seven->linesView()->subviews()[8]->frame().origin.y, 330);

  // The failed screenshot alerts and keeps loading; its arrival ends the loading state.
  ASSERT_TRUE(pumpUntil([&] { return detail->lastAlert() != nullptr; }));
  EXPECT_EQ(detail->loadingImage()->superview(), detail->view().get());
  // The arrival is posted by hand, as the route only ever answers with a failure in this test.
  platform::NotificationCenter::defaultCenter().postNotification(u"11");
  EXPECT_EQ(detail->loadingImage()->superview(), nullptr);
  EXPECT_FALSE(detail->getProgIndicator()->isAnimating());

  // Back slides it out and detaches it; replies after the controller went are harmless.
  window->addSubview(detail->view());
  detail->backtoGameAction();
  advance(HighScoreImageController::kSlideSeconds);
  EXPECT_EQ(detail->view()->superview(), nullptr);
  // One screen width to the left, so the view ends just outside the window.
  EXPECT_EQ(detail->view()->frame().origin.x, -320);
  seven.reset();
  // With both controllers gone, the two posts below would reach freed objects if either had stayed
  // registered.
  detail.reset();
  platform::NotificationCenter::defaultCenter().postNotification(u"23");
  platform::NotificationCenter::defaultCenter().postNotification(u"11");
}

// The values differ from each other, so that a swapped filter or score would show in the request.
// The challenge id is empty unless a test gives one.
RUVSubmitHighScoreParams submitParams(const char16_t* challenge = u"") {
  RUVSubmitHighScoreParams params;
  params.filters = {u"a", u"b", u"c", u"d", u"e", u"f"};
  params.scores = {100, 200, 300, 400, 500, 600, 700};
  params.screenShot = u"shot";
  params.scoreVerification = u"v";
  params.challengeId = challenge;
  return params;
}

TEST_F(HighScoreScreensTest, SubmitBoxChecksTheName) {
  auto box = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
      facade->showSubmitHighScoresBox(submitParams()));
  ASSERT_TRUE(box);
  window->addSubview(box);
  // The panel is 280 wide and centred in the window of 320, hence x = 20.
  EXPECT_EQ(box->backGroundImage()->frame(), (Rect{20, 90, 280, 260}));
  EXPECT_EQ(box->currentView(), box->firstView());
  // Editing lifts the box clear of the keyboard; an accepted name brings it back.
  EXPECT_TRUE(box->textFieldShouldBeginEditing(*box->playerTxt()));
  // The panel moves up by 85 points, from 90 to 5, and keeps its size.
  EXPECT_EQ(box->backGroundImage()->frame(), (Rect{20, 5, 280, 260}));
  box->playerTxt()->setText(u"ok");
  EXPECT_TRUE(box->textFieldShouldReturn(*box->playerTxt()));
  EXPECT_EQ(box->backGroundImage()->frame(), (Rect{20, 90, 280, 260}));
  // One name with the outcome of both ways to confirm it, which differ in how they treat blanks.
  struct Case {
    const char16_t* name;
    const char16_t* returnKey;  // the alert from the keyboard's return key (null: accepted)
    const char16_t* submit;     // the alert from Submit Online (null: sent)
  };
  // The two texts are close but not the same: the first answers a name that is empty or only
  // blanks and ends with a blank, the second a character that isn't allowed.
  const char16_t* blank = u"Only alpabets, digits and hyphen character is allowed ";
  const char16_t* other = u"Only Alpabets, digits and hyphen character is allowed";
  // Lengths from 2 to 10 pass. "abcdefgh  " has exactly 10 characters with its blanks and passes
  // both ways. "abcdefghi  " has 11, so the return key refuses it, while Submit Online counts the
  // 9 that remain without the blanks at the end and sends it.
  for (const Case& c :
       {Case{u"", blank, blank}, Case{u"   ", blank, blank}, Case{u"a_b", other, other},
        Case{u"a", u"Enter at least 2 characters", u"Enter at least 2 characters"},
        Case{u"abcdefghijk", u"Enter 10 characters at max", u"Enter 10 characters at max"},
        Case{u"abcdefgh  ", nullptr, nullptr}, Case{u"ab cd", nullptr, nullptr},
        Case{u"ab", nullptr, nullptr},
        Case{u"abcdefghi  ", u"Enter 10 characters at max", nullptr}}) {
    box->playerTxt()->setText(c.name);
    const bool accepted = box->textFieldShouldReturn(*box->playerTxt());
    EXPECT_EQ(accepted, c.returnKey == nullptr) << platform::toUtf8(c.name);
    if (c.returnKey) {
      EXPECT_EQ(box->lastAlert()->message(), c.returnKey);
      EXPECT_EQ(box->lastAlert()->title(), u"Invalid Player Name");
    }
    const size_t sent = targets("/Service1.asmx/SubmitHighScore").size();
    // Set again so that Submit Online starts from the raw name, whatever the return key did to the
    // text.
    box->playerTxt()->setText(c.name);
    box->submitOnlineAction();
    if (c.submit) {
      EXPECT_EQ(box->lastAlert()->message(), c.submit) << platform::toUtf8(c.name);
      EXPECT_EQ(box->currentView(), box->firstView());
      // Gives a request that was wrongly started the chance to go out before the count is
      // compared.
      advance(0);
      EXPECT_EQ(targets("/Service1.asmx/SubmitHighScore").size(), sent);
    } else {
      EXPECT_EQ(box->currentView(), box->progressView()) << platform::toUtf8(c.name);
      box->cancelAction();  // its reply is not heard
      // Waits until the cancelled request has reached the server, so that it can't be counted for
      // the next name. The page is checked afterwards, as the reply must not bring the box to
      // another one.
      EXPECT_TRUE(
          pumpUntil([&] { return targets("/Service1.asmx/SubmitHighScore").size() > sent; }));
      advance(0);
      EXPECT_EQ(box->currentView(), box->firstView());
    }
  }
}

TEST_F(HighScoreScreensTest, SubmitBoxRepliesAndItsExits) {
  std::string reply =
      "<SubmitHighScoreReturnObject><DayRank>3</DayRank></SubmitHighScoreReturnObject>";
  int status = 200;
  // Takes reply and status by reference, so the steps below choose the next answer by assigning
  // them before they submit.
  server.route("/Service1.asmx/SubmitHighScore", [&](const testsupport::RecordedRequest&) {
    return status == 200 ? ok(reply) : HttpReply::withStatus(status, "down");
  });
  auto open = [&] {
    auto box = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
        facade->showSubmitHighScoresBox(submitParams()));
    window->addSubview(box);
    return box;
  };
  // Sends from the first page and waits for the outcome. Both conditions are needed: a refused
  // name would also leave the box off the progress page, so the request count proves that
  // something was sent. A null name keeps the text the box was opened with.
  auto submit = [&](const std::shared_ptr<ShowSubmitHighScoreBox>& box, const char16_t* name) {
    const size_t before = targets("/Service1.asmx/SubmitHighScore").size();
    if (name) box->playerTxt()->setText(name);
    box->submitOnlineAction();
    EXPECT_TRUE(pumpUntil([&] {
      return targets("/Service1.asmx/SubmitHighScore").size() > before &&
             box->currentView() != box->progressView();
    }));
  };

  // Stored: the success page, "RUV_SUCCESS", and the request byte for byte.
  auto box = open();
  // The blanks around the name are there to be cut: the request must carry "Pat-1".
  submit(box, u" Pat-1 ");
  EXPECT_EQ(box->currentView(), box->successMsgView());
  EXPECT_EQ(count("RUV_SUCCESS"), 1);
  // The challenge pages are made with the others, with the reply's rank, and never shown.
  std::vector<String> texts;
  for (const auto& part : box->successChallangeView()->subviews())
    if (auto* label = dynamic_cast<platform::Label*>(part.get())) texts.push_back(label->text());
  // The 3 is the DayRank of the reply, so this also shows that the reply was parsed before these
  // pages were made.
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Day Rank:      3"), texts.end());
  EXPECT_EQ(box->failureChallangeView()->tag(), 1);
  EXPECT_EQ(box->successChallangeView()->superview(), nullptr);
  const std::string sent = targets("/Service1.asmx/SubmitHighScore").back();
  EXPECT_NE(sent.find("filter1=a&filter2=b&filter3=c&filter4=d&filter5=e&filter6=f&score1=100&"
                      "score2=200&score3=300&score4=400&score5=500&score6=600&score7=700&"
                      "screenshot=shot&scoreverification=v&playername=Pat-1&challengeid="),
            std::string::npos)
      << sent;
  // "View High Scores": the board over the box; closing it tells the host nothing.
  box->viewHighScoresAction();
  // The board is added as the last child of the box, which puts it on top.
  auto board = std::dynamic_pointer_cast<HighScoreFilterPanel>(box->subviews().back());
  ASSERT_TRUE(board);
  // This mark tells a board opened from another view of the SDK from one the host opened, and goes
  // with the silent closing checked below.
  EXPECT_TRUE(board->openedFromRUVView());
  ASSERT_TRUE(pumpUntil([&] { return !board->isLoading(); }));
  names.clear();
  board->backButtonAction();
  advance(VazavuDeruded::getTransitionDelay());
  EXPECT_EQ(count("RUV_SHOW_BOX_NOTIFICATION"), 0);
  EXPECT_EQ(box->currentView(), box->successMsgView());
  // "Main Menu" is posted after the box left; "Play Again" before.
  std::vector<bool> inWindow;
  // Notes at each post whether the box still has a superview. The lambda refers to the variable
  // `box`, so it follows when a new box is put there, and it must be taken off before the locals
  // it uses go.
  names.onPost = [&](const platform::Notification&) { inWindow.push_back(box->superview()); };
  box->mainMenuBtnAction();
  EXPECT_EQ(names.names.back(), "RUV_MAIN_MENU_EVENT_NOTIFICATION");
  EXPECT_FALSE(inWindow.back());
  box = open();
  submit(box, nullptr);  // prefilled with the name stored by the last submission
  EXPECT_NE(targets("/Service1.asmx/SubmitHighScore").back().find("playername=Pat-1&"),
            std::string::npos);
  box->playAgainAction();
  EXPECT_EQ(names.names.back(), "RUV_PLAY_GAME_AGAIN_EVENT_NOTIFICATION");
  EXPECT_TRUE(inWindow.back());
  EXPECT_EQ(box->superview(), nullptr);
  // The steps below post notifications too, and need no record of where the box was.
  names.onPost = nullptr;

  // menuAction while the reply is awaited: the first page, and the reply changes nothing.
  box = open();
  const int repliesBefore = count("2");  // the service's own ok name
  box->playerTxt()->setText(u"Pat");
  box->submitOnlineAction();
  ASSERT_EQ(box->currentView(), box->progressView());
  box->menuAction();
  EXPECT_EQ(box->currentView(), box->firstView());
  EXPECT_EQ(box->progressView()->superview(), nullptr);
  // Waits until the service has reported the reply; a check made sooner would pass merely because
  // nothing had come yet.
  ASSERT_TRUE(pumpUntil([&] { return count("2") > repliesBefore; }));
  EXPECT_EQ(box->currentView(), box->firstView());

  // "7" with a time-out: the network page with "Connection Timeout"; any other failure
  // message: the failure page; no reply ("8"): the network page, and Retry sends again.
  reply = "<ErrorMessage>Request TIMEOUT</ErrorMessage>";
  // The message says "TIMEOUT" in capitals inside a longer text, so the match looks for the word
  // regardless of case. The label shows a fixed text instead of the server's.
  box = open();
  submit(box, u"Pat");
  EXPECT_EQ(box->currentView(), box->serverNetErrorView());
  EXPECT_EQ(box->errorLabelTxt()->text(), u"Connection Timeout");
  reply = "<ErrorMessage>profanity</ErrorMessage>";
  box = open();
  submit(box, u"Pat");
  EXPECT_EQ(box->currentView(), box->failureMsgView());
  // The server's own word, "profanity", isn't shown; the page has a fixed text.
  EXPECT_EQ(box->failureLabel()->text(), u"The player name you choose was not accepted");
  status = 500;
  box = open();
  submit(box, u"Pat");
  EXPECT_EQ(box->currentView(), box->serverNetErrorView());
  EXPECT_EQ(box->errorLabelTxt()->text(),
            u"Network is unreachable. Please check your internet connection.");
  status = 200;
  reply = "<SubmitHighScoreReturnObject></SubmitHighScoreReturnObject>";
  const size_t before = targets("/Service1.asmx/SubmitHighScore").size();
  // Works from the error page without going back to the name: the box sends once more and, with
  // the status now 200, reaches the success page.
  box->retryAction();
  ASSERT_TRUE(pumpUntil([&] { return box->currentView() == box->successMsgView(); }));
  EXPECT_EQ(targets("/Service1.asmx/SubmitHighScore").size(), before + 1);
  names.clear();
  box->okAction();
  EXPECT_EQ(count("RUV_SHOW_BOX_NOTIFICATION"), 1);
}

TEST_F(HighScoreScreensTest, SubmitNameSurvivesARestartBehindTheFriendlyName) {
  auto box = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
      facade->showSubmitHighScoresBox(submitParams()));
  box->playerTxt()->setText(u"Stored");
  // The reply isn't awaited, so the name has to be stored when the submission starts and not when
  // it succeeds.
  box->submitOnlineAction();
  restart();
  setScoreInfo(highscoretest::kScoreInfoXml);
  // The facade has to be requested anew after the restart, and the description was cached again
  // for the same reason: both belonged to the earlier run.
  facade = VazavuDeruded::requestVazavuDerudedWithDelegate(std::make_shared<Host>());
  auto again = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
      facade->showSubmitHighScoresBox(submitParams(u"c1")));
  EXPECT_EQ(again->playerTxt()->text(), u"Stored");
  // The account's friendly name comes before the stored one: "Stored" is still kept, yet the next
  // box opens with "Friend".
  RUVModelController::sharedInstance().rezizaUserAccountObj()->friendlyName = u"Friend";
  auto third = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
      facade->showSubmitHighScoresBox(submitParams()));
  EXPECT_EQ(third->playerTxt()->text(), u"Friend");
}

TEST_F(HighScoreScreensTest, PictureAndQuoteFillFromTheirReplies) {
  const auto png = kittest::solidImage(8, 6, 0x00FF00)->pngData();
  const std::string encoded = platform::toUtf8(base64Encoding(*png));
  // Atomic because the route's handler can read it on a thread of the server while the test
  // changes it.
  std::atomic<int> pictureStatus{200};
  server.route("/Service1.asmx/GetPicture", [&](const testsupport::RecordedRequest&) {
    return pictureStatus == 200 ? ok("<PictureObject><Picture>" + encoded +
                                     "</Picture><Name>n</Name></PictureObject>")
                                : HttpReply::withStatus(500, "down");
  });
  server.route("/Service1.asmx/GetQuote",
               ok("<QuoteObject><Text>Be brief.</Text><Author>Anon</Author></QuoteObject>"));

  // Two quotes are open at the same time, the first without a font, to check that a later view
  // doesn't take the reply away from an earlier one.
  auto older =
      std::dynamic_pointer_cast<ShowQuoteInfo>(facade->GetQuote(Rect{0, 0, 300, 100}, nullptr));
  auto quote = std::dynamic_pointer_cast<ShowQuoteInfo>(
      facade->GetQuote(Rect{10, 10, 300, 100}, platform::Font::boldSystemFont(13)));
  ASSERT_TRUE(older && quote);
  // A spinner of 30 by 30 in the middle of 300 by 100: (300 - 30) / 2 = 135 and (100 - 30) / 2 =
  // 35. The author below fills the lower half of the view.
  EXPECT_EQ(quote->activityIndicator()->frame(), (Rect{135, 35, 30, 30}));
  EXPECT_EQ(quote->authorLabel()->frame(), (Rect{0, 50, 300, 50}));
  EXPECT_EQ(quote->authorLabel()->textAlignment(), platform::TextAlignment::Right);
  EXPECT_EQ(quote->textLabel()->font()->pointSize(), 13);
  ASSERT_TRUE(pumpUntil([&] { return quote->textLabel()->text() == u"Be brief."; }));
  ASSERT_TRUE(pumpUntil([&] { return older->textLabel()->text() == u"Be brief."; }));
  EXPECT_EQ(older->authorLabel()->text(), u"~ Anon");
  EXPECT_EQ(quote->activityIndicator()->superview(), nullptr);

  auto picture = std::dynamic_pointer_cast<ShowPicture>(facade->GetPicture(Rect{0, 0, 100, 60}));
  ASSERT_TRUE(pumpUntil([&] { return picture->image()->image() != nullptr; }));
  // The picture keeps its own 8 by 6 pixels; the view's 100 by 60 don't change it.
  EXPECT_EQ(picture->image()->image()->size(), (platform::Size{8, 6}));
  EXPECT_EQ(picture->activityIndicator()->superview(), nullptr);

  // A failed picture ("18") is not observed: the spinner runs on.
  pictureStatus = 500;
  // Cleared so that the count of "18" below belongs to this request alone.
  names.clear();
  auto failed = std::dynamic_pointer_cast<ShowPicture>(facade->GetPicture(Rect{0, 0, 100, 60}));
  ASSERT_TRUE(pumpUntil([&] { return count("18") == 1; }));
  EXPECT_TRUE(failed->activityIndicator()->isAnimating());
  EXPECT_EQ(failed->activityIndicator()->superview(), failed.get());
}

// The box's pages and an open combo box as pictures: the fixture skin's colours where the
// parts lie.
TEST_F(HighScoreScreensTest, SubmitPagesAndComboBoxRender) {
  server.route("/Service1.asmx/SubmitHighScore",
               ok("<SubmitHighScoreReturnObject></SubmitHighScoreReturnObject>"));
  auto box = std::dynamic_pointer_cast<ShowSubmitHighScoreBox>(
      facade->showSubmitHighScoresBox(submitParams()));
  window->addSubview(box);
  // Lets the opening transition finish, so that the box is drawn at its final place.
  advance(VazavuDeruded::getTransitionDelay());
  auto first = testsupport::renderView(*window);
  ASSERT_TRUE(first);
  // The panel (0x2040A0) at the box's corner, the title image (0xC0C000) centred at y 15,
  // the lowest button (0x806000, 120 x 40) 10 points above the box's bottom.
  EXPECT_TRUE(testsupport::pixelIs(*first, 25, 95, {0x20, 0x40, 0xA0, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*first, 160, 90 + 15 + 5, {0xC0, 0xC0, 0x00, 255}));
  // The button's lower edge is at 90 + 260 - 10 = 340, and the sample is taken 3 points above it.
  // x = 22 is just inside the panel's left edge, where the button begins.
  EXPECT_TRUE(testsupport::pixelIs(*first, 22, 90 + 260 - 10 - 3, {0x80, 0x60, 0x00, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*first, 5, 5, {0, 0, 0, 0}));  // the box is clear around

  box->playerTxt()->setText(u"Pat");
  box->submitOnlineAction();
  ASSERT_TRUE(pumpUntil([&] { return box->currentView() == box->successMsgView(); }));
  auto success = testsupport::renderView(*window);
  // Three buttons stacked upwards, one point apart: the top one's lower edge at 350-10-80-2.
  EXPECT_TRUE(testsupport::pixelIs(*success, 22, 90 + 260 - 10 - 40 - 1 - 40 - 1 - 3,
                                   {0x80, 0x60, 0x00, 255}));
  EXPECT_TRUE(testsupport::pixelIs(*success, 22, 90 + 260 - 10 - 40 - 1 - 40 - 1 - 40 - 2,
                                   {0x20, 0x40, 0xA0, 255}));

  // The box would otherwise stay in the window and mix its colours into the picture of the combo
  // box.
  box->removeFromSuperview();
  auto combo =
      UIComboBox::initWithFrame(Rect{10, 10, 120, 30},
                                {RUVSettings::getApplicationImage(u"ui_combobox_pulldownmenu.png"),
                                 RUVSettings::getApplicationImage(u"ui_combobox_item.png"),
                                 RUVSettings::getApplicationImage(u"ui_combobox_selecteditem.png")},
                                {});
  // Nothing is selected after this, so the first entry counts as the chosen one and is drawn with
  // the selected picture.
  for (const char16_t* caption : {u"Easy", u"Hard"}) combo->addItem(caption, caption);
  window->addSubview(combo);
  combo->expandComboBox();
  auto open = testsupport::renderView(*window);
  // The button covers y 10 to 40, and the list opens right below it: the samples at 50 and 80 fall
  // into its first and second row. x = 125 is near the right edge at 130, away from the start of
  // the captions.
  EXPECT_TRUE(testsupport::pixelIs(*open, 125, 15, {0xF0, 0xF0, 0xF0, 255}));  // the button
  EXPECT_TRUE(testsupport::pixelIs(*open, 125, 50, {0x80, 0xA0, 0xFF, 255}));  // chosen row
  EXPECT_TRUE(testsupport::pixelIs(*open, 125, 80, {0xD0, 0xD0, 0xD0, 255}));  // the other
}

}  // namespace
}  // namespace ombrix
