#pragma once
// The script value word. Bit 0 set: a 31-bit signed integer in the upper bits. Bit 0 clear:
// an object of the core's pool, named by its slot index shifted left by one (not a pointer,
// so a word is the same size on every machine and the pool can check it). Word 0 is no
// object; the null object has a fixed slot.
#include <cstdint>

namespace ombrix {

using ScriptValue = uint32_t;

inline constexpr ScriptValue kNoValue = 0;    // nil on the host side; never stored
inline constexpr ScriptValue kNullValue = 2;  // slot 1: the null object

// The 31-bit integer range.
inline constexpr int32_t kScriptIntMin = -(1 << 30);
inline constexpr int32_t kScriptIntMax = (1 << 30) - 1;

constexpr bool isInt(ScriptValue v) {
  return v & 1;
}
// The integer of an integer word (arithmetic shift).
constexpr int32_t intOf(ScriptValue v) {
  return static_cast<int32_t>(v) >> 1;
}
// An integer word; anything beyond 31 bits wraps, as the encoding does.
constexpr ScriptValue intValue(int64_t i) {
  return static_cast<ScriptValue>(static_cast<uint64_t>(i) << 1) | 1;
}
// The integer a word stands for where an integer is required: a non-integer reads 0.
constexpr int32_t toInt(ScriptValue v) {
  return isInt(v) ? intOf(v) : 0;
}
constexpr uint32_t slotOf(ScriptValue v) {
  return v >> 1;
}
constexpr ScriptValue objectValue(uint32_t slot) {
  return slot << 1;
}

}  // namespace ombrix
