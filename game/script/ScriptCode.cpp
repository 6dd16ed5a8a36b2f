#include "game/script/ScriptCode.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

// A small image's reservation is kept for the next one when it goes: making and dropping a
// range of 1 GiB costs the kernel page tables on both sides of the gap, faults on every page
// touched and a flush of the other processors' address caches, more than loading and running
// a small script (a game room that loads one image after another, the fuzzers every input,
// two at a time where fused and plain runs are compared). At most two are kept, each with at
// most 2 × kSmallCapacity bytes backed; the bytes in use are zeroed before one is kept, so a
// reused one is as zero as a new one.
constexpr size_t kSmallCapacity = size_t{64} << 10;

struct Spare {
  platform::Mutex mutex;
  std::array<uint8_t*, 2> bases GUARDED_BY(mutex) = {};
};

Spare& spare() {
  static Spare* kept = new Spare;  // never destroyed: a reservation may go after exit starts
  return *kept;
}

uint8_t* reserve(size_t capacity) {
  if (capacity == kSmallCapacity) {
    Spare& s = spare();
    platform::MutexLock lock(s.mutex);
    for (uint8_t*& kept : s.bases)
      if (kept) return std::exchange(kept, nullptr);
  }
  // Reserved, not committed: only the two ranges in use are made readable and writable.
  void* at = mmap(nullptr, ScriptCode::kHandlerDistance + capacity, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(at);
  if (mprotect(base, capacity, PROT_READ | PROT_WRITE) != 0 ||
      mprotect(base + ScriptCode::kHandlerDistance, capacity, PROT_READ | PROT_WRITE) != 0) {
    munmap(base, ScriptCode::kHandlerDistance + capacity);
    throw std::bad_alloc();
  }
  return base;
}

void release(uint8_t* base, size_t bytes, size_t capacity) {
  if (!base) return;
  if (capacity == kSmallCapacity) {
    Spare& s = spare();
    platform::MutexLock lock(s.mutex);
    for (uint8_t*& kept : s.bases) {
      if (kept) continue;
      std::memset(base, 0, bytes);
      std::memset(base + ScriptCode::kHandlerDistance, 0, bytes);
      kept = base;
      return;
    }
  }
  munmap(base, ScriptCode::kHandlerDistance + capacity);
}

size_t capacityFor(size_t bytes) {
  return std::max(bytes, kSmallCapacity);
}

}  // namespace

ScriptCode::ScriptCode(size_t bytes) : size_(bytes) {
  if (bytes == 0 || bytes > kHandlerDistance) throw std::bad_alloc();
  base_ = reserve(capacityFor(bytes));
}

ScriptCode::~ScriptCode() {
  release(base_, size_, capacityFor(size_));
}

ScriptCode::ScriptCode(ScriptCode&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ScriptCode& ScriptCode::operator=(ScriptCode&& other) noexcept {
  if (this != &other) {
    release(base_, size_, capacityFor(size_));
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace ombrix
