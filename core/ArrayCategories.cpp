/*
 * Reads integers and objects out of foundation arrays without failing on a bad index, and appends
 * to them. The integer readers check the index first and then convert the element, with text going
 * through a small decimal parser. The overloads on a Value unwrap its array and pass to the Array
 * versions. Nothing here keeps state.
 */
#include "core/ArrayCategories.h"

#include <limits>

namespace ombrix {

namespace {

bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Leading whitespace, an optional sign, then digits; stops at the first other character.
int32_t textIntValue(const platform::String& text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  // One sign at most is consumed, so " -12x" gives -12 and "+-5" gives 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t magnitude = 0;
  // The limit is 2147483648, the magnitude of the smallest int32_t. Clamping to it at each digit
  // keeps the next multiplication by ten far inside 64 bits; a positive result is then lowered to
  // 2147483647.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > kLimit) magnitude = kLimit;  // saturate; more digits change nothing
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(magnitude);
}

bool inRange(const platform::Array& array, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < array.size();
}

}  // namespace

int32_t intValueOf(const platform::Value& object) {
  if (object.isNumber()) return object.intValue();
  if (object.isString()) return textIntValue(object.string());
  return 0;
}

int32_t intValue(const platform::Array& array, int32_t index) {
  // An element that converts to 2147483647 gives the same result as a missing one.
  if (!inRange(array, index)) return kNSNotFound;
  return intValueOf(array[static_cast<size_t>(index)]);
}

int32_t intValue(const platform::Value& array, int32_t index) {
  return intValue(array.arrayValue(), index);
}

platform::Value nilableObjectAtIndex(const platform::Array& array, int32_t index) {
  if (!inRange(array, index)) return {};
  const platform::Value& element = array[static_cast<size_t>(index)];
  if (element.isNull()) return {};
  return element;
}

platform::Value nilableObjectAtIndex(const platform::Value& array, int32_t index) {
  return nilableObjectAtIndex(array.arrayValue(), index);
}

bool isEmpty(const platform::Array& array) {
  return array.empty();
}

bool isEmpty(const platform::Value& array) {
  return array.arrayValue().empty();
}

void addInt(platform::Array& array, int32_t value) {
  array.emplace_back(value);
}

void addNilableObject(platform::Array& array, platform::Value object) {
  if (object.isAbsent()) {
    // The placeholder keeps later elements at their positions, and nilableObjectAtIndex turns it
    // back into absent.
    array.emplace_back(platform::kNull);
  } else {
    array.push_back(std::move(object));
  }
}

}  // namespace ombrix
