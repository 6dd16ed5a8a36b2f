#pragma once
// Percent-escaping of text for URLs and form bodies and its decoding, and strict UTF-8 decoding of
// replies.
//
// The base set escaped is what never stands raw in a URL: the C0 controls, space,
// " < > \ ^ ` { | }, DEL and every non-ASCII byte (the text's UTF-8, byte by byte). A caller
// adds characters to it (`extra`: '%' '#' '[' ']' or a form body's '+' '&') and takes
// characters out of it (`kept`), so one routine serves every escaping rule.
// Threads: pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/String.h"

namespace platform {

// Escapes the UTF-8 bytes as "%XX" (upper-case hex) where the rule says so.
std::string percentEscape(std::string_view utf8, std::string_view extra = {},
                          std::string_view kept = {});
inline std::string percentEscape(StringView text, std::string_view extra = {},
                                 std::string_view kept = {}) {
  return percentEscape(std::string_view(toUtf8(text)), extra, kept);
}

// "%XX" sequences (either case of hex) as the bytes they stand for, of the text's UTF-8;
// malformed sequences and "+" stay as written.
std::string percentDecode(StringView text);

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); absent otherwise, as the device's decoder answers nil.
std::optional<String> decodeUtf8(std::string_view bytes);

}  // namespace platform
