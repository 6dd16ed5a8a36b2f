#pragma once
// Threads that each run a body once and are kept until they have ended, so that their owner
// can stop them and wait for all of them before the objects they use go (an SDK's background
// requests at the process's end, or between tests). Threads that have ended are let go as new
// ones start, so a long run keeps only the live ones.
//
// Stopping is cooperative: the bodies pass stopToken() to what they wait on (a synchronous
// request ends at once with it).
// Threads: any thread; joinAll and stopAll not from one of the group's threads.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/foundation/Mutex.h"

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
  // Asks every thread to stop, waits for them, then takes new threads with a fresh token.
  void stopAll();
  // What the threads' waits end with once stopAll is called.
  std::stop_token stopToken() const;

 private:
  struct Entry;
  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Entry>> threads_ GUARDED_BY(mutex_);
  std::stop_source stop_ GUARDED_BY(mutex_);
};

}  // namespace platform
