/*
 * Runs a tabbed list in which several data sources take turns feeding one table. The strip's
 * callback and viewDidLoad() both go through switchTab(), which moves the delegate link and the
 * table's data source to the chosen entry and starts its first load if needed. When that source
 * finishes loading, the table reloads. setUpTabs() has to run before the view loads, because the
 * strip is built from the titles it stores.
 */
#include "offerwalls/HappyRewards/HRListController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

using platform::String;

// The sources are shared and may outlive the controller, so their plain pointers back to it are
// cleared here. The table is null if the view never loaded.
HRListController::~HRListController() {
  for (auto& source : dataSources_) source->setDelegate(nullptr);
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

void HRListController::setUpTabs(const platform::Array& titles, const platform::Array& urls) {
  for (const platform::Value& title : titles) titles_.push_back(title.string());
  for (const platform::Value& url : urls) dataSources_.push_back(makeDataSource(url.string()));
  selectedIndex_ = 0;
}

void HRListController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Rect frame = view()->bounds();
  frame.size.height -= 93;  // the payment window's navigation and tab bars
  tableView_ = makeTableView(frame);
  tableView_->setDelegate(this);
  setView(tableView_);
  loadHeader();
  // This first switch gives the table its data source; until then row heights and taps see no
  // source.
  if (strip_->selectedButton()) switchTab(*strip_->selectedButton());
}

void HRListController::loadHeader() {
  strip_ = std::make_unique<platform::TabStrip>(
      titles_, selectedIndex_, stripStyle(),
      platform::whileAlive(this, [this](platform::Button& button) { switchTab(button); }));
  tableView_->setTableHeaderView(strip_->header());
}

void HRListController::switchTab(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const String title = button.title();
  std::optional<size_t> index;
  for (size_t i = 0; i < titles_.size() && i < dataSources_.size(); ++i) {
    if (titles_[i] == title) {
      index = i;
      break;
    }
  }
  if (!index) return;
  strip_->select(button);
  selectedIndex_ = *index;
  // Detached first, so a late page for the tab being left no longer reloads the table.
  if (dataSource_) dataSource_->setDelegate(nullptr);
  dataSource_ = dataSources_[*index].get();
  dataSource_->setDelegate(this);
  tableView_->setDataSource(dataSource_);
  if (!dataSource_->hasCompletedInitialLoad()) dataSource_->loadNextPage();
  tableView_->reloadData();
}

float HRListController::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                         const platform::IndexPath& indexPath) {
  // With 25 results, rows 0 to 24 are records and row 25 gets the height of 60.
  const size_t count = dataSource_ ? dataSource_->results().size() : 0;
  if (count == 0) return table.frame().size.height - 40;
  if (static_cast<size_t>(indexPath.row) == count) return 60;
  return recordRowHeight();
}

void HRListController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                        const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!dataSource_) return;
  const size_t count = dataSource_->results().size();
  if (count == 0) return;
  if (static_cast<size_t>(indexPath.row) == count) {
    dataSource_->loadNextPage();
    if (auto cell = std::dynamic_pointer_cast<HRLoadingTableViewCell>(
            table.cellForRowAtIndexPath(indexPath))) {
      cell->setLoading(true);
    }
  } else if (static_cast<size_t>(indexPath.row) < count) {
    showRecord(dataSource_->results()[static_cast<size_t>(indexPath.row)]);
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

void HRListController::didFinishLoadingFromDataSource(HRDataSource&) {
  if (tableView_) tableView_->reloadData();
}

}  // namespace ombrix
