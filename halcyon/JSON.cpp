/*
 * Converts between values and JSON text. The writer walks a value recursively and appends to one
 * string, with addObject choosing the method for each type and the containers calling back into
 * it. The parser works on a UTF-8 copy of the text through one shared cursor: scanValue takes the
 * first character and hands over to a scanner that continues just after it, and arrays and objects
 * call scanValue again. Each scanner returns false on failure, which unwinds the whole parse while
 * messages gather in errors_.
 */
#include "halcyon/JSON.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "halcyon/HCLog.h"
#include "platform/foundation/Decimal.h"
#include "platform/foundation/JsonByteScanner.h"
#include "platform/foundation/UnitWords.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

bool hcNeedsEscape(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'\\';
}

// Where the run of units from `from` that need no escape ends. Four units are looked at a
// time: a unit below 0x20, a quote or a backslash in a word sends it unit by unit.
size_t hcPlainEnd(platform::StringView text, size_t from) {
  using namespace platform::unitwords;
  size_t i = from;
  // The bound keeps each four-unit load inside the text; the loop below finishes a tail of one to
  // three units or finds the exact unit in a flagged word.
  for (; i + 4 <= text.size(); i += 4) {
    const uint64_t word = load(text.data() + i);
    if (anyBelow(word, 0x20) || anyIs(word, u'"') || anyIs(word, u'\\')) break;
  }
  while (i < text.size() && !hcNeedsEscape(text[i])) ++i;
  return i;
}

bool hcIsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool hcIsDigit(char c) {
  return c >= '0' && c <= '9';
}

int hcHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes string scanning copies in one run: all but '"', '\' and 1 to 31.
bool hcStopsString(char c) {
  // Bytes of 128 and up are not stops, so multi-byte UTF-8 characters stay whole within a run.
  const auto b = static_cast<unsigned char>(c);
  return c == '"' || c == '\\' || (b >= 1 && b <= 31);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

String JSON::stringWithObject(const Value& value) {
  JSON writer;
  writer.addObject(value);
  return writer.string_;
}

Value JSON::objectWithString(const std::optional<String>& text) {
  // One parser per thread is reused between calls, because its cursor, depth and errors are
  // working state that two threads could not share. Scalars are allowed, so a bare number or
  // string is accepted as a whole text.
  thread_local SJJsonParser parser;
  return parser.objectWithString(text, true);
}

bool JSON::addObject(const Value& value) {
  switch (value.type()) {
    case Value::Type::Array:
      return addArray(value.arrayValue());
    case Value::Type::Dictionary:
      return addDictionary(value.dictionary());
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Double:
    case Value::Type::Decimal:
      addNumber(value);
      return true;
    case Value::Type::String:
      addString(value.string());
      return true;
    case Value::Type::Null:
      addNull();
      return true;
    default:
      // A type with no JSON form still writes null, so the separators around it keep a value
      // between them; the false result tells the caller.
      addNull();
      return false;
  }
}

bool JSON::addArray(const platform::Array& array) {
  bool ok = true;
  string_ += u'[';
  for (size_t i = 0; i < array.size(); ++i) {
    if (i > 0) string_ += u',';
    // The call comes before "&& ok" so that elements after a failed one are still written. The
    // other way round, short-circuiting would skip them and leave bare commas.
    ok = addObject(array[i]) && ok;
  }
  string_ += u']';
  return ok;
}

bool JSON::addDictionary(const platform::Dictionary& dictionary) {
  bool ok = true;
  string_ += u'{';
  bool first = true;
  for (const auto& [key, value] : dictionary) {
    if (!first) string_ += u',';
    first = false;
    if (key.isString()) {
      string_ += key.string();
    } else {
      string_ += key.description();
      ok = false;
    }
    string_ += u':';
    ok = addObject(value) && ok;
  }
  string_ += u'}';
  return ok;
}

void JSON::addString(platform::StringView text) {
  string_ += u'"';
  string_ += stringByEscapingCharacters(String(text));
  string_ += u'"';
}

void JSON::addNumber(const Value& number) {
  switch (number.type()) {
    case Value::Type::Bool:
      // Truth values are written as digits, so parsing the text again gives integers, not truth
      // values.
      string_ += number.boolValue() ? u'1' : u'0';
      return;
    case Value::Type::Integer:
      string_ += platform::fromAscii(std::to_string(number.longLongValue()));
      return;
    case Value::Type::Decimal:
      string_ += platform::fromAscii(number.decimalValue().toString());
      return;
    default: {
      char text[32];
      // to_chars gives the shortest digits that read back to the same double, 24 characters at the
      // longest, and adds no terminator, so the length comes from the returned end.
      const auto end = std::to_chars(text, text + sizeof text, number.doubleValue()).ptr;
      string_ += platform::fromAscii(std::string_view(text, static_cast<size_t>(end - text)));
    }
  }
}

void JSON::addNull() {
  string_ += u"null";
}

String JSON::stringByEscapingCharacters(const String& text) {
  // Text with nothing to escape is returned here without building a second buffer.
  const size_t first = hcPlainEnd(text, 0);
  if (first == text.size()) return text;
  String out;
  out.reserve(text.size() + 16);
  out.append(text, 0, first);
  // Escapes and short runs are gathered on the stack and handed over a piece at a time: a
  // text of many quotes and line ends costs no call on the string for each.
  constexpr size_t kPiece = 512;
  char16_t piece[kPiece];
  size_t used = 0;
  const auto flush = [&] {
    out.append(piece, used);
    used = 0;
  };
  const auto put = [&](char16_t a, char16_t b) {
    piece[used++] = a;
    piece[used++] = b;
  };
  for (size_t i = first; i < text.size();) {
    const size_t plain = hcPlainEnd(text, i);
    const size_t run = plain - i;
    if (used + run + 6 > kPiece) {
      flush();
      if (run + 6 > kPiece) out.append(text, i, run);
    }
    if (run + 6 <= kPiece) {
      std::memcpy(piece + used, text.data() + i, run * sizeof(char16_t));
      used += run;
    }
    if (plain == text.size()) break;
    i = plain + 1;
    const char16_t c = text[plain];
    switch (c) {
      case u'"':
        put(u'\\', u'"');
        break;
      case u'\\':
        put(u'\\', u'\\');
        break;
      case u'\b':
        put(u'\\', u'b');
        break;
      case u'\t':
        put(u'\\', u't');
        break;
      case u'\n':
        put(u'\\', u'n');
        break;
      case u'\f':
        put(u'\\', u'f');
        break;
      case u'\r':
        put(u'\\', u'r');
        break;
      default: {
        // Only the other control characters are left.
        static constexpr char kHex[] = "0123456789abcdef";
        put(u'\\', u'u');
        put(u'0', u'0');
        put(static_cast<char16_t>(kHex[c >> 4]), static_cast<char16_t>(kHex[c & 15]));
      }
    }
  }
  flush();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Parser

Value SJJsonParser::objectWithString(const std::optional<String>& text, bool allowScalar) {
  errors_.clear();
  if (!text) {
    fail("EINPUT: Input was 'nil'");
    return {};
  }
  std::string utf8 = platform::toUtf8(*text);
  utf8.resize(std::strlen(utf8.c_str()));  // a NUL ends the text
  // The cursor points into the local UTF-8 copy, which must not be resized while scanning. Both
  // pointers are cleared before the copy goes away.
  c_ = utf8.data();
  end_ = utf8.data() + utf8.size();
  depth_ = 0;
  Value value;
  const bool scanned = scanValue(value);
  const bool atTheEnd = scanned && scanIsAtEnd();
  c_ = end_ = nullptr;
  // The scanner that failed has already recorded why, so no message is added.
  if (!scanned) return {};
  if (!atTheEnd) {
    fail("ETRAILGARBAGE: Garbage after JSON");
    return {};
  }
  if (!allowScalar && !value.isDictionary() && !value.isArray()) {
    fail("EFRAGMENT: Valid fragment, but not JSON");
    return {};
  }
  return value;
}

// Returns false so that a scanner can report and leave in one statement. Callers up the chain add
// their own message, innermost first: "[tru]" records "Expected 'true'" and then "Expected value
// while parsing array".
bool SJJsonParser::fail(const char* text) {
  errors_.push_back(platform::fromUtf8(text));
  HCLogText(errors_.back());
  return false;
}

bool SJJsonParser::failWithCode(const char* text, unsigned code) {
  errors_.push_back(platform::format(text, code));
  HCLogText(errors_.back());
  return false;
}

void SJJsonParser::skipWhitespace() {
  while (!atEnd() && hcIsWhitespace(*c_)) ++c_;
}

bool SJJsonParser::scanIsAtEnd() {
  skipWhitespace();
  return atEnd();
}

bool SJJsonParser::scanValue(Value& out) {
  skipWhitespace();
  if (atEnd()) return fail("EEOF: Unexpected end of string");
  const char c = *c_++;
  switch (c) {
    case '[':
      return scanRestOfArray(out);
    case '{':
      return scanRestOfDictionary(out);
    case '"':
      return scanRestOfString(out);
    case 't':
      return scanRestOfTrue(out);
    case 'f':
      return scanRestOfFalse(out);
    case 'n':
      return scanRestOfNull(out);
    case '+':
      return fail("EPARSENUM: Leading + disallowed in number");
    default:
      if (c == '-' || hcIsDigit(c)) {
        // Steps back because scanNumber reads the sign and first digit itself, unlike the other
        // scanners, which start after the opening character.
        --c_;
        return scanNumber(out);
      }
      return fail("EPARSE: Unrecognised leading character");
  }
}

namespace {
bool hcTakeLiteral(const char*& c, const char* end, std::string_view rest) {
  // The length test comes first so the comparison cannot read past the end; the cursor moves only
  // on a match.
  if (static_cast<size_t>(end - c) < rest.size() || std::string_view(c, rest.size()) != rest)
    return false;
  c += rest.size();
  return true;
}
}  // namespace

bool SJJsonParser::scanRestOfTrue(Value& out) {
  if (!hcTakeLiteral(c_, end_, "rue")) return fail("EPARSE: Expected 'true'");
  out = Value(true);
  return true;
}

bool SJJsonParser::scanRestOfFalse(Value& out) {
  if (!hcTakeLiteral(c_, end_, "alse")) return fail("EPARSE: Expected 'false'");
  out = Value(false);
  return true;
}

bool SJJsonParser::scanRestOfNull(Value& out) {
  if (!hcTakeLiteral(c_, end_, "ull")) return fail("EPARSE: Expected 'null'");
  out = Value(platform::Null{});
  return true;
}

bool SJJsonParser::scanRestOfString(Value& out) {
  String text;
  for (;;) {
    const char* run = c_;
    while (!atEnd() && !hcStopsString(*c_)) ++c_;
    // A run ends only at an ASCII byte or the end of the text, so converting it separately never
    // splits a UTF-8 character.
    if (c_ != run) text += platform::fromUtf8(std::string_view(run, static_cast<size_t>(c_ - run)));
    if (atEnd()) return fail("EEOF: Unexpected EOF while parsing string");
    const char c = *c_++;
    if (c == '"') break;
    if (c != '\\') return failWithCode("ECTRL: Unescaped control character '0x%x'", c);
    if (atEnd()) return fail("EEOF: Unexpected EOF while parsing string");
    const char e = *c_++;
    if (const char16_t unit = platform::jsonEscapedUnit(e)) {
      text += unit;
      continue;
    }
    switch (e) {
      case 'u':
        if (!scanUnicodeChar(text)) return fail("EUNICODE: Broken unicode character");
        break;
      default:
        return failWithCode("EESCAPE: Illegal escape sequence '0x%x'",
                            static_cast<unsigned char>(e));
    }
  }
  out = Value(std::move(text));
  return true;
}

bool SJJsonParser::scanHexQuad(uint16_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = atEnd() ? -1 : hcHexValue(*c_);
    if (digit < 0) return fail("EUNICODE: Missing hex digit in quad");
    ++c_;
    // Four digits exactly fill 16 bits: "00e9" goes 0, 0, 14, then 14 * 16 + 9 = 233.
    out = static_cast<uint16_t>(out * 16 + digit);
  }
  return true;
}

bool SJJsonParser::scanUnicodeChar(String& out) {
  uint16_t unit = 0;
  if (!scanHexQuad(unit)) return fail("EUNICODE: Missing hex quad");
  // A low surrogate is valid only after a high one, and the branch below consumes that pair
  // together, so one met here stands alone and is refused.
  if (unit >= 0xDC00 && unit <= 0xDFFF)
    return fail("EUNICODE: Invalid high character in surrogate pair");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // The count is checked before either byte is read, since the text may end right after the high
    // surrogate.
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u')
      return fail("EUNICODE: Missing low character in surrogate pair");
    c_ += 2;
    uint16_t low = 0;
    if (!scanHexQuad(low)) return fail("EUNICODE: Missing hex quad");
    if (low < 0xDC00 || low > 0xDFFF) return fail("EUNICODE: Invalid low surrogate char");
    out += static_cast<char16_t>(unit);  // the pair is the one character, in UTF-16
    out += static_cast<char16_t>(low);
    return true;
  }
  out += static_cast<char16_t>(unit);
  return true;
}

bool SJJsonParser::scanNumber(Value& out) {
  const bool negative = !atEnd() && *c_ == '-';
  if (negative) ++c_;
  const char* integer = c_;
  if (!atEnd() && *c_ == '0') {
    ++c_;
    // A zero must stand alone before a point or exponent: "0" and "0.5" pass, "01" does not.
    if (!atEnd() && hcIsDigit(*c_)) return fail("EPARSENUM: Leading 0 disallowed in number");
  } else {
    while (!atEnd() && hcIsDigit(*c_)) ++c_;
    if (c_ == integer) return fail("EPARSENUM: No digits after initial minus");
  }
  const std::string_view integerDigits(integer, static_cast<size_t>(c_ - integer));
  std::string_view fractionDigits;
  if (!atEnd() && *c_ == '.') {
    const char* fraction = ++c_;
    while (!atEnd() && hcIsDigit(*c_)) ++c_;
    if (c_ == fraction) return fail("EPARSENUM: No digits after decimal point");
    fractionDigits = std::string_view(fraction, static_cast<size_t>(c_ - fraction));
  }
  bool hasExponent = false;
  int64_t exponent = 0;
  if (!atEnd() && (*c_ == 'e' || *c_ == 'E')) {
    hasExponent = true;
    ++c_;
    const bool negativeExponent = !atEnd() && *c_ == '-';
    if (!atEnd() && (*c_ == '-' || *c_ == '+')) ++c_;
    const char* digits = c_;
    // Far past any decimal's range, and far from overflowing.
    constexpr int64_t kSaturation = int64_t{1} << 52;
    // The cap is applied at each digit, so a step reaches about 4.5e16 at most and an endless
    // exponent cannot overflow.
    for (; !atEnd() && hcIsDigit(*c_); ++c_)
      exponent = std::min(exponent * 10 + (*c_ - '0'), kSaturation);
    if (c_ == digits) return fail("EPARSENUM: No digits after exponent");
    if (negativeExponent) exponent = -exponent;
  }
  // Nineteen digits stay below 10^19, which fits in uint64_t, so the sum cannot wrap before the
  // limit test. 9223372036854775808 is an integer only with a minus sign; without one it becomes a
  // decimal, as do longer numbers and anything with a fraction or exponent, even "1.0".
  if (fractionDigits.empty() && !hasExponent && integerDigits.size() <= 19) {
    uint64_t magnitude = 0;
    for (const char d : integerDigits) magnitude = magnitude * 10 + static_cast<uint64_t>(d - '0');
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude <= limit) {
      // Negating while unsigned avoids signed overflow for the smallest value, whose magnitude of
      // 2^63 has no positive int64_t.
      out = Value(negative ? static_cast<long long>(0 - magnitude)
                           : static_cast<long long>(magnitude));
      return true;
    }
  }
  const auto decimal =
      platform::Decimal::fromDigits(negative, integerDigits, fractionDigits, exponent);
  if (!decimal) return fail("EPARSENUM: Failed creating decimal instance");
  out = Value(*decimal);
  return true;
}

bool SJJsonParser::scanRestOfArray(Value& out) {
  // Arrays and objects share this count, which bounds the recursion; exactly maxDepth_ open levels
  // are accepted. Failure paths leave it raised, which is harmless because objectWithString resets
  // it before each parse.
  if (++depth_ > maxDepth_) return fail("EDEPTH: Nested too deep");
  platform::Array array;
  array.reserve(8);
  while (!atEnd()) {
    skipWhitespace();
    if (!atEnd() && *c_ == ']') {
      ++c_;
      --depth_;
      out = Value(std::move(array));
      return true;
    }
    Value element;
    if (!scanValue(element)) return fail("EPARSE: Expected value while parsing array");
    array.push_back(std::move(element));
    skipWhitespace();
    if (!atEnd() && *c_ == ',') {
      ++c_;
      skipWhitespace();
      // Must be caught here, since the top of the loop would take the bracket as a normal close
      // and accept "[1,]".
      if (!atEnd() && *c_ == ']') return fail("ETRAILCOMMA: Trailing comma disallowed in array");
    }
  }
  return fail("EEOF: End of input while parsing array");
}

bool SJJsonParser::scanRestOfDictionary(Value& out) {
  if (++depth_ > maxDepth_) return fail("EDEPTH: Nested too deep");
  platform::Dictionary dictionary;
  dictionary.reserve(7);
  for (;;) {
    if (atEnd()) return fail("EEOF: End of input while parsing object");
    skipWhitespace();
    if (!atEnd() && *c_ == '}') {
      ++c_;
      --depth_;
      out = Value(std::move(dictionary));
      return true;
    }
    Value key;
    if (atEnd() || *c_ != '"') return fail("EPARSE: Object key string expected");
    // The opening quote is consumed first because scanRestOfString expects to start on the
    // string's contents.
    ++c_;
    if (!scanRestOfString(key)) return fail("EPARSE: Object key string expected");
    skipWhitespace();
    if (atEnd() || *c_ != ':') return fail("EPARSE: Expected ':' separating key and value");
    ++c_;
    Value value;
    if (!scanValue(value)) {
      // Each enclosing object adds its key as the failure unwinds, so a bad value at b inside a
      // names b first and then a. The key is still intact here, as it is moved only after the
      // value scans.
      errors_.push_back(
          platform::format("EPARSE: Object value expected for key: %@", key.string()));
      HCLogText(errors_.back());
      return false;
    }
    dictionary.set(std::move(key), std::move(value));
    skipWhitespace();
    if (!atEnd() && *c_ == ',') {
      ++c_;
      skipWhitespace();
      if (!atEnd() && *c_ == '}') return fail("ETRAILCOMMA: Trailing comma disallowed in object");
    }
  }
}

}  // namespace ombrix
