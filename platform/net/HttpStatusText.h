#pragma once
// The platform's localized text of an HTTP status code, as URL loading gives it to apps:
// lower-case phrases ("no error" for 200, "not found" for 404); a code without its own phrase
// gets its class's ("success", "client error", ...).
// Threads: pure function.
#include <cstdint>

#include "platform/foundation/String.h"

namespace platform {

String localizedStringForStatusCode(int32_t status);

}  // namespace platform
