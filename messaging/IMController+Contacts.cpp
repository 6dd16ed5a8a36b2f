// The messenger's lists: sorted insertion, the finders, the storage files and the timer.
#include <algorithm>

#include "core/ArrayCategories.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/Tracer.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "platform/foundation/RunLoop.h"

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
  if (ombrix().loggedout()) return;
  saveContactStorage();
  saveIMStorage();
}

void IMController::loadContactStorage() {
  if (!existfile(kContactFile)) return;
  // A damaged file keeps the complete, well-typed records read before and after the damage
  // and says so once; it never stops the start-up.
  const Value stored = readfile(kContactFile);
  if (!stored.isArray() || stored.count() == 0 || !stored[0].isNumber()) {
    OMX_LOG_WARN("failed to load storage %@, %@", String(kContactFile), String(u"unreadable"));
    return;
  }
  contacts_.setRev(stored[0].intValue());
  std::vector<vCardPtr> cards;
  bool damaged = false;
  const size_t count = stored.count();
  for (size_t k = 1; k < count; k += 4) {
    if (k + 3 >= count) {
      damaged = true;
      break;
    }
    if (!stored[k].isNumber() || !stored[k + 1].isNumber() || !stored[k + 3].isDictionary()) {
      damaged = true;
      continue;
    }
    auto card = std::make_shared<vCard>();
    card->setContactid(stored[k].intValue());
    card->setUi(stored[k + 3].dictionary());
    card->setUserid(stored[k + 1].intValue());
    cards.push_back(std::move(card));
  }
  contacts_.load(cards);
  if (damaged)
    OMX_LOG_WARN("failed to load storage %@, %@", String(kContactFile), String(u"damaged records"));
}

void IMController::loadIMStorage() {
  if (!existfile(kIMFile)) return;
  const Value stored = readfile(kIMFile);
  if (!stored.isArray()) {
    OMX_LOG_WARN("failed to load storage %@, %@", String(kIMFile), String(u"unreadable"));
    return;
  }
  bool damaged = stored.count() % 3 != 0;
  for (size_t i = 0; i + 2 < stored.count(); i += 3) {
    if (!stored[i].isNumber() || !stored[i + 1].isString() || !stored[i + 2].isString()) {
      damaged = true;
      continue;
    }
    auto account = std::make_shared<imGroup>();
    account->setProt(stored[i].intValue());
    account->setUser(stored[i + 1].string());
    account->setPass(stored[i + 2].string());
    accounts_.add(account);
  }
  if (damaged)
    OMX_LOG_WARN("failed to load storage %@, %@", String(kIMFile), String(u"damaged records"));
}

void IMController::saveContactStorage() {
  if (ombrix().loggedout()) return;
  platform::RecursiveMutexLock lock(contacts_.mutex());
  const std::vector<vCardPtr> cards = contacts_.all();
  Array stored;
  stored.reserve(1 + cards.size() * 4);
  stored.emplace_back(contacts_.rev());
  for (const vCardPtr& card : cards) {
    stored.emplace_back(card->contactid());
    stored.emplace_back(card->userid());
    stored.emplace_back(0);
    stored.emplace_back(card->ui());
  }
  writefile(kContactFile, Value(std::move(stored)));
}

void IMController::saveIMStorage() {
  if (ombrix().loggedout()) return;
  Array stored;
  for (const imGroupPtr& account : accounts_.ims()) {
    if (account->user().empty() || account->pass().empty()) continue;
    stored.emplace_back(account->prot());
    stored.emplace_back(account->user());
    stored.emplace_back(account->pass());
  }
  writefile(kIMFile, Value(std::move(stored)));
}

void IMController::resetAllData() {
  deletefile(kContactFile);
  deletefile(kIMFile);
  contacts_.clear();
  accounts_.clear();
  contacts_.setRev(0);
}

// --- Timer

void IMController::addMiniblogRequest(int32_t userId) {
  if (std::find(miniblogRequestQueue_.begin(), miniblogRequestQueue_.end(), userId) ==
      miniblogRequestQueue_.end())
    miniblogRequestQueue_.push_back(userId);
}

void IMController::fireTimerEvent() {
  if (miniblogRequestCount_ < kMaxMiniblogRequests && !miniblogRequestQueue_.empty()) {
    Array packet{Value(ClientCmd::kCmdMiniblogRequest)};
    int32_t taken = 0;
    while (taken + miniblogRequestCount_ < kMaxMiniblogRequests && !miniblogRequestQueue_.empty()) {
      packet.emplace_back(miniblogRequestQueue_.front());
      miniblogRequestQueue_.pop_front();
      ++taken;
    }
    miniblogRequestCount_ += taken;
    miniblogRequestCounts_.push_back(taken);
    ombrixClient().send(Value(std::move(packet)));
  }
  const double now = platform::RunLoop::main().clock().monotonic();
  if (now - lastChatRoomQuery_ > kChatRoomQueryInterval && !rooms_.chatRooms().empty()) {
    Array packet{Value(ClientCmd::kCmdChatRoomOccupancyQuery)};
    for (const ChatRoomCardPtr& room : rooms_.chatRooms()) packet.emplace_back(room->roomId());
    ombrixClient().send(Value(std::move(packet)));
  }
}

}  // namespace ombrix
