#pragma once

#include <cstdint>
#include <cstring>

// Four UTF-16 units read as one 64-bit word, and questions asked of all four at once: a scan
// of a long text for a few units goes a word at a time, and only a word that answers yes is
// looked at unit by unit. Each answer is exact for the word as a whole.
namespace platform::unitwords {

constexpr uint64_t kOnes = 0x0001000100010001ull;
constexpr uint64_t kHighs = 0x8000800080008000ull;

inline uint64_t load(const char16_t* units) {
  uint64_t word;
  std::memcpy(&word, units, sizeof word);
  return word;
}

// Whether any unit is below `bound` (which is at most 0x8000).
constexpr bool anyBelow(uint64_t word, char16_t bound) {
  return ((word - kOnes * bound) & ~word & kHighs) != 0;
}

constexpr bool anyIs(uint64_t word, char16_t unit) {
  return anyBelow(word ^ (kOnes * unit), 1);
}

}  // namespace platform::unitwords
