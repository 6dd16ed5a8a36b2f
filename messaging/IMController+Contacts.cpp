// The messenger's lists: the conversation of a call or message target, the storage files and
// the timer.
#include <algorithm>

#include "core/ArrayCategories.h"
#include "core/ClientShell.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

// --- Contact lists

IMChatPtr IMController::getchat(int32_t imTargetId, const Value& user) {
  // Null stands for a target nobody knows: a user id without a card in the contact list, a user
  // value that is not a string, or a name that no matching account holds.
  if (imTargetId == -1) {
    vCardPtr card = contacts_.getuserid(intValueOf(user));
    return card ? chatController_->findChatWithCard(card) : nullptr;
  }
  if (!user.isString()) return nullptr;
  // An account that matches imTargetId but lacks the user does not end the search; the remaining
  // accounts are still tried.
  for (const imGroupPtr& account : accounts_.ims())
    if (account->im_id() == imTargetId)
      if (imCardPtr contact = account->getuser(user.string()))
        return chatController_->findChatWithCard(contact);
  return nullptr;
}

// --- Storage

void IMController::loadStorage() {
  loadContactStorage();
  storage_.loadAccounts();
}

void IMController::saveStorage() {
  if (clientAccount().loggedout()) return;
  saveContactStorage();
  saveIMStorage();
}

void IMController::loadContactStorage() {
  storage_.loadContacts();
}

void IMController::saveContactStorage() {
  if (clientAccount().loggedout()) return;
  storage_.saveContacts();
}

void IMController::saveIMStorage() {
  if (clientAccount().loggedout()) return;
  storage_.saveAccounts();
}

// The revision returns to 0 with the emptied list, because rev() is what the sign-in reads.
void IMController::resetAllData() {
  storage_.deleteFiles();
  contacts_.clear();
  accounts_.clear();
  contacts_.setRev(0);
}

// --- Timer

void IMController::addMiniblogRequest(int32_t userId) {
  miniblogRequests_.add(userId);
}

void IMController::fireTimerEvent() {
  OMBRIX_CHECK_MAIN_THREAD();
  // At most one packet of waiting status requests goes out per tick.
  if (std::optional<Value> packet = miniblogRequests_.take()) ombrixClient().send(*packet);
  const double now = platform::RunLoop::main().clock().monotonic();
  // With an answer at 100 s and ticks every 10 s, the tick at 160 s sends nothing (60 is not more
  // than 60) and the one at 170 s asks. Asking does not move lastChatRoomAnswer(), so later ticks
  // ask again until it changes.
  if (now - commands_.lastChatRoomAnswer() > kChatRoomQueryInterval &&
      !rooms_.chatRooms().empty()) {
    Array packet{Value(ClientCmd::kCmdChatRoomOccupancyQuery)};
    for (const ChatRoomCardPtr& room : rooms_.chatRooms()) packet.emplace_back(room->roomId());
    ombrixClient().send(Value(std::move(packet)));
  }
}

}  // namespace ombrix
