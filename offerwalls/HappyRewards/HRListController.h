#pragma once
// What the offer list and the app list share: one data source per sub-tab from the
// configuration's titles and URLs, the sub-tab strip as the table's header, switching tabs,
// row heights (records, the loading row after them, the lone row of an empty list) and what a
// tap on a row does (the loading row loads the next page, a record opens its detail).
// Threads: main thread.
#include <memory>
#include <optional>
#include <vector>

#include "offerwalls/HappyRewards/HRDataSource.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TabStrip.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class HRListController : public platform::ViewController,
                         public platform::TableViewDelegate,
                         public HRDataSourceDelegate {
 public:
  ~HRListController() override;

  void viewDidLoad() override;
  void loadHeader();
  // A title without a data source at its index does nothing.
  void switchTab(platform::Button& button);

  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  void didFinishLoadingFromDataSource(HRDataSource& dataSource) override;
  void offersFailedLoadingFromDataSource(HRDataSource& /*dataSource*/) override {}

  platform::TableView* tableView() const { return tableView_.get(); }
  HRDataSource* dataSource() const { return dataSource_; }
  const std::vector<platform::String>& titles() const { return titles_; }
  const std::vector<std::shared_ptr<HRDataSource>>& dataSources() const { return dataSources_; }
  size_t selectedIndex() const { return selectedIndex_; }
  platform::TabStrip* tabStrip() const { return strip_.get(); }

 protected:
  // Fills the titles and one data source per URL.
  void setUpTabs(const platform::Array& titles, const platform::Array& urls);
  virtual std::shared_ptr<HRDataSource> makeDataSource(const platform::String& url) = 0;
  virtual std::shared_ptr<platform::TableView> makeTableView(const platform::Rect& frame) = 0;
  virtual platform::TabStripStyle stripStyle() const = 0;
  virtual float recordRowHeight() const = 0;
  virtual void showRecord(const platform::Value& record) = 0;

 private:
  std::shared_ptr<platform::TableView> tableView_;
  HRDataSource* dataSource_ = nullptr;
  std::vector<platform::String> titles_;
  std::vector<std::shared_ptr<HRDataSource>> dataSources_;
  size_t selectedIndex_ = 0;
  std::unique_ptr<platform::TabStrip> strip_;
};

}  // namespace ombrix
