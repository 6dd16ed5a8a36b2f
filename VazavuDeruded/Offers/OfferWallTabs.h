#pragma once
// The offer wall's lists, one source per tab: each owns its table, its rows with their paging,
// its loading state, and builds and answers the cells of its rows (backgrounds and contents
// included). The wall (GetOffersView) keeps the tabs' switching and the chrome around them,
// answers as its tables' data source and delegate by asking the source of the table asked, and
// serves its tabs through OfferWallHost: the little a list needs of the screen around it.
//
// Kinds number the lists as the cells' kind and the wall's tabType do: 0 offers,
// 1 applications, 2 status, 3 videos.
// Ownership: the wall owns its sources and their host and outlives both; a source reaches its
// host through a plain reference.
// Threads: main thread only (views and the SDK core's model cache); checked where the wall's
// tables and its reply handlers enter a source.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

namespace ombrix {

class OfferWallHost;

// The lists' row backgrounds and selected-row backgrounds, made once by the wall.
struct OfferWallRowImages {
  platform::ImagePtr apps, offers, status, appsSelected, offersSelected, statusSelected;
};

// What a row button carries.
struct CustBtnParams {
  std::shared_ptr<UserOfferStatusReturn> offerReturn;
  std::optional<platform::IndexPath> nsIndexPath;
  platform::String advertiserAppId;
  RUVDeallocNote deallocNote{"CUST PARAM DEALLOC"};
};

// Where a tab's reply stands.
struct OfferWallTabState {
  bool received = false;       // its reply arrived
  bool internetError = false;  // its request failed while another tab was on screen
  bool cancelled = false;      // "Cancel" on its service alert: no data, no further alert
  bool empty = false;          // its list was empty after the reply
};

void offerWallStartSubBeacon(const char16_t* name);
void offerWallEndSubBeacon(const char16_t* name);

class OfferWallTab {
 public:
  enum Kind : int32_t { kOffers = 0, kApps = 1, kStatus = 2, kVideos = 3 };
  static constexpr int32_t kPageSize = 25;

  OfferWallTab(OfferWallHost& host, Kind kind) : host_(host), kind_(kind) {}
  virtual ~OfferWallTab() = default;
  OfferWallTab(const OfferWallTab&) = delete;
  OfferWallTab& operator=(const OfferWallTab&) = delete;

  Kind kind() const { return kind_; }
  const std::shared_ptr<platform::TableView>& table() const { return table_; }
  void setTable(std::shared_ptr<platform::TableView> table) { table_ = std::move(table); }
  void reloadTable() const {
    if (table_) table_->reloadData();
  }
  // The reply flags, by the wall's tab switching and reply handlers.
  OfferWallTabState state;

  // Rows held, and the rows the table shows: those and a paging row when there are more.
  virtual int32_t listSize() const = 0;
  virtual int32_t rowCount() const = 0;
  virtual float rowHeight() const = 0;
  bool showsNoData() const { return state.empty && listSize() == 0; }
  // A blank cell for an empty list or a row past the list; a row's cell once built is reused.
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                      const platform::IndexPath& indexPath);
  // What the row shows (the cells' kind's content view), for a row of the list.
  virtual std::shared_ptr<platform::View> rowContent(int32_t row,
                                                     platform::TableViewCell& cell) = 0;
  virtual void selectRow(platform::TableView& table, const platform::IndexPath& indexPath) = 0;
  // Lets go of the rows, the paging and the reply flags, and of the cells made for them.
  void emptyList();

 protected:
  // The paging row's cell when `row` is it, else null.
  virtual std::shared_ptr<platform::TableViewCell> pagingCell(platform::TableView& table,
                                                              int32_t row) = 0;
  // A row of the list, built.
  virtual std::shared_ptr<platform::TableViewCell> rowCell(platform::TableView& table,
                                                           const platform::IndexPath& indexPath,
                                                           const platform::String& identifier) = 0;
  virtual void dropRows() = 0;
  // A paging cell with "Show n more..." on a label over a background strip of `height`.
  std::shared_ptr<platform::TableViewCell> labelledPagingCell(platform::TableView& table,
                                                              int32_t count, float height,
                                                              float labelHeight, bool blue);
  // A new row cell as wide as the table and one row high.
  static std::shared_ptr<platform::TableViewCell> newRowCell(platform::TableView& table,
                                                             const platform::String& identifier);
  // The content view of a row: as wide as the cell, `height` high.
  static std::shared_ptr<platform::ImageView> contentView(platform::TableViewCell& cell,
                                                          float height);

  // A row's background strip: the row image of that height's list (90 offers, 70 status,
  // else applications).
  std::shared_ptr<platform::View> rowBackground(float height, platform::TableViewCell& cell) const;

  OfferWallHost& host_;

 private:
  Kind kind_;
  std::shared_ptr<platform::TableView> table_;
};

// Applications (kApps) or offers (kOffers): pages of the server's list.
class OfferListTab : public OfferWallTab {
 public:
  OfferListTab(OfferWallHost& host, Kind kind) : OfferWallTab(host, kind) {}
  const std::vector<RUVOfferPtr>& rows() const { return rows_; }
  const std::optional<platform::String>& message() const { return message_; }
  // Appends the reply's page from the model cache, takes its message and the more-data value.
  void takeReply();

  int32_t listSize() const override { return int32_t(rows_.size()); }
  int32_t rowCount() const override { return listSize() + (showMore_ ? 1 : 0); }
  float rowHeight() const override { return kind() == kApps ? 67 : 90; }
  std::shared_ptr<platform::View> rowContent(int32_t row, platform::TableViewCell& cell) override;
  void selectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

 protected:
  std::shared_ptr<platform::TableViewCell> pagingCell(platform::TableView& table,
                                                      int32_t row) override;
  std::shared_ptr<platform::TableViewCell> rowCell(platform::TableView& table,
                                                   const platform::IndexPath& indexPath,
                                                   const platform::String& identifier) override;
  void dropRows() override;

 private:
  void offerContent(const RUVOfferReturnClass& entry, platform::View& container) const;
  void appContent(const RUVOfferReturnClass& entry, platform::View& container) const;
  void openApp(platform::TableView& table, const platform::IndexPath& indexPath);
  void openOffer(platform::TableView& table, const platform::IndexPath& indexPath);

  std::vector<RUVOfferPtr> rows_;
  std::optional<platform::String> message_;
  bool showMore_ = false;
};

// The status of the user's offers: every row received, shown 25 more at a time.
class OfferStatusTab : public OfferWallTab {
 public:
  explicit OfferStatusTab(OfferWallHost& host) : OfferWallTab(host, kStatus) {}
  const std::vector<std::shared_ptr<UserOfferStatusReturn>>& rows() const { return rows_; }
  int32_t arrayStart() const { return start_; }
  int32_t nextPageSize() const { return nextPage_; }
  // Appends the reply's rows and shows the first page of them.
  void takeReply();

  int32_t listSize() const override { return int32_t(rows_.size()); }
  int32_t rowCount() const override;
  float rowHeight() const override { return 70; }
  std::shared_ptr<platform::View> rowContent(int32_t row, platform::TableViewCell& cell) override;
  void selectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

 protected:
  std::shared_ptr<platform::TableViewCell> pagingCell(platform::TableView& table,
                                                      int32_t row) override;
  std::shared_ptr<platform::TableViewCell> rowCell(platform::TableView& table,
                                                   const platform::IndexPath& indexPath,
                                                   const platform::String& identifier) override;
  void dropRows() override;

 private:
  void addPage();

  std::vector<std::shared_ptr<UserOfferStatusReturn>> rows_, all_;
  int32_t start_ = 0, nextPage_ = 0;
};

// Offer videos: played on the publisher wall, checked for the store item's "Play Video".
class OfferVideoTab : public OfferWallTab {
 public:
  explicit OfferVideoTab(OfferWallHost& host) : OfferWallTab(host, kVideos) {}
  const std::vector<std::shared_ptr<RUVVideoItemClass>>& rows() const { return rows_; }
  int32_t numberSelected() const { return numberSelected_; }
  void takeReply();
  void setIconsPending(int32_t pending) { iconsPending_ = pending; }
  // Counts an icon reply down; at the last, each row takes its icon's text from the model
  // cache's icons. Whether that was the last.
  bool iconArrived();
  // The check box of the row the button names.
  void toggleCheckBox(RUVGenericButtons& button);
  // What "Play Video" plays: the one checked video; nothing unless exactly one is checked.
  std::vector<platform::String> urlsToPlay() const;

  int32_t listSize() const override { return int32_t(rows_.size()); }
  int32_t rowCount() const override { return listSize() + (showMore_ ? 1 : 0); }
  float rowHeight() const override { return 66; }
  std::shared_ptr<platform::View> rowContent(int32_t row, platform::TableViewCell& cell) override;
  void selectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

 protected:
  std::shared_ptr<platform::TableViewCell> pagingCell(platform::TableView& table,
                                                      int32_t row) override;
  std::shared_ptr<platform::TableViewCell> rowCell(platform::TableView& table,
                                                   const platform::IndexPath& indexPath,
                                                   const platform::String& identifier) override;
  void dropRows() override;

 private:
  void toggleCheckmark(platform::TableViewCell& cell,
                       const std::shared_ptr<RUVVideoItemClass>& entry);

  std::vector<std::shared_ptr<RUVVideoItemClass>> rows_;
  // The checked video items themselves.
  std::vector<std::shared_ptr<RUVVideoItemClass>> checked_;
  int32_t numberSelected_ = 0, iconsPending_ = 0;
  bool showMore_ = false;
};

// What a tab needs of the wall that holds it.
class OfferWallHost {
 public:
  virtual ~OfferWallHost() = default;
  // 0 the publisher's wall, 1 the offers that earn a store item.
  virtual int32_t offersViewMode() const = 0;
  virtual const OfferWallRowImages& rowImages() const = 0;
  // Asks for the list of that kind again (its next page once the core's counter moved) and
  // waits for the outcome.
  virtual void requestList(OfferWallTab::Kind kind) = 0;
  // The wall's spinner turns in the row while its page is asked for.
  virtual void spinInRow(platform::TableView& table, const platform::IndexPath& indexPath) = 0;
  // The wall keeps the player: it stops when the wall goes.
  virtual void playVideo(const platform::URL& url) = 0;
  // A row's detail screen, on top of the wall.
  virtual void showDetail(std::shared_ptr<platform::View> detail) = 0;
  // The "?" of a status row: the wall's help alert for that row.
  virtual void showStatusHelp(RUVGenericButtons& button) = 0;
};

}  // namespace ombrix
