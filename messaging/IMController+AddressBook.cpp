// The address-book jobs as the messenger shows them: the question before each, the mask
// and its progress while one runs (the jobs themselves are ContactSyncJob's).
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

// --- Address book

void IMController::syncContacts(ContactSyncKind kind, bool withAlert) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (kind != kContactSyncMerge && kind != kContactSyncImport && kind != kContactSyncExport) return;
  // Import deletes contacts of the list and export people of the book: never without asking.
  if (withAlert || kind != kContactSyncMerge) {
    bookQuestions_.ask(kind);
    return;
  }
  startContactJob(kind);
}

void IMController::startContactJob(ContactSyncKind kind) {
  // One job at a time (the mask keeps the user from starting another meanwhile).
  if (contactJob_.running()) return;
  showMask();
  contactJob_.start(kind);
}

void IMController::waitForContactJob() {
  contactJob_.wait();
  platform::RunLoop::main().runFor(0);
}

platform::View* IMController::maskHostView() {
  platform::TabBarController* tabs = tabBarController();
  return tabs ? tabs->view().get() : view().get();
}

void IMController::showMask() {
  OMBRIX_CHECK_MAIN_THREAD();
  syncView_->updateProgress(0, false);
  if (platform::View* host = maskHostView()) syncView_->showInView(*host);
  if (const auto& right = navigationItem().rightBarButtonItem()) right->setEnabled(false);
}

void IMController::updateProgress(float progress) {
  OMBRIX_CHECK_MAIN_THREAD();
  syncView_->updateProgress(progress, false);
  if (progressObserver_) progressObserver_(progress);
}

void IMController::hideMaskInternal() {
  OMBRIX_CHECK_MAIN_THREAD();
  syncView_->hide();
  if (const auto& right = navigationItem().rightBarButtonItem()) right->setEnabled(true);
  reloadInternal();
}

}  // namespace ombrix
