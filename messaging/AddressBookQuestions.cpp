/*
 * Asks before address-book jobs and starts the job once the user agrees. The kind passed to ask
 * picks a question and an alert tag, and the tag alone carries the choice to the button handler,
 * which turns it back into a kind for the messenger.
 */
#include "messaging/AddressBookQuestions.h"

#include "core/LocalizedStrings.h"
#include "messaging/IMController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/TabBarController.h"

namespace ombrix {

void AddressBookQuestions::ask(ContactSyncKind kind) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (kind != kContactSyncMerge && kind != kContactSyncImport && kind != kContactSyncExport) return;
  static constexpr const char16_t* kQuestions[] = {u"requestBackupContact", u"requestImportContact",
                                                   u"requestExportContact"};
  static constexpr int32_t kTags[] = {kAlertMerge, kAlertImport, kAlertExport};
  platform::TabBarController* tabs = owner_.tabBarController();
  // Both tables are indexed by kind - 1, so merge, import and export must keep the values 1, 2 and
  // 3 in that order. Without a tab bar controller the box falls back to the messenger's own view.
  owner_
      .showAlert(PLS(kQuestions[kind - 1]), kTags[kind - 1],
                 tabs ? tabs->view().get() : owner_.view().get())
      ->setDelegate(this);
}

void AddressBookQuestions::buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String&,
                                                  int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (buttonIndex == TwoButtonAlert::kConfirmIndex) {
    switch (alert.tag()) {
      case kAlertMerge:
        owner_.startContactJob(kContactSyncMerge);
        break;
      case kAlertImport:
        owner_.startContactJob(kContactSyncImport);
        break;
      case kAlertExport:
        owner_.startContactJob(kContactSyncExport);
        break;
      default:
        break;
    }
  }
  alert.setAlertId(platform::Value());
}

}  // namespace ombrix
