#pragma once
// The text form in which script values cross between page script and the native side of a
// web engine's bridge. Page script writes and reads it with a few lines of its own (no JSON:
// it must carry undefined, and be read with exact lengths):
//
//   u  undefined      n  null      t / f  true / false
//   d<number>;        the number as script writes it ("1.5", "-0", "1e+21", "NaN")
//   s<count>:<text>   <count> UTF-16 code units of text
//   a<count>:<items>  an array of <count> values
//
// Threads: any.
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

// Script has no dictionaries and no byte data: such values are written as undefined, and a
// lone surrogate as U+FFFD (the page reads the text through UTF-8).
String scriptValueText(const Value& value);

// Nothing when the text is not one well-formed value, or nests deeper than 64 arrays. An
// integral number within the 64-bit range reads as an integer, any other as a double.
std::optional<Value> valueFromScriptText(StringView text);

}  // namespace platform
