// The messenger's accounts on other IM networks (adding, signing in and out, deleting,
// showing offline contacts) and the user's own presence sheet.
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

// --- IM accounts

void IMController::actionAddIM() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto screen = std::make_shared<IMConfigController>();
  screen->setImConfigDelegate(this);
  // With no account set, the fields start empty and submit creates the imGroup.
  screen->setIm(nullptr);
  if (platform::NavigationController* nav = navigationController())
    nav->pushViewController(screen, true);
}

// The state becomes kImSigningIn as soon as the request is sent, without waiting for an answer.
// The list is left alone; callers reload it themselves.
void IMController::signInIM(imGroup& account) {
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignIn), Value(account.prot()),
                                    Value(account.user()), Value(account.pass())}));
  account.setConnectionStatus(kImSigningIn);
}

void IMController::imAccountConfigured(const imGroupPtr& account, IMConfigController&) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A null account, or one whose network and user are already listed, is neither added nor signed
  // in, but the screen is still popped below.
  if (account && !accounts_.findIM(account->prot(), account->user())) {
    accounts_.add(account);
    // Saved before the sign-in is sent, so the account is stored whatever the server answers.
    saveIMStorage();
    signInIM(*account);
    if (list_.tableView()) {
      // The reload comes first so that the section and row counts read below include the new
      // account.
      list_.tableView()->reloadData();
      reloadCount_++;
      // With two accounts before the add the count is now 3, so the table scrolls to section 3.
      // The two tests skip this when that section or its first row does not exist, as row 0 would
      // then be no valid target.
      const int32_t section = static_cast<int32_t>(accounts_.count());
      if (section < list_.tableView()->numberOfSections() &&
          list_.tableView()->numberOfRowsInSection(section) > 0)
        list_.tableView()->scrollToRowAtIndexPath({section, 0},
                                                  platform::TableViewScrollPosition::Bottom, false);
    }
  }
  if (platform::NavigationController* nav = navigationController())
    nav->popToViewController(this, true);
}

void IMController::actionIMLogin(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = accounts_.at(index);
  if (!account) return;
  signInIM(*account);
  safeReload();
}

void IMController::actionIMLogout(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = accounts_.at(index);
  if (!account) return;
  // Remembered by pointer rather than by index, because the list can change before the alert is
  // answered.
  selectedIM_ = account;
  showAlert(platform::format(u"Sign out of \"%@\" ?", account->user()), kAlertIMSignOut);
}

void IMController::actionIMDelete(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = accounts_.at(index);
  if (!account) return;
  selectedIM_ = account;
  showAlert(platform::format(PLS(u"delete%@?"), account->user()), kAlertIMDelete);
}

void IMController::actionIMShowOffline(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = accounts_.at(index);
  if (!account) return;
  account->setShowoffline(!account->showoffline());
  safeReload();
}

// The confirmed account is the one the alert asked about, wherever it now stands in the
// list (an earlier answer may have removed another).
void IMController::signOutIM(const imGroupPtr& account) {
  // The account may have been deleted while the question was open; then nothing is sent and no
  // chat is closed.
  if (!account || !accounts_.contains(account)) return;
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignOut), Value(account->im_id())}));
  // Set without waiting for the server, so the reload below already shows the account as signed
  // out.
  account->setConnectionStatus(kImSignedOut);
  chatController_->closeIMGroup(*account);
  safeReload();
}

void IMController::deleteIM(const imGroupPtr& account) {
  // remove also serves as the membership test: when it reports nothing removed, storage and table
  // stay untouched.
  if (!account || !accounts_.remove(account)) return;
  saveIMStorage();
  safeReload();
}

// --- Own presence

namespace {
// Ties a button title to the command sent and the state shown, so that the sheet and its answer
// work from the same rows.
struct PresenceChoice {
  const char16_t* key;  // the keys carry the blanks that line the titles up
  int32_t command;      // the presence command friends receive, sent in [24, command]
  // Selects the button's icon and, once chosen, becomes ombrixState_.
  int32_t state;
};
constexpr PresenceChoice kPresenceChoices[] = {
    {u"Online ", ServerCmd::kCmdFriendOnline, kPresenceOnline},
    {u"Idle     ", ServerCmd::kCmdFriendIdle, kPresenceIdle},
    {u"Busy   ", ServerCmd::kCmdFriendBusy, kPresenceBusy},
};
// Lets the click handler ignore any other sheet that reports to the same delegate.
constexpr int32_t kPresenceSheetTag = 1;
}  // namespace

void IMController::actionOmbrixStatus() {
  OMBRIX_CHECK_MAIN_THREAD();
  std::vector<String> titles;
  for (const PresenceChoice& choice : kPresenceChoices) titles.push_back(PLS(choice.key));
  auto sheet = std::make_shared<platform::ActionSheet>(PLS(u"changeStatus"), this, PLS(u"Cancel"),
                                                       String(), titles);
  sheet->setTag(kPresenceSheetTag);
  sheet->setActionSheetStyle(platform::ActionSheetStyle::BlackOpaque);
  // Buttons are matched by title, not position, because the sheet's count may include Cancel,
  // which matches no key and so gets no icon. The lookup has to use the same localized key that
  // built the title.
  for (int32_t i = 0; i < sheet->numberOfButtons(); ++i)
    for (const PresenceChoice& choice : kPresenceChoices)
      if (sheet->buttonTitleAtIndex(i) == PLS(choice.key))
        if (platform::Button* button = sheet->buttonAtIndex(i))
          button->setImage(OmbrixWidget::stateIcon(choice.state));
  // The tab bar controller's view is preferred because it contains this one, so the sheet can
  // cover the tab bar too.
  platform::TabBarController* tabs = tabBarController();
  sheet->showInView(tabs ? tabs->view().get() : view().get());
  lastSheet_ = sheet;
}

void IMController::actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet,
                                                   int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (sheet.tag() != kPresenceSheetTag) return;
  const String title = sheet.buttonTitleAtIndex(buttonIndex);
  if (title == PLS(u"Cancel")) return;
  // The title leads back to its row: Busy sends kCmdFriendBusy and stores kPresenceBusy at once,
  // without waiting for the server. A title that matches no row changes nothing.
  for (const PresenceChoice& choice : kPresenceChoices) {
    if (title != PLS(choice.key)) continue;
    ombrixClient().send(Value::array({Value(ClientCmd::kCmdPresenceSet), Value(choice.command)}));
    ombrixState_ = choice.state;
    safeReload();
    return;
  }
}

}  // namespace ombrix
