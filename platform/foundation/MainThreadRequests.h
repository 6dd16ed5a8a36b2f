#pragma once
// Work that another thread needs done on the main thread while it holds a lock that the
// main thread may itself be waiting for (a game thread inside the script engine asking for
// a view to be rendered, while the main thread waits for the engine to deliver a touch).
// Plain performOnMainThread with waiting would deadlock there; here the main thread serves
// the waiting requests from inside its wait for such a lock (MainServingLock), as well as
// from its run loop.
//
// Threads: run() from any thread; serve() and a MainServingLock on the main thread serve.
#include <functional>

#include "platform/foundation/Mutex.h"

namespace platform {

class MainThreadRequests {
 public:
  // A request not taken up by the main thread within this many seconds is given up (a main
  // thread that neither runs its loop nor waits in a MainServingLock).
  static constexpr double kGiveUpSeconds = 5;

  // Runs the task on the main thread and waits for it: at once on the main thread, and on
  // the calling thread while no main thread has been designated. True
  // when it ran; false when it was given up. An exception it throws is rethrown here.
  static bool run(std::function<void()> task);
  // Main thread: runs the waiting requests in order; whether any ran.
  static bool serve();
  // Locks the mutex; on the main thread, serves requests while the lock is taken elsewhere.
  static void lockServing(RecursiveMutex& mutex) ACQUIRE(mutex);
};

// A scoped lock of a recursive mutex that serves main-thread requests while it waits.
class SCOPED_CAPABILITY MainServingLock {
 public:
  explicit MainServingLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    MainThreadRequests::lockServing(mutex_);
  }
  ~MainServingLock() RELEASE() { mutex_.unlock(); }
  MainServingLock(const MainServingLock&) = delete;
  MainServingLock& operator=(const MainServingLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

}  // namespace platform
