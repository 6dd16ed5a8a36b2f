#pragma once
// One conversion of the device's format strings,
// "%[position$][flags][width][.precision][length]conversion", read apart from any argument so
// that the reader is tested and fuzzed alone. `format` prints what it reads.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/String.h"

namespace platform {

// How wide an integer argument is taken. The device was 32-bit: plain and long take 32 bits.
enum class LengthModifier : uint8_t {
  None,
  Char,      // hh: 8 bits
  Short,     // h: 16 bits
  Long,      // l: 32 bits
  LongLong,  // ll, q, L: 64 bits
  Size,      // z, t, j: 64 bits
};

// Widths, precisions and positions written in a format string stop growing here, and an
// argument given for "*" is held to it too, so no format string or argument asks for an
// unbounded field.
inline constexpr int kMaxFormatField = 4096;

struct FormatConversion {
  enum Flag : uint8_t { kLeft = 1, kPlus = 2, kSpace = 4, kAlternate = 8, kZeroPad = 16 };
  static constexpr int kNone = -1;          // no width or precision written
  static constexpr int kFromArgument = -2;  // "*": the next argument gives it

  size_t end = 0;       // index just past the conversion in the format string
  size_t position = 0;  // "n$", counted from 1; 0 takes the next argument
  uint8_t flags = 0;
  int width = kNone;
  int precision = kNone;  // "." alone is 0
  LengthModifier length = LengthModifier::None;
  // The conversion character, as written even when unknown; 0 when the format string ends
  // inside the conversion.
  char16_t conversion = 0;

  bool operator==(const FormatConversion&) const = default;
};

// Reads the conversion that starts at fmt[start], which is '%'. "%%" reads as the
// conversion '%' with nothing else given.
FormatConversion parseConversion(StringView fmt, size_t start);

}  // namespace platform
