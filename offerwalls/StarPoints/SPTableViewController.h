#pragma once
// The StarPoints offer list: a table of drawn offer cells with a status row ("Load More
// Offers", or a spinner while a page loads) and a header of tabs ("All", "Paid", "Free",
// "Mobile", "Status/Help"), one data source per list tab, the detail of an offer and the
// help page. The header is built once, after the selected tab's first page.
//
// Threads: main thread. Ownership: the list owns its data sources and clears their delegates
// when it goes, so a page that arrives later reaches nobody.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "offerwalls/StarPoints/SPDataSource.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabStrip.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class SPOfferViewController;

// The offer server's images among the application's resources; null when missing.
platform::ImagePtr spImageNamed(const char* name);

// A page loader that is also the table's data source: offer rows, then the status row while
// pages remain (an empty list has only the status row).
class SPTableViewDataSource : public SPDataSource, public platform::TableViewDataSource {
 public:
  static constexpr float kOfferRowHeight = 100;
  static constexpr float kStatusRowHeight = 80;
  using SPDataSource::SPDataSource;

  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) const;
  std::shared_ptr<platform::TableViewCell> getOfferTableViewCellWithIdentifier(
      const platform::String& identifier);
};

// A table whose hit test prefers a scroll view inside it (the tab row in the header).
class SPTableView : public platform::TableView {
 public:
  using platform::TableView::TableView;
  const char* className() const override { return "SPTableView"; }
  platform::View* hitTest(platform::Point point, const platform::Event* event) override;
};

// A cell drawn in one view: subclasses draw in drawContentView.
class SPABTableViewCell : public platform::TableViewCell {
 public:
  explicit SPABTableViewCell(const platform::String& reuseIdentifier);
  virtual void drawContentView(platform::GraphicsContext& context, const platform::Rect& rect);
  void setNeedsDisplay();
  platform::View& drawnView() const { return *drawnView_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::View> drawnView_;
};

class SPOfferTableViewCell final : public SPABTableViewCell {
 public:
  // The payout and currency colour.
  static platform::Color payoutGreen() { return platform::Color::rgb(43 / 255.0f, 99 / 255.0f, 0); }
  using SPABTableViewCell::SPABTableViewCell;
  const char* className() const override { return "SPOfferTableViewCell"; }
  void setOffer(const SPOffer& offer);
  void setCurrency(const platform::String& currency) { currency_ = currency; }
  const std::optional<SPOffer>& offer() const { return offer_; }
  void drawContentView(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  std::optional<SPOffer> offer_;
  platform::String currency_;
};

class SPStatusTableViewCell final : public platform::TableViewCell {
 public:
  explicit SPStatusTableViewCell(const platform::String& reuseIdentifier);
  const char* className() const override { return "SPStatusTableViewCell"; }
  void setLoading(bool loading);
  bool loading() const { return loading_; }
  void setTitle(const platform::String& title, const platform::String& subtitle);
  platform::Label* statusTitle() const { return statusTitle_.get(); }
  platform::Label* statusSubtitle() const { return statusSubtitle_.get(); }
  platform::ActivityIndicatorView* loadingIndicatorView() const { return indicator_.get(); }
  void layoutSubviews() override;

 private:
  bool loading_ = false;
  std::shared_ptr<platform::ActivityIndicatorView> indicator_;
  std::shared_ptr<platform::Label> statusTitle_, statusSubtitle_;
};

class SPTableViewController final : public platform::ViewController,
                                    public platform::TableViewDelegate,
                                    public SPDataSourceDelegate {
 public:
  static constexpr std::array<const char16_t*, 5> kTitles = {u"All", u"Paid", u"Free", u"Mobile",
                                                             u"Status/Help"};
  // The list tabs' modes, in tab order.
  static constexpr std::array<int32_t, 4> kModes = {0, 2, 1, 3};

  SPTableViewController(const platform::String& gameId, const platform::String& userId,
                        int32_t mode, int32_t offersPerPage);
  ~SPTableViewController() override;
  const char* className() const override { return "SPTableViewController"; }

  void loadView() override;
  void loadHeader();
  void switchTab(platform::Button& button);
  std::shared_ptr<SPOfferViewController> getOfferViewController(const SPOffer& offer,
                                                                const platform::String& currency);
  void dismissOfferDetailViewController();

  // SPDataSourceDelegate (a failed page leaves the status row usable again)
  void offersFinishedLoadingFromDataSource(SPDataSource& dataSource) override;
  void offersFailedLoadingFromDataSource(SPDataSource& dataSource) override;
  // TableViewDelegate
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;

  SPTableView* tableView() const { return tableView_.get(); }
  SPTableViewDataSource* dataSource() const { return dataSources_[selectedIndex_].get(); }
  const std::vector<std::shared_ptr<SPTableViewDataSource>>& dataSources() const {
    return dataSources_;
  }
  size_t selectedIndex() const { return selectedIndex_; }
  platform::TabStrip* tabStrip() const { return strip_.get(); }
  const std::optional<platform::String>& problemsUrl() const { return problemsUrl_; }

 private:
  std::shared_ptr<SPTableView> tableView_;
  std::vector<std::shared_ptr<SPTableViewDataSource>> dataSources_;
  size_t selectedIndex_ = 0;
  std::unique_ptr<platform::TabStrip> strip_;
  std::optional<platform::String> problemsUrl_;
};

}  // namespace ombrix
