#pragma once
// The platform's notification centre: observers register a callback for a notification name
// (optionally only for one sending object) and every post reaches them, synchronously, on the
// posting thread. Registration and posting are safe from any thread; callbacks run without the
// centre's lock, so a callback may add or remove observers (itself included) or post again.
// Removing an observer waits for its callbacks running on other threads to return (not for one
// running on the removing thread), so once a removal returns, what the callback uses may go; a
// callback must therefore never wait on a thread that may be removing it, nor on one that may
// drop any registration of its (an ObserverRegistration or ObserverGroup going out of scope,
// reset or cleared removes, and so waits for the callback: each would wait for the other).
//
// An ObserverRegistration (or an ObserverGroup of them) removes its observer when it goes out of
// scope, so an owner holding one as a member needs no hand-matched removeObserver.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

struct Notification {
  String name;
  // The sender. Observers filter by its address; the pointer keeps it alive while the post
  // runs. For a sender that is not held by a shared_ptr, use Notification::unowned().
  std::shared_ptr<void> object;
  // A dictionary, or absent.
  Value userInfo;

  // The sender as the type its poster documents (a plain cast: name that type, or a base at
  // the same address).
  template <class T>
  T* objectAs() const {
    return static_cast<T*>(object.get());
  }
  // A non-owning pointer to a sender whose lifetime the poster guarantees.
  static std::shared_ptr<void> unowned(const void* sender) {
    return std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<void*>(sender));
  }
};

class NotificationCenter {
 public:
  using ObserverId = uint64_t;  // 0 is never a valid id
  using Callback = std::function<void(const Notification&)>;

  // Never destroyed, so a registration held by a static object may still drop at exit.
  static NotificationCenter& defaultCenter();
  // Forgets every observer of the default centre, so each test starts clean.
  static void resetDefaultCenterForTesting();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // `observer` is only an identity for the remove calls (it may be null). An empty name
  // observes every notification; a null `object` accepts every sender.
  ObserverId addObserver(const void* observer, const String& name, const void* object,
                         Callback callback);
  ObserverId addObserver(const void* observer, const String& name, Callback callback) {
    return addObserver(observer, name, nullptr, std::move(callback));
  }

  // A removed observer is not called again, not even by a post that is being dispatched, and
  // none of its calls on another thread is still running when this returns.
  void removeObserver(ObserverId id);
  // Every registration of that observer.
  void removeObserver(const void* observer);
  // The registrations of that observer that match: an empty name or a null object matches any.
  void removeObserver(const void* observer, const String& name, const void* object);

  void postNotification(const Notification& notification);
  void postNotification(const String& name, std::shared_ptr<void> object = nullptr,
                        Value userInfo = Value()) {
    postNotification(Notification{name, std::move(object), std::move(userInfo)});
  }

  size_t observerCount() const;
  void removeAllObservers();

 private:
  struct Entry {
    ObserverId id;
    const void* observer;
    String name;
    const void* object;
    Callback callback;
    // Under the centre's mutex: removed, and the threads inside the callback now.
    bool removed = false;
    std::vector<std::thread::id> callers;
  };
  void removeIf(const std::function<bool(const Entry&)>& match);

  mutable Mutex mutex_;
  ConditionVariable callbackReturned_;
  std::vector<std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
  ObserverId nextId_ GUARDED_BY(mutex_) = 1;
};

// One registration, removed when this is destroyed or reset (or when another is moved into it).
// The removal waits for the callback where it runs on another thread: a callback must not wait
// on a thread that may drop its registration.
class ObserverRegistration {
 public:
  ObserverRegistration() = default;
  ObserverRegistration(NotificationCenter& center, NotificationCenter::ObserverId id)
      : center_(&center), id_(id) {}
  // Observes `name` (every notification when empty) from `object` (any sender when null); an
  // empty callback registers nothing.
  ObserverRegistration(NotificationCenter& center, const String& name,
                       NotificationCenter::Callback callback, const void* object = nullptr)
      : ObserverRegistration(center,
                             center.addObserver(nullptr, name, object, std::move(callback))) {}
  ~ObserverRegistration() { reset(); }
  ObserverRegistration(ObserverRegistration&& other) noexcept
      : center_(std::exchange(other.center_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  ObserverRegistration& operator=(ObserverRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      center_ = std::exchange(other.center_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ObserverRegistration(const ObserverRegistration&) = delete;
  ObserverRegistration& operator=(const ObserverRegistration&) = delete;

  bool active() const { return id_ != 0; }
  void reset() {
    if (center_ && id_) center_->removeObserver(id_);
    center_ = nullptr;
    id_ = 0;
  }

 private:
  NotificationCenter* center_ = nullptr;
  NotificationCenter::ObserverId id_ = 0;
};

// Registrations dropped together: on clear() and when the group is destroyed, each waiting for
// its callback where that runs on another thread (so no callback may wait on the dropping
// thread).
class ObserverGroup {
 public:
  explicit ObserverGroup(NotificationCenter& center = NotificationCenter::defaultCenter())
      : center_(&center) {}

  // Observes `name` (every notification when empty) from `object` (any sender when null).
  void add(const String& name, NotificationCenter::Callback callback,
           const void* object = nullptr) {
    NotificationCenter::ObserverId id =
        center_->addObserver(this, name, object, std::move(callback));
    if (id != 0) registrations_.emplace_back(*center_, id);
  }
  void clear() { registrations_.clear(); }
  bool empty() const { return registrations_.empty(); }

 private:
  NotificationCenter* center_;
  std::vector<ObserverRegistration> registrations_;
};

}  // namespace platform
