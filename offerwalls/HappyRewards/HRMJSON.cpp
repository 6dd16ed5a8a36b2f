#include "offerwalls/HappyRewards/HRMJSON.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/foundation/Exception.h"
#include "platform/foundation/PercentEscape.h"

namespace ombrix {

using platform::Error;
using platform::String;
using platform::Value;

namespace {

const char16_t* hrmErrorMessage(HRMJSONScannerErrorCode code) {
  switch (code) {
    case kHRMJSONDictionaryNotStarted:
      return u"Could not scan dictionary. Dictionary that does not start with '{' character.";
    case kHRMJSONDictionaryKeyNotScanned:
      return u"Could not scan dictionary. Failed to scan a key.";
    case kHRMJSONDictionaryKeyNotTerminated:
      return u"Could not scan dictionary. Key was not terminated with a ':' character.";
    case kHRMJSONDictionaryValueNotScanned:
      return u"Could not scan dictionary. Failed to scan a value.";
    case kHRMJSONDictionaryNotDelimited:
      return u"Could not scan dictionary. Key value pairs not delimited with a ',' character.";
    case kHRMJSONDictionaryNotTerminated:
      return u"Could not scan dictionary. Dictionary not terminated by a '}' character.";
    case kHRMJSONArrayNotStarted:
      return u"Could not scan array. Array not started by a '{' character.";
    case kHRMJSONArrayValueNotScanned:
      return u"Could not scan array. Could not scan a value.";
    case kHRMJSONArrayNotDelimited:
    case kHRMJSONArrayNotTerminated:
      return u"Could not scan array. Array not terminated by a ']' character.";
    case kHRMJSONStringNotStarted:
      return u"Could not scan string constant. String not started by a '\"' character.";
    case kHRMJSONStringUnicodeNotDecoded:
      return u"Could not scan string constant. Unicode character could not be decoded.";
    case kHRMJSONStringUnknownEscape:
      return u"Could not scan string constant. Unknown escape code.";
    case kHRMJSONNumberNotScanned:
      return u"Could not scan number constant.";
    case kHRMJSONStringNotTerminated:
      return u"Could not scan string constant. String not terminated.";
    case kHRMJSONStringNotUTF8:
      return u"Could not scan string constant. String is not valid UTF-8.";
  }
  return u"";
}

bool hrmIsWhitespace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hrmHexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the code point as UTF-8; false for a surrogate or a value past U+10FFFF.
bool hrmAppendUtf8(std::string& out, uint32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> hrmFromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unitAt = [&](size_t i) -> uint32_t {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (!hrmAppendUtf8(out, unit)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> hrmFromUtf32(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = cp << 8 | b;
    }
    if (!hrmAppendUtf8(out, cp)) return std::nullopt;
  }
  return out;
}

}  // namespace

HRMByteSet::HRMByteSet(std::string_view members) {
  for (char c : members) members_[static_cast<uint8_t>(c)] = true;
}

HRMDataScanner::HRMDataScanner() : doubleCharacters_("0123456789eE-.") {}

void HRMDataScanner::setData(std::string_view bytes) {
  data_.assign(bytes.begin(), bytes.end());
  current_ = 0;
}

void HRMDataScanner::setScanLocation(size_t location) {
  current_ = std::min(location, data_.size());
}

uint8_t HRMDataScanner::currentCharacter() const {
  return isAtEnd() ? 0 : static_cast<uint8_t>(data_[current_]);
}

uint8_t HRMDataScanner::scanCharacter() {
  if (isAtEnd()) return 0;
  return static_cast<uint8_t>(data_[current_++]);
}

bool HRMDataScanner::scanCharacter(uint8_t c) {
  if (isAtEnd() || static_cast<uint8_t>(data_[current_]) != c) return false;
  ++current_;
  return true;
}

bool HRMDataScanner::scanUTF8String(std::string_view utf8, String* into) {
  if (data_.size() - current_ < utf8.size()) return false;
  if (std::string_view(data_).substr(current_, utf8.size()) != utf8) return false;
  current_ += utf8.size();
  if (into) *into = platform::fromUtf8(utf8);
  return true;
}

bool HRMDataScanner::scanString(platform::StringView text, String* into) {
  const std::string utf8 = platform::toUtf8(text);
  if (!scanUTF8String(utf8)) return false;
  if (into) *into = String(text);
  return true;
}

bool HRMDataScanner::scanCharactersFromSet(const HRMByteSet& set, String* into) {
  size_t end = current_;
  while (end < data_.size() && set.contains(static_cast<uint8_t>(data_[end]))) ++end;
  if (end == current_) return false;
  if (into) *into = platform::fromUtf8(std::string_view(data_).substr(current_, end - current_));
  current_ = end;
  return true;
}

bool HRMDataScanner::scanUpToCharactersFromSet(const HRMByteSet& set, String* into) {
  size_t end = current_;
  while (end < data_.size() && !set.contains(static_cast<uint8_t>(data_[end]))) ++end;
  if (end == current_) return false;
  if (into) *into = platform::fromUtf8(std::string_view(data_).substr(current_, end - current_));
  current_ = end;
  return true;
}

bool HRMDataScanner::scanUpToString(platform::StringView text, String* into) {
  const std::string utf8 = platform::toUtf8(text);
  const size_t found = data_.find(utf8, current_);
  if (found == std::string::npos) return false;
  if (into) *into = platform::fromUtf8(std::string_view(data_).substr(current_, found - current_));
  current_ = found;
  return true;
}

bool HRMDataScanner::scanNumber(Value* into) {
  size_t end = current_;
  while (end < data_.size() && doubleCharacters_.contains(static_cast<uint8_t>(data_[end]))) {
    ++end;
  }
  if (end == current_) return false;
  double number = 0;
  const char* first = data_.data() + current_;
  const auto [ptr, ec] = std::from_chars(first, data_.data() + end, number);
  // A run without a leading number reads as 0, as does one out of range.
  if (ec != std::errc() || ptr == first) number = 0;
  current_ = end;
  if (into) *into = Value(number);
  return true;
}

void HRMDataScanner::skipWhitespace() {
  while (!isAtEnd() && hrmIsWhitespace(static_cast<uint8_t>(data_[current_]))) ++current_;
}

String HRMDataScanner::remainingString() const {
  return platform::fromUtf8(std::string_view(data_).substr(current_));
}

void HRMJSONScanner::setData(std::string_view bytes) {
  if (bytes.size() >= 4) {
    const bool z0 = bytes[0] == 0, z1 = bytes[1] == 0, z2 = bytes[2] == 0, z3 = bytes[3] == 0;
    std::optional<std::optional<std::string>> converted;
    if (!z0 && z1 && z3) {
      converted = z2 ? hrmFromUtf32(bytes, false) : hrmFromUtf16(bytes, false);
    } else if (z0 && z2 && !z3) {
      converted = z1 ? hrmFromUtf32(bytes, true) : hrmFromUtf16(bytes, true);
    }
    if (converted) {
      HRMDataScanner::setData(converted->value_or(std::string()));
      return;
    }
  }
  HRMDataScanner::setData(bytes);
}

bool HRMJSONScanner::fail(size_t restoreTo, Error* error, HRMJSONScannerErrorCode code) {
  current_ = restoreTo;
  if (error) *error = Error(kHRMJSONScannerErrorDomain, code, hrmErrorMessage(code));
  return false;
}

bool HRMJSONScanner::scanJSONObject(Value* value, Error* error) {
  skipWhitespace();
  if (depth_ >= kMaxDepth) return false;
  ++depth_;
  bool scanned = false;
  Value result;
  switch (currentCharacter()) {
    case '"':
    case '\'':
      scanned = scanJSONStringConstant(&result, error);
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      scanned = scanJSONNumberConstant(&result, error);
      break;
    case '[':
      scanned = scanJSONArray(&result, error);
      break;
    case '{':
      scanned = scanJSONDictionary(&result, error);
      break;
    case 't':
      scanned = scanUTF8String("true");
      if (scanned) result = Value(true);
      break;
    case 'f':
      scanned = scanUTF8String("false");
      if (scanned) result = Value(false);
      break;
    case 'n':
      scanned = scanUTF8String("null");
      if (scanned) result = Value(platform::kNull);
      break;
    default:
      break;
  }
  --depth_;
  if (scanned && value) *value = std::move(result);
  return scanned;
}

bool HRMJSONScanner::scanJSONDictionary(Value* value, Error* error) {
  const size_t start = current_;
  if (!scanCharacter('{')) return fail(start, error, kHRMJSONDictionaryNotStarted);
  platform::Dictionary dictionary;
  while (currentCharacter() != '}') {
    skipWhitespace();
    if (currentCharacter() == '}') break;
    Value key;
    if (!scanJSONStringConstant(&key)) return fail(start, error, kHRMJSONDictionaryKeyNotScanned);
    skipWhitespace();
    if (!scanCharacter(':')) return fail(start, error, kHRMJSONDictionaryKeyNotTerminated);
    Value item;
    if (!scanJSONObject(&item)) return fail(start, error, kHRMJSONDictionaryValueNotScanned);
    dictionary.set(std::move(key), std::move(item));
    skipWhitespace();
    if (scanCharacter(',')) {
      skipWhitespace();
      if (currentCharacter() == '}') break;
    } else {
      if (currentCharacter() == '}') break;
      return fail(start, error, kHRMJSONDictionaryNotDelimited);
    }
  }
  if (!scanCharacter('}')) return fail(start, error, kHRMJSONDictionaryNotTerminated);
  if (value) *value = Value(std::move(dictionary));
  return true;
}

bool HRMJSONScanner::scanJSONArray(Value* value, Error* error) {
  const size_t start = current_;
  if (!scanCharacter('[')) return fail(start, error, kHRMJSONArrayNotStarted);
  skipWhitespace();
  platform::Array array;
  while (currentCharacter() != ']') {
    Value item;
    if (!scanJSONObject(&item)) return fail(start, error, kHRMJSONArrayValueNotScanned);
    array.push_back(std::move(item));
    skipWhitespace();
    const bool comma = scanCharacter(',');
    skipWhitespace();
    if (comma) continue;
    if (currentCharacter() == ']') break;
    return fail(start, error, kHRMJSONArrayNotDelimited);
  }
  skipWhitespace();
  if (!scanCharacter(']')) return fail(start, error, kHRMJSONArrayNotTerminated);
  if (value) *value = Value(std::move(array));
  return true;
}

bool HRMJSONScanner::scanNotQuoteCharactersIntoString(String* into) {
  size_t end = current_;
  while (end < data_.size() && data_[end] != '"' && data_[end] != '\\') ++end;
  if (end == current_) return false;
  std::optional<String> text =
      platform::decodeUtf8(std::string_view(data_).substr(current_, end - current_));
  if (!text) return false;
  current_ = end;
  if (into) *into = std::move(*text);
  return true;
}

bool HRMJSONScanner::scanJSONStringConstant(Value* value, Error* error) {
  const size_t start = current_;
  skipWhitespace();
  if (!scanCharacter('"')) return fail(start, error, kHRMJSONStringNotStarted);
  String text;
  if (!scanStringBody(text, error, start)) return false;
  if (value) *value = Value(std::move(text));
  return true;
}

bool HRMJSONScanner::scanStringBody(String& text, Error* error, size_t start) {
  for (;;) {
    if (scanCharacter('"')) return true;
    if (isAtEnd()) return fail(start, error, kHRMJSONStringNotTerminated);
    const uint8_t next = currentCharacter();
    if (next != '\\') {
      // Plain ASCII, the usual case, goes straight in; anything else is decoded strictly.
      size_t end = current_;
      bool ascii = true;
      while (end < data_.size() && data_[end] != '"' && data_[end] != '\\') {
        ascii = ascii && static_cast<uint8_t>(data_[end]) < 0x80;
        ++end;
      }
      if (ascii) {
        text.append(data_.begin() + static_cast<std::ptrdiff_t>(current_),
                    data_.begin() + static_cast<std::ptrdiff_t>(end));
        current_ = end;
        continue;
      }
      String run;
      if (!scanNotQuoteCharactersIntoString(&run)) return fail(start, error, kHRMJSONStringNotUTF8);
      text += run;
      continue;
    }
    ++current_;  // the backslash
    if (isAtEnd()) return fail(start, error, kHRMJSONStringNotTerminated);
    const uint8_t escape = scanCharacter();
    switch (escape) {
      case '"':
      case '/':
      case '\\':
        text += static_cast<char16_t>(escape);
        break;
      case 'b':
        text += u'\b';
        break;
      case 'f':
        text += u'\f';
        break;
      case 'n':
        text += u'\n';
        break;
      case 'r':
        text += u'\r';
        break;
      case 't':
        text += u'\t';
        break;
      case 'u': {
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hrmHexDigit(currentCharacter());
          if (isAtEnd() || digit < 0) return fail(start, error, kHRMJSONStringUnicodeNotDecoded);
          unit = unit << 4 | static_cast<uint32_t>(digit);
          ++current_;
        }
        text += static_cast<char16_t>(unit);
        break;
      }
      default:
        return fail(start, error, kHRMJSONStringUnknownEscape);
    }
  }
}

bool HRMJSONScanner::scanJSONNumberConstant(Value* value, Error* error) {
  const size_t start = current_;
  if (!scanNumber(value)) return fail(start, error, kHRMJSONNumberNotScanned);
  return true;
}

Value HRMJSONDeserializer::deserialize(std::string_view data, Error* error) const {
  if (data.empty()) return {};
  HRMJSONScanner scanner;
  scanner.setData(data);
  Value value;
  if (!scanner.scanJSONObject(&value, error)) return {};
  return value;
}

Value HRMJSONDeserializer::deserializeAsDictionary(std::string_view data, Error* error) const {
  if (data.empty()) return {};
  HRMJSONScanner scanner;
  scanner.setData(data);
  Value value;
  if (!scanner.scanJSONDictionary(&value, error)) return {};
  return value;
}

String HRMJSONSerializer::serializeObject(const Value& value) const {
  switch (value.type()) {
    case Value::Type::Null:
      return serializeNull(value);
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Double:
    case Value::Type::Decimal:
      return serializeNumber(value);
    case Value::Type::String:
      return serializeString(value.string());
    case Value::Type::Array:
      return serializeArray(value.arrayValue());
    case Value::Type::Dictionary:
      return serializeDictionary(value.dictionary());
    case Value::Type::Data: {
      std::optional<String> text = platform::decodeUtf8(platform::bytesOf(value.data()));
      if (!text) {
        throw platform::Exception(u"NSGenericException",
                                  platform::format(u"Could not serialize object '%@'", value));
      }
      return serializeString(*text);
    }
    case Value::Type::Absent:
      break;
  }
  throw platform::Exception(u"NSGenericException",
                            platform::format(u"Cannot serialize data of type '%@'", u"nil"));
}

String HRMJSONSerializer::serializeNull(const Value&) const {
  return u"null";
}

String HRMJSONSerializer::serializeNumber(const Value& value) const {
  if (value.isBool()) return value.boolValue() ? u"true" : u"false";
  return value.description();
}

String HRMJSONSerializer::serializeString(platform::StringView text) const {
  String out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'/':
        out += u"\\/";
        break;
      case u'\b':
        out += u"\\b";
        break;
      case u'\f':
        out += u"\\f";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        out += c;
    }
  }
  out += u'"';
  return out;
}

String HRMJSONSerializer::serializeArray(const platform::Array& array) const {
  String out = u"[";
  for (size_t i = 0; i < array.size(); ++i) {
    if (i) out += u',';
    out += serializeObject(array[i]);
  }
  return out + u"]";
}

String HRMJSONSerializer::serializeDictionary(const platform::Dictionary& dictionary) const {
  String out = u"{";
  bool first = true;
  for (const auto& [key, item] : dictionary) {
    if (!first) out += u',';
    first = false;
    out += serializeObject(key);
    out += u':';
    out += serializeObject(item);
  }
  return out + u"}";
}

}  // namespace ombrix
