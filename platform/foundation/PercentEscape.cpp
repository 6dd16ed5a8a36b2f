/*
 * Converts text to and from percent-escaped form with byte lookups, and turns UTF-8 into UTF-16
 * under strict checks. Escaping starts from a table fixed at compile time and adjusts a copy of it
 * for each call. Percent decoding passes malformed input through, whereas the UTF-8 decoder gives
 * up on the first bad sequence. The functions share no mutable state.
 */
#include "platform/foundation/PercentEscape.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

constexpr std::array<bool, 256> kBaseSet = [] {
  std::array<bool, 256> set{};
  for (int b = 0; b < 0x20; ++b) set[b] = true;
  for (int b = 0x7F; b < 0x100; ++b) set[b] = true;
  for (unsigned char c : std::string_view(" \"<>\\^`{|}")) set[c] = true;
  return set;
}();

}  // namespace

std::string percentEscape(std::string_view utf8, std::string_view extra, std::string_view kept) {
  std::array<bool, 256> escaped = kBaseSet;
  for (unsigned char c : extra) escaped[c] = true;
  // Applied after extra, so a character named in both stays raw.
  for (unsigned char c : kept) escaped[c] = false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  size_t run = 0;  // start of the bytes that go as they are
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (!escaped[c]) continue;
    // Copies the untouched stretch before this byte in one go. For "a b" the space at i = 1
    // appends "a" and then "%20", run becomes 2, and the append after the loop adds "b".
    out.append(utf8.data() + run, i - run);
    const char triple[] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(triple, 3);
    run = i + 1;
  }
  out.append(utf8.data() + run, utf8.size() - run);
  return out;
}

std::string percentDecode(StringView text) {
  const std::string utf8 = toUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%4" is copied as it is. "%41" gives 4 *
    // 16 + 1 = 65, the letter A.
    if (utf8[i] == '%' && i + 2 < utf8.size()) {
      const int hi = hex(utf8[i + 1]), lo = hex(utf8[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += utf8[i];
  }
  return out;
}

std::optional<String> decodeUtf8(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int length;
    uint32_t c;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past it.
    if (n - i < static_cast<size_t>(length)) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // min is the smallest code point that needs this length: the bytes C0 80 decode to 0, below
    // 0x80, and are refused as overlong.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace platform
