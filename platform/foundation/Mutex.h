#pragma once
// Annotated locks. libstdc++'s mutexes carry no thread-safety attributes, so the client's
// locks are these thin wrappers; clang's -Wthread-safety then checks every GUARDED_BY member
// and REQUIRES function against them.
//
//   platform::Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);
//   void bump() { platform::MutexLock lock(mutex_); ++count_; }
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/foundation/ThreadAnnotations.h"

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the analysis that the caller holds the lock where it cannot see it (callbacks).
  void assertHeld() const ASSERT_CAPABILITY(this) {}

  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void assertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  std::recursive_mutex mutex_;
};

// Holds a lock for its scope. unlock()/lock() let a scope step out briefly (to call out
// without the lock); the destructor releases only what is held.
template <class M>
class SCOPED_CAPABILITY BasicMutexLock {
 public:
  explicit BasicMutexLock(M& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~BasicMutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  BasicMutexLock(const BasicMutexLock&) = delete;
  BasicMutexLock& operator=(const BasicMutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  M& mutex_;
  bool held_ = true;
};

using MutexLock = BasicMutexLock<Mutex>;
using RecursiveMutexLock = BasicMutexLock<RecursiveMutex>;

// A value shared between threads with the lock that guards it: every use runs under the lock,
// held only for the copy or the call (never while the caller goes on with the value).
//
//   platform::Guarded<String> host{u"example.invalid"};
//   String now = host.get();
//   host.set(u"other.invalid");
//   cache.with([](std::optional<String>& value) { value.reset(); });
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    MutexLock lock(mutex_);
    return value_;
  }
  void set(T value) {
    MutexLock lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `use` on the value under the lock and answers what it answers; several fields of a
  // value read or changed in one call are seen together.
  template <class F>
  decltype(auto) with(F&& use) {
    MutexLock lock(mutex_);
    return std::forward<F>(use)(value_);
  }
  template <class F>
  decltype(auto) with(F&& use) const {
    MutexLock lock(mutex_);
    return std::forward<F>(use)(static_cast<const T&>(value_));
  }

 private:
  mutable Mutex mutex_;
  T value_ GUARDED_BY(mutex_);
};

// A condition variable that waits on a held MutexLock.
class ConditionVariable {
 public:
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }
  template <class Predicate>
  void wait(MutexLock& lock, Predicate ready) {
    cv_.wait(lock, ready);
  }
  template <class Duration, class Predicate>
  bool waitFor(MutexLock& lock, Duration timeout, Predicate ready) {
    return cv_.wait_for(lock, timeout, ready);
  }

 private:
  std::condition_variable_any cv_;
};

}  // namespace platform
