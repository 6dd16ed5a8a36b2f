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

void IMController::insertSorted(std::vector<vCardPtr>& list, const vCardPtr& card) {
  if (list.empty()) {
    list.push_back(card);
    return;
  }
  if (list.front()->compareTo(*card) >= 0) {
    list.insert(list.begin(), card);
    return;
  }
  if (card->compareTo(*list.back()) >= 0) {
    list.push_back(card);
    return;
  }
  // list[0] < card < list[last]: the place is in 1 .. last.
  int32_t lo = 0, hi = static_cast<int32_t>(list.size()) - 2;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    const int32_t r = list[static_cast<size_t>(mid)]->compareTo(*card);
    if (r < 0) {
      lo = mid;
    } else if (r > 0) {
      hi = mid - 1;
    } else {
      list.insert(list.begin() + mid, card);
      return;
    }
  }
  list.insert(list.begin() + hi + 1, card);
}

void IMController::insertContact(const vCardPtr& card) {
  if (!card) return;
  all_.push_back(card);
  byContactId_[card->contactid()].push_back(card);
  insertSorted(card->userid() >= 1 ? ombrixFriends_ : abContacts_, card);
}

void IMController::removeContact(const vCardPtr& card) {
  if (!card) return;
  const vCardPtr keep = card;  // alive until it has left every list
  const auto drop = [&](std::vector<vCardPtr>& list) {
    auto it = std::find(list.begin(), list.end(), keep);
    if (it != list.end()) list.erase(it);
  };
  drop(ombrixFriends_);
  drop(abContacts_);
  auto it = std::find(all_.begin(), all_.end(), keep);
  if (it == all_.end()) return;
  all_.erase(it);
  auto indexed = byContactId_.find(keep->contactid());
  if (indexed != byContactId_.end()) {
    std::vector<vCardPtr>& cards = indexed->second;
    cards.erase(std::find(cards.begin(), cards.end(), keep));
    if (cards.empty()) byContactId_.erase(indexed);
  }
}

void IMController::resortVCard(const vCardPtr& card) {
  const vCardPtr keep = card;
  removeContact(keep);
  insertContact(keep);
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
  chatGroups_.erase(std::find(chatGroups_.begin(), chatGroups_.end(), group));
  safeReload();
}

// --- Finders

namespace {

template <class List, class Match>
typename List::value_type firstMatch(const List& list, Match match) {
  auto it = std::find_if(list.begin(), list.end(), match);
  return it == list.end() ? nullptr : *it;
}

}  // namespace

imGroupPtr IMController::findIMWithID(int32_t imId) const {
  return firstMatch(ims_, [&](const imGroupPtr& g) { return g->im_id() == imId; });
}

imGroupPtr IMController::findIM(int32_t prot, const String& user) const {
  return firstMatch(ims_,
                    [&](const imGroupPtr& g) { return g->prot() == prot && g->user() == user; });
}

ChatRoomCardPtr IMController::findChatRoom(int32_t roomId) const {
  return firstMatch(chatRooms_, [&](const ChatRoomCardPtr& r) { return r->roomId() == roomId; });
}

PrivateChatCardPtr IMController::findPrivateChatCard(int32_t sid) const {
  return firstMatch(privateChatUsers_,
                    [&](const PrivateChatCardPtr& c) { return c->sid() == sid; });
}

ChatGroupCardPtr IMController::findChatGroup(int32_t groupId) const {
  return firstMatch(chatGroups_,
                    [&](const ChatGroupCardPtr& g) { return g->groupId() == groupId; });
}

vCardPtr IMController::getuserid(int32_t userId) const {
  return firstMatch(ombrixFriends_, [&](const vCardPtr& c) { return c->userid() == userId; });
}

vCardPtr IMController::getcontactid(int32_t contactId) const {
  // The index holds _all's cards by contact id in _all order, so its first is the first
  // match of a scan of _all.
  auto indexed = byContactId_.find(contactId);
  if (indexed == byContactId_.end() || indexed->second.empty()) return nullptr;
  return indexed->second.front();
}

vCardPtr IMController::existvcard(const vCard& card) const {
  return firstMatch(all_,
                    [&](const vCardPtr& c) { return !c->found() && c->isEqualTovCard(card); });
}

unknownCardPtr IMController::getunknown(const String& phone) {
  if (unknownCardPtr known =
          firstMatch(unknowns_, [&](const unknownCardPtr& c) { return c->phone() == phone; }))
    return known;
  auto card = std::make_shared<unknownCard>();
  card->setPhone(phone);
  unknowns_.push_back(card);
  return card;
}

IMChatPtr IMController::getchat(int32_t imTargetId, const Value& user) {
  if (imTargetId == -1) {
    vCardPtr card = getuserid(intValueOf(user));
    return card ? chatController_->findChatWithCard(card) : nullptr;
  }
  if (!user.isString()) return nullptr;
  for (const imGroupPtr& account : ims_)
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
  rev_ = stored[0].intValue();
  all_.clear();
  ombrixFriends_.clear();
  abContacts_.clear();
  byContactId_.clear();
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
    all_.push_back(card);
    byContactId_[card->contactid()].push_back(card);
    (card->userid() >= 1 ? ombrixFriends_ : abContacts_).push_back(card);
  }
  const auto before = [](const vCardPtr& a, const vCardPtr& b) { return a->compareTo(*b) < 0; };
  std::stable_sort(ombrixFriends_.begin(), ombrixFriends_.end(), before);
  std::stable_sort(abContacts_.begin(), abContacts_.end(), before);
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
    ims_.push_back(account);
  }
  if (damaged)
    OMX_LOG_WARN("failed to load storage %@, %@", String(kIMFile), String(u"damaged records"));
}

void IMController::saveContactStorage() {
  if (ombrix().loggedout()) return;
  Array stored;
  stored.reserve(1 + all_.size() * 4);
  stored.emplace_back(rev_.load());
  for (const vCardPtr& card : all_) {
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
  for (const imGroupPtr& account : ims_) {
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
  all_.clear();
  ombrixFriends_.clear();
  abContacts_.clear();
  byContactId_.clear();
  ims_.clear();
  rev_ = 0;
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
  if (now - lastChatRoomQuery_ > kChatRoomQueryInterval && !chatRooms_.empty()) {
    Array packet{Value(ClientCmd::kCmdChatRoomOccupancyQuery)};
    for (const ChatRoomCardPtr& room : chatRooms_) packet.emplace_back(room->roomId());
    ombrixClient().send(Value(std::move(packet)));
  }
}

}  // namespace ombrix
