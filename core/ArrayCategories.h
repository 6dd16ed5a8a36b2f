#pragma once
// Readers and writers on arrays that take and give plain integers, so that packet code can
// say intValue(packet, 2) instead of unwrapping numbers by hand (groups IntGet and IntAdd).
#include <cstdint>

#include "platform/foundation/Value.h"

namespace ombrix {

// The integer result of an absent lookup.
inline constexpr int32_t kNSNotFound = 0x7FFFFFFF;

// An object's intValue as the device reads it: numbers with 32-bit truncation, text by its
// leading decimal integer (saturated to the 32-bit range), anything else 0.
int32_t intValueOf(const platform::Value& object);

// The element's integer value; kNSNotFound when the index is negative or at or past the end.
int32_t intValue(const platform::Array& array, int32_t index);
int32_t intValue(const platform::Value& array, int32_t index);

// The element; absent when out of range or when it is the null object.
platform::Value nilableObjectAtIndex(const platform::Array& array, int32_t index);
platform::Value nilableObjectAtIndex(const platform::Value& array, int32_t index);

bool isEmpty(const platform::Array& array);
bool isEmpty(const platform::Value& array);

void addInt(platform::Array& array, int32_t value);
// Absent is stored as the null object, since an array cannot hold absent.
void addNilableObject(platform::Array& array, platform::Value object);

}  // namespace ombrix
