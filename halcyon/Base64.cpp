/*
 * Turns bytes into Base64 text and back through two file-local workers. The encoder takes three
 * bytes at a time; the decoder is a template over the unit type, so one body serves both text and
 * raw bytes. The public functions wrap the two with conversions to or from UTF-8, and nothing is
 * kept between calls but constant tables built at compile time.
 */
#include "halcyon/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ombrix {
namespace {

constexpr char kHCBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: the entry for a character holds its 6-bit value ('A' 0, '/' 63), and 255
// marks a character outside it, which no real value can equal.
constexpr std::array<uint8_t, 128> hcReverseTable() {
  std::array<uint8_t, 128> table{};
  for (auto& entry : table) entry = 255;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kHCBase64Alphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 128> kHCBase64Reverse = hcReverseTable();

std::string hcEncode(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kHCBase64Alphabet[(group >> shift) & 63];
  }
  // The byte 0x4D alone gives the values 19 and 16, so "TQ==". Two bytes left give three
  // characters and one "=".
  if (const size_t rest = size - i; rest > 0) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kHCBase64Alphabet[(group >> 18) & 63];
    out += kHCBase64Alphabet[(group >> 12) & 63];
    out += rest == 2 ? kHCBase64Alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Any text form of Base64: code units or bytes.
template <class Char>
platform::Data hcDecode(const Char* text, size_t size) {
  while (size > 0 && text[size - 1] == Char('=')) --size;
  platform::Data out;
  out.reserve(size / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    // The test against 128 keeps the index inside the table.
    const uint8_t value = c < 128 ? kHCBase64Reverse[c] : 255;
    if (value == 255) continue;
    group = group << 6 | value;
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Two characters left carry 12 bits, so one byte; three carry 18, so two bytes. The shift lines
  // them up as in a full group: "TQ" is 0x4D0, shifted to 0x4D0000, and gives 0x4D. A single
  // character left has too few bits for a byte and is dropped.
  if (count >= 2) {
    group <<= 6 * (4 - count);
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (count == 3) out.push_back(static_cast<uint8_t>(group >> 8));
  }
  return out;
}

// Without a zero byte the search ends at the end, so all the bytes are read.
platform::String hcUtf8UpToZero(const platform::Data& bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const size_t size = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
  return platform::fromUtf8(std::string_view(begin, size));
}

}  // namespace

platform::String Base64::base64StringWithString(platform::StringView text) {
  const std::string utf8 = platform::toUtf8(text);
  return platform::fromAscii(hcEncode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
}

platform::String Base64::stringWithBase64String(platform::StringView base64) {
  return hcUtf8UpToZero(dataWithBase64String(base64));
}

platform::String Base64::base64StringWithData(const platform::Data& bytes) {
  return platform::fromAscii(hcEncode(bytes.data(), bytes.size()));
}

platform::Data Base64::dataWithBase64String(platform::StringView base64) {
  return hcDecode(base64.data(), base64.size());
}

platform::String Base64::stringWithBase64Data(const platform::Data& base64) {
  return hcUtf8UpToZero(dataWithBase64Data(base64));
}

platform::Data Base64::dataWithBase64Data(const platform::Data& base64) {
  return hcDecode(reinterpret_cast<const char*>(base64.data()), base64.size());
}

}  // namespace ombrix
