#pragma once
// The shell's background threads: the network and game threads, the cache clearing, the
// stop that ends them and cuts their waits short, and the clock those waits run on.
//
// Threads: any, except stop(), which must not run on one of these threads (it joins them).
// The clock is under its own lock and the thread handles under theirs, taken before the
// pause lock; each is held only to read or replace a value (a thread is joined outside it).
#include <functional>
#include <memory>
#include <stop_token>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

class ShellThreads {
 public:
  using Body = std::function<void(std::stop_token)>;

  // The clock of the waits and of frame timing (the shared clock unless set).
  void setClock(std::shared_ptr<platform::Clock> clock) EXCLUDES(clockMutex_);
  platform::Clock& clock() const EXCLUDES(clockMutex_);

  // Starts the network and the game thread with these bodies and clears an earlier stop;
  // nothing while they run.
  void start(Body network, Body game) EXCLUDES(threadsMutex_, pauseMutex_);
  // Requests the stop of every thread, wakes their waits and joins them: the network thread
  // first, then the game thread and a running cache clearing.
  void stop() EXCLUDES(threadsMutex_, pauseMutex_);
  // YES from start() to stop().
  bool running() const EXCLUDES(threadsMutex_);
  // YES once stop() has been asked for (until the next start()).
  bool stopped() const EXCLUDES(pauseMutex_);

  // Runs the body on the cache-clearing thread; a clearing that still runs finishes first.
  void startClearing(std::function<void()> body) EXCLUDES(threadsMutex_);

  // Waits on the clock: a manual clock moves forward instead, and a stop cuts a real wait
  // short. A real wait runs in monotonic time, so a change of wall time moves it not.
  void pause(double seconds) EXCLUDES(clockMutex_, pauseMutex_);

 private:
  mutable platform::Mutex clockMutex_;
  std::shared_ptr<platform::Clock> clock_ GUARDED_BY(clockMutex_);

  mutable platform::Mutex threadsMutex_ ACQUIRED_BEFORE(pauseMutex_);
  std::unique_ptr<platform::Thread> network_ GUARDED_BY(threadsMutex_);
  std::unique_ptr<platform::Thread> game_ GUARDED_BY(threadsMutex_);
  std::unique_ptr<platform::Thread> clearing_ GUARDED_BY(threadsMutex_);
  mutable platform::Mutex pauseMutex_;
  platform::ConditionVariable pauseChanged_;
  bool stopping_ GUARDED_BY(pauseMutex_) = false;
};

}  // namespace ombrix
