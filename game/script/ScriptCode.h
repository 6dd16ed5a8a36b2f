#pragma once
// The memory of a loaded image: its bytes and the zero padding after them, and, a fixed
// distance further on, one handler byte per byte offset (the interpreter's choice for the code
// at that offset). The distance is a constant, so that the interpreter finds an instruction's
// handler from the instruction pointer alone (ip[kHandlerDistance]), with no register spent on
// an offset; the address space between the two is reserved and never backed by memory. A
// small image's reservation, zeroed, is kept for the next image (two at most): making and
// dropping 1 GiB of address space costs more than loading a small script.
#include <cstddef>
#include <cstdint>

namespace ombrix {

class ScriptCode {
 public:
  // Images are at most this long (padding included).
  static constexpr size_t kHandlerDistance = size_t{1} << 30;

  ScriptCode() = default;
  // `bytes` (1..kHandlerDistance) of code and as many handler bytes, all zero. Raises
  // std::bad_alloc when the system refuses the memory.
  explicit ScriptCode(size_t bytes);
  ~ScriptCode();
  ScriptCode(const ScriptCode&) = delete;
  ScriptCode& operator=(const ScriptCode&) = delete;
  ScriptCode(ScriptCode&& other) noexcept;
  ScriptCode& operator=(ScriptCode&& other) noexcept;

  uint8_t* code() const { return base_; }
  uint8_t* handlers() const { return base_ + kHandlerDistance; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
};

}  // namespace ombrix
