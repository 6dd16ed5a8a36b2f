#pragma once
// Slots for the services the application delegate holds: one installed from outside
// (ServiceSlot), or one made on first use by an installed factory (LazyService). Each slot
// has its own lock, held only to read or replace the pointer, never while a factory runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "core/Tracer.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

template <class T>
class ServiceSlot {
 public:
  std::shared_ptr<T> get() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<T> value) EXCLUDES(mutex_) { exchange(std::move(value)); }
  // Stores the value and answers the one it replaced (released by the caller, unlocked).
  std::shared_ptr<T> exchange(std::shared_ptr<T> value) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  // Stores the value unless the slot holds one already; answers what the slot holds, so
  // that of two racing first uses the first one stored wins.
  std::shared_ptr<T> storeIfEmpty(std::shared_ptr<T> value) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (!value_) value_ = std::move(value);
    return value_;
  }

 private:
  mutable platform::Mutex mutex_;
  std::shared_ptr<T> value_ GUARDED_BY(mutex_);
};

template <class T>
class LazyService {
 public:
  using Factory = std::function<std::shared_ptr<T>()>;

  // failureText is logged at ERROR when the factory answers nullptr (nothing when null: the
  // service logs its own failure).
  explicit LazyService(const char* failureText) : failureText_(failureText) {}

  // The service, made by the factory on first use, and only one: a racing first use waits
  // for the thread making it, since a service that starts may register itself elsewhere and
  // must not be made twice and one dropped. The factory runs outside the lock (a service that
  // starts may call back into its owner); asked for itself on the thread making it, the slot
  // answers nullptr. A factory that answers nullptr (the service cannot start) is logged and
  // tried again on the next call.
  std::shared_ptr<T> get() EXCLUDES(mutex_) {
    const std::thread::id me = std::this_thread::get_id();
    Factory make;
    uint64_t generation = 0;
    {
      platform::MutexLock lock(mutex_);
      making_.wait(lock,
                   [&]() REQUIRES(mutex_) { return maker_ == std::thread::id() || maker_ == me; });
      if (made_ || maker_ == me || !factory_) return made_;
      make = factory_;
      generation = generation_;
      maker_ = me;
    }
    std::shared_ptr<T> made;
    try {
      made = make();
    } catch (...) {
      finishMaking(nullptr, generation);
      throw;
    }
    if (!made && failureText_ != nullptr) OMX_LOG_ERROR("%s", failureText_);
    return finishMaking(std::move(made), generation);
  }
  // The service when it exists; never makes it.
  std::shared_ptr<T> existing() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return made_;
  }
  // A new factory makes the service anew on its next use.
  void setFactory(Factory factory) EXCLUDES(mutex_) {
    std::shared_ptr<T> old;  // released unlocked: its end may call back into its owner
    platform::MutexLock lock(mutex_);
    factory_ = std::move(factory);
    old = std::move(made_);
    ++generation_;
  }

 private:
  // Stores what the factory made unless the factory was replaced meanwhile; answers it.
  std::shared_ptr<T> finishMaking(std::shared_ptr<T> made, uint64_t generation) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    maker_ = std::thread::id();
    making_.notifyAll();
    if (generation == generation_) made_ = made;
    return made;
  }

  const char* const failureText_;
  mutable platform::Mutex mutex_;
  platform::ConditionVariable making_;
  std::shared_ptr<T> made_ GUARDED_BY(mutex_);
  Factory factory_ GUARDED_BY(mutex_);
  std::thread::id maker_ GUARDED_BY(mutex_);    // the thread running the factory, if any
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // factories set so far
};

}  // namespace ombrix
