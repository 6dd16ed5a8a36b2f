/*
 * Keeps one set of counters per thread and replaces the global operator new and delete so that
 * allocations update them while a probe is alive. The constructor arms the counters, the
 * destructor clears them and the accessors read them back. The state belongs to the thread and not
 * to the probe object, so a probe has to be read on the thread that made it, and a second probe
 * there restarts the counts.
 */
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
// Constant initialization lets operator new read this at once, without a first-use initializer
// running inside an allocation.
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

#if OMBRIX_ALLOCATION_PROBE
// The replaceable global allocation functions, every form but the aligned ones, so that
// whatever one of them allocates the matching one frees (sanitizers check the pairs).
void* operator new(std::size_t size) {
  if (probe.active) {
    probe.bytes += size;
    // Counts from one, so with failAt 2 the first call passes and the second throws. Testing for
    // equality lets the calls after the failing one succeed again.
    if (++probe.allocations == probe.failAt) {
      probe.failed = true;
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // Going through the throwing form keeps these calls counted and able to fail on request.
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

#endif  // OMBRIX_ALLOCATION_PROBE
