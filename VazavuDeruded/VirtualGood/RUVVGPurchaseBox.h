#pragma once
// The modal box that buys one store item with the SDK's currency: confirmation, progress,
// then success, refusal (with Get More, the offer wall) or the service error (with Retry).
// OK on a success posts "RUV_VG_PURCHASE_SUCCESS_NOTIFICATION", which the item detail hears.
//
// Every request sent from the box is heard: Retry registers the reply observers again (a
// reply with no cached result had already removed them).
// Ownership: the view that adds the box keeps it; removing it ends it. Threads: main thread.
#include <cstdint>
#include <memory>

#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

class RUVVGPurchaseBox : public platform::View {
 public:
  static constexpr const char16_t* kPurchaseSuccess = u"RUV_VG_PURCHASE_SUCCESS_NOTIFICATION";
  static constexpr const char16_t* kBeacon = u"Item Purchase Request";

  RUVVGPurchaseBox(const platform::Rect& boxFrame, std::shared_ptr<RUVAllVGStoreItemClass> item);
  const char* className() const override { return "RUVVGPurchaseBox"; }

  // The box over the whole screen with its panel at `boxFrame`, showing the confirmation.
  static std::shared_ptr<RUVVGPurchaseBox> initWithFrame(
      const platform::Rect& boxFrame, std::shared_ptr<RUVAllVGStoreItemClass> item);

  void initFirstView();
  void initProgressView();
  void initServerNetErrorView();
  void initResponseReturnView();
  void initResponseReturnViewUnsuccessful();
  void visibleCurrentSubView(const std::shared_ptr<platform::View>& view);

  void submitVGStorePurchaseAction();
  void cancelBtnAction();
  void retryAction();
  void getMoreBtnAction();
  void okBtnAction();
  void submitVGStorePurchaseReturn();
  void internetErrorCase();
  void addObservers();
  void removeObservers();
  void removeMeFromSuperView();

  const std::shared_ptr<platform::View>& currentView() const { return currentView_; }
  const std::shared_ptr<platform::View>& firstView() const { return firstView_; }
  const std::shared_ptr<platform::View>& progressView() const { return progressView_; }
  const std::shared_ptr<platform::View>& serverNetErrorView() const { return serverNetErrorView_; }
  const std::shared_ptr<platform::View>& responseReturnView() const { return responseReturnView_; }
  const std::shared_ptr<platform::View>& responseReturnViewUnSuccess() const {
    return responseReturnViewUnSuccess_;
  }
  const std::shared_ptr<ShowBoxLabel>& messageLabel() const { return messageLabel_; }

 private:
  enum class Place { kLeft, kRight, kCentre };
  std::shared_ptr<platform::View> stateView();
  void addPrompt(platform::View& view, int32_t y, const platform::String& text);
  void addButton(platform::View& view, Place place, const platform::String& title,
                 void (RUVVGPurchaseBox::*action)());
  void sendRequest();
  std::shared_ptr<RUVVGPurchaseBox> self();

  platform::Rect boxFrame_;
  std::shared_ptr<platform::ImageView> backGroundImage_;
  std::shared_ptr<platform::View> firstView_, progressView_, serverNetErrorView_,
      responseReturnView_, responseReturnViewUnSuccess_, currentView_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicator_;
  std::shared_ptr<ShowBoxLabel> messageLabel_;
  std::shared_ptr<RUVAllVGStoreItemClass> vgStoreItem_;
  platform::ObserverGroup observers_;  // the purchase request's replies
};

}  // namespace ombrix
