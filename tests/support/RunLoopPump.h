#pragma once
// Drives a run loop in short slices until a condition holds, bounded by real time, so that
// socket tests neither sleep nor hang. A slice of 0 never waits: for conditions that the
// test itself moves forward (a peer served from the same thread). The cap is only met when a
// test fails: it is generous, so that a busy machine (or a sanitizer) does not fail one.
#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"

namespace testsupport {

inline bool pumpUntil(platform::RunLoop& loop, const std::function<bool()>& condition,
                      double capSeconds = 30, double sliceSeconds = 0.05) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    loop.runFor(sliceSeconds);
  }
  return true;
}

}  // namespace testsupport
