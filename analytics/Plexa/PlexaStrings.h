#pragma once
// The Plexa SDK's text helpers: the two percent-escapings it sends (a form body's value and a
// URL query value), percent-decoding of clicked ad links, and the SHA-1 text of session ids.
// Threads: pure functions.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/String.h"

namespace ombrix {

// For a form body value: UTF-8, escaping what never stands raw in a URL and also
// ();@&=+$/?[] and '%', but leaving the double quote, the braces and the colon raw (the
// server reads the batch's JSON with them). '%' is escaped as well, so that a '%' inside the
// JSON text reads back as itself rather than as the start of an escape.
platform::String PXCreatePostEncodedString(platform::StringView text);
// For a URL query value: UTF-8, escaping also !*'();:@&=+$,/?%#[] and the double quote.
platform::String PXCreateURLEncodedString(platform::StringView text);
// Every "%XX" replaced by its byte, the result read as UTF-8. Absent when a '%' is not
// followed by two hexadecimal digits or the bytes are not well-formed UTF-8, as the device's
// decoder answers nil.
std::optional<platform::String> PXCreateURLDecodedString(platform::StringView text);
// The integer a text starts with, as the device's text reads one: leading blanks and line
// breaks skipped, an optional sign, then digits; 0 when there are none; held to 32 bits.
int32_t plexaIntValue(platform::StringView text);
// SHA-1 of the bytes as 40 upper-case hexadecimal digits.
platform::String PXCreateSHA1String(std::string_view bytes);

}  // namespace ombrix
