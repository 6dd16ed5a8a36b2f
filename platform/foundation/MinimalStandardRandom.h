#pragma once

#include <cstdint>

namespace platform {

// Park and Miller's "minimal standard" generator, x <- 16807 x mod (2^31 - 1), in 64-bit
// arithmetic, so a sequence never depends on the C library. The state is taken modulo
// 2^31 - 1 first; a state of 0 (which the recurrence would keep at 0 for ever) starts from
// `zeroReplacement` instead. Stores and answers the new state.
inline int32_t minimalStandardNext(uint32_t& state, uint32_t zeroReplacement) {
  constexpr uint64_t kModulus = 0x7fffffff;
  uint64_t x = state % kModulus;
  if (x == 0) x = zeroReplacement;
  x = x * 16807 % kModulus;
  state = static_cast<uint32_t>(x);
  return static_cast<int32_t>(x);
}

}  // namespace platform
