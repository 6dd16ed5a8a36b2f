// The messenger's yes/no alerts and warnings, and what the address-book questions' answers
// do (the account and group questions are answered by the callbacks that ask them).
#include <algorithm>

#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/ChatRoomUserController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMConfigController.h"
#include "messaging/IMController.h"
#include "platform/addressbookui/NewPersonViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/TabBarController.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

// --- Alerts

std::shared_ptr<PSimpleAlertView> IMController::showAlert(const String& text, int32_t tag) {
  return showAlert(text, tag, view().get());
}

std::shared_ptr<PSimpleAlertView> IMController::showAlert(const String& text, int32_t tag,
                                                          platform::View* host) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setBackgroundColor(OmbrixWidget::newColorFromWeb(0x000000, 0.3f));
  alert->setText(text);
  alert->setIcon(kAlertIconWarning);
  alert->addButtonWithTitle(PLS(u"No"));
  alert->addButtonWithTitle(PLS(u"Yes"));
  alert->setTag(tag);
  alert->setDelegate(this);
  alert->showInView(host);
  return alert;
}

std::shared_ptr<PSimpleAlertView> IMController::showWarning(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setBackgroundColor(OmbrixWidget::newColorFromWeb(0x000000, 0.3f));
  alert->setText(text);
  alert->setIcon(kAlertIconWarning);
  alert->setTag(kAlertWarning);
  alert->setDelegate(this);
  alert->showInView(view().get());
  return alert;
}

void IMController::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                          int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  const bool yes = buttonIndex == 1;
  switch (alert.tag()) {
    case kAlertMerge:
      if (yes) startContactJob(kContactSyncMerge);
      break;
    case kAlertImport:
      if (yes) startContactJob(kContactSyncImport);
      break;
    case kAlertExport:
      if (yes) startContactJob(kContactSyncExport);
      break;
    default:
      break;
  }
  alert.setAlertId(Value());
}

}  // namespace ombrix
