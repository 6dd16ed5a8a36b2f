#pragma once
// Threads that each run a body once and are kept until they have ended, so that their owner
// can stop them and wait for all of them before the objects they use go (an SDK's background
// requests at the process's end, or between tests). Threads that have ended are let go as new
// ones start, so a long run keeps only the live ones.
//
// Stopping is cooperative: the bodies pass stopToken() to what they wait on (a synchronous
// request ends at once with it). What a thread hands back to its owner's loop goes through a
// callable made by whileRunning(), which a stop kills: an SDK's end joins its threads and
// drops their results not yet delivered.
// Threads: any thread; joinAll and stopAll not from one of the group's threads; whileRunning
// and stopAll on the thread that runs the callables (the owner's: the main thread).
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/WeakFactory.h"

namespace platform {

class Thread;

class ThreadGroup {
 public:
  ThreadGroup();
  // Stops and waits for the threads still running.
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  void spawn(std::string name, std::function<void()> body);
  // Waits for every thread started so far, and for those they start meanwhile.
  void joinAll();
  // Asks every thread to stop, waits for them, then takes new threads with a fresh token. The
  // callables made by whileRunning so far do nothing from then on.
  void stopAll();
  // What the threads' waits end with once stopAll is called.
  std::stop_token stopToken() const;
  // `fn` as a callable that runs it only until the next stopAll (or the group's end).
  template <class F>
  auto whileRunning(F fn) {
    return whileAlive(this, std::move(fn));
  }

 private:
  struct Entry;
  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Entry>> threads_ GUARDED_BY(mutex_);
  std::stop_source stop_ GUARDED_BY(mutex_);
  friend struct WeakAccess;
  WeakFactory<ThreadGroup> weakFactory_{this};  // last; a new one on each stopAll
};

}  // namespace platform
