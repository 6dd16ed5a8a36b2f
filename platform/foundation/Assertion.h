#pragma once
// The platform's assertion handler: where a precondition failure of library code goes (the
// device raised an internal-consistency exception). Debug builds stop the process at once;
// Release builds print the message to the console and go on, so the caller's own failure
// path (an empty result) follows. Tests install a handler to see the messages.
// Threads: any thread; the handler is called on the failing thread.
#include <functional>

#include "platform/foundation/String.h"

namespace platform {

using AssertionHandler = std::function<void(const String& message)>;

// Reports the failure through the installed handler, or the default described above.
void assertionFailure(const String& message);

// Replaces the handler and returns the previous one; an empty handler restores the default.
AssertionHandler setAssertionHandler(AssertionHandler handler);

}  // namespace platform
