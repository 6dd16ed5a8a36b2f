#pragma once
// A list of sections and rows over a scroll view: the data source gives counts, cells and
// section titles, the delegate row and header heights, header views and selection; the rows in
// view are laid out as cells, those that scroll away go to the reuse pool. The grouped style
// insets the rows by kGroupedMargin on both sides and puts that much space before every
// section and after the last. Scrolling to a row that does not exist raises the
// platform's range exception, as the device did.
//
// Editing: an editing table asks the delegate for each row's editing style and indentation
// and hands them to the row's cell; a row's delete confirmation (commitEditingForRow) reaches
// the data source's commit. Deleting rows checks the data source's new counts against the
// old ones less the rows deleted and raises the platform's internal-inconsistency exception
// when they differ, as the device did. Animations finish at once.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace platform {

class TableView;

struct IndexPath {
  int32_t section = 0;
  int32_t row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle : int32_t { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition : int32_t { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewCellSeparatorStyle : int32_t { None = 0, SingleLine = 1 };
enum class TableViewRowAnimation : int32_t {
  Fade = 0,
  Right = 1,
  Left = 2,
  Top = 3,
  Bottom = 4,
  None = 5,
  Middle = 6
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int32_t numberOfSectionsInTableView(TableView& table) {
    (void)table;
    return 1;
  }
  virtual int32_t tableViewNumberOfRowsInSection(TableView& table, int32_t section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(
      TableView& table, const IndexPath& indexPath) = 0;
  // Empty: no header for the section.
  virtual String tableViewTitleForHeaderInSection(TableView& table, int32_t section) {
    (void)table;
    (void)section;
    return {};
  }
  // The user confirmed the row's editing action (delete or insert).
  virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView& /*table*/,
                                                            TableViewCellEditingStyle /*style*/,
                                                            const IndexPath& /*indexPath*/) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // Negative: the table's row height.
  virtual float tableViewHeightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    (void)table;
    (void)indexPath;
    return -1;
  }
  // Negative: the section header height when the section has a title, else 0.
  virtual float tableViewHeightForHeaderInSection(TableView& table, int32_t section) {
    (void)table;
    (void)section;
    return -1;
  }
  // A view for the section's header in place of the title's label (null: the label, when the
  // section has a title). Asked when the header comes into view; the delegate also gives the
  // height (a section without a title has none by default).
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& /*table*/,
                                                                int32_t /*section*/) {
    return nullptr;
  }
  // The row to select instead (nullopt: none).
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& table,
                                                                     const IndexPath& indexPath) {
    (void)table;
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    (void)table;
    (void)indexPath;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    (void)table;
    (void)indexPath;
  }
  virtual void tableViewWillDisplayCell(TableView& table, TableViewCell& cell,
                                        const IndexPath& indexPath) {
    (void)table;
    (void)cell;
    (void)indexPath;
  }
  // While the table edits: the row's editing control, and whether its content moves right.
  virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
      TableView& /*table*/, const IndexPath& /*indexPath*/) {
    return TableViewCellEditingStyle::Delete;
  }
  virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView& /*table*/,
                                                               const IndexPath& /*indexPath*/) {
    return true;
  }
};

class TableView : public ScrollView {
 public:
  explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
  const char* className() const override { return "TableView"; }

  TableViewStyle style() const { return style_; }
  float rowHeight() const { return rowHeight_; }
  void setRowHeight(float height);
  float sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(float height);
  std::optional<Color> separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<Color> color);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool isEditing() const { return editing_; }
  // Shows or hides the editing controls of the rows in view.
  void setEditing(bool editing, bool animated = false);
  // Taps select rows while editing only when allowed (not by default).
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
  const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
  void setTableFooterView(std::shared_ptr<View> view);

  // Not owned: each clears itself before it goes.
  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* dataSource);
  TableViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TableViewDelegate* delegate);

  // Asks the data source again: counts, heights, and the cells in view.
  void reloadData();
  int32_t numberOfSections() const;
  int32_t numberOfRowsInSection(int32_t section) const;
  // Rectangles in the table's content coordinates; empty for what does not exist.
  Rect rectForSection(int32_t section) const;
  Rect rectForHeaderInSection(int32_t section) const;
  Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  // The cell of a row in view, else null.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const String& identifier);
  // Lets go of the cells kept for reuse, for a data source whose rows are no longer those the
  // cells were made for; the rows in view keep theirs.
  void removeReusableCells() { reusable_.clear(); }

  // Removes the rows, which the data source has already let go. Throws platform::Exception
  // (NSInternalInconsistencyException) when a row did not exist or the new counts are not the
  // old ones less the rows removed; the table then shows the data source's state.
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation);
  // The animation of the last deleteRowsAtIndexPaths.
  std::optional<TableViewRowAnimation> lastRowAnimation() const { return lastRowAnimation_; }
  // The row's delete (or insert) confirmation: while editing, the data source's commit with
  // the row's editing style; nothing for a row without one.
  void commitEditingForRowAtIndexPath(const IndexPath& indexPath);

  // Throws platform::Exception (NSRangeException) for a row or section that does not exist.
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position,
                              bool animated);
  void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                            TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

  static constexpr float kGroupedMargin = 10;

 private:
  struct Section {
    float top = 0, headerHeight = 0;
    String title;
    std::vector<float> rowTops, rowHeights;
    float bottom = 0;
  };
  void rebuildGeometry() const;
  // The rows' horizontal extent: the full width, or inset in the grouped style.
  float rowX() const;
  float rowWidth() const;
  std::shared_ptr<View> makeHeader(int32_t section);
  bool exists(const IndexPath& ip) const;
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  void configureEditing(TableViewCell& cell, const IndexPath& indexPath, bool animated);
  TableViewCellEditingStyle editingStyleFor(const IndexPath& indexPath);
  // Gives every cell in view back to the pool and lays the rows out again.
  void relayoutAllRows();

  TableViewStyle style_;
  float rowHeight_ = 44, sectionHeaderHeight_ = 22;
  std::optional<Color> separatorColor_ = Color::grey(0.88f);
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  bool allowsSelection_ = true, editing_ = false, allowsSelectionDuringEditing_ = false;
  std::optional<TableViewRowAnimation> lastRowAnimation_;
  std::shared_ptr<View> headerView_, footerView_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;

  mutable bool geometryValid_ = false;
  mutable std::vector<Section> sections_;
  mutable float contentTop_ = 0, contentBottom_ = 0;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int32_t, std::shared_ptr<View>> headers_;
  std::map<String, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
  std::optional<IndexPath> selected_, pressed_;
};

}  // namespace platform
