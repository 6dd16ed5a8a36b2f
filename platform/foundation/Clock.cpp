#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/foundation/Mutex.h"

namespace platform {

namespace {
Mutex gMutex;
std::shared_ptr<Clock> gClock GUARDED_BY(gMutex);
// Clocks that were replaced stay alive: a thread may still hold the reference that
// shared() gave it while a test installs another clock.
std::vector<std::shared_ptr<Clock>> gRetired GUARDED_BY(gMutex);
// gClock's object, read without the lock: every timer, slice and idle check asks for the
// clock, and the replaced ones stay alive above.
std::atomic<Clock*> gSharedClock{nullptr};

Clock& realClock() {
  static RealClock clock;
  return clock;
}
}  // namespace

Clock& Clock::shared() {
  Clock* const current = gSharedClock.load(std::memory_order_acquire);
  return current ? *current : realClock();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
  MutexLock lock(gMutex);
  if (gClock) gRetired.push_back(std::move(gClock));
  gClock = std::move(clock);
  gSharedClock.store(gClock.get(), std::memory_order_release);
}

double RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double RealClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
