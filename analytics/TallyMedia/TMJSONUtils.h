#pragma once
// The beacon's JSON writer: compact text with single blanks around the name separator
// ("{ "k" : v, "k2" : v2}", "[a, b]"), written from plain values. It never fails and has no
// reader. Keys come out in the dictionary's order.
//
// Strings escape the double quote, the backslash and every control character (\b \t \n \f \r,
// the others as \u00XX); other units, non-ASCII included, are written as they are.
// Threads: pure functions.
#include "platform/foundation/Value.h"

namespace ombrix {

class TMJSONUtils {
 public:
  static platform::String NSDictionaryToJSONString(const platform::Dictionary& dictionary);
  // The level is passed on to nested values and has no other effect.
  static platform::String jsonStringForArray(const platform::Array& array, int indentLevel = 0);
  static platform::String jsonStringForString(platform::StringView string);
  // Strings, dictionaries, arrays, the null object ("null"), booleans ("true"/"false") and
  // numbers (decimal). Data has no JSON form and an absent value is no value: both give the
  // text of a missing object, "(null)".
  static platform::String jsonStringForValue(const platform::Value& value, int indentLevel = 0);

  // The appending forms the above are made of, for writers that build one long text.
  static void appendDictionary(platform::String& out, const platform::Dictionary& dictionary);
  static void appendArray(platform::String& out, const platform::Array& array);
  static void appendString(platform::String& out, platform::StringView string);
  static void appendValue(platform::String& out, const platform::Value& value);
};

}  // namespace ombrix
