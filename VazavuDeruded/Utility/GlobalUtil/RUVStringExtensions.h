#pragma once
// Paths of the documents and resource folders, and the text between two markers.
// Threads: any thread.
#include <optional>

#include "platform/foundation/String.h"

namespace ombrix {

// "<documents folder>/<name>".
platform::String writablePathForDocumentNamed(platform::StringView name);
// "<resource folder>/<name>".
platform::String pathForResourceNamed(platform::StringView name);
// The text between the first `start` and the first `end` (each searched from the beginning;
// ASCII letters compared without case when `caseSensitive` is false); nothing when either is
// missing or `end` begins before `start` ends.
std::optional<platform::String> substringBetween(platform::StringView text,
                                                 platform::StringView start,
                                                 platform::StringView end, bool caseSensitive);

}  // namespace ombrix
