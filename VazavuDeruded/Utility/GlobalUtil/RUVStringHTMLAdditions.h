#pragma once
// HTML character references: escaping over an entity table and unescaping of named, decimal
// and hexadecimal references.
// Threads: pure functions over constant tables.
#include <span>

#include "platform/foundation/String.h"

namespace ombrix {

// One reference ("&amp;") and the UTF-16 unit it stands for. Tables are sorted by unit, so
// escaping can binary-search them.
struct RVHEntity {
  const char16_t* reference;
  char16_t character;
};

// The HTML 4.01 special set plus "&apos;" (33 entries).
std::span<const RVHEntity> RVHShortEntityTable();
// Every HTML 4.01 character entity plus "&apos;" (253 entries).
std::span<const RVHEntity> RVHFullEntityTable();

// Escaping with the short table; other characters unchanged.
platform::String RVH_stringByEscapingForHTML(platform::StringView text);
// Escaping with the full table; other characters above 127 as decimal references.
platform::String RVH_stringByEscapingForAsciiHTML(platform::StringView text);
// Units found in the table become its reference; with `escapingUnicode`, any other unit above
// 127 becomes "&#<code>;", a surrogate pair as one reference to its code point.
platform::String RVH_stringByEscapingHTMLUsingTable(platform::StringView text,
                                                    std::span<const RVHEntity> table,
                                                    bool escapingUnicode);
// Replaces each reference of 4 to 10 units ("&...;" with no "&" inside): "&#<decimal>;" and
// "&#x<hex>;" of 1 to 0xFFFE, and the names of the full table. Anything else stays as it is.
// One pass: linear in the text.
platform::String RVH_stringByUnescapingFromHTML(platform::StringView text);

class RUVStringHTMLParser {
 public:
  static platform::String RVH_stringByUnescapingFromHTML(platform::StringView text) {
    return ombrix::RVH_stringByUnescapingFromHTML(text);
  }
};

}  // namespace ombrix
