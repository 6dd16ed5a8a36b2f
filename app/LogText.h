#pragma once
// What a log line may show of a value that came from outside or carries a secret: the scripts
// the client runs in its pages (an Orbis sign-in's answer carries the session key) and the
// addresses they open (a query may carry a token). Short, and with the secrets masked.
#include "platform/foundation/String.h"

namespace ombrixapp {

// The script with each quoted text longer than kShownQuoted characters masked (its length
// alone kept: "'…32 characters…'"), cut to kShownScript characters.
platform::String scriptForLog(const platform::String& script);
// The address without its query and fragment ("?…" in their place), cut to kShownScript.
platform::String addressForLog(const platform::String& address);

inline constexpr size_t kShownQuoted = 12;
inline constexpr size_t kShownScript = 160;

}  // namespace ombrixapp
