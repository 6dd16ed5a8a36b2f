/*
 * Small independent helpers: MD5 digests of text, phone numbers brought to digits with the calling
 * code in front, and the age of a moment as localized text. Text is hashed as its UTF-8 bytes. For
 * phone numbers, validnumber relies on verifyphone to measure the calling code of the user's own
 * number and puts that code before a number written without "+".
 */
#include "core/Utilities.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/net/Md5.h"

namespace ombrix {

namespace {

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
  return platform::md5Hex(bytes);
}

// The data holds the characters of the hexadecimal digest, not the raw digest bytes.
platform::Data md5(platform::StringView text) {
  return platform::dataFromBytes(md5Hex(text));
}

platform::String newMD5String(platform::StringView text) {
  return platform::fromAscii(md5Hex(text));
}

// Returns how many leading digits form the calling code, 1 to 3, or 0 when the number is refused.
// The length test comes first, so the indexing below is within bounds.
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
  // Whatever the table does not list counts as a three-digit code, without a further check: 254
  // gets here because 25 is not in the table.
  return 3;
}

platform::String validnumber(platform::StringView number, platform::StringView ownNumber) {
  if (number.starts_with(u'+')) {
    platform::String digits(number.substr(1));
    for (platform::StringView code : kTrunkZeroCodes) {
      // The size test protects the index after the code. No code in the list is a prefix of
      // another, so at most one zero goes: "+910123456789" becomes "91123456789".
      if (digits.size() > code.size() && platform::StringView(digits).starts_with(code) &&
          digits[code.size()] == u'0')
        digits.erase(code.size(), 1);
    }
    return digits;
  }
  // ownNumber must be bare digits; with a "+" verifyphone gives 0, the code is empty and the
  // number comes back unchanged. With own number "919876543210", "09123456789" becomes
  // "919123456789".
  const platform::String code(ownNumber.substr(0, static_cast<size_t>(verifyphone(ownNumber))));
  platform::StringView national = number;
  if (isTrunkZeroCode(code) && national.starts_with(u'0')) national.remove_prefix(1);
  return code + platform::String(national);
}

platform::String timetostr(double date) {
  const double ago = platform::Clock::shared().now() - date;
  // Written as a negation so that a NaN age also ends here and never reaches the integer
  // conversion.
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
  // The limits ascend, so the first one above the age picks the unit: 7200 seconds pass the minute
  // limit and give 2 hours. Ages of 30 days or more keep the month defaults, so 400 days give 13
  // months.
  for (const Unit& unit : kUnits) {
    if (ago < unit.below) {
      key = unit.key;
      seconds = unit.seconds;
      break;
    }
  }
  const double whole = ago / seconds;
  // Capped before the cast, since converting a double outside the int32_t range is undefined. The
  // fraction is dropped: 5400 seconds count as 1 hour.
  const int32_t count = whole >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(whole);
  const platform::String plural = count == 1 ? platform::String() : platform::String(u"s");
  return platform::format(platform::StringView(PLS(key)), count, plural);
}

}  // namespace ombrix
