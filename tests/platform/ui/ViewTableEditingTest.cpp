// An editing table: editing styles and indentation reach the rows' cells, a row's delete
// confirmation reaches the data source, and deletions are checked against the data source's
// counts as the device checked them.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Exception.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// One section of named rows; row 0 has no editing style and does not indent. A commit
// removes the row from the list and, unless `lying`, from the table.
class EditableRows : public TableViewDataSource, public TableViewDelegate {
 public:
  int32_t tableViewNumberOfRowsInSection(TableView&, int32_t) override {
    return int32_t(rows.size());
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t,
                                                                const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier(u"row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, u"row");
    cell->textLabel().setText(fromUtf8(rows[size_t(ip.row)]));
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
  TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                   const IndexPath& ip) override {
    return ip.row == 0 ? TableViewCellEditingStyle::None : TableViewCellEditingStyle::Delete;
  }
  bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
    return ip.row != 0;
  }
  void tableViewCommitEditingStyleForRowAtIndexPath(TableView& t, TableViewCellEditingStyle style,
                                                    const IndexPath& ip) override {
    commits.push_back(int(style) * 100 + ip.row);
    rows.erase(rows.begin() + ip.row);
    if (!lying) t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Right);
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    selected.push_back(ip.row);
  }

  std::vector<std::string> rows{"bar", "a", "b", "c"};
  std::vector<int> commits, selected;
  bool lying = false;
};

class ViewTableEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window->addSubview(table);
    table->reloadData();
  }
  String textOf(int row) { return table->cellForRowAtIndexPath({0, row})->textLabel().text(); }

  testsupport::UiTestEnvironment env;
  EditableRows rows;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
};

TEST_F(ViewTableEditingTest, EditingRowsShowTheirStyleIndentAndLoseTheirAccessory) {
  table->setEditing(true, true);
  auto bar = table->cellForRowAtIndexPath({0, 0});
  auto item = table->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(bar && item);
  EXPECT_TRUE(bar->isEditing());
  EXPECT_EQ(bar->editingStyle(), TableViewCellEditingStyle::None);
  EXPECT_EQ(item->editingStyle(), TableViewCellEditingStyle::Delete);
  bar->layoutIfNeeded();
  item->layoutIfNeeded();
  EXPECT_EQ(bar->contentView().frame(), Rect(0, 0, 320, 44));  // no indent, no accessory
  EXPECT_EQ(item->contentView().frame(), Rect(TableViewCell::kEditingIndent, 0, 288, 44));

  // Taps do not select while editing.
  window->tap(Point{200, 44 + 20});
  EXPECT_TRUE(rows.selected.empty());

  // Rows that come into view later are set up the same way; ending the mode clears it.
  table->reloadData();
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isEditing());
  table->setEditing(false, true);
  item = table->cellForRowAtIndexPath({0, 1});
  EXPECT_FALSE(item->isEditing());
  item->layoutIfNeeded();
  EXPECT_EQ(item->contentView().frame(), Rect(0, 0, 320 - TableViewCell::kAccessoryWidth - 10, 44));
  window->tap(Point{200, 44 + 20});
  EXPECT_EQ(rows.selected, (std::vector<int>{1}));
}

TEST_F(ViewTableEditingTest, ConfirmedDeletionsReachTheDataSourceAndLeaveTheTable) {
  table->commitEditingForRowAtIndexPath({0, 2});  // not editing: nothing
  table->setEditing(true, false);
  table->commitEditingForRowAtIndexPath({0, 0});  // no editing style: nothing
  table->commitEditingForRowAtIndexPath({0, 9});  // no such row: nothing
  table->commitEditingForRowAtIndexPath({0, 2});
  EXPECT_EQ(rows.commits, (std::vector<int>{102}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->lastRowAnimation(), TableViewRowAnimation::Right);
  EXPECT_EQ(textOf(2), u"c");
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isEditing());
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), nullptr);
}

TEST_F(ViewTableEditingTest, DeletionsThatDoNotMatchTheCountsRaiseTheInconsistency) {
  const auto raises = [&](auto&& update) {
    try {
      update();
    } catch (const Exception& e) {
      return e.name() == String(kNSInternalInconsistencyException);
    }
    return false;
  };
  // The data source lets a row go but the table is told of two.
  rows.rows.pop_back();
  EXPECT_TRUE(raises([&] { table->deleteRowsAtIndexPaths({{0, 2}, {0, 3}}, {}); }));
  // The table shows the data source's state afterwards.
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  // A row that never was, or a commit that forgets to tell the table.
  EXPECT_TRUE(raises([&] { table->deleteRowsAtIndexPaths({{0, 7}}, {}); }));
  rows.lying = true;
  table->setEditing(true, false);
  table->commitEditingForRowAtIndexPath({0, 1});
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);  // still the old geometry: nothing checked yet
  rows.rows = {"bar"};
  EXPECT_TRUE(raises([&] { table->deleteRowsAtIndexPaths({{0, 1}}, {}); }));
  EXPECT_EQ(textOf(0), u"bar");
}

}  // namespace
