#include "game/script/ScriptCode.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace ombrix {

ScriptCode::ScriptCode(size_t bytes) : size_(bytes) {
  if (bytes == 0 || bytes > kHandlerDistance) throw std::bad_alloc();
  // Reserved, not committed: only the two ranges in use are made readable and writable.
  void* at = mmap(nullptr, kHandlerDistance + bytes, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(at);
  if (mprotect(base_, bytes, PROT_READ | PROT_WRITE) != 0 ||
      mprotect(handlers(), bytes, PROT_READ | PROT_WRITE) != 0) {
    munmap(base_, kHandlerDistance + bytes);
    throw std::bad_alloc();
  }
}

ScriptCode::~ScriptCode() {
  if (base_) munmap(base_, kHandlerDistance + size_);
}

ScriptCode::ScriptCode(ScriptCode&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ScriptCode& ScriptCode::operator=(ScriptCode&& other) noexcept {
  if (this != &other) {
    if (base_) munmap(base_, kHandlerDistance + size_);
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace ombrix
