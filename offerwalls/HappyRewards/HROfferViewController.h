/*
 * Splits the detail screen between a view that holds the record and a controller that owns the
 * view. The view sends e-mail and opens links by itself and reports completion through
 * HROfferViewDelegate, since that step presents another screen. The pointers run both ways, but
 * the one from view to controller does not own.
 */
#pragma once
// An offer's detail: title, description, icon, payout and requirements, and the buttons that
// complete the offer in the browser screen, e-mail its link, or open it in the browser.
// Threads: main thread.
#include <memory>

#include "offerwalls/HappyRewards/HRDataSource.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

// Passes the whole record, not just its link, because the receiver also reads
// "is_iphone_formatted".
class HROfferViewDelegate {
 public:
  virtual ~HROfferViewDelegate() = default;
  virtual void completeOffer(const platform::Value& offer) = 0;
};

// Serves as delegate of the alert and text field it creates, and detaches from both in its
// destructor.
class HROfferView : public platform::View,
                    public platform::AlertViewDelegate,
                    public platform::TextFieldDelegate {
 public:
  explicit HROfferView(const platform::Rect& frame);
  ~HROfferView() override;
  const char* className() const override { return "HROfferView"; }
  void setDelegate(HROfferViewDelegate* delegate) { delegate_ = delegate; }  // not owned
  void setOffer(const platform::Value& offer);
  void layoutSubviews() override;
  void completeOffer();
  void emailOffer();
  void openInSafari();
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  // Lets the address field take the focus that emailOffer requests.
  bool textFieldShouldBeginEditing(platform::TextField&) override { return true; }

  platform::ScrollView& scrollView() const { return *scrollView_; }
  platform::ImageView& offerImage() const { return *offerImage_; }
  platform::Label& payoutLabel() const { return *payoutLabel_; }
  platform::Label& requirementsLabel() const { return *requirementsLabel_; }
  platform::Button& completeButton() const { return *completeButton_; }
  platform::Button& emailButton() const { return *emailButton_; }
  platform::Button& safariButton() const { return *safariButton_; }
  // These two return pointers, unlike the accessors above, because both objects are null until the
  // first emailOffer.
  platform::AlertView* emailAlert() const { return emailAlert_.get(); }
  platform::TextField* emailTextField() const { return emailTextField_.get(); }

 private:
  HROfferViewDelegate* delegate_ = nullptr;
  platform::Value offer_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::Label> titleLabel_, subtitleLabel_, payoutLabel_, requirementsLabel_;
  std::shared_ptr<platform::ImageView> offerImage_;
  std::shared_ptr<platform::Button> completeButton_, emailButton_, safariButton_;
  // Kept after the alert closes, until the next emailOffer replaces it, so a tap can be matched
  // against it.
  std::shared_ptr<platform::AlertView> emailAlert_;
  std::shared_ptr<platform::TextField> emailTextField_;
  // Null until setOffer meets a string "image_url".
  std::shared_ptr<HRImageDownload> download_;
};

class HROfferViewController : public platform::ViewController, public HROfferViewDelegate {
 public:
  const char* className() const override { return "HROfferViewController"; }
  void viewDidLoad() override;
  void setOffer(const platform::Value& offer);
  void completeOffer(const platform::Value& offer) override;
  // Null until the view has loaded; the controller's setOffer forces that.
  HROfferView* offerView() const { return offerView_.get(); }

 private:
  std::shared_ptr<HROfferView> offerView_;
};

}  // namespace ombrix
