#pragma once
// Dictionary readers and writers keyed by plain integers or reading plain integers
// (groups IntGet and IntSet). An integer key is stored as a number key, so it matches the
// keys that decoded packets and storage files carry.
#include <cstdint>

#include "platform/foundation/Value.h"

namespace ombrix {

// The value stored under the integer; absent when none.
platform::Value objectForInt(const platform::Dictionary& dict, int32_t key);
platform::Value objectForInt(const platform::Value& dict, int32_t key);

bool containsKey(const platform::Dictionary& dict, const platform::Value& key);
bool containsKey(const platform::Value& dict, const platform::Value& key);

// The stored value's integer value (see intValueOf); 0 when nothing is stored.
int32_t intForKey(const platform::Dictionary& dict, const platform::Value& key);
int32_t intForKey(const platform::Value& dict, const platform::Value& key);

// setObject:forInt:. An absent object stores nothing (a dictionary cannot hold absent).
void setObject(platform::Dictionary& dict, platform::Value object, int32_t forInt);
void removeObjectForInt(platform::Dictionary& dict, int32_t key);
// setInt:forKey:
void setInt(platform::Dictionary& dict, int32_t value, platform::Value forKey);

}  // namespace ombrix
