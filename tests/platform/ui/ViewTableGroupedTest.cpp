#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// Two sections of 3 and 2 rows; section 0 has a title, section 1 a view of the delegate's.
struct GroupedSource : TableViewDataSource, TableViewDelegate {
  int made = 0;
  std::shared_ptr<View> customHeader = std::make_shared<View>();
  int32_t numberOfSectionsInTableView(TableView&) override { return 2; }
  int32_t tableViewNumberOfRowsInSection(TableView&, int32_t s) override { return s ? 2 : 3; }
  String tableViewTitleForHeaderInSection(TableView&, int32_t s) override {
    return s == 0 ? u"Countries" : u"";
  }
  float tableViewHeightForHeaderInSection(TableView&, int32_t s) override { return s ? 30 : -1; }
  std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int32_t s) override {
    return s == 1 ? customHeader : nullptr;
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                const IndexPath&) override {
    if (auto cell = t.dequeueReusableCellWithIdentifier(u"row")) return cell;
    ++made;
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, u"row");
  }
};

TEST(ViewTableGroupedTest, GroupedGeometryHeadersAndReuse) {
  testsupport::UiTestEnvironment env;
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto table = std::make_shared<TableView>(Rect(0, 35, 320, 100), TableViewStyle::Grouped);
  GroupedSource source;
  table->setDataSource(&source);
  table->setDelegate(&source);
  window->addSubview(table);
  table->reloadData();

  // Gap 10, title header 22, rows of 44 inset by 10; gap, header 30, two rows, final gap.
  EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 10, 320, 22));
  EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 0}), Rect(10, 32, 300, 44));
  EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 174, 320, 30));
  EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{1, 1}), Rect(10, 248, 300, 44));
  EXPECT_EQ(table->contentSize().height, 302);
  EXPECT_EQ(table->indexPathForRowAtPoint(Point{5, 40}), std::nullopt);  // in the margin
  EXPECT_EQ(table->indexPathForRowAtPoint(Point{20, 40}), (IndexPath{0, 0}));

  // In view: the title's label over the inset rows, and rows 0 and 1.
  EXPECT_EQ(table->visibleCells().size(), 2u);
  const int madeAtFirst = source.made;
  table->setContentOffset(Point{0, 180});
  table->layoutSubviews();
  EXPECT_EQ(source.customHeader->superview(), table.get());
  EXPECT_EQ(source.customHeader->frame(), Rect(0, 174, 320, 30));
  // Scrolling reused the cells that left: no more were made than can show at once.
  EXPECT_LE(source.made, madeAtFirst + 1);
  table->setDataSource(nullptr);
  table->setDelegate(nullptr);
}

}  // namespace
