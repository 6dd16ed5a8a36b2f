#include "core/Utilities.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

// MD5 (RFC 1321).
class Md5 {
 public:
  void update(const uint8_t* bytes, size_t length) {
    size_t used = static_cast<size_t>(total_ % 64);
    total_ += length;
    if (used > 0) {
      const size_t take = std::min(length, 64 - used);
      std::memcpy(buffer_ + used, bytes, take);
      bytes += take;
      length -= take;
      if (used + take < 64) return;
      block(buffer_);
    }
    for (; length >= 64; bytes += 64, length -= 64) block(bytes);
    std::memcpy(buffer_, bytes, length);
  }

  std::array<uint8_t, 16> finish() {
    const uint64_t bits = total_ * 8;
    static constexpr uint8_t kPad[64] = {0x80};
    const size_t used = static_cast<size_t>(total_ % 64);
    update(kPad, used < 56 ? 56 - used : 120 - used);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
    update(length, 8);
    std::array<uint8_t, 16> digest;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
    return digest;
  }

 private:
  static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  void block(const uint8_t* p) {
    static constexpr uint32_t kK[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
             uint32_t{p[4 * i + 3]} << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t next = b + rotl(a + f + kK[i] + m[g], kShift[i]);
      a = d;
      d = c;
      c = b;
      b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint64_t total_ = 0;
  uint8_t buffer_[64] = {};
};

std::string md5Hex(platform::StringView text) {
  return md5HexOfBytes(platform::toUtf8(text));
}

bool isDigits(platform::StringView text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Calling codes whose numbers are written nationally with a trunk "0" after the code.
constexpr platform::StringView kTrunkZeroCodes[] = {u"91", u"62", u"254", u"92"};

bool isTrunkZeroCode(platform::StringView code) {
  return std::find(std::begin(kTrunkZeroCodes), std::end(kTrunkZeroCodes), code) !=
         std::end(kTrunkZeroCodes);
}

}  // namespace

std::string md5HexOfBytes(std::string_view bytes) {
  Md5 md5;
  md5.update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (uint8_t byte : md5.finish()) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xF]);
  }
  return hex;
}

platform::Data md5(platform::StringView text) {
  return platform::dataFromBytes(md5Hex(text));
}

platform::String newMD5String(platform::StringView text) {
  return platform::fromAscii(md5Hex(text));
}

std::array<uint8_t, 4> crc32(const uint8_t* bytes, size_t length) {
  uLong crc = ::crc32_z(0L, Z_NULL, 0);
  if (bytes != nullptr && length > 0) crc = ::crc32_z(crc, bytes, length);
  return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

std::array<uint8_t, 4> crc32(const platform::Data& data) {
  return crc32(data.data(), data.size());
}

int32_t verifyphone(platform::StringView digits) {
  if (digits.size() <= 7 || !isDigits(digits)) return 0;
  if (digits[0] == u'0') return 0;
  const platform::StringView head = digits.substr(0, 2);
  if (head == u"28" || head == u"83" || head == u"89") return 0;
  if (digits[0] == u'1' || digits[0] == u'7') return 1;
  static constexpr int kTwoDigitCodes[] = {
      20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 51, 52, 53, 54,
      55, 56, 57, 58, 60, 61, 62, 63, 64, 65, 66, 81, 82, 84, 86, 90, 91, 92, 93, 94, 95, 98};
  const int code = (head[0] - u'0') * 10 + (head[1] - u'0');
  if (std::find(std::begin(kTwoDigitCodes), std::end(kTwoDigitCodes), code) !=
      std::end(kTwoDigitCodes))
    return 2;
  return 3;
}

platform::String validnumber(platform::StringView number, platform::StringView ownNumber) {
  if (number.starts_with(u'+')) {
    platform::String digits(number.substr(1));
    for (platform::StringView code : kTrunkZeroCodes) {
      if (digits.size() > code.size() && platform::StringView(digits).starts_with(code) &&
          digits[code.size()] == u'0')
        digits.erase(code.size(), 1);
    }
    return digits;
  }
  const platform::String code(ownNumber.substr(0, static_cast<size_t>(verifyphone(ownNumber))));
  platform::StringView national = number;
  if (isTrunkZeroCode(code) && national.starts_with(u'0')) national.remove_prefix(1);
  return code + platform::String(national);
}

platform::String timetostr(double date) {
  const double ago = platform::Clock::shared().now() - date;
  if (!(ago >= 1)) return PLS(u"currently");  // also a date in the future
  if (ago < 60) return PLS(u"a moment ago");
  struct Unit {
    double below;
    double seconds;
    const char16_t* key;
  };
  static constexpr Unit kUnits[] = {{3600, 60, u"%d minute%@ ago"},
                                    {86400, 3600, u"%d hour%@ ago"},
                                    {2592000, 86400, u"%d day%@ ago"}};
  const char16_t* key = u"%d month%@ ago";
  double seconds = 2592000;
  for (const Unit& unit : kUnits) {
    if (ago < unit.below) {
      key = unit.key;
      seconds = unit.seconds;
      break;
    }
  }
  const double whole = ago / seconds;
  const int32_t count = whole >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(whole);
  const platform::String plural = count == 1 ? platform::String() : platform::String(u"s");
  return platform::format(platform::StringView(PLS(key)), count, plural);
}

}  // namespace ombrix
