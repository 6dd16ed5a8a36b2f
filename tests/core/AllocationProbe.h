#pragma once
// Watches the allocations that one thread makes through operator new while a probe is
// alive: how many bytes it asked for, and optionally an allocation that fails with
// std::bad_alloc (the nth from the probe's start), for fault loops.
#include <cstddef>

namespace testsupport {

class AllocationProbe {
 public:
  explicit AllocationProbe(size_t failAt = 0);  // 0: none fails
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  size_t bytes() const;        // asked for since the probe started
  size_t allocations() const;  // made (or refused) since the probe started
  bool failed() const;         // whether the failing allocation was reached
};

}  // namespace testsupport
