#pragma once
// One store item in detail: thumbnail and reflection, name, type, price and currency above;
// attributes and description below, scrolling. An item on sale has "Get this item" (the
// purchase box); after a purchase the button goes, the download is queued and its row shown,
// and Back tells the store to reopen on "My Items". A bought item borrows its row from the
// store list and gives it back on Back.
//
// The purchase observer goes at Back or, at the latest, when the view is destroyed; the view
// a row was borrowed from is held weakly.
// Ownership: the store adds it and its view tree keeps it. Threads: main thread.
#include <cstdint>
#include <memory>

#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ombrix {

class AllVirtualGoodsDetailView : public platform::View {
 public:
  static constexpr const char16_t* kPurchaseBack = u"RUV_VG_PURCHASE_SUCCESS_NOTIFICATION_BACK";
  static constexpr const char16_t* kUpdateDownload = u"UPDATE_DOWNLOAD_NOTIFICATION";
  static constexpr const char16_t* kRemoveStore = u"RUV_REMOVE_VIRTUAL_GOODS_VIEW";

  using platform::View::View;
  const char* className() const override { return "AllVirtualGoodsDetailView"; }

  int32_t tabType() const { return tabType_; }
  void setTabType(int32_t type) { tabType_ = type; }
  bool isPurchased() const { return isPurchased_; }
  void setIsPurchased(bool purchased) { isPurchased_ = purchased; }

  void loadView(std::shared_ptr<RUVAllVGStoreItemClass> item,
                std::shared_ptr<platform::ImageView> thumbImage);
  void buyWithOfferBtnAction();
  void viewStatusButtonAction();
  void purchasedItemSuccessfullyAction();
  void backtoGameAction();
  void removeView();
  void panelButtonAction();
  void downloadFileAction();
  void downloadSuccessSelector();
  void downloadErrorSelector();
  void removeVirtualGoodsView();
  void addObserverForSuccessfullPurchasedItem();
  void removeObserverForSuccessfullPurchasedItem();

  const std::shared_ptr<RURIDAvirureverAvoZizu>& headerView() const { return headerView_; }
  const std::shared_ptr<platform::ImageView>& upperPanel() const { return panels_[0]; }
  const std::shared_ptr<platform::ImageView>& lowerPanel() const { return panels_[1]; }
  const std::shared_ptr<platform::ScrollView>& contentScrollView() const {
    return contentScrollView_;
  }
  const std::shared_ptr<RUVGenericButtons>& buyWithOfferBtn() const { return buyWithOfferBtn_; }
  bool updateOnBack() const { return updateOnBack_; }

 private:
  std::shared_ptr<platform::View> queueRow(bool queue);

  std::shared_ptr<RURIDAvirureverAvoZizu> headerView_;
  std::shared_ptr<RUVAllVGStoreItemClass> currentVGStoreItemRef_;
  std::shared_ptr<platform::ScrollView> contentScrollView_;
  int32_t tabType_ = 0;
  bool isPurchased_ = false;
  std::shared_ptr<platform::View> transparentViewForDisabling_;
  std::weak_ptr<platform::View> indicSuperView_;
  platform::Rect prevIndicRect_;
  std::shared_ptr<platform::ImageView> panels_[2];
  bool updateOnBack_ = false;
  std::shared_ptr<RUVGenericButtons> buyWithOfferBtn_;
  std::shared_ptr<platform::Label> buyWithOfferBtnLabel_;
  // Last, so that it drops before what its callback reaches.
  platform::ObserverRegistration purchaseObserver_;
};

}  // namespace ombrix
