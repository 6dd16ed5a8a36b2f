#pragma once
// The messenger's account callbacks: the flows the list's account buttons start and the
// screens and sheets that answer them. Adding an account (the IM account screen answers
// here), signing in and out, deleting (each confirmed by an alert that answers here),
// showing offline contacts, the user's own presence sheet and the new-contact screen.
//
// Main thread. A member of the messenger (IMController), which it never outlives.
#include <cstdint>
#include <memory>

#include "messaging/IMAccounts.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/addressbookui/NewPersonViewController.h"
#include "platform/ui/ActionSheet.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class IMConfigController;
class IMController;

// Receives the account the IM account screen configured.
class IMConfigControllerDelegate {
 public:
  virtual ~IMConfigControllerDelegate() = default;
  virtual void imAccountConfigured(const imGroupPtr& account, IMConfigController& controller) = 0;
};

class MessengerAccountCallbacks final : public IMConfigControllerDelegate,
                                        private platform::ActionSheetDelegate,
                                        private platform::NewPersonViewControllerDelegate,
                                        private PSimpleAlertViewDelegate {
 public:
  explicit MessengerAccountCallbacks(IMController& owner) : owner_(owner) {}
  MessengerAccountCallbacks(const MessengerAccountCallbacks&) = delete;
  MessengerAccountCallbacks& operator=(const MessengerAccountCallbacks&) = delete;

  // --- IM accounts (the buttons' tags are the account indexes)
  void actionAddIM();
  void imAccountConfigured(const imGroupPtr& account, IMConfigController& controller) override;
  void actionIMLogin(int32_t index);
  // Sign-out and delete ask first; the answer comes back here.
  void actionIMLogout(int32_t index);
  void actionIMDelete(int32_t index);
  void actionIMShowOffline(int32_t index);

  // --- Own presence: the sheet of the three states, answered here.
  void actionOmbrixStatus();

  // --- A new contact: the system new-person screen, answered here.
  void actionNewProfile();

 private:
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, int32_t buttonIndex) override;
  void newPersonViewControllerDidCompleteWithNewPerson(
      platform::NewPersonViewController& controller, const platform::PersonPtr& person) override;
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  void signInIM(imGroup& account);
  void signOutIM(const imGroupPtr& account);
  void deleteIM(const imGroupPtr& account);

  IMController& owner_;
  imGroupPtr selectedIM_;  // the account an open confirmation is about
  std::shared_ptr<platform::ActionSheet> lastSheet_;
};

}  // namespace ombrix
