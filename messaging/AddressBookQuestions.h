#pragma once
// The messenger's address-book questions: before a merge (when the caller asks for one), an
// import and an export (always: import deletes contacts of the list and export people of the
// book), a yes/no box over the tab bar controller's view; Yes starts the messenger's job.
//
// Main thread. A member of the messenger (IMController), which it never outlives.
#include <cstdint>

#include "core/MessagingServices.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class IMController;

class AddressBookQuestions final : private PSimpleAlertViewDelegate {
 public:
  explicit AddressBookQuestions(IMController& owner) : owner_(owner) {}
  AddressBookQuestions(const AddressBookQuestions&) = delete;
  AddressBookQuestions& operator=(const AddressBookQuestions&) = delete;

  // The question of a merge, import or export (alert tags kAlertMerge, kAlertImport,
  // kAlertExport); nothing for another kind.
  void ask(ContactSyncKind kind);

 private:
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  IMController& owner_;
};

}  // namespace ombrix
