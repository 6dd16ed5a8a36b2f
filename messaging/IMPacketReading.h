#pragma once
// Reading a server packet's elements the way the messenger's command handler expects them.
// A missing integer reads as kNSNotFound; an element of the wrong kind, or a missing object,
// raises a platform::Exception, which ends the command in the handler's frame (one log line).
// The group and room screens read their replies the same way.
#include <cstddef>
#include <cstdint>

#include "core/ArrayCategories.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Value.h"

namespace ombrix::impacket {

[[noreturn]] inline void raise(const char16_t* name, const platform::String& reason) {
  throw platform::Exception(name, reason);
}

inline const platform::Array& elements(const platform::Value& array) {
  if (!array.isArray())
    raise(platform::kNSInvalidArgumentException, platform::format(u"not an array: %@", array));
  return array.arrayValue();
}

inline int32_t intAt(const platform::Value& array, size_t index) {
  const platform::Array& items = elements(array);
  if (index >= items.size()) return kNSNotFound;
  const platform::Value& element = items[index];
  if (!element.isNumber())
    raise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not a number: %@", static_cast<int32_t>(index), element));
  return element.intValue();
}

inline const platform::Value& objectAt(const platform::Value& array, size_t index) {
  const platform::Array& items = elements(array);
  if (index >= items.size())
    raise(platform::kNSRangeException,
          platform::format(u"index %d beyond bounds [0 .. %d]", static_cast<int32_t>(index),
                           static_cast<int32_t>(items.size()) - 1));
  return items[index];
}

inline const platform::Value& arrayAt(const platform::Value& array, size_t index) {
  const platform::Value& element = objectAt(array, index);
  if (!element.isArray())
    raise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not an array: %@", static_cast<int32_t>(index), element));
  return element;
}

inline const platform::String& stringAt(const platform::Value& array, size_t index) {
  const platform::Value& element = objectAt(array, index);
  if (!element.isString())
    raise(
        platform::kNSInvalidArgumentException,
        platform::format(u"element %d is not a string: %@", static_cast<int32_t>(index), element));
  return element.string();
}

inline const platform::Dictionary& dictionaryAt(const platform::Value& array, size_t index) {
  const platform::Value& element = objectAt(array, index);
  if (!element.isDictionary())
    raise(platform::kNSInvalidArgumentException,
          platform::format(u"element %d is not a dictionary: %@", static_cast<int32_t>(index),
                           element));
  return element.dictionary();
}

// The element count of an array packet (0 for anything else).
inline size_t countOf(const platform::Value& array) {
  return array.isArray() ? array.arrayValue().size() : 0;
}

}  // namespace ombrix::impacket
