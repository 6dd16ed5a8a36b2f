// The messenger's contact list and its sorted views.
#include "messaging/ContactBook.h"

#include <algorithm>

namespace ombrix {

using Lock = platform::RecursiveMutexLock;

namespace {

// Scans in list order, so the earliest of several matches wins.
vCardPtr firstCard(const std::vector<vCardPtr>& list, const auto& match) {
  auto it = std::find_if(list.begin(), list.end(), match);
  return it == list.end() ? nullptr : *it;
}

vCardPtr positionIn(const std::vector<vCardPtr>& list, size_t index) {
  return index < list.size() ? list[index] : nullptr;
}

bool sortsBefore(const vCardPtr& a, const vCardPtr& b) {
  return a->compareTo(*b) < 0;
}

// Room for one more card, grown as the vector would grow itself.
void roomForOneCard(std::vector<vCardPtr>& list) {
  // Doubling keeps a run of insertions cheap, where reserving just one more place could reallocate
  // each time. An empty list without capacity gets 8 places, a full one of 8 gets 16.
  if (list.size() == list.capacity()) list.reserve(std::max<size_t>(8, list.size() * 2));
}

}  // namespace

// Copies the pointers, not the cards: the caller can walk its vector while the list changes, but
// the cards themselves stay shared.
std::vector<vCardPtr> ContactBook::all() const {
  Lock lock(mutex_);
  return all_;
}

std::vector<vCardPtr> ContactBook::ombrixFriends() const {
  Lock lock(mutex_);
  return ombrixFriends_;
}

std::vector<vCardPtr> ContactBook::abContacts() const {
  Lock lock(mutex_);
  return abContacts_;
}

std::vector<vCardPtr> ContactBook::waitadd() const {
  Lock lock(mutex_);
  return waitadd_;
}

platform::Array ContactBook::updates() const {
  Lock lock(mutex_);
  return updates_;
}

size_t ContactBook::friendCount() const {
  Lock lock(mutex_);
  return ombrixFriends_.size();
}

// The lock is released between friendCount and this call, so an index below that count may be past
// the end by now and give null.
vCardPtr ContactBook::friendAt(size_t index) const {
  Lock lock(mutex_);
  return positionIn(ombrixFriends_, index);
}

size_t ContactBook::contactCount() const {
  Lock lock(mutex_);
  return abContacts_.size();
}

vCardPtr ContactBook::contactAt(size_t index) const {
  Lock lock(mutex_);
  return positionIn(abContacts_, index);
}

std::vector<int32_t> ContactBook::friendUserIds() const {
  Lock lock(mutex_);
  std::vector<int32_t> ids;
  ids.reserve(ombrixFriends_.size());
  for (const vCardPtr& card : ombrixFriends_) ids.push_back(card->userid());
  return ids;
}

// The list must already be sorted by compareTo, or the search goes astray. A card equal to the
// front goes before it; otherwise one equal to the back goes after it.
void ContactBook::insertSorted(std::vector<vCardPtr>& list, const vCardPtr& card) {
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
  // list[lo] sorts before the card throughout, and the loop narrows to the last such index. For
  // keys 10, 20, 30, 40 and a new 25: lo 0, hi 2; mid 1 holds 20, so lo becomes 1; mid 2 holds 30,
  // so hi becomes 1; the card goes in at 2.
  while (lo < hi) {
    // Rounds up: with lo 0 and hi 1, rounding down would give mid 0, and lo = mid would loop
    // forever.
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

void ContactBook::insert(const vCardPtr& card) {
  if (!card) return;
  Lock lock(mutex_);
  // Every list makes its room before the card goes into any: a failure (memory) leaves it in
  // none of them, so the lists and the index never disagree (a removal relies on it).
  std::vector<vCardPtr>& sorted = card->userid() >= 1 ? ombrixFriends_ : abContacts_;
  roomForOneCard(all_);
  roomForOneCard(sorted);
  const auto [indexed, made] = byContactId_.try_emplace(card->contactid());
  try {
    roomForOneCard(indexed->second);
  } catch (...) {
    // Only an entry made by this call goes; an older one still holds other cards.
    if (made) byContactId_.erase(indexed);
    throw;
  }
  all_.push_back(card);
  indexed->second.push_back(card);
  insertSorted(sorted, card);
}

void ContactBook::remove(const vCardPtr& card) {
  if (!card) return;
  // The argument may refer to an element of one of these very vectors, where an erase would shift
  // another card into its place.
  const vCardPtr keep = card;  // alive until it has left every list
  const auto drop = [&](std::vector<vCardPtr>& list) {
    auto it = std::find(list.begin(), list.end(), keep);
    if (it != list.end()) list.erase(it);
  };
  Lock lock(mutex_);
  // Both views are searched, because the user id that chose the view may have changed since the
  // card was placed.
  drop(ombrixFriends_);
  drop(abContacts_);
  auto it = std::find(all_.begin(), all_.end(), keep);
  if (it == all_.end()) return;
  all_.erase(it);
  // Looks under the card's present contact id, which must still be the one it was indexed by.
  auto indexed = byContactId_.find(keep->contactid());
  if (indexed != byContactId_.end()) {
    std::vector<vCardPtr>& cards = indexed->second;
    cards.erase(std::find(cards.begin(), cards.end(), keep));
    if (cards.empty()) byContactId_.erase(indexed);
  }
}

// Removal searches by pointer, not by order, so it finds the card although its sort values have
// already changed. Insertion then picks the view afresh from the user id and puts the card last in
// all_ and in its index entry.
void ContactBook::resort(const vCardPtr& card) {
  const vCardPtr keep = card;
  Lock lock(mutex_);
  remove(keep);
  insert(keep);
}

vCardPtr ContactBook::getuserid(int32_t userId) const {
  Lock lock(mutex_);
  return firstCard(ombrixFriends_, [&](const vCardPtr& c) { return c->userid() == userId; });
}

vCardPtr ContactBook::getcontactid(int32_t contactId) const {
  Lock lock(mutex_);
  // The index holds all_'s cards by contact id in all_ order, so its first is the first
  // match of a scan of all_.
  auto indexed = byContactId_.find(contactId);
  if (indexed == byContactId_.end() || indexed->second.empty()) return nullptr;
  return indexed->second.front();
}

vCardPtr ContactBook::existvcard(const vCard& card) const {
  Lock lock(mutex_);
  return firstCard(all_, [&](const vCardPtr& c) { return !c->found() && c->isEqualTovCard(card); });
}

void ContactBook::addWaiting(const vCardPtr& card) {
  Lock lock(mutex_);
  waitadd_.push_back(card);
}

vCardPtr ContactBook::takeWaiting() {
  Lock lock(mutex_);
  if (waitadd_.empty()) return nullptr;
  vCardPtr waiting = waitadd_.front();
  waitadd_.erase(waitadd_.begin());
  return waiting;
}

void ContactBook::addDeleted(const vCardPtr& card) {
  Lock lock(mutex_);
  deletedContacts_.push_back(card);
}

void ContactBook::appendUpdate(const platform::Value& batch) {
  Lock lock(mutex_);
  updates_.push_back(batch);
}

void ContactBook::clearUpdates() {
  Lock lock(mutex_);
  updates_.clear();
}

void ContactBook::clearFound() {
  Lock lock(mutex_);
  for (const vCardPtr& card : all_) card->setFound(false);
}

// Meaningful after clearFound and a pass that marks the matches, as the sync jobs do.
std::vector<vCardPtr> ContactBook::notFoundInBook() const {
  Lock lock(mutex_);
  std::vector<vCardPtr> cards;
  for (const vCardPtr& card : all_)
    if (!card->found() && card->type() == 0) cards.push_back(card);
  return cards;
}

void ContactBook::setFriendsOffline() {
  Lock lock(mutex_);
  for (const vCardPtr& card : ombrixFriends_) {
    card->setState(kPresenceOffline);
    card->setOnline(0);
  }
  std::stable_sort(ombrixFriends_.begin(), ombrixFriends_.end(), sortsBefore);
}

// Appends everything first and sorts each view once, instead of searching a place per card.
void ContactBook::load(const std::vector<vCardPtr>& cards) {
  Lock lock(mutex_);
  clearLists();
  for (const vCardPtr& card : cards) {
    all_.push_back(card);
    byContactId_[card->contactid()].push_back(card);
    (card->userid() >= 1 ? ombrixFriends_ : abContacts_).push_back(card);
  }
  std::stable_sort(ombrixFriends_.begin(), ombrixFriends_.end(), sortsBefore);
  std::stable_sort(abContacts_.begin(), abContacts_.end(), sortsBefore);
}

void ContactBook::clear() {
  Lock lock(mutex_);
  clearLists();
}

// Leaves the waiting and deleted cards, the updates and the revision as they are.
void ContactBook::clearLists() {
  all_.clear();
  ombrixFriends_.clear();
  abContacts_.clear();
  byContactId_.clear();
}

}  // namespace ombrix
