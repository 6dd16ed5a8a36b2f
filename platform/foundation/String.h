#pragma once
// Text as the device keeps it: UTF-16 code units. Everything that counts, indexes or
// cuts text does so in code units; UTF-8 exists only at the edges (files, sockets,
// libraries that take bytes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ValueArena.h"

namespace platform {

// Blocks come from the value allocator: a parsed document's text lives in its arena.
using String = std::basic_string<char16_t, std::char_traits<char16_t>, ValueAllocator<char16_t>>;
using StringView = std::u16string_view;

// UTF-16 → UTF-8. An unpaired surrogate is written as its own 3-byte sequence (the
// generalized form), so that fromUtf8 gives back exactly the same code units.
std::string toUtf8(StringView text);
// The same, appended to `out` (whose memory a caller may keep from one text to the next).
void appendUtf8(StringView text, std::string& out);

// UTF-8 → UTF-16. Accepts the generalized 3-byte form of lone surrogates written by
// toUtf8; any byte that does not start a well-formed sequence becomes U+FFFD.
String fromUtf8(std::string_view bytes);

// UTF-8 → UTF-16, strictly: nothing when the bytes are not well-formed UTF-8 (RFC 3629: no
// overlong forms, no encoded surrogates, nothing above U+10FFFF, no truncated sequence).
// For decoders that must refuse malformed text instead of repairing it.
std::optional<String> fromUtf8Strict(std::string_view bytes);

// The device's white-space-and-newline set: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool isWhitespaceOrNewline(char16_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
// The text without white space and newlines at either end.
StringView trimWhitespaceAndNewlines(StringView text);

// Latin-1/ASCII literal helper for code that builds text from C strings.
inline String fromAscii(std::string_view ascii) {
  return String(ascii.begin(), ascii.end());
}

}  // namespace platform

template <>
struct std::hash<platform::String> {
  size_t operator()(const platform::String& text) const noexcept {
    return std::hash<std::u16string_view>()(text);
  }
};
