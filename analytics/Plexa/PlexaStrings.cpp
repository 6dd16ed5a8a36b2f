/*
 * Converts between text and the forms the SDK sends or receives. The two encoders differ only in
 * the character sets they hand to the shared percent-escaper, whose ASCII output is widened back
 * to a String. The decoder and the integer reader scan by hand: the first rejects malformed input
 * as a whole, the second stops at the first character it cannot use.
 */
#include "analytics/Plexa/PlexaStrings.h"

#include <algorithm>
#include <string>

#include "platform/foundation/PercentEscape.h"
#include "platform/net/Digest.h"

namespace ombrix {
namespace {

// Returns -1 for anything but a hexadecimal digit, which lets the decoder test both digits after
// reading them.
int plexaHexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

platform::String PXCreatePostEncodedString(platform::StringView text) {
  return platform::fromAscii(platform::percentEscape(text, "();@&=+$/?[]%", "\"{}"));
}

platform::String PXCreateURLEncodedString(platform::StringView text) {
  return platform::fromAscii(platform::percentEscape(text, "!*'();:@&=+$,/?%#[]\""));
}

std::optional<platform::String> PXCreateURLDecodedString(platform::StringView text) {
  // The escapes are bytes of UTF-8: decode the text to UTF-8 first, replace, then read back.
  const std::string utf8 = platform::toUtf8(text);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes.push_back(utf8[i]);
      continue;
    }
    // The '%' and two digits must all be there: for "a%4", i is 1 and only 2 bytes remain, so the
    // text is refused before utf8[i + 2] is read.
    if (utf8.size() - i < 3) return std::nullopt;
    const int high = plexaHexDigit(static_cast<unsigned char>(utf8[i + 1]));
    const int low = plexaHexDigit(static_cast<unsigned char>(utf8[i + 2]));
    if (high < 0 || low < 0) return std::nullopt;
    // Bytes are gathered before any decoding because one character may span several escapes:
    // "%C3%A9" gives 195 and 169, which together read as one letter.
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return platform::decodeUtf8(bytes);
}

int32_t plexaIntValue(platform::StringView text) {
  size_t i = 0;
  while (i < text.size() && platform::isWhitespaceOrNewline(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping to 2147483648 on each digit keeps the 64-bit value from overflowing however long
    // the text is. That bound is one above INT32_MAX so that "-2147483648" still comes out
    // exactly, while "2147483648" is cut to 2147483647 at the return.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturated
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

platform::String PXCreateSHA1String(std::string_view bytes) {
  std::string hex = platform::sha1Hex(bytes);
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return platform::fromAscii(hex);
}

}  // namespace ombrix
