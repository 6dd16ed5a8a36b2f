#pragma once
// Case mapping of text without a locale: the simple (one code point to one code point)
// mappings of the Unicode character database, through ICU. Sort orders of names use these,
// so a list is ordered the same on every machine whatever its locale. Also the one character
// class word wrap asks of the same database.
#include "platform/foundation/String.h"

namespace platform {

// Every code point upper-cased by its simple mapping; unpaired surrogates stay as they are.
String upperCase(StringView text);
// Every code point lower-cased by its simple mapping; unpaired surrogates stay as they are.
String lowerCase(StringView text);

// Every code point by its simple case folding ("ÄB" and "äb" fold alike); unpaired surrogates
// stay as they are. Each code point keeps its length in UTF-16 units, so an offset into the
// folded text is the same offset in the text.
String foldCase(StringView text);

// Compares code point by code point after simple case folding: -1, 0 or 1.
int caseInsensitiveCompare(StringView a, StringView b);

// A character that belongs to a word, which wrapping keeps whole: a letter, combining mark or
// digit of any script ("ü", "ж", "e" with its accent), except ideographs, kana and the other
// characters between which a line may break anywhere.
bool isWordCharacter(char32_t c);

}  // namespace platform
