#pragma once
// Slots for the services the application delegate holds: one installed from outside
// (ServiceSlot), or one made on first use by an installed factory (LazyService). Each slot
// has its own lock, held only to read or replace the pointer, never while a factory runs.
#include <functional>
#include <memory>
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

  // The service, made by the factory on first use. A factory that answers nullptr (the
  // service cannot start) is logged and tried again on the next call.
  std::shared_ptr<T> get() EXCLUDES(mutex_) {
    Factory make;
    {
      platform::MutexLock lock(mutex_);
      if (made_) return made_;
      make = factory_;
    }
    if (!make) return nullptr;
    // Made outside the lock: a service that starts may itself call back into its owner.
    std::shared_ptr<T> made = make();
    if (!made) {
      if (failureText_ != nullptr) OMX_LOG_ERROR("%s", failureText_);
      return nullptr;
    }
    platform::MutexLock lock(mutex_);
    if (!made_) made_ = std::move(made);  // a racing first use keeps the first one stored
    return made_;
  }
  // The service when it exists; never makes it.
  std::shared_ptr<T> existing() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return made_;
  }
  // A new factory makes the service anew on its next use.
  void setFactory(Factory factory) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    factory_ = std::move(factory);
    made_.reset();
  }

 private:
  const char* const failureText_;
  mutable platform::Mutex mutex_;
  std::shared_ptr<T> made_ GUARDED_BY(mutex_);
  Factory factory_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
