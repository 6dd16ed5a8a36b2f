#pragma once
// Thread-affinity checks that cost nothing in Release. An object that must only be used on
// one thread holds a ThreadChecker (bound to the thread that creates it, or to the first
// thread that checks it after detach()) and starts each such method with
// OMBRIX_CHECK_THREAD(checker_). Debug and sanitizer builds abort with the place of the
// offending call; Release builds compile the check away.
#include <atomic>
#include <thread>
#include "platform/foundation/SourceLocation.h"

namespace platform {

#if !defined(NDEBUG) || defined(OMBRIX_THREAD_CHECKS)
inline constexpr bool kThreadChecksEnabled = true;
#else
inline constexpr bool kThreadChecksEnabled = false;
#endif

class ThreadChecker {
 public:
  ThreadChecker() : owner_(std::this_thread::get_id()) {}

  // True on the bound thread; binds an unbound checker to the calling thread.
  bool calledOnValidThread() const;
  // Unbinds: the next thread that checks becomes the owner (objects built on one thread
  // and handed to another).
  void detach() { owner_.store(std::thread::id()); }

  // Aborts with the caller's place when not on the bound thread.
  void check(SourceLocation where = SourceLocation::current()) const;

 private:
  mutable std::atomic<std::thread::id> owner_;
};

// Checks that the caller runs on the main thread (views, controllers).
void checkMainThread(SourceLocation where = SourceLocation::current());
// Checks that the caller runs elsewhere than on the main thread (work that blocks, or waits for
// what the main loop does).
void checkNotMainThread(SourceLocation where = SourceLocation::current());

}  // namespace platform

#if !defined(NDEBUG) || defined(OMBRIX_THREAD_CHECKS)
#define OMBRIX_CHECK_THREAD(checker) (checker).check()
#define OMBRIX_CHECK_MAIN_THREAD() ::platform::checkMainThread()
#define OMBRIX_CHECK_NOT_MAIN_THREAD() ::platform::checkNotMainThread()
#else
#define OMBRIX_CHECK_THREAD(checker) ((void)0)
#define OMBRIX_CHECK_MAIN_THREAD() ((void)0)
#define OMBRIX_CHECK_NOT_MAIN_THREAD() ((void)0)
#endif
