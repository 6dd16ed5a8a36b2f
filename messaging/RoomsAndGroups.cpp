// The messenger's chat groups, chat rooms, private-chat partners and unknown numbers.
#include "messaging/RoomsAndGroups.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

namespace {

// Searches from the front, so the entry added first wins when several match. No match gives null,
// which is why the list's elements must be pointer-like. The predicates passed in this file
// dereference each entry, so none of the lists may hold a null card.
template <class List, class Match>
typename List::value_type firstOf(const List& list, Match match) {
  auto it = std::find_if(list.begin(), list.end(), match);
  return it == list.end() ? nullptr : *it;
}

}  // namespace

// The reference is to the live list, not a copy: a later add or removal invalidates iterators
// taken from it. The thread check covers this call, not what the caller does with the list
// afterwards.
const std::vector<ChatGroupCardPtr>& RoomsAndGroups::chatGroups() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return chatGroups_;
}

const std::vector<ChatRoomCardPtr>& RoomsAndGroups::chatRooms() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return chatRooms_;
}

const std::vector<PrivateChatCardPtr>& RoomsAndGroups::privateChatUsers() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return privateChatUsers_;
}

const std::vector<unknownCardPtr>& RoomsAndGroups::unknowns() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return unknowns_;
}

const PIntSet& RoomsAndGroups::privateChatWhitelist() const {
  OMBRIX_CHECK_MAIN_THREAD();
  return privateChatWhitelist_;
}

void RoomsAndGroups::addChatGroup(const ChatGroupCardPtr& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  chatGroups_.push_back(group);
}

void RoomsAndGroups::addChatRoom(const ChatRoomCardPtr& room) {
  OMBRIX_CHECK_MAIN_THREAD();
  chatRooms_.push_back(room);
}

void RoomsAndGroups::addPrivatePartner(const PrivateChatCardPtr& partner) {
  OMBRIX_CHECK_MAIN_THREAD();
  privateChatUsers_.push_back(partner);
}

void RoomsAndGroups::removePartner(const baseCard& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Cards are compared by address, so another card with the same sid stays. Each entry for this
  // card goes, and with it the list's hold on the card; a caller that goes on using the reference
  // must own the card itself.
  std::erase_if(privateChatUsers_,
                [&](const PrivateChatCardPtr& partner) { return partner.get() == &card; });
}

void RoomsAndGroups::allowPrivateChat(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The set is keyed by unsigned values. The same cast stands in the add, remove and lookup
  // methods, so even a negative id matches itself: -1 is kept as 4294967295.
  privateChatWhitelist_.addValue(static_cast<uint32_t>(userId));
}

void RoomsAndGroups::disallowPrivateChat(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  privateChatWhitelist_.removeValue(static_cast<uint32_t>(userId));
}

bool RoomsAndGroups::privateChatAllowed(int32_t userId) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return privateChatWhitelist_.containsValue(static_cast<uint32_t>(userId));
}

ChatGroupCardPtr RoomsAndGroups::findChatGroup(int32_t groupId) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return firstOf(chatGroups_, [&](const ChatGroupCardPtr& g) { return g->groupId() == groupId; });
}

ChatRoomCardPtr RoomsAndGroups::findChatRoom(int32_t roomId) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return firstOf(chatRooms_, [&](const ChatRoomCardPtr& r) { return r->roomId() == roomId; });
}

PrivateChatCardPtr RoomsAndGroups::findPrivateChatCard(int32_t sid) const {
  OMBRIX_CHECK_MAIN_THREAD();
  return firstOf(privateChatUsers_, [&](const PrivateChatCardPtr& c) { return c->sid() == sid; });
}

unknownCardPtr RoomsAndGroups::getunknown(const platform::String& phone) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (unknownCardPtr known =
          firstOf(unknowns_, [&](const unknownCardPtr& c) { return c->phone() == phone; }))
    return known;
  // The phone is set before the card is listed, because the next search compares it. Nothing in
  // this class takes these cards out again, so later calls with an equal number get the same card.
  auto card = std::make_shared<unknownCard>();
  card->setPhone(phone);
  unknowns_.push_back(card);
  return card;
}

int32_t RoomsAndGroups::chatGroupRow(const ChatGroupCardPtr& group) const {
  OMBRIX_CHECK_MAIN_THREAD();
  // A missing group makes the search stop at the end. With 3 groups, the second gives 1 + 1 = 2
  // and a missing one 3 + 1 = 4. The pointers are compared, not the group ids.
  return int32_t(std::find(chatGroups_.begin(), chatGroups_.end(), group) - chatGroups_.begin()) +
         1;
}

void RoomsAndGroups::removeChatGroup(const ChatGroupCardPtr& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::erase(chatGroups_, group);
}

void RoomsAndGroups::connectionLost() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Adding does not look for duplicates, so groups and rooms sent again after a reconnect would
  // otherwise be listed twice. Private partners, unknown numbers and the whitelist are kept.
  chatGroups_.clear();
  chatRooms_.clear();
}

}  // namespace ombrix
