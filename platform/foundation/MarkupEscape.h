#pragma once
// Text placed into HTML or XML markup, as element content or in a quoted attribute (either
// quote): the five characters that could end or start markup become references.
// Threads: pure function.
#include "platform/foundation/String.h"

namespace platform {

// "&" "<" ">" "\"" "'" become "&amp;" "&lt;" "&gt;" "&quot;" "&#39;".
String escapeMarkup(StringView text);

}  // namespace platform
