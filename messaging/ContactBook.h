#pragma once
// The messenger's contact list: every contact card, its two sorted views (friends on the
// network, by presence and name; address-book contacts, by name), the index by contact id,
// the cards sent as new contacts and waiting for their ids, the deleted friends, the update
// batches waiting for the next contact list, and the revision.
//
// Threads: commands change it on the main thread and the address-book jobs on their own
// thread, each under the one lock. Every method takes the lock (it is recursive); a caller
// whose steps must see one state holds mutex() across them. Readers get copies. The
// revision is atomic: the sign-in reads it on the network thread.
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "messaging/vCard.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class ContactBook {
 public:
  platform::RecursiveMutex& mutex() const RETURN_CAPABILITY(mutex_) { return mutex_; }

  // Copies of the lists.
  std::vector<vCardPtr> all() const;
  std::vector<vCardPtr> ombrixFriends() const;
  std::vector<vCardPtr> abContacts() const;
  std::vector<vCardPtr> waitadd() const;
  platform::Array updates() const;
  // The sorted views by position; null past the end.
  size_t friendCount() const;
  vCardPtr friendAt(size_t index) const;
  size_t contactCount() const;
  vCardPtr contactAt(size_t index) const;
  std::vector<int32_t> friendUserIds() const;

  // Adds the card to the list and to its sorted view (friends have a user id of 1 or more).
  void insert(const vCardPtr& card);
  // Takes the card out of every list and the index.
  void remove(const vCardPtr& card);
  // Re-places the card after a change of what it sorts by.
  void resort(const vCardPtr& card);
  // The friend of the user id; the first card of the contact id; the first card not found
  // yet that equals the given one.
  vCardPtr getuserid(int32_t userId) const;
  vCardPtr getcontactid(int32_t contactId) const;
  vCardPtr existvcard(const vCard& card) const;

  // The cards sent as new contacts, oldest first, until the server numbers them.
  void addWaiting(const vCardPtr& card);
  // The oldest waiting card, taken out; null when none waits.
  vCardPtr takeWaiting();
  void addDeleted(const vCardPtr& card);
  void appendUpdate(const platform::Value& batch);
  void clearUpdates();

  // The address-book jobs: clears every card's found mark; the address-book cards (type 0)
  // still not found, in list order.
  void clearFound();
  std::vector<vCardPtr> notFoundInBook() const;

  // Everyone offline after the connection went: the friends are re-sorted (later sorted
  // insertions need the order).
  void setFriendsOffline();
  // The stored list replaces the lists (cards in stored order, views sorted).
  void load(const std::vector<vCardPtr>& cards);
  // Empties the list, its views and the index.
  void clear();

  int32_t rev() const { return rev_.load(); }
  void setRev(int32_t rev) { rev_.store(rev); }
  void bumpRev() { ++rev_; }

 private:
  static void insertSorted(std::vector<vCardPtr>& list, const vCardPtr& card);
  void clearLists() REQUIRES(mutex_);

  mutable platform::RecursiveMutex mutex_;
  std::vector<vCardPtr> all_ GUARDED_BY(mutex_);
  std::vector<vCardPtr> ombrixFriends_ GUARDED_BY(mutex_);
  std::vector<vCardPtr> abContacts_ GUARDED_BY(mutex_);
  std::vector<vCardPtr> waitadd_ GUARDED_BY(mutex_);
  std::vector<vCardPtr> deletedContacts_ GUARDED_BY(mutex_);
  // First-match index of getcontactid: cards of all_ by contact id, in all_ order.
  std::unordered_map<int32_t, std::vector<vCardPtr>> byContactId_ GUARDED_BY(mutex_);
  platform::Array updates_ GUARDED_BY(mutex_);
  std::atomic<int32_t> rev_{0};
};

}  // namespace ombrix
