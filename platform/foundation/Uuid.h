#pragma once
// Random (version 4) UUIDs in the device's canonical text form: 36 characters, upper-case
// hexadecimal digits in groups 8-4-4-4-12 joined by hyphens.
// Threads: any thread.
#include "platform/foundation/String.h"

namespace platform {

// A new UUID from the kernel's random source (getrandom).
String makeUuidString();

}  // namespace platform
