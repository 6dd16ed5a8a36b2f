#pragma once
// Literal searches on text (group MoreRangeSearch). Positions and lengths are UTF-16 code
// units, as everywhere in the client. As with the device's string search, an empty text is
// never found: every search for it answers NO or kNSNotFound.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"

namespace ombrix {

bool beginWith(platform::StringView text, platform::StringView prefix);
bool endWith(platform::StringView text, platform::StringView suffix);
bool contains(platform::StringView text, platform::StringView part);

// Location of the first occurrence, kNSNotFound when none.
int32_t indexOfString(platform::StringView text, platform::StringView part);
// indexOfString:start:. A start outside the text logs a warning and answers kNSNotFound.
int32_t indexOfStringStart(platform::StringView text, platform::StringView part, int32_t start);

// The units from start up to, not including, end. A negative end, or one past the length,
// means the length; absent when start is negative or not below end.
std::optional<platform::String> substringFrom(platform::StringView text, int32_t start, int32_t to);

}  // namespace ombrix
