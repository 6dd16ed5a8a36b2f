#pragma once
// The virtual-goods store: "Available Items" (pages of 25 from the service) and "My Items"
// (one reply, or the local database's items when that request fails), switched by a
// two-segment control; the balance and "Get More" (the offer wall) at the bottom; a row opens
// the item detail. Every "My Items" row that is built hands its item to the download queue
// and shows its progress row.
//
// Departures, each for a fault: the "My Items" paging row advances the counter and is
// deselected without starting a spinner nothing would stop; every observer goes when the
// store is destroyed; a first scroll asked while the rows are built waits for the next turn.
// Ownership: whoever adds the store keeps it; pending closes hold it until they run.
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"

namespace ombrix {

// A record kept beside the store (no code of the SDK makes one).
struct Imageparameter {
  platform::String imageURL;
  std::shared_ptr<platform::TableViewCell> myCell;
};

class GetVirtualGoods : public RUVStoreScreen,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate,
                        public platform::AlertViewDelegate {
 public:
  enum AlertTag : int32_t { kTagAll = 100, kTagPurchased = 102 };
  static constexpr int32_t kPageSize = 25;
  static constexpr const char16_t* kNoData = u"No data available";
  static constexpr const char16_t* kShowBox = u"RUV_SHOW_BOX_NOTIFICATION";

  // A listed item; a local one also has its thumbnail's file.
  struct Row {
    std::shared_ptr<RUVAllVGStoreItemClass> item;
    platform::String thumbImageFilePath;
  };

  explicit GetVirtualGoods(const platform::Rect& frame);
  ~GetVirtualGoods() override;
  const char* className() const override { return "GetVirtualGoods"; }

  // Both list requests go out.
  static std::shared_ptr<GetVirtualGoods> initWithFrame(const platform::Rect& frame);

  void setTabIndex(int32_t tab) override { tabIndex_ = tab; }
  int32_t tabIndex() const { return tabIndex_; }
  void setScrollToRow(int32_t row) override { scrollToRow_ = row; }
  int32_t scrollToRow() const { return scrollToRow_; }
  void myLoadView() override;

  void allVGStoreItemsButtonAction();
  void purchasedVGStoreItemsButtonAction();
  void segmentControlBtnsAction();
  void panelButtonAction();
  void backtoGameAction();
  void removeView();
  void removeSelfView();
  void giveBackNotification();

  void getAllVGStoreItemSelector();
  void getPurchasedVGStoreItemSelector();
  void getAllVGStoreItemSelectorInternetError();
  void getPurchasedVGStoreItemSelectorInternetError();
  void purchasedItemSuccessfullyAction();
  void updateDownloadStatusArray();
  void addObserversForAllVGStoreItems();
  void removeObserversForAllVGStoreItems();
  void addObserversForPurchasedVGStoreItems();
  void removeObserversForPurchasedVGStoreItems();
  void addObserverForSuccessfullPurchasedItem();
  void removeObserverForSuccessfullPurchasedItem();

  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  std::shared_ptr<platform::View> myCustomTableRow(int32_t row, int32_t height,
                                                   platform::TableViewCell& cell);
  std::shared_ptr<platform::View> cellBackGroundImageView(
      int32_t row, int32_t type, const std::shared_ptr<platform::TableViewCell>& cell);
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  // For tests and tools.
  const std::shared_ptr<platform::TableView>& allVGStoreItemsTableView() const { return allTable_; }
  const std::shared_ptr<platform::TableView>& purchasedVGStoreItemsTableView() const {
    return purchasedTable_;
  }
  const std::vector<Row>& allVGStoreItemsArray() const { return allItems_; }
  const std::vector<Row>& purchasedVGStoreItemsArray() const { return purchasedItems_; }
  const std::vector<int32_t>& downloadStatusArray() const { return downloadStatusArray_; }
  const std::shared_ptr<platform::SegmentedControl>& segmentControl() const { return segment_; }
  const std::shared_ptr<RURIDAvirureverAvoZizu>& headerView() const { return headerView_; }
  const std::shared_ptr<RURIDAvirureverAvoZizu>& lowerBar() const { return lowerBar_; }
  const std::shared_ptr<platform::Label>& dataAvailability() const { return dataAvailability_; }
  const std::shared_ptr<platform::Label>& lowerBarCurrencyLabel() const {
    return lowerBarCurrencyLabel_;
  }
  const std::shared_ptr<platform::View>& loadingImagePage() const { return loadingImagePage_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& genericIndicator() const {
    return genericIndicator_;
  }
  bool fetchImageLocally() const { return fetchImageLocally_; }

 private:
  struct Tab {
    bool received = false, internetError = false, cancelled = false, empty = false, more = false;
  };
  void showTab(bool all);
  void noDataTest(bool all);
  void showServiceAlert(int32_t tag);
  void refreshMoney();
  void hideLoading();
  std::shared_ptr<platform::TableViewCell> pagingCell(platform::TableView& table, bool all);
  std::shared_ptr<GetVirtualGoods> self();

  std::shared_ptr<platform::TableView> allTable_, purchasedTable_;
  std::vector<Row> allItems_, purchasedItems_;
  std::shared_ptr<platform::ActivityIndicatorView> genericIndicator_;
  std::shared_ptr<RURIDAvirureverAvoZizu> headerView_, lowerBar_;
  Tab all_, purchased_;
  std::shared_ptr<platform::View> loadingImagePage_;
  std::shared_ptr<platform::Label> loadingImageLabel_, dataAvailability_, costLabel_,
      lowerBarCurrencyLabel_;
  int32_t tabIndex_ = 0, scrollToRow_ = 0, lastIndexPressed_ = -1;
  bool fetchImageLocally_ = false, isFirstTime_ = false, scrollTest_ = false, closed_ = false;
  std::vector<int32_t> downloadStatusArray_;
  platform::ImagePtr cellAll_, cellPurchased_, cellAllSel_, cellPurchasedSel_;
  std::shared_ptr<platform::ImageView> panel_;
  std::shared_ptr<platform::SegmentedControl> segment_;
  std::vector<std::weak_ptr<platform::AlertView>> alerts_;
  platform::ObserverGroup allGroup_, purchasedGroup_, purchaseBackGroup_, lifeGroup_;
};

// Screen services whose store and download queue are these; the rest come from the services
// given (the defaults when none).
class RUVVirtualGoodsServices : public RUVLayeredScreenServices {
 public:
  explicit RUVVirtualGoodsServices(std::shared_ptr<RUVScreenServices> others = nullptr)
      : RUVLayeredScreenServices(std::move(others)) {}

  std::shared_ptr<RUVStoreScreen> makeVirtualGoods(const platform::Rect& frame) override;
  std::shared_ptr<RUVDownloadQueue> makeDownloadQueue() override;
};

}  // namespace ombrix
