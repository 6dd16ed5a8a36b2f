/*
 * Converts between bytes and Base64 text, four characters for each three bytes, with one alphabet
 * string serving both directions. The decoder's lookup table is derived from that string at
 * compile time, so the two cannot drift apart.
 */
#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"

#include <array>

namespace ombrix {

namespace {

constexpr char kRUVBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 128> kRUVBase64Values = [] {
  std::array<int8_t, 128> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(kRUVBase64Alphabet[i])] = int8_t(i);
  return values;
}();

}  // namespace

platform::Data dataWithBase64EncodedString(platform::StringView text) {
  platform::Data out;
  // The scan comes first so that nothing is decoded from mixed text, and it keeps `c` within the
  // 128-entry table below.
  for (char16_t c : text)
    if (c > 127) return out;
  out.reserve(text.size() / 4 * 3);
  // A group's values stay until the next group writes them: "=" after one character takes
  // the B that the previous group left (0 before any).
  uint8_t group[4] = {0, 0, 0, 0};
  int filled = 0;
  for (char16_t c : text) {
    if (c == u'=') {
      if (filled == 2 || filled == 1) {
        out.push_back(uint8_t(group[0] << 2 | group[1] >> 4));
      } else if (filled == 3) {
        out.push_back(uint8_t(group[0] << 2 | group[1] >> 4));
        out.push_back(uint8_t((group[1] & 0x0F) << 4 | group[2] >> 2));
      }
      return out;
    }
    const int8_t value = kRUVBase64Values[c];
    // Skipping leaves the current group as it is, so line breaks may fall anywhere in the text.
    if (value < 0) continue;
    group[filled++] = uint8_t(value);
    if (filled == 4) {
      // "TWFu" has the values 19, 22, 5 and 46, which pack into the bytes 77, 97 and 110.
      out.push_back(uint8_t(group[0] << 2 | group[1] >> 4));
      out.push_back(uint8_t((group[1] & 0x0F) << 4 | group[2] >> 2));
      out.push_back(uint8_t((group[2] & 0x03) << 6 | group[3]));
      filled = 0;
    }
  }
  return out;
}

platform::String base64EncodingWithLineLength(const platform::Data& bytes, uint32_t lineLength) {
  platform::String out;
  out.reserve((bytes.size() + 2) / 3 * 4 + (lineLength ? bytes.size() / lineLength + 1 : 0));
  uint32_t column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Absent bytes count as 0, which zeroes the spare bits: a lone 77 gives "TQ==".
    const uint32_t b0 = bytes[i], b1 = left > 1 ? bytes[i + 1] : 0,
                   b2 = left > 2 ? bytes[i + 2] : 0;
    out += char16_t(kRUVBase64Alphabet[b0 >> 2]);
    out += char16_t(kRUVBase64Alphabet[(b0 & 0x03) << 4 | b1 >> 4]);
    out += left > 1 ? char16_t(kRUVBase64Alphabet[(b1 & 0x0F) << 2 | b2 >> 6]) : u'=';
    out += left > 2 ? char16_t(kRUVBase64Alphabet[b2 & 0x3F]) : u'=';
    column += 4;
    // The break comes only after a whole group, so a length of 6 gives lines of 8, and a last line
    // that reaches the length also gets one.
    if (lineLength != 0 && column >= lineLength) {
      out += u'\n';
      column = 0;
    }
  }
  return out;
}

}  // namespace ombrix
