#pragma once
// The detail screen of one application of the offer wall: name, icon, reward, price, company,
// instructions, description and screenshot, and "Open App Store", which reports the click to
// the service first and then opens the (rewritten) store link.
//
// Departure for a fault: Retry repeats the request that failed (the details, or the click
// report), not always the click report once one was made.
// The person's tap on the button (or on Retry) grants one opening of a link; the click report
// before it may take longer than that grant waits by itself, so the report keeps it until it
// is answered, fails, or the person goes back.
// Ownership: the wall adds it; a pending removal holds it. Observers and alert delegates are
// cleared when it goes, so a late reply reaches nothing.
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace ombrix {

class AppDetailsController : public platform::View, public platform::AlertViewDelegate {
 public:
  AppDetailsController();
  ~AppDetailsController() override;
  const char* className() const override { return "AppDetailsController"; }

  // Registers for the details of this screen and asks for them.
  static std::shared_ptr<AppDetailsController> initWithPublisherUserIdF(
      const platform::String& advertiserAppId, const platform::String& publisherUserRecordId);

  void setOffersViewMode(int32_t mode) { offersViewMode_ = mode; }
  void setOfferObject(RUVOfferPtr offer) { offerObject_ = std::move(offer); }
  void setMyImage(platform::ImagePtr image) { myImage_ = std::move(image); }
  const platform::ImagePtr& myImage() const { return myImage_; }

  void loadView();
  void displayView();
  void addObservers();
  void removeObservers();
  void addAppStoreClickObservers();
  void RemoveAppStoreClickObservers();
  void getAppDetailsSelector();
  void getAppDetailsSelectorError();
  void getAppDetailsSelectorInternetError();
  void openAppStoreBtnAction();
  void getAppStoreResponse();
  void getAppStoreErrorResponse();
  void getAppStoreInternetErrorResponse();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  void backBtnAction();
  void removeView();

  const std::shared_ptr<platform::Label>& appCompanyLbl() const { return appCompanyLbl_; }
  const std::shared_ptr<platform::ScrollView>& contentScrollView() const {
    return contentScrollView_;
  }
  const std::shared_ptr<RUVGenericButtons>& openAppStoreBtn() const { return openAppStoreBtn_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& progressIndicator() const {
    return progressIndicator_;
  }

 private:
  enum class Failed { kNone, kDetails, kClick };
  void requestDetails();
  void showAlert(const platform::String& message, const platform::String& cancel,
                 std::vector<platform::String> others);
  std::shared_ptr<AppDetailsController> self();

  platform::String publisherUserId_, publisherUserRecordId_, appURL_;
  Failed lastFailed_ = Failed::kNone;
  std::shared_ptr<platform::Label> appTitleLbl_, appCompanyLbl_, costLbl_, loadingImage_;
  std::shared_ptr<RUVGenericButtons> openAppStoreBtn_;
  std::shared_ptr<platform::ActivityIndicatorView> progressIndicator_;
  std::shared_ptr<platform::ScrollView> contentScrollView_;
  RUVOfferPtr offerObject_;
  platform::ImagePtr myImage_;
  int32_t offersViewMode_ = 0;
  std::vector<std::weak_ptr<platform::AlertView>> alerts_;
  platform::ObserverGroup detailsGroup_, clickGroup_;
  platform::Application::LinkGrantHold clickReport_;
};

}  // namespace ombrix
