#pragma once
// Old-style (text) property lists, as ".strings" files carry them: dictionaries in braces with
// "key" = value; entries, arrays in parentheses, quoted or bare strings, <hex> data, and // and
// /* */ comments. A file whose top level is a run of entries without braces (a strings file)
// reads as a dictionary. Text is UTF-8, or UTF-16 with a byte-order mark. Nesting is capped at
// 512; anything malformed gives nothing.
// Threads: pure functions.
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace platform::xml {

std::optional<Value> readOldStylePropertyList(const Data& bytes);
// An XML property list when the text begins with "<" (after a byte-order mark and white
// space), else an old-style one.
std::optional<Value> readAnyPropertyList(const Data& bytes);

}  // namespace platform::xml
