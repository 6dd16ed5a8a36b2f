/*
 * Shows rows from a data source by keeping views for just the part of the content in the window.
 * The positions of sections and rows are computed into a cache, which setters mark stale and the
 * next query or layout rebuilds. Layout compares the cache with the window, puts cells that left
 * into a reuse queue by identifier, and asks the data source for those that came in. Selection,
 * editing and touches work on index paths and reach a cell only while it is on screen. Data source
 * and delegate are called in the middle of this work, so longer methods hold a reference to the
 * table meanwhile.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {
// A data source's counts are capped so that a wrong count cannot exhaust memory.
constexpr int32_t kMaxCount = 1 << 20;
// A negative count becomes 0 and one above 1,048,576 is cut to that.
int32_t capped(int32_t n) {
  return std::clamp(n, 0, kMaxCount);
}
}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb(0.77f, 0.8f, 0.83f)
                                                      : Color::white());
  setAlwaysBounceVertical(true);
}

// The height for rows where there is no delegate or it answers a negative height. The positions
// are not recomputed here but at the next query or layout.
void TableView::setRowHeight(float height) {
  rowHeight_ = height;
  geometryValid_ = false;
  setNeedsLayout();
}

// Used for a section that has a title and no height from the delegate; a section without a title
// gets 0 instead.
void TableView::setSectionHeaderHeight(float height) {
  sectionHeaderHeight_ = height;
  geometryValid_ = false;
  setNeedsLayout();
}

void TableView::setSeparatorColor(std::optional<Color> color) {
  separatorColor_ = color;
  setNeedsDisplay();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  setNeedsDisplay();
}

void TableView::setEditing(bool editing, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  editing_ = editing;
  // A copy, because the delegate is asked about each cell and could cause a layout that changes
  // visible_ during the loop.
  const auto cells = visible_;
  for (const auto& [ip, cell] : cells) configureEditing(*cell, ip, animated);
  setNeedsLayout();
}

// Without a delegate the rows of a table in editing offer deletion.
TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& ip) {
  return delegate_ ? delegate_->tableViewEditingStyleForRowAtIndexPath(*this, ip)
                   : TableViewCellEditingStyle::Delete;
}

void TableView::configureEditing(TableViewCell& cell, const IndexPath& ip, bool animated) {
  // The style and indent are asked for when editing is on; when it goes off the cell keeps its
  // last style and just leaves the editing state.
  if (editing_) {
    cell.setEditingStyle(editingStyleFor(ip));
    cell.setShouldIndentWhileEditing(
        delegate_ ? delegate_->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip) : true);
  }
  cell.setEditing(editing_, animated);
}

// Passes the user's edit to the data source and removes nothing itself. The data source changes
// its data and can then call deleteRowsAtIndexPaths.
void TableView::commitEditingForRowAtIndexPath(const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  if (!editing_ || !dataSource_ || !exists(ip)) return;
  const TableViewCellEditingStyle style = editingStyleFor(ip);
  if (style == TableViewCellEditingStyle::None) return;
  dataSource_->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, ip);
}

// Checks the update by counting: the row counts held before it, less the deleted rows, must equal
// what the data source reports now. With 5 rows and 2 deleted it must answer 3. The rows go at
// once; the animation is only recorded here.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                                       TableViewRowAnimation animation) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  rebuildGeometry();
  std::vector<int32_t> expected;
  for (const Section& s : sections_) expected.push_back(int32_t(s.rowTops.size()));
  std::set<IndexPath> gone;
  String fault;
  for (const IndexPath& ip : indexPaths) {
    if (ip.section < 0 || size_t(ip.section) >= expected.size() || ip.row < 0 ||
        ip.row >= int32_t(sections_[size_t(ip.section)].rowTops.size())) {
      fault =
          format(u"Invalid update: row (%d) in section (%d) does not exist.", ip.row, ip.section);
      break;
    }
    // A path listed twice is inserted once and so lowers the expected count once.
    if (gone.insert(ip).second) --expected[size_t(ip.section)];
  }
  lastRowAnimation_ = animation;
  // Drops the old counts so that the data source is asked again. The counts it is compared with
  // were copied above.
  geometryValid_ = false;
  rebuildGeometry();
  if (fault.empty() && sections_.size() != expected.size())
    fault = format(u"Invalid update: invalid number of sections (%d), expected %d.",
                   int32_t(sections_.size()), int32_t(expected.size()));
  for (size_t s = 0; fault.empty() && s < expected.size(); ++s) {
    const auto rows = int32_t(sections_[s].rowTops.size());
    if (rows != expected[s])
      fault = format(
          u"Invalid update: invalid number of rows in section %d. The number of rows "
          u"after the update (%d) must be equal to the number before the update less "
          u"the rows deleted (%d).",
          int32_t(s), rows, expected[s]);
  }
  if (selected_ && (gone.count(*selected_) || !exists(*selected_))) selected_.reset();
  // The relayout comes before the throw, so that even after a faulty update the cells on screen
  // match what the data source now reports.
  relayoutAllRows();
  if (!fault.empty()) throw Exception(kNSInternalInconsistencyException, fault);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  // A view that has since been given to another parent is left there.
  if (headerView_ && headerView_->superview() == this) headerView_->removeFromSuperview();
  headerView_ = std::move(view);
  if (headerView_) addSubview(headerView_);
  // The header's height is where the first section starts, so a new header moves the sections
  // below it.
  geometryValid_ = false;
  setNeedsLayout();
}

// The footer lies below contentBottom_ and its height is added to the content size during layout,
// not in the cached positions.
void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footerView_ && footerView_->superview() == this) footerView_->removeFromSuperview();
  footerView_ = std::move(view);
  if (footerView_) addSubview(footerView_);
  geometryValid_ = false;
  setNeedsLayout();
}

// Cells already on screen for rows that still exist stay as they are; reloadData is what fetches
// them anew.
void TableView::setDataSource(TableViewDataSource* dataSource) {
  OMBRIX_CHECK_MAIN_THREAD();
  dataSource_ = dataSource;
  geometryValid_ = false;
  setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  delegate_ = delegate;
  // The scroll view gets the same object, so scrolling callbacks reach the table's delegate too.
  ScrollView::setDelegate(delegate);
  // The delegate can supply row and header heights, so the positions computed with the old one no
  // longer hold.
  geometryValid_ = false;
  setNeedsLayout();
}

// Walks the sections from top to bottom with a running y. In a plain table without a header view,
// a section header of 20 and two rows of 44 give row tops 20 and 64 and a section bottom of 108.
void TableView::rebuildGeometry() const {
  if (geometryValid_) return;
  // Set before the callbacks below: if one of them asks the table for a count or a rectangle, that
  // must not start another rebuild. It sees the sections finished so far.
  geometryValid_ = true;
  auto& self = const_cast<TableView&>(*this);
  sections_.clear();
  float y = headerView_ ? headerView_->bounds().size.height : 0;
  contentTop_ = y;
  const int32_t n = dataSource_ ? capped(dataSource_->numberOfSectionsInTableView(self)) : 0;
  const float gap = style_ == TableViewStyle::Grouped ? kGroupedMargin : 0;
  for (int32_t s = 0; s < n; ++s) {
    Section sec;
    y += gap;
    sec.top = y;
    sec.title = dataSource_->tableViewTitleForHeaderInSection(self, s);
    float hh = delegate_ ? delegate_->tableViewHeightForHeaderInSection(self, s) : -1;
    // A negative height means no answer and takes the default; 0 is a real answer and hides the
    // header.
    if (hh < 0) hh = sec.title.empty() ? 0 : sectionHeaderHeight_;
    sec.headerHeight = hh;
    y += hh;
    const int32_t rows = capped(dataSource_->tableViewNumberOfRowsInSection(self, s));
    sec.rowTops.reserve(size_t(rows));
    sec.rowHeights.reserve(size_t(rows));
    for (int32_t r = 0; r < rows; ++r) {
      float h = delegate_ ? delegate_->tableViewHeightForRowAtIndexPath(self, IndexPath{s, r}) : -1;
      if (h < 0) h = rowHeight_;
      sec.rowTops.push_back(y);
      sec.rowHeights.push_back(h);
      y += h;
    }
    sec.bottom = y;
    sections_.push_back(std::move(sec));
  }
  // The grouped style has a gap before each section, and this adds the one after the last.
  contentBottom_ = n > 0 ? y + gap : y;
}

int32_t TableView::numberOfSections() const {
  rebuildGeometry();
  return int32_t(sections_.size());
}

int32_t TableView::numberOfRowsInSection(int32_t section) const {
  rebuildGeometry();
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return int32_t(sections_[size_t(section)].rowTops.size());
}

// A section out of range has 0 rows, so this is false for a bad section as well as a bad row. It
// also brings the cached positions up to date.
bool TableView::exists(const IndexPath& ip) const {
  return ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

// Covers the header and the rows, but not the grouped style's gap above the section. A section
// that does not exist gives an empty rectangle.
Rect TableView::rectForSection(int32_t section) const {
  rebuildGeometry();
  if (section < 0 || size_t(section) >= sections_.size()) return Rect();
  const Section& s = sections_[size_t(section)];
  return Rect(0, s.top, bounds().size.width, s.bottom - s.top);
}

Rect TableView::rectForHeaderInSection(int32_t section) const {
  rebuildGeometry();
  if (section < 0 || size_t(section) >= sections_.size()) return Rect();
  const Section& s = sections_[size_t(section)];
  return Rect(0, s.top, bounds().size.width, s.headerHeight);
}

float TableView::rowX() const {
  return style_ == TableViewStyle::Grouped ? kGroupedMargin : 0;
}

float TableView::rowWidth() const {
  // The margin is taken off at both sides, and a table narrower than that gets width 0.
  return std::max(0.0f, bounds().size.width - 2 * rowX());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
  if (!exists(ip)) return Rect();
  // Can index directly, because exists has checked both numbers and refreshed the positions.
  const Section& s = sections_[size_t(ip.section)];
  return Rect(rowX(), s.rowTops[size_t(ip.row)], rowWidth(), s.rowHeights[size_t(ip.row)]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  rebuildGeometry();
  if (p.x < rowX() || p.x >= rowX() + rowWidth()) return std::nullopt;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (p.y < sec.top || p.y >= sec.bottom) continue;
    // Finds the first row that starts below the point; the row before it is the candidate. With
    // tops 20 and 64, y 70 gives the second row, y 64 also does, and y 10 has no row before it.
    auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
    if (it == sec.rowTops.begin()) return std::nullopt;  // on the header
    const auto r = size_t(it - sec.rowTops.begin()) - 1;
    if (p.y < sec.rowTops[r] + sec.rowHeights[r]) return IndexPath{int32_t(s), int32_t(r)};
  }
  return std::nullopt;
}

// Finds cells that are on screen; one waiting for reuse has no index path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (const auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (const auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (const auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

// Null for a row that is off screen or does not exist; the data source is not asked to make a
// cell.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

// Takes the cell queued last under this identifier. Null tells the data source to create a new
// one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const String& identifier) {
  auto it = reusable_.find(identifier);
  if (it == reusable_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  // A cell without an identifier could not be found again, so it is not kept here.
  if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadData() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  geometryValid_ = false;
  // exists rebuilds the positions from the fresh counts, so a selected row that the data no longer
  // has is forgotten. The delegate is not told.
  if (selected_ && !exists(*selected_)) selected_.reset();
  relayoutAllRows();
}

// Queues all the cells before the layout, so that the data source can dequeue them again while it
// is asked for each needed row. The layout runs at once, not at the next pass.
void TableView::relayoutAllRows() {
  // Moved into a local first, so that visible_ is already empty while the cells are taken off the
  // table.
  auto cells = std::move(visible_);
  visible_.clear();
  for (auto& [ip, c] : cells) enqueue(c);
  for (auto& [s, h] : headers_) h->removeFromSuperview();
  headers_.clear();
  layoutSubviews();
}

void TableView::layoutSubviews() {
  auto keep = weak_from_this().lock();
  rebuildGeometry();
  const float width = bounds().size.width;
  const float footer = footerView_ ? footerView_->bounds().size.height : 0;
  setContentSize(Size{width, contentBottom_ + footer});
  if (headerView_) headerView_->setFrame(Rect(0, 0, width, headerView_->bounds().size.height));
  if (footerView_) footerView_->setFrame(Rect(0, contentBottom_, width, footer));

  // The window in content coordinates: the bounds' origin moves with the scrolling.
  const float top = bounds().origin.y, bottom = top + bounds().size.height;
  std::map<IndexPath, Rect> needed;
  std::map<int32_t, Rect> neededHeaders;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (sec.bottom <= top || sec.top >= bottom) continue;
    if (sec.headerHeight > 0 && sec.top + sec.headerHeight > top && sec.top < bottom)
      neededHeaders[int32_t(s)] = Rect(0, sec.top, width, sec.headerHeight);
    // Starts at the last row whose top is at or above the window's top. With rows of 44 from 0, a
    // window from 100 to 300 starts at row 2 (88 to 132) and ends with row 6, which starts at 264.
    auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), top);
    size_t r = it == sec.rowTops.begin() ? 0 : size_t(it - sec.rowTops.begin()) - 1;
    for (; r < sec.rowTops.size() && sec.rowTops[r] < bottom; ++r) {
      // The row found may end before the window starts, as when the window's top lies in the gap
      // after a section, or have height 0.
      if (sec.rowTops[r] + sec.rowHeights[r] <= top) continue;
      needed[IndexPath{int32_t(s), int32_t(r)}] =
          Rect(rowX(), sec.rowTops[r], rowWidth(), sec.rowHeights[r]);
    }
  }
  // Cells that left the window are queued before new ones are asked for, so a row scrolled out at
  // the top can serve the one coming in at the bottom.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (needed.count(it->first)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    it = visible_.erase(it);
    enqueue(cell);
  }
  for (const auto& [ip, rect] : needed) {
    auto it = visible_.find(ip);
    std::shared_ptr<TableViewCell> cell;
    if (it != visible_.end()) {
      cell = it->second;
    } else {
      // Tested on each turn, because a callback in this loop may have cleared the data source.
      if (!dataSource_) break;
      cell = dataSource_->tableViewCellForRowAtIndexPath(*this, ip);
      // Without a cell the row stays blank and is asked for again at the next layout.
      if (!cell) continue;
      // A reused cell may still carry the state of its former row. Selection and editing are set
      // before the delegate is told, so that it has the last word on the looks.
      cell->setSelected(selected_ == ip);
      configureEditing(*cell, ip, false);
      if (delegate_) delegate_->tableViewWillDisplayCell(*this, *cell, ip);
      // Goes to the back, so that rows do not cover section headers or the scroll view's other
      // subviews.
      insertSubview(cell, 0);
      visible_[ip] = cell;
    }
    // Also for cells that were already there: their row may have moved or the table's width
    // changed.
    cell->setFrame(rect);
  }
  // Headers that left the window are dropped, not queued; makeHeader is called again when they
  // come back.
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (neededHeaders.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    it = headers_.erase(it);
  }
  for (const auto& [s, rect] : neededHeaders) {
    std::shared_ptr<View> header;
    if (auto it = headers_.find(s); it != headers_.end()) {
      header = it->second;
    } else {
      header = makeHeader(s);
      if (!header) continue;
      headers_[s] = header;
      addSubview(header);
    }
    // The grouped style's title stands over the inset rows; a delegate's view takes the width.
    const bool label = dynamic_cast<Label*>(header.get()) && style_ == TableViewStyle::Grouped;
    header->setFrame(label ? Rect(2 * kGroupedMargin, rect.origin.y,
                                  std::max(0.0f, width - 4 * kGroupedMargin), rect.size.height)
                           : rect);
  }
}

// The delegate's view comes first, then a label with the section's title. Null when there is
// neither, and the section's header space then stays empty.
std::shared_ptr<View> TableView::makeHeader(int32_t section) {
  if (delegate_) {
    if (auto view = delegate_->tableViewViewForHeaderInSection(*this, section)) return view;
  }
  const String& title = sections_[size_t(section)].title;
  if (title.empty()) return nullptr;
  auto label = std::make_shared<Label>();
  label->setFont(Font::boldSystemFont(17));
  if (style_ == TableViewStyle::Grouped) {
    label->setText(title);
    label->setTextColor(Color::rgb(0.3f, 0.34f, 0.42f));
    label->setBackgroundColor(Color::clear());
  } else {
    // The plain style's label fills the full width with a coloured band, and the space keeps the
    // text off its edge.
    label->setText(u" " + title);
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::rgb(0.56f, 0.6f, 0.66f).withAlpha(0.9f));
  }
  return label;
}

// Works out the offset for the wanted position, limits it to what can be scrolled to, and lays out
// at once. For a row from 440 to 484 in a window 200 high, Top gives 440, Middle 362 and Bottom
// 284. A row that does not exist throws.
void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                       bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!exists(ip)) {
    throw Exception(
        kNSRangeException,
        format(u"-[TableView scrollToRowAtIndexPath:atScrollPosition:animated:]: row (%d) beyond "
               u"bounds (%d) for section (%d).",
               ip.row, numberOfRowsInSection(ip.section), ip.section));
  }
  const Rect r = rectForRowAtIndexPath(ip);
  const float h = bounds().size.height;
  float y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top:
      y = r.minY();
      break;
    case TableViewScrollPosition::Middle:
      y = r.midY() - h / 2;
      break;
    case TableViewScrollPosition::Bottom:
      y = r.maxY() - h;
      break;
    case TableViewScrollPosition::None:
      // Moves just as far as needed, and not at all for a row in full view. The test of the row's
      // top comes last, so a row taller than the window is shown from its top.
      if (r.maxY() > y + h) y = r.maxY() - h;
      if (r.minY() < y) y = r.minY();
      break;
  }
  const Size content{bounds().size.width,
                     contentBottom_ + (footerView_ ? footerView_->bounds().size.height : 0)};
  // The limits used by the clamp depend on the content size, which may be out of date if rows
  // changed since the last layout.
  setContentSize(content);
  // A row near the end cannot reach the window's top; the offset stops at the end of the content.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset(Point{contentOffset().x, y}, animated);
  layoutSubviews();
}

// For selections made in code: the delegate is not told. No path, or one that does not exist, just
// clears the selection, and the position None means no scrolling at all here.
void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (selected_) {
    if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
  }
  selected_.reset();
  if (!ip || !exists(*ip)) return;
  selected_ = ip;
  // A row off screen has no cell to mark; layoutSubviews sets its state from selected_ when it
  // comes in.
  if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A path other than the selected one is ignored, so a late call cannot clear a newer selection.
  if (selected_ != ip) return;
  selected_.reset();
  if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
  (void)event;
  pressed_.reset();
  if (touches.empty() || !allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
  // The selection waits until the touch ends; until then the row is just highlighted and
  // remembered.
  pressed_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (pressed_)
    if (auto cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(true);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event) {
  (void)touches;
  (void)event;
  // Undoes the highlight if the cell is still on screen, and the touch then selects nothing.
  if (pressed_)
    if (auto cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(false);
  pressed_.reset();
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
  (void)event;
  auto keep = weak_from_this().lock();
  // Taken into a local and cleared before the delegate is called, so that the press is over
  // whatever the callbacks do.
  const auto pressed = pressed_;
  pressed_.reset();
  if (!pressed || touches.empty()) return;
  if (auto cell = cellForRowAtIndexPath(*pressed)) cell->setHighlighted(false);
  // Lifted over another row, or outside the rows, the touch selects nothing.
  if (indexPathForRowAtPoint(touches.front()->locationInView(this)) != pressed) return;
  std::optional<IndexPath> target = pressed;
  // The delegate may answer another row, which is then selected instead, or none, which leaves the
  // old selection.
  if (delegate_) target = delegate_->tableViewWillSelectRowAtIndexPath(*this, *pressed);
  // Checked again because the answer may name a missing row, or the callback may have changed the
  // data.
  if (!target || !exists(*target)) return;
  const auto previous = selected_;
  // The old row is cleared and reported before the new one is selected. A tap on the selected row
  // skips this, but the delegate still hears of the selection again.
  if (previous && previous != target) {
    deselectRowAtIndexPath(*previous, false);
    if (delegate_) delegate_->tableViewDidDeselectRowAtIndexPath(*this, *previous);
  }
  selectRowAtIndexPath(target, false, TableViewScrollPosition::None);
  if (delegate_) delegate_->tableViewDidSelectRowAtIndexPath(*this, *target);
}

}  // namespace platform
