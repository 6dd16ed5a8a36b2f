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
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (!match(*e)) return false;
    e->removed = true;  // a dispatch in progress holds its own copy of the list
    return true;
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
      matching.push_back(e);
    }
  }
  for (const auto& e : matching) {
    bool removed;
    {
      MutexLock lock(mutex_);
      removed = e->removed;
    }
    if (!removed) e->callback(notification);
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
