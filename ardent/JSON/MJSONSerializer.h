#pragma once
// Writes plain values as JSON text without any white space. A value of a kind JSON cannot
// carry (absent, or byte data that is not UTF-8) raises platform::Exception.
#include "platform/foundation/Value.h"

namespace ombrix {

class MJSONSerializer {
 public:
  static MJSONSerializer serializer() { return {}; }

  platform::String serializeObject(const platform::Value& object);
  platform::String serializeNull(const platform::Value& object);
  // Booleans as true/false, other numbers as their text.
  platform::String serializeNumber(const platform::Value& number);
  // Backslash, double quote, "/", backspace, form feed, line feed, carriage return and tab are
  // escaped; every other character passes as it is.
  platform::String serializeString(platform::StringView text);
  platform::String serializeArray(const platform::Array& array);
  platform::String serializeDictionary(const platform::Dictionary& dictionary);

 private:
  void append(platform::String& out, const platform::Value& object);
  void appendString(platform::String& out, platform::StringView text);
};

}  // namespace ombrix
