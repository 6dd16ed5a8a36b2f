#pragma once
// The two click actions that end outside the browser. ArdentClickToCallAlert dials the
// advertiser's number, asking first on systems older than version 3 (which do not confirm calls
// themselves); ArdentClickToContactsAlert asks before adding the advertiser's card to the
// address book. Both report an accepted action to the ad server's acquisition address first; a
// failed report does not stop the action. Each alert keeps itself alive until its work is done.
// Threads: the main thread.
#include <memory>
#include <optional>

#include "ardent/ArdentContact.h"
#include "ardent/ArdentURLDownload.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

class ArdentClickToCallAlert : public std::enable_shared_from_this<ArdentClickToCallAlert>,
                               private platform::AlertViewDelegate,
                               private ArdentURLDownloadDelegate {
 public:
  // Null (with a log line) without a number.
  static std::shared_ptr<ArdentClickToCallAlert> create(
      const std::optional<platform::URL>& phoneNumberURL,
      std::optional<platform::String> acquisitionURL);
  ~ArdentClickToCallAlert() override;

  void showOrCall();
  const platform::String& phoneNumber() const { return number_; }
  const std::shared_ptr<platform::AlertView>& alertView() const { return alert_; }

 private:
  ArdentClickToCallAlert() = default;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  void startClickToCall();
  void dial();
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;

  platform::URL phoneNumberURL_;
  platform::String number_;
  std::optional<platform::String> acquisitionEventURL_;
  std::shared_ptr<platform::AlertView> alert_;
  std::unique_ptr<ArdentURLDownload> download_;
  std::shared_ptr<ArdentClickToCallAlert> self_;
};

class ArdentClickToContactsAlert : public std::enable_shared_from_this<ArdentClickToContactsAlert>,
                                   private platform::AlertViewDelegate,
                                   private ArdentURLDownloadDelegate {
 public:
  // Null (with a log line) without a contact dictionary or an organization in it.
  static std::shared_ptr<ArdentClickToContactsAlert> create(
      const std::optional<platform::Dictionary>& contact,
      std::optional<platform::String> acquisitionURL);
  ~ArdentClickToContactsAlert() override;

  void show();
  const std::shared_ptr<ArdentContact>& contact() const { return contact_; }
  const std::shared_ptr<platform::AlertView>& alertView() const { return alert_; }

 private:
  ArdentClickToContactsAlert() = default;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;

  std::shared_ptr<ArdentContact> contact_;
  std::optional<platform::String> acquisitionEventURL_;
  std::shared_ptr<platform::AlertView> alert_;
  std::unique_ptr<ArdentURLDownload> download_;
  std::shared_ptr<ArdentClickToContactsAlert> self_;
};

}  // namespace ombrix
