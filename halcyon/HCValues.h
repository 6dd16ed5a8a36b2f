#pragma once
// Numbers and truth from the values the client sends: numbers as they are, text read as the
// device's string conversions read it (leading blanks, a sign, then digits; "YES", "true" and
// non-zero numbers are true), anything else 0.
// Threads: pure functions.
#include <cstdint>

#include "platform/foundation/Value.h"

namespace ombrix {

int64_t hcLongLongValue(const platform::Value& value);
double hcDoubleValue(const platform::Value& value);
bool hcBoolValue(const platform::Value& value);
// Text as it is; numbers and the rest by their description; absent as "(null)".
platform::String hcTextValue(const platform::Value& value);

}  // namespace ombrix
