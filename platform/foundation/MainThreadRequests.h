#pragma once
// Work that another thread needs done on the main thread while it holds a lock that the
// main thread may itself be waiting for (a game thread inside the script engine asking for
// a view to be rendered, while the main thread waits for the engine to deliver a touch).
// Plain runOnMainThreadAndWait would deadlock there; here the main thread serves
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
  template <class M>
  static void lockServing(M& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS {
    if (!onMainThread()) {
      mutex.lock();
      return;
    }
    while (!mutex.try_lock()) serveAndWait();
  }

 private:
  static bool onMainThread();
  // Serves what waits, then waits a moment for a new request.
  static void serveAndWait();
};

// A scoped lock that serves main-thread requests while it waits.
template <class M>
class SCOPED_CAPABILITY BasicMainServingLock {
 public:
  explicit BasicMainServingLock(M& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    MainThreadRequests::lockServing(mutex_);
  }
  ~BasicMainServingLock() RELEASE() { mutex_.unlock(); }
  BasicMainServingLock(const BasicMainServingLock&) = delete;
  BasicMainServingLock& operator=(const BasicMainServingLock&) = delete;

 private:
  M& mutex_;
};
using MainServingLock = BasicMainServingLock<RecursiveMutex>;
using MainServingMutexLock = BasicMainServingLock<Mutex>;

}  // namespace platform
