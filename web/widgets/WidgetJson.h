#pragma once
// Reading the JSON objects that pages hand to their widgets. Pages are outside input: a key
// of the wrong kind reads as missing, and lists are capped.
#include <cstddef>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix::widgetjson {

// The most entries a widget takes from one list of a page (rows, pictures, items); the rest
// is dropped with a WARN line.
inline constexpr size_t kMaxEntries = 1000;

// The text under the key, or null when missing or not a text.
inline const platform::String* text(const platform::Value& object, platform::StringView key) {
  const platform::Value& entry = object[platform::Value(platform::String(key))];
  return entry.isString() ? &entry.string() : nullptr;
}

// The text under the key, or the empty text.
inline platform::String textOrEmpty(const platform::Value& object, platform::StringView key) {
  const platform::String* found = text(object, key);
  return found ? *found : platform::String();
}

// The entry under the key (absent when missing or when the object is no dictionary).
inline const platform::Value& entry(const platform::Value& object, platform::StringView key) {
  return object[platform::Value(platform::String(key))];
}

}  // namespace ombrix::widgetjson
