/*
 * Keeps observer entries in one list under a mutex and delivers a post in two steps: the matching
 * entries are copied out under the lock, then their callbacks run one by one with the lock
 * released. Removal and dispatch meet in two fields of the entry, guarded by that same mutex. A
 * dispatch tests the removed flag before recording its thread as a caller; a removal sets the
 * flag, then waits for the recorded callers to leave.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

void NotificationCenter::resetDefaultCenterForTesting() {
  defaultCenter().removeAllObservers();
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* observer,
                                                               const String& name,
                                                               const void* object,
                                                               Callback callback) {
  // Ids count up from 1, so the 0 returned here matches no entry if it is later passed to
  // removeObserver.
  if (!callback) return 0;
  MutexLock lock(mutex_);
  auto entry = std::make_shared<Entry>();
  entry->id = nextId_++;
  entry->observer = observer;
  entry->name = name;
  entry->object = object;
  entry->callback = std::move(callback);
  entries_.push_back(entry);
  return entry->id;
}

void NotificationCenter::removeIf(const std::function<bool(const Entry&)>& match) {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<Entry>> dropped;
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (!match(*e)) return false;
    e->removed = true;  // a dispatch in progress holds its own copy of the list
    if (!e->callers.empty()) dropped.push_back(e);
    return true;
  });
  // The calls on other threads end before the owner may free what they use; one on this
  // thread is the caller's own (a callback removing itself) and returns after this does.
  const std::thread::id self = std::this_thread::get_id();
  // Waiting releases the mutex, which Leave needs to take a caller off the list. With callers
  // {self} the test passes at once; with {self, T2} it holds only after T2's callback has ended.
  callbackReturned_.wait(lock, [&] {
    return std::all_of(dropped.begin(), dropped.end(), [&](const std::shared_ptr<Entry>& e) {
      return std::all_of(e->callers.begin(), e->callers.end(),
                         [&](std::thread::id caller) { return caller == self; });
    });
  });
}

void NotificationCenter::removeObserver(ObserverId id) {
  removeIf([id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::removeObserver(const void* observer) {
  removeIf([observer](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const String& name,
                                        const void* object) {
  removeIf([&](const Entry& e) {
    return e.observer == observer && (name.empty() || e.name == name) &&
           (object == nullptr || e.object == object);
  });
}

void NotificationCenter::postNotification(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    MutexLock lock(mutex_);
    for (const auto& e : entries_) {
      if (!e->name.empty() && e->name != notification.name) continue;
      if (e->object != nullptr && e->object != notification.object.get()) continue;
      // Sharing the entry keeps its callback alive even if a removal erases it from entries_
      // during the dispatch.
      matching.push_back(e);
    }
  }
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& e : matching) {
    {
      MutexLock lock(mutex_);
      // The test and the recording share one lock, so a removal either comes first and the call is
      // skipped, or finds this thread in callers.
      if (e->removed) continue;
      e->callers.push_back(self);
    }
    // Left when the callback returns or throws.
    struct Leave {
      NotificationCenter& center;
      Entry& entry;
      std::thread::id self;
      ~Leave() {
        MutexLock lock(center.mutex_);
        // Takes out one occurrence only: a callback that posts again and is re-entered has its
        // thread listed twice, once for each call.
        entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
        center.callbackReturned_.notifyAll();
      }
    } leave{*this, *e, self};
    e->callback(notification);
  }
}

size_t NotificationCenter::observerCount() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

void NotificationCenter::removeAllObservers() {
  removeIf([](const Entry&) { return true; });
}

}  // namespace platform
