// What the messenger's list asks of it, and the list's own operations on contacts and groups
// (deleting a contact, leaving or disbanding a group).
#include "messaging/MessengerListCallbacks.h"

#include "core/LocalizedStrings.h"
#include "core/OmbrixClient.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::Value;

// --- The list's screen and the messenger's state

platform::NavigationItem& MessengerListCallbacks::listNavigationItem() {
  return owner_.navigationItem();
}

platform::NavigationController* MessengerListCallbacks::listNavigationController() {
  return owner_.navigationController();
}

std::shared_ptr<void> MessengerListCallbacks::keepAlive() {
  // Locking the weak pointer yields null when no shared_ptr owns the messenger, where
  // shared_from_this would throw, so callers must allow for an empty result.
  return owner_.weak_from_this().lock();
}

int32_t MessengerListCallbacks::ombrixState() const {
  return owner_.ombrixState();
}

void MessengerListCallbacks::addMiniblogRequest(int32_t userId) {
  owner_.addMiniblogRequest(userId);
}

void MessengerListCallbacks::saveContactStorage() {
  owner_.saveContactStorage();
}

platform::ViewControllerPtr MessengerListCallbacks::newPageController(const String& url) const {
  return owner_.newPageController(url);
}

platform::ViewControllerPtr MessengerListCallbacks::newChatGroupConfigScreen(
    const ChatGroupCardPtr& group) {
  // Each call builds a new screen, and the group is set before the screen is returned, so whoever
  // pushes it gets one that already has its group.
  auto screen = std::make_shared<ChatGroupConfigSelectController>(owner_.chatCallbacks());
  screen->setGroup(group);
  return screen;
}

// --- The bars' buttons: the account callbacks' flows

void MessengerListCallbacks::actionAddIM() {
  owner_.accountCallbacks().actionAddIM();
}

void MessengerListCallbacks::actionOmbrixStatus() {
  owner_.accountCallbacks().actionOmbrixStatus();
}

void MessengerListCallbacks::actionNewProfile() {
  owner_.accountCallbacks().actionNewProfile();
}

void MessengerListCallbacks::actionIMLogin(int32_t index) {
  owner_.accountCallbacks().actionIMLogin(index);
}

void MessengerListCallbacks::actionIMLogout(int32_t index) {
  owner_.accountCallbacks().actionIMLogout(index);
}

void MessengerListCallbacks::actionIMShowOffline(int32_t index) {
  owner_.accountCallbacks().actionIMShowOffline(index);
}

void MessengerListCallbacks::actionIMDelete(int32_t index) {
  owner_.accountCallbacks().actionIMDelete(index);
}

// --- Contacts and groups from the list

void MessengerListCallbacks::deleteContactCard(const vCardPtr& card) {
  if (!card) return;
  ContactBook& contacts = owner_.contacts();
  // Held to the end of the function, so the deleted record, the removal, the command and the
  // revision bump happen as one step for other users of this mutex.
  platform::RecursiveMutexLock lock(contacts.mutex());
  // Only a card with a user id of 1 or more is recorded as deleted and has its conversation
  // closed. A card with user id 0 skips both and is just removed and reported to the server by its
  // contact id.
  if (card->userid() >= 1) {
    contacts.addDeleted(card);
    owner_.chat()->removeChatWithCard(*card);
  }
  contacts.remove(card);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdContactsDelete), Value(card->contactid())}));
  contacts.bumpRev();
}

void MessengerListCallbacks::removeChatGroup(const ChatGroupCardPtr& group) {
  // The caller's reference may point into a list that the calls below change. This copy keeps the
  // card alive until both the conversation and the group entry are gone.
  const ChatGroupCardPtr keep = group;
  owner_.chat()->removeChatWithCard(*keep);
  owner_.rooms().removeChatGroup(keep);
}

void MessengerListCallbacks::leaveChatGroup(const ChatGroupCardPtr& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group) return;
  // For an administrator nothing is removed or sent here: the group stays until the alert is
  // answered, and buttonClickedFromAlert does the work.
  if (group->isAdmin()) {
    auto alert = owner_.showAlert(platform::format(PLS(u"groupAdminCantLeave"), group->name()),
                                  kAlertDisbandGroup);
    alert->setDelegate(this);
    // The id is how the answer finds its group again: for group 42 the alert carries 42, and the
    // click handler looks up 42 among the groups present by then.
    alert->setAlertId(Value(group->groupId()));
    return;
  }
  removeChatGroup(group);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdChatGroupLeave), Value(group->groupId())}));
}

void MessengerListCallbacks::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                                    int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Index 1 confirms. Any other button leaves the group alone and goes straight to the reload and
  // the clearing of the id.
  const bool yes = buttonIndex == 1;
  RoomsAndGroups& rooms = owner_.rooms();
  MessengerList& list = owner_.list();
  // The alert names the group itself, not its row: groups may come and go while it shows.
  if (yes && alert.alertId().isNumber())
    if (ChatGroupCardPtr group = rooms.findChatGroup(alert.alertId().intValue())) {
      // The group's row leaves the list when the list shows it.
      const int32_t section = list.sectionOfType(kSectionChatGroups);
      // The row has to be looked up before removeChatGroup, because afterwards the group no longer
      // has a place in the list.
      const int32_t row = rooms.chatGroupRow(group);
      // The row must lie within both the list's count and the table's own, which can differ until
      // a reload. With row 3 and a table holding 1 row in this section, shown is false and no row
      // is deleted.
      const bool shown = list.tableView() && row < list.rowsInSection(section) &&
                         row < list.tableView()->numberOfRowsInSection(section);
      // Section 0 holds the conversations. They are counted before the removal, which can close
      // the group's conversation, because deleteListRows needs the earlier count to tell whether
      // the last one went.
      const int32_t conversationRows = list.rowsInSection(0);
      removeChatGroup(group);
      ombrixClient().send(
          Value::array({Value(ClientCmd::kCmdChatGroupDisband), Value(group->groupId())}));
      if (shown) list.deleteListRows(platform::IndexPath{section, row}, conversationRows);
    }
  owner_.safeReload();
  // With the id emptied, another click reported by this alert fails the isNumber test and cannot
  // disband anything.
  alert.setAlertId(Value());
}

}  // namespace ombrix
