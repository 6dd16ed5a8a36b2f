#include "tests/core/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

struct ProbeState {
  bool active = false;
  size_t bytes = 0;
  size_t allocations = 0;
  size_t failAt = 0;
  bool failed = false;
};
constinit thread_local ProbeState probe;

}  // namespace

namespace testsupport {

AllocationProbe::AllocationProbe(size_t failAt) {
  probe = {true, 0, 0, failAt, false};
}
AllocationProbe::~AllocationProbe() {
  probe = {};
}
size_t AllocationProbe::bytes() const {
  return probe.bytes;
}
size_t AllocationProbe::allocations() const {
  return probe.allocations;
}
bool AllocationProbe::failed() const {
  return probe.failed;
}

}  // namespace testsupport

// The replaceable global allocation functions; the array and nothrow forms of the
// library call these.
void* operator new(std::size_t size) {
  if (probe.active) {
    probe.bytes += size;
    if (++probe.allocations == probe.failAt) {
      probe.failed = true;
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
