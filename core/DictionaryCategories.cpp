/*
 * Lets callers use plain integers as dictionary keys or values by wrapping them in number values;
 * the overloads that take a Value unwrap it with dictionary() and forward to the ones that take a
 * Dictionary, where an absent key is handled.
 */
#include "core/DictionaryCategories.h"

#include "core/ArrayCategories.h"

namespace ombrix {

platform::Value objectForInt(const platform::Dictionary& dict, int32_t key) {
  return dict.get(platform::Value(key));
}

platform::Value objectForInt(const platform::Value& dict, int32_t key) {
  return objectForInt(dict.dictionary(), key);
}

bool containsKey(const platform::Dictionary& dict, const platform::Value& key) {
  return !key.isAbsent() && dict.contains(key);
}

bool containsKey(const platform::Value& dict, const platform::Value& key) {
  return containsKey(dict.dictionary(), key);
}

int32_t intForKey(const platform::Dictionary& dict, const platform::Value& key) {
  // An absent key reads as 0, just like a missing entry; containsKey tells a stored 0 from nothing
  // stored.
  if (key.isAbsent()) return 0;
  return intValueOf(dict.get(key));
}

int32_t intForKey(const platform::Value& dict, const platform::Value& key) {
  return intForKey(dict.dictionary(), key);
}

void setObject(platform::Dictionary& dict, platform::Value object, int32_t forInt) {
  dict.set(platform::Value(forInt), std::move(object));
}

void removeObjectForInt(platform::Dictionary& dict, int32_t key) {
  dict.remove(platform::Value(key));
}

void setInt(platform::Dictionary& dict, int32_t value, platform::Value forKey) {
  dict.set(std::move(forKey), platform::Value(value));
}

}  // namespace ombrix
