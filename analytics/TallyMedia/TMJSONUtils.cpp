/*
 * Writes platform values as JSON text by appending to one output string. The public functions each
 * start an empty string and hand it to the matching append function; appendValue picks the form by
 * type and calls back into appendDictionary and appendArray, so nested containers are written
 * depth first without intermediate strings.
 */
#include "analytics/TallyMedia/TMJSONUtils.h"

#include <charconv>

namespace ombrix {

using platform::String;

namespace {

// Widens each char to one UTF-16 unit, which is right only for ASCII; other text has to go through
// appendString.
void appendAscii(String& out, std::string_view ascii) {
  out.append(ascii.begin(), ascii.end());
}

}  // namespace

// Copies unescaped stretches in one go. For a"b the quote at index 1 flushes "a", writes the
// escape and moves `run` to 2, and the append after the loop adds "b".
void TMJSONUtils::appendString(String& out, platform::StringView string) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back(u'"');
  size_t run = 0;  // start of the units that go as they are
  for (size_t i = 0; i < string.size(); ++i) {
    const char16_t unit = string[i];
    // Non-ASCII units, surrogates included, pass through unchanged.
    if (unit >= 0x20 && unit != u'"' && unit != u'\\') continue;
    out.append(string.data() + run, i - run);
    run = i + 1;
    switch (unit) {
      case u'\b':
        appendAscii(out, "\\b");
        break;
      case u'\t':
        appendAscii(out, "\\t");
        break;
      case u'\n':
        appendAscii(out, "\\n");
        break;
      case u'\f':
        appendAscii(out, "\\f");
        break;
      case u'\r':
        appendAscii(out, "\\r");
        break;
      case u'"':
        appendAscii(out, "\\\"");
        break;
      case u'\\':
        appendAscii(out, "\\\\");
        break;
      default: {
        // Strict readers refuse raw controls.
        const char escaped[] = {'\\', 'u', '0', '0', kHex[unit >> 4], kHex[unit & 15]};
        appendAscii(out, std::string_view(escaped, sizeof escaped));
      }
    }
  }
  // When the last unit was escaped, `run` equals the size and this adds nothing.
  out.append(string.data() + run, string.size() - run);
  out.push_back(u'"');
}

// The space comes before each key, not after the brace, so one pair gives { "i" : "12"} and an
// empty dictionary gives {}. Pairs follow the dictionary's own iteration order.
void TMJSONUtils::appendDictionary(String& out, const platform::Dictionary& dictionary) {
  out.push_back(u'{');
  bool first = true;
  for (const auto& [key, value] : dictionary) {
    if (!first) out.push_back(u',');
    first = false;
    out.push_back(u' ');
    // Keys are strings in practice; another key is written as its description.
    appendString(out, key.isString() ? key.string() : key.description());
    appendAscii(out, " : ");
    appendValue(out, value);
  }
  out.push_back(u'}');
}

void TMJSONUtils::appendArray(String& out, const platform::Array& array) {
  out.push_back(u'[');
  for (size_t i = 0; i < array.size(); ++i) {
    if (i > 0) appendAscii(out, ", ");
    appendValue(out, array[i]);
  }
  out.push_back(u']');
}

void TMJSONUtils::appendValue(String& out, const platform::Value& value) {
  using Type = platform::Value::Type;
  switch (value.type()) {
    case Type::String:
      appendString(out, value.string());
      return;
    case Type::Dictionary:
      appendDictionary(out, value.dictionary());
      return;
    case Type::Array:
      appendArray(out, value.arrayValue());
      return;
    case Type::Null:
      appendAscii(out, "null");
      return;
    case Type::Bool:
      appendAscii(out, value.boolValue() ? "true" : "false");
      return;
    case Type::Integer: {
      // The longest 64-bit value, with its sign, takes 20 characters. to_chars writes no
      // terminator, so the length comes from the end pointer.
      char buffer[24];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.longLongValue()).ptr;
      appendAscii(out, std::string_view(buffer, static_cast<size_t>(end - buffer)));
      return;
    }
    case Type::Double: {
      // Fixed notation never uses an exponent, so the buffer must hold very long numbers: the
      // largest double has 309 digits, and the smallest ones need over 320 places after the point.
      // The digits are the fewest that read back as the same double, so 0.5 stays 0.5 and 3.0
      // becomes 3.
      char buffer[400];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.doubleValue(),
                               std::chars_format::fixed)
                     .ptr;
      appendAscii(out, std::string_view(buffer, static_cast<size_t>(end - buffer)));
      return;
    }
    case Type::Decimal:
      // Its exact digits, already plain decimal text.
      appendAscii(out, value.decimalValue().toString());
      return;
    case Type::Absent:
    case Type::Data:
      appendAscii(out, "(null)");
      return;
  }
}

String TMJSONUtils::NSDictionaryToJSONString(const platform::Dictionary& dictionary) {
  String out;
  appendDictionary(out, dictionary);
  return out;
}

// The indent level has no effect; arrays come out on one line, as in [1, 2].
String TMJSONUtils::jsonStringForArray(const platform::Array& array, int /*indentLevel*/) {
  String out;
  appendArray(out, array);
  return out;
}

String TMJSONUtils::jsonStringForString(platform::StringView string) {
  String out;
  appendString(out, string);
  return out;
}

String TMJSONUtils::jsonStringForValue(const platform::Value& value, int /*indentLevel*/) {
  String out;
  appendValue(out, value);
  return out;
}

}  // namespace ombrix
