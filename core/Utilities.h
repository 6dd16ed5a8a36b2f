#pragma once
// Small stateless helpers: digests, phone numbers and the relative-time text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

// MD5 of the text's UTF-8 bytes as its 32 lower-case hexadecimal characters, in the form in
// which digests travel: as byte data...
platform::Data md5(platform::StringView text);
// ...and as text.
platform::String newMD5String(platform::StringView text);
// ...and of raw bytes, which need not be text.
std::string md5HexOfBytes(std::string_view bytes);

// CRC-32 as in ISO 3309 and zlib (reflected polynomial 0xEDB88320, initial value all ones,
// final complement), most significant byte first. Not zlib's running crc32 of the same name,
// which stays reachable as ::crc32.
std::array<uint8_t, 4> crc32(const uint8_t* bytes, size_t length);
std::array<uint8_t, 4> crc32(const platform::Data& data);

// Length of the country calling code at the start of an international number written as
// digits only: 1, 2 or 3, or 0 when the text is not such a number.
int32_t verifyphone(platform::StringView digits);

// The number as international digits: a leading "+" is dropped (with the trunk "0" some
// countries write after their code); a national number gets the calling code of the
// user's own number in front.
platform::String validnumber(platform::StringView number, platform::StringView ownNumber);

// How long ago the date (seconds since 1970, as the shared clock counts) was, as localized
// text: "currently", "a moment ago", then minutes, hours, days and 30-day months.
platform::String timetostr(double date);

}  // namespace ombrix
