// The screens the messenger opens beside its list: a user's home on the home tab, a group's
// or a room's users, a new contact's card; and the list's own operations on contacts and
// groups (deleting a contact, leaving a group).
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

// --- Other tabs

void IMController::showHome(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (tabs_)
    tabs_->switchTab(kTabHome);
  else if (platform::TabBarController* tabs = tabBarController())
    tabs->setSelectedIndex(kTabHome);
  const String url =
      platform::format(u"ombrix://slidenewpage?%@?uid=%d", PLS(u"static_home"), userId);
  // The page opens only after the delay, so tabs_ is read again when the timer fires: its owner
  // may have taken the tabs back by then. The url is captured by value because this call has
  // returned long before.
  platform::RunLoop::main().addTimer(kShowHomeDelay, platform::whileAlive(this, [this, url] {
                                       if (tabs_) tabs_->openHome(url);
                                     }));
}

// --- The chat window's users buttons

void IMController::showGroupUsers(int32_t groupId) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatGroupCardPtr card = rooms_.findChatGroup(groupId);
  platform::NavigationController* nav = navigationController();
  // Both are checked before the screen is built, so an unknown group or a messenger outside a
  // navigation controller leaves everything as it was.
  if (!card || !nav) return;
  auto users = std::make_shared<ChatGroupUserController>(*this);
  users->setGroup(card);
  users->setTitle(card->name());
  nav->pushViewController(users, true);
  users->refresh();
}

void IMController::showChatRoomUsers(int32_t roomId) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatRoomCardPtr card = rooms_.findChatRoom(roomId);
  platform::NavigationController* nav = navigationController();
  if (!card || !nav) return;
  std::shared_ptr<ChatRoomUserController> users;
  // The administrator's screen is held through the same base pointer, so the steps after this
  // choice are shared by both kinds.
  if (card->admin())
    users = std::make_shared<ChatRoomAdminController>(*this);
  else
    users = std::make_shared<ChatRoomUserController>(*this);
  users->setRoom(card);
  nav->pushViewController(users, true);
  users->refresh();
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
  // The pop comes before the null check, so the screen also closes when it ends without a person.
  if (platform::NavigationController* nav = navigationController())
    nav->popToViewController(this, true);
  if (!person) return;
  // The new contact lives in the contact list only: the person leaves the book again.
  vCardPtr card = vCard::initWithPerson(*person);
  // The card is made from the person before this removal, while the record is still in the book.
  addressBook_->removeRecord(person.get());
  addressBook_->save();
  {
    // The lock spans both the waiting entry and the new revision, so a contact job, which holds
    // the same lock throughout, never sees one without the other. It is released before the
    // command is sent.
    platform::RecursiveMutexLock lock(contacts_.mutex());
    contacts_.addWaiting(card);
    contacts_.bumpRev();
  }
  // Sent once the card is in the waiting list, so an answer cannot be handled ahead of that entry.
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdContactsAdd), Value(card->ui())}));
  safeReload();
}

// The lock is recursive, so a caller that already holds it can come in here. The list is not
// redrawn by this method; that is left to the caller.
void IMController::deleteContactCard(const vCardPtr& card) {
  if (!card) return;
  platform::RecursiveMutexLock lock(contacts_.mutex());
  // Only a card with a user id of 1 or more is noted as deleted and loses its conversation. A card
  // with user id 0 skips both steps, but is still removed and reported by its contact id.
  if (card->userid() >= 1) {
    contacts_.addDeleted(card);
    chatController_->removeChatWithCard(*card);
  }
  contacts_.remove(card);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdContactsDelete), Value(card->contactid())}));
  contacts_.bumpRev();
}

void IMController::removeChatGroup(const ChatGroupCardPtr& group) {
  // The argument may refer to the very pointer that the holder drops below; this copy keeps the
  // card alive until the method ends.
  const ChatGroupCardPtr keep = group;
  chatController_->removeChatWithCard(*keep);
  rooms_.removeChatGroup(keep);
}

void IMController::leaveChatGroup(const ChatGroupCardPtr& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group) return;
  // An administrator gets a question instead of leaving: nothing is removed or sent here. The tag
  // says only what the alert is about, so the group id is put on it to tell which group is meant.
  if (group->isAdmin()) {
    auto alert =
        showAlert(platform::format(PLS(u"groupAdminCantLeave"), group->name()), kAlertDisbandGroup);
    alert->setAlertId(Value(group->groupId()));
    return;
  }
  // The group goes from the screen without waiting for the server. If the leave is refused,
  // chatGroupLeaveFailed shows a warning but does not put the group back.
  removeChatGroup(group);
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdChatGroupLeave), Value(group->groupId())}));
}

}  // namespace ombrix
