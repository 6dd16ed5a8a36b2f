/*
 * Drives a table view through a window with a scripted data source and delegate, then checks the
 * outcome from outside. One object plays both roles: it supplies counts, heights and cells, and it
 * records the cells it had to make and the selection calls it received, in order. The fixture
 * connects it and loads the table before each test. Geometry, reuse, scrolling and selection all
 * rest on the same layout: a header of 22, rows of 44 with one of 100, seen through a view 100
 * high. The last test examines a single cell that is in no table.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Exception.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// Two sections: "A" with 30 rows (row 3 is 100 high), an untitled one with 5 rows.
class Source : public TableViewDataSource, public TableViewDelegate {
 public:
  int32_t numberOfSectionsInTableView(TableView&) override { return sections; }
  int32_t tableViewNumberOfRowsInSection(TableView&, int32_t s) override { return s == 0 ? 30 : 5; }
  String tableViewTitleForHeaderInSection(TableView&, int32_t s) override {
    return s == 0 ? u"A" : u"";
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier(u"row");
    if (!cell) {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, u"row");
      // Reached only when the reuse queue had nothing to offer, so the set's size tells how many
      // cells a whole scroll needed.
      created.insert(cell.get());
    }
    // Set on new and reused cells alike, because a reused cell still carries the text of its
    // former row.
    cell->textLabel().setText(fromUtf8(std::to_string(ip.section) + "." + std::to_string(ip.row)));
    return cell;
  }
  // A negative height leaves the row at the table's default, which the geometry test finds to be
  // 44.
  float tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
    return ip == IndexPath{0, 3} ? 100 : -1;
  }
  // Returning no path refuses the selection; the call is logged first, so a refused tap still
  // leaves a "will" entry.
  std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&,
                                                             const IndexPath& ip) override {
    log.push_back("will " + std::to_string(ip.row));
    if (ip.row == 2) return std::nullopt;
    return ip;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("did " + std::to_string(ip.row));
  }
  void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("undo " + std::to_string(ip.row));
  }

  int32_t sections = 2;
  std::set<TableViewCell*> created;
  std::vector<std::string> log;
};

class ViewTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    table = std::make_shared<TableView>(Rect(0, 0, 320, 100));
    table->setDataSource(&source);
    table->setDelegate(&source);
    window->addSubview(table);
    table->reloadData();
  }
  // Members are destroyed in reverse order, so the table and window go before the source they
  // point to, and the environment goes last.
  testsupport::UiTestEnvironment env;
  Source source;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
};

TEST_F(ViewTableTest, GeometryVisibleCellsAndReuse) {
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 0, 320, 22));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}), Rect(0, 22 + 3 * 44, 320, 100));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 4}), Rect(0, 22 + 3 * 44 + 100, 320, 44));
  EXPECT_EQ(table->rectForHeaderInSection(1).size.height, 0);  // no title, no header
  // 22 + 1276 + 100 + 220 = 1618; the untitled section's header adds nothing.
  EXPECT_EQ(table->contentSize().height, 22 + 29 * 44 + 100 + 5 * 44);
  // Section 1 ends at row 4, so row 5 gives an empty rectangle and raises nothing.
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 5}), Rect());
  // Row 0 spans 22..66 and row 1 spans 66..110, so these two touch the visible 0..100.
  EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}}));
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel().text(), u"0.1");
  EXPECT_EQ(table->indexPathForRowAtPoint(Point{10, 10}), std::nullopt);  // the header
  EXPECT_EQ(table->indexPathForRowAtPoint(Point{10, 70}), (IndexPath{0, 1}));

  // Scrolling all the way down reuses the cells that left the view.
  for (int i = 0; i < 30; ++i) {
    // The largest offset is 1618 - 100 = 1518, so steps of 60 reach it on the 26th pass and the
    // minimum holds it there. The small steps with a layout after each let cells leave and return
    // gradually, as in a real scroll.
    table->setContentOffset(
        Point{0, std::min(table->contentOffset().y + 60, table->maximumContentOffset().y)});
    table->layoutIfNeeded();
  }
  EXPECT_LE(source.created.size(), 5u);
  const auto visible = table->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back(), (IndexPath{1, 4}));
  for (const auto& cell : table->visibleCells()) EXPECT_EQ(cell->superview(), table.get());

  // Counts from a data source are kept sane.
  source.sections = -5;
  table->reloadData();
  EXPECT_EQ(table->numberOfSections(), 0);
  EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(ViewTableTest, ScrollingToARowThatDoesNotExistRaisesTheRangeException) {
  try {
    table->scrollToRowAtIndexPath({1, 9}, TableViewScrollPosition::Top, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), kNSRangeException);
  }
  EXPECT_THROW(table->scrollToRowAtIndexPath({7, 0}, TableViewScrollPosition::None, false),
               Exception);

  table->scrollToRowAtIndexPath({0, 3}, TableViewScrollPosition::Top, false);
  EXPECT_EQ(table->contentOffset().y, 22 + 3 * 44);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->textLabel().text(), u"0.3");
  // Row 4 of section 1 starts at 1574, past the largest offset of 1518, so it cannot reach the
  // top.
  table->scrollToRowAtIndexPath({1, 4}, TableViewScrollPosition::Top, false);  // kept within range
  EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 100);
  // From the bottom, row 0 lies above the view; the table moves just far enough to show its top
  // edge at 22, leaving the header out.
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::None, false);
  EXPECT_EQ(table->contentOffset().y, 22);
}

TEST_F(ViewTableTest, TappingRowsSelectsThroughTheDelegate) {
  window->tap(Point{100, 30});  // row 0
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isSelected());
  window->tap(Point{100, 70});  // row 1
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->isSelected());
  table->setContentOffset(Point{0, 44});
  table->layoutIfNeeded();
  // Screen y 71 plus the offset of 44 is content y 115, inside row 2 (110..154).
  window->tap(Point{100, 22 + 2 * 44 - 44 + 5});  // row 2: refused by the delegate
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  window->tap(Point{100, 5});  // content y 49: row 0 (22..66)
  // The delegate is asked first, then the old row is deselected, then the new one is reported. The
  // refused row 2 leaves row 1 selected, so no "undo" follows "will 2".
  EXPECT_EQ(source.log, (std::vector<std::string>{"will 0", "did 0", "will 1", "undo 0", "did 1",
                                                  "will 2", "will 0", "undo 1", "did 0"}));
}

}  // namespace

namespace {

TEST_F(ViewTableTest, ASelectedBackgroundViewShowsOverTheBackgroundOnlyWhileSelected) {
  auto cell = std::make_shared<TableViewCell>();
  cell->setFrame(Rect(0, 0, 320, 80));
  auto back = std::make_shared<View>();
  auto lit = std::make_shared<View>();
  cell->setBackgroundView(back);
  cell->setSelectedBackgroundView(lit);
  // Stops the test here if either view is absent, since the next lines index the list.
  ASSERT_GE(cell->subviews().size(), 2u);
  EXPECT_EQ(cell->subviews()[0], back);
  EXPECT_EQ(cell->subviews()[1], lit);
  EXPECT_TRUE(lit->isHidden());
  cell->setSelected(true);
  EXPECT_FALSE(lit->isHidden());
  cell->setHighlighted(true);
  // Still highlighted, so the view stays; it hides only once both states are off.
  cell->setSelected(false);
  EXPECT_FALSE(lit->isHidden());
  cell->setHighlighted(false);
  EXPECT_TRUE(lit->isHidden());
  cell->layoutIfNeeded();
  EXPECT_EQ(lit->frame(), cell->bounds());
  cell->setSelectedBackgroundView(nullptr);
  EXPECT_EQ(lit->superview(), nullptr);
}

}  // namespace
