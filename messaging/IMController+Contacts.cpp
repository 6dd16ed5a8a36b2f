// The messenger's lists: sorted insertion, the finders, the storage files and the timer.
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

void IMController::insertContact(const vCardPtr& card) {
  contacts_.insert(card);
}

void IMController::removeContact(const vCardPtr& card) {
  contacts_.remove(card);
}

void IMController::resortVCard(const vCardPtr& card) {
  contacts_.resort(card);
}

void IMController::updateMiniblog(int32_t userId, const String& content, int32_t timeDelta) {
  vCardPtr card = getuserid(userId);
  if (!card) return;
  card->setMiniblog(content);
  card->setMiniblogTime(platform::RunLoop::main().clock().now() - timeDelta);
}

void IMController::deleteChatGroup(int32_t groupId) {
  ChatGroupCardPtr group = findChatGroup(groupId);
  if (!group) return;
  chatController_->removeChatWithCard(*group);
  rooms_.removeChatGroup(group);
  safeReload();
}

// --- Finders

imGroupPtr IMController::findIMWithID(int32_t imId) const {
  return accounts_.findIMWithID(imId);
}

imGroupPtr IMController::findIM(int32_t prot, const String& user) const {
  return accounts_.findIM(prot, user);
}

ChatRoomCardPtr IMController::findChatRoom(int32_t roomId) const {
  return rooms_.findChatRoom(roomId);
}

PrivateChatCardPtr IMController::findPrivateChatCard(int32_t sid) const {
  return rooms_.findPrivateChatCard(sid);
}

ChatGroupCardPtr IMController::findChatGroup(int32_t groupId) const {
  return rooms_.findChatGroup(groupId);
}

vCardPtr IMController::getuserid(int32_t userId) const {
  return contacts_.getuserid(userId);
}

vCardPtr IMController::getcontactid(int32_t contactId) const {
  return contacts_.getcontactid(contactId);
}

vCardPtr IMController::existvcard(const vCard& card) const {
  return contacts_.existvcard(card);
}

unknownCardPtr IMController::getunknown(const String& phone) {
  return rooms_.getunknown(phone);
}

IMChatPtr IMController::getchat(int32_t imTargetId, const Value& user) {
  if (imTargetId == -1) {
    vCardPtr card = getuserid(intValueOf(user));
    return card ? chatController_->findChatWithCard(card) : nullptr;
  }
  if (!user.isString()) return nullptr;
  for (const imGroupPtr& account : accounts_.ims())
    if (account->im_id() == imTargetId)
      if (imCardPtr contact = account->getuser(user.string()))
        return chatController_->findChatWithCard(contact);
  return nullptr;
}

// --- Storage

void IMController::loadStorage() {
  loadContactStorage();
  loadIMStorage();
}

void IMController::saveStorage() {
  if (clientAccount().loggedout()) return;
  saveContactStorage();
  saveIMStorage();
}

void IMController::loadContactStorage() {
  storage_.loadContacts();
}

void IMController::loadIMStorage() {
  storage_.loadAccounts();
}

void IMController::saveContactStorage() {
  if (clientAccount().loggedout()) return;
  storage_.saveContacts();
}

void IMController::saveIMStorage() {
  if (clientAccount().loggedout()) return;
  storage_.saveAccounts();
}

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
  if (std::optional<Value> packet = miniblogRequests_.take()) ombrixClient().send(*packet);
  const double now = platform::RunLoop::main().clock().monotonic();
  if (now - lastChatRoomQuery_ > kChatRoomQueryInterval && !rooms_.chatRooms().empty()) {
    Array packet{Value(ClientCmd::kCmdChatRoomOccupancyQuery)};
    for (const ChatRoomCardPtr& room : rooms_.chatRooms()) packet.emplace_back(room->roomId());
    ombrixClient().send(Value(std::move(packet)));
  }
}

}  // namespace ombrix
