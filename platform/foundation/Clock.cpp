#include "platform/foundation/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

namespace {
std::mutex gMutex;
std::shared_ptr<Clock> gClock;

Clock& realClock() {
  static RealClock clock;
  return clock;
}
}  // namespace

Clock& Clock::shared() {
  std::lock_guard lock(gMutex);
  return gClock ? *gClock : realClock();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(gMutex);
  gClock = std::move(clock);
}

double RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
