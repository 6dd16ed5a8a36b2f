/*
 * Reads the calling thread's processor time from the system and offers it as a ThreadClock.
 */
#include "platform/foundation/ThreadClock.h"

#include <time.h>

namespace platform {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ThreadClock& ThreadClock::real() {
  struct Real final : ThreadClock {
    double cpuSeconds() override { return threadCpuSeconds(); }
  };
  // Holds no state, so all threads can share it.
  static Real clock;
  return clock;
}

}  // namespace platform
