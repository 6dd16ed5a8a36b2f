#pragma once
// Watches the allocations that one thread makes through operator new while a probe is
// alive: how many bytes it asked for, and optionally an allocation that fails with
// std::bad_alloc (the nth from the probe's start), for fault loops.
#include <cstddef>

// ThreadSanitizer's runtime owns the global allocation functions, so under it the probe
// cannot replace them: it sees nothing, and the tests that need it skip.
#if defined(__SANITIZE_THREAD__)
#define OMBRIX_ALLOCATION_PROBE 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OMBRIX_ALLOCATION_PROBE 0
#endif
#endif
#ifndef OMBRIX_ALLOCATION_PROBE
#define OMBRIX_ALLOCATION_PROBE 1
#endif

namespace testsupport {

class AllocationProbe {
 public:
  static constexpr bool kAvailable = OMBRIX_ALLOCATION_PROBE;

  explicit AllocationProbe(size_t failAt = 0);  // 0: none fails
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  size_t bytes() const;        // asked for since the probe started
  size_t allocations() const;  // made (or refused) since the probe started
  bool failed() const;         // whether the failing allocation was reached
};

}  // namespace testsupport
