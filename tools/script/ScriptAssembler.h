#pragma once
// Text form of game script images, for tests, benchmarks, fuzz seeds and people.
//
// Assembly, one statement a line; ";" starts a comment:
//   .export NAME GLOBAL     an export record (all of them come first in the image)
//   label:                  a position in the code
//   OPCODE [operands]       by the machine's names: PUSH_INT8 5, LOAD8 -1, CALL 2,
//                           NATIVE random 1 (a native by name or number), PUSH_DATA "a\x00b",
//                           SKIP_TEXT "note"; a jump or PUSH_ADDR operand may be a label
//   .byte 1, 2, 255         raw bytes (for broken images)
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ombrix {

// The image, or nothing with a message naming the line in *error.
std::optional<platform::Data> assembleScript(std::string_view source, std::string* error = nullptr);

// One line per export and per instruction ("  12 JMP8 +3 ; → 17"); stops with a note where
// the image is truncated.
std::string disassembleScript(const platform::Data& image);

// A result as ombrix-script prints it: nil, null, integers, data as "text" (bytes outside
// printable ASCII, and " and \, as \xNN), arrays as [a, b], anything else by description.
std::string formatScriptResult(const platform::Value& value);

}  // namespace ombrix
