// The messenger's operations on its lists that the user starts: accounts on other IM
// networks, the user's own presence, new and deleted contacts, leaving chat groups, the
// address-book jobs' questions and mask (the jobs are ContactSyncJob's) and the messenger's
// yes/no alerts.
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
    case kAlertIMSignOut:
      if (yes) signOutIM(selectedIM_);
      break;
    case kAlertIMDelete:
      if (yes) deleteIM(selectedIM_);
      break;
    case kAlertMerge:
      if (yes) startContactJob(kContactSyncMerge);
      break;
    case kAlertImport:
      if (yes) startContactJob(kContactSyncImport);
      break;
    case kAlertExport:
      if (yes) startContactJob(kContactSyncExport);
      break;
    case kAlertDisbandGroup:
      // The alert names the group itself, not its row: groups may come and go while it shows.
      if (yes && alert.alertId().isNumber())
        if (ChatGroupCardPtr group = findChatGroup(alert.alertId().intValue())) {
          // The group's row leaves the list when the list shows it.
          const int32_t section = list_.sectionOfType(kSectionChatGroups);
          const int32_t row = rooms_.chatGroupRow(group);
          const bool shown = list_.tableView() && row < list_.rowsInSection(section) &&
                             row < list_.tableView()->numberOfRowsInSection(section);
          const int32_t conversationRows = list_.rowsInSection(0);
          removeChatGroup(group);
          ombrixClient().send(
              Value::array({Value(ClientCmd::kCmdChatGroupDisband), Value(group->groupId())}));
          if (shown) list_.deleteListRows(platform::IndexPath{section, row}, conversationRows);
        }
      safeReload();
      break;
    default:
      break;
  }
  alert.setAlertId(Value());
}

// --- IM accounts

void IMController::actionAddIM() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto screen = std::make_shared<IMConfigController>();
  screen->setImConfigDelegate(this);
  screen->setIm(nullptr);
  if (platform::NavigationController* nav = navigationController())
    nav->pushViewController(screen, true);
}

void IMController::signInIM(imGroup& account) {
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignIn), Value(account.prot()),
                                    Value(account.user()), Value(account.pass())}));
  account.setConnectionStatus(kImSigningIn);
}

void IMController::imAccountConfigured(const imGroupPtr& account, IMConfigController&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (account && !findIM(account->prot(), account->user())) {
    accounts_.add(account);
    saveIMStorage();
    signInIM(*account);
    if (list_.tableView()) {
      list_.tableView()->reloadData();
      reloadCount_++;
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
  selectedIMIndex_ = index;
  selectedIM_ = account;
  showAlert(platform::format(u"Sign out of \"%@\" ?", account->user()), kAlertIMSignOut);
}

void IMController::actionIMDelete(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  imGroupPtr account = accounts_.at(index);
  if (!account) return;
  selectedIMIndex_ = index;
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
  if (!account || !accounts_.contains(account)) return;
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdImSignOut), Value(account->im_id())}));
  account->setConnectionStatus(kImSignedOut);
  chatController_->closeIMGroup(*account);
  safeReload();
}

void IMController::deleteIM(const imGroupPtr& account) {
  if (!account || !accounts_.remove(account)) return;
  saveIMStorage();
  safeReload();
}

// --- Other tabs

void IMController::showHome(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (tabSwitcher_)
    tabSwitcher_(kTabHome);
  else if (platform::TabBarController* tabs = tabBarController())
    tabs->setSelectedIndex(kTabHome);
  const String url =
      platform::format(u"ombrix://slidenewpage?%@?uid=%d", PLS(u"static_home"), userId);
  platform::RunLoop::main().addTimer(kShowHomeDelay, platform::whileAlive(this, [this, url] {
                                       if (homeOpener_) homeOpener_(url);
                                     }));
}

// --- The chat window's users buttons

void IMController::showGroupUsers(ChatGroupCard& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatGroupCardPtr card = findChatGroup(group.groupId());
  platform::NavigationController* nav = navigationController();
  if (!card || !nav) return;
  auto users = std::make_shared<ChatGroupUserController>(*this);
  users->setGroup(card);
  users->setTitle(card->name());
  nav->pushViewController(users, true);
  users->refresh();
}

void IMController::showChatRoomUsers(ChatRoomCard& room) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatRoomCardPtr card = findChatRoom(room.roomId());
  platform::NavigationController* nav = navigationController();
  if (!card || !nav) return;
  std::shared_ptr<ChatRoomUserController> users;
  if (card->admin())
    users = std::make_shared<ChatRoomAdminController>(*this);
  else
    users = std::make_shared<ChatRoomUserController>(*this);
  users->setRoom(card);
  nav->pushViewController(users, true);
  users->refresh();
}

// --- Own presence

namespace {
struct PresenceChoice {
  const char16_t* key;  // the keys carry the blanks that line the titles up
  int32_t command;      // the presence command friends receive, sent in [24, command]
  int32_t state;
};
constexpr PresenceChoice kPresenceChoices[] = {
    {u"Online ", ServerCmd::kCmdFriendOnline, kPresenceOnline},
    {u"Idle     ", ServerCmd::kCmdFriendIdle, kPresenceIdle},
    {u"Busy   ", ServerCmd::kCmdFriendBusy, kPresenceBusy},
};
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
  for (int32_t i = 0; i < sheet->numberOfButtons(); ++i)
    for (const PresenceChoice& choice : kPresenceChoices)
      if (sheet->buttonTitleAtIndex(i) == PLS(choice.key))
        if (platform::Button* button = sheet->buttonAtIndex(i))
          button->setImage(OmbrixWidget::stateIcon(choice.state));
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
  for (const PresenceChoice& choice : kPresenceChoices) {
    if (title != PLS(choice.key)) continue;
    ombrixClient().send(Value::array({Value(ClientCmd::kCmdPresenceSet), Value(choice.command)}));
    ombrixState_ = choice.state;
    safeReload();
    return;
  }
}

// --- Contacts and groups from the list

void IMController::actionNewProfile() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto screen = std::make_shared<platform::NewPersonViewController>();
  screen->setAddressBook(addressBook_);
  screen->setNewPersonViewDelegate(this);
  screen->view()->setBackgroundColor(platform::Color::grey(0.4f, 1.0f));
  if (platform::NavigationController* nav = navigationController())
    nav->pushViewController(screen, true);
}

void IMController::newPersonViewControllerDidCompleteWithNewPerson(
    platform::NewPersonViewController&, const platform::PersonPtr& person) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (platform::NavigationController* nav = navigationController())
    nav->popToViewController(this, true);
  if (!person) return;
  // The new contact lives in the contact list only: the person leaves the book again.
  vCardPtr card = vCard::initWithPerson(*person);
  addressBook_->removeRecord(person.get());
  addressBook_->save();
  {
    platform::RecursiveMutexLock lock(contacts_.mutex());
    contacts_.addWaiting(card);
    contacts_.bumpRev();
  }
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdContactsAdd), Value(card->ui())}));
  safeReload();
}

void IMController::deleteContactCard(const vCardPtr& card) {
  if (!card) return;
  platform::RecursiveMutexLock lock(contacts_.mutex());
  if (card->userid() >= 1) {
    contacts_.addDeleted(card);
    chatController_->removeChatWithCard(*card);
  }
  removeContact(card);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdContactsDelete), Value(card->contactid())}));
  contacts_.bumpRev();
}

void IMController::removeChatGroup(const ChatGroupCardPtr& group) {
  const ChatGroupCardPtr keep = group;
  chatController_->removeChatWithCard(*keep);
  rooms_.removeChatGroup(keep);
}

void IMController::leaveChatGroup(const ChatGroupCardPtr& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group) return;
  if (group->isAdmin()) {
    auto alert =
        showAlert(platform::format(PLS(u"groupAdminCantLeave"), group->name()), kAlertDisbandGroup);
    alert->setAlertId(Value(group->groupId()));
    return;
  }
  removeChatGroup(group);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdChatGroupLeave), Value(group->groupId())}));
}

// --- Address book

void IMController::syncContacts(ContactSyncKind kind, bool withAlert) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (kind != kContactSyncMerge && kind != kContactSyncImport && kind != kContactSyncExport) return;
  // Import deletes contacts of the list and export people of the book: never without asking.
  if (withAlert || kind != kContactSyncMerge) {
    static constexpr const char16_t* kQuestions[] = {
        u"requestBackupContact", u"requestImportContact", u"requestExportContact"};
    static constexpr int32_t kTags[] = {kAlertMerge, kAlertImport, kAlertExport};
    platform::TabBarController* tabs = tabBarController();
    showAlert(PLS(kQuestions[kind - 1]), kTags[kind - 1], tabs ? tabs->view().get() : view().get());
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
