#pragma once
// Time hunted as memory is: a piece of a source's work on the main thread (one operation of a
// page, one packet of the server, one turn of the main loop) is given at most its source's time
// for one call, and one that takes more than a small multiple of it has found a cost nothing
// charges: the input fails. The multiple is for the checkers, which slow the client's side
// several times, and for the budgets being looked at between pieces of work. The main thread's
// processor time is measured, so a machine running every target at once does not make one.

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/ThreadClock.h"

namespace fuzzcall {

constexpr double kSlowness = 4;
constexpr double kSlackSeconds = 0.25;

// The most one piece of the source's work may take here.
inline double mostForOneCall(const platform::OutsideSource& source) {
  return kSlowness * source->limits().burstSeconds + kSlackSeconds;
}

// Runs `work` (which answers a value), failing the input when it took more of the main thread
// than one call of `source` may.
template <typename Work>
auto withinOneCall(const platform::OutsideSource& source, const char* what, Work&& work) {
  const double start = platform::threadCpuSeconds();
  auto result = work();
  const double took = platform::threadCpuSeconds() - start;
  if (took > mostForOneCall(source)) {
    std::fprintf(stderr, "%s took %.2f s of the main thread, past the %.2f s one call may\n", what,
                 took, mostForOneCall(source));
    std::abort();
  }
  return result;
}

}  // namespace fuzzcall
