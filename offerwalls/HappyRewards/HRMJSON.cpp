/*
 * Turns reply bytes into platform values and values back into JSON text. On the reading side, a
 * deserializer hands the bytes to a fresh scanner, which converts them to UTF-8 where needed,
 * keeps them both in its own buffer and in the platform core, and lets the core parse. The
 * byte-level scan methods and the core share one logical position, which is copied across around
 * each core scan. On the writing side, serializeObject() picks a method by type, and arrays and
 * dictionaries call it again for their contents.
 */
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

// Takes in vertical tab and form feed as well as the four whitespace bytes of standard JSON. It
// serves skipWhitespace(); scans made through the core do not consult it.
bool hrmIsWhitespace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Appends the code point as UTF-8; false for a surrogate or a value past U+10FFFF.
bool hrmAppendUtf8(std::string& out, uint32_t cp) {
  // The UTF-16 decoder relies on this check to reject a surrogate that found no partner.
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example, U+20AC splits into 2, 0x02 and 0x2C, giving the bytes E2 82 AC.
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

// Gives no result for an odd number of bytes or an unpaired surrogate, rather than a partial
// string.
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
    // The bound on i + 3 makes sure both bytes of the following unit exist before they are read.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i passes
        // the low half, and the loop's own step passes the high one.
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
      // Reads the most significant byte first in either order: little-endian 41 00 00 00 is taken
      // from index 3 down to 0 and yields 0x41.
      const auto b = static_cast<uint8_t>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = cp << 8 | b;
    }
    if (!hrmAppendUtf8(out, cp)) return std::nullopt;
  }
  return out;
}

}  // namespace

HRMByteSet::HRMByteSet(std::string_view members) {
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise be a negative
  // index.
  for (char c : members) members_[static_cast<uint8_t>(c)] = true;
}

HRMDataScanner::HRMDataScanner() : doubleCharacters_("0123456789eE-.") {}

void HRMDataScanner::setData(std::string_view bytes) {
  // The bytes are copied, so the caller's buffer need not outlive this call.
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
  // A zero byte in the data also returns 0, so a caller that must tell the two apart asks
  // isAtEnd() first.
  if (isAtEnd()) return 0;
  return static_cast<uint8_t>(data_[current_++]);
}

bool HRMDataScanner::scanCharacter(uint8_t c) {
  if (isAtEnd() || static_cast<uint8_t>(data_[current_]) != c) return false;
  ++current_;
  return true;
}

bool HRMDataScanner::scanUTF8String(std::string_view utf8, String* into) {
  // Comparing the remaining length first keeps substr() from matching a shortened tail. The
  // unsigned subtraction needs a position no greater than the size, which setScanLocation()
  // ensures by clamping. An empty text matches without moving.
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

// Running to the end of the data without meeting a member still succeeds, unlike scanUpToString().
// It fails when a member already stands at the position, or at the end.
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
  // When the text stands right at the position, this succeeds with an empty string and does not
  // move. The text itself is left unread, for the next scan.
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
  // The conversion ignores the locale and stops at the first byte that cannot continue the number,
  // so "12.5-3" gives 12.5.
  const auto [ptr, ec] = std::from_chars(first, data_.data() + end, number);
  // A run without a leading number reads as 0, as does one out of range.
  if (ec != std::errc() || ptr == first) number = 0;
  // The whole run is passed, not just the part that was converted: "12.5-3" moves the position by
  // six bytes.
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
    // JSON text normally opens with ASCII characters, whose wide forms show where the zero bytes
    // fall. An opening {" is 7B 00 22 00 in little-endian UTF-16 and 00 7B 00 22 in big-endian; a
    // lone { in UTF-32 is 7B 00 00 00 or 00 00 00 7B. Shorter data, or any other pattern, is
    // scanned as it stands.
    const bool z0 = bytes[0] == 0, z1 = bytes[1] == 0, z2 = bytes[2] == 0, z3 = bytes[3] == 0;
    // The outer optional says whether a wide encoding was recognised, the inner one whether its
    // conversion succeeded.
    std::optional<std::optional<std::string>> converted;
    if (!z0 && z1 && z3) {
      converted = z2 ? hrmFromUtf32(bytes, false) : hrmFromUtf16(bytes, false);
    } else if (z0 && z2 && !z3) {
      converted = z1 ? hrmFromUtf32(bytes, true) : hrmFromUtf16(bytes, true);
    }
    if (converted) {
      HRMDataScanner::setData(converted->value_or(std::string()));
      // The core gets the converted bytes, not the original ones, so that an offset means the same
      // place in both buffers.
      core_.setBytes(platform::Data(data_.begin(), data_.end()));
      return;
    }
  }
  HRMDataScanner::setData(bytes);
  core_.setBytes(platform::Data(data_.begin(), data_.end()));
}

platform::JsonScanOptions HRMJSONScanner::scanOptions() {
  platform::JsonScanOptions options;
  options.errorDomain = kHRMJSONScannerErrorDomain;
  // A byte that begins no value fails the scan; a string must be well-formed UTF-8.
  options.unknownTokenIsValueless = false;
  options.rejectMalformedUtf8 = true;
  return options;
}

template <class Scan>
bool HRMJSONScanner::withCore(Scan scan) {
  // Byte-level methods move only current_, so the core is placed there before it scans. Its
  // position is copied back on failure too, leaving this scanner wherever the core stopped.
  core_.setScanLocation(current_);
  const bool scanned = scan(core_);
  current_ = core_.scanLocation();
  return scanned;
}

bool HRMJSONScanner::scanJSONObject(Value* value, Error* error) {
  return withCore([&](platform::JsonByteScanner& c) { return c.scanJSONObject(value, error); });
}

bool HRMJSONScanner::scanJSONDictionary(Value* value, Error* error) {
  return withCore([&](platform::JsonByteScanner& c) { return c.scanJSONDictionary(value, error); });
}

bool HRMJSONScanner::scanJSONArray(Value* value, Error* error) {
  return withCore([&](platform::JsonByteScanner& c) { return c.scanJSONArray(value, error); });
}

bool HRMJSONScanner::scanJSONStringConstant(Value* value, Error* error) {
  return withCore(
      [&](platform::JsonByteScanner& c) { return c.scanJSONStringConstant(value, error); });
}

bool HRMJSONScanner::scanJSONNumberConstant(Value* value, Error* error) {
  return withCore(
      [&](platform::JsonByteScanner& c) { return c.scanJSONNumberConstant(value, error); });
}

bool HRMJSONScanner::scanNotQuoteCharactersIntoString(String* into) {
  // Both stopping bytes are ASCII and never occur inside a multi-byte UTF-8 character, so the run
  // cannot end in the middle of a valid one.
  size_t end = current_;
  while (end < data_.size() && data_[end] != '"' && data_[end] != '\\') ++end;
  if (end == current_) return false;
  std::optional<String> text =
      platform::decodeUtf8(std::string_view(data_).substr(current_, end - current_));
  // Decoding comes before the move, so a malformed run leaves the position unchanged.
  if (!text) return false;
  current_ = end;
  if (into) *into = std::move(*text);
  return true;
}

Value HRMJSONDeserializer::deserialize(std::string_view data, Error* error) const {
  if (data.empty()) return {};
  HRMJSONScanner scanner;
  scanner.setData(data);
  Value value;
  // Success needs just one complete value; the scanner's position is not checked afterwards, so
  // trailing text goes unnoticed.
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

// Recursion passes through here for each nested element, so one value that cannot be written
// throws out of the whole call and no partial text is returned.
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
      // Byte data has no JSON form of its own and is written as a string, which requires it to
      // decode as UTF-8.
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
  // Booleans share this path with the numeric types and are picked out first, to be written as
  // JSON's own words.
  if (value.isBool()) return value.boolValue() ? u"true" : u"false";
  return value.description();
}

String HRMJSONSerializer::serializeString(platform::StringView text) const {
  String out;
  platform::appendSerializedJsonString(out, text);
  return out;
}

String HRMJSONSerializer::serializeArray(const platform::Array& array) const {
  String out = u"[";
  for (size_t i = 0; i < array.size(); ++i) {
    // The comma goes before every element but the first, so an empty array comes out as [].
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
    // A string key takes the same route as a string value. Pairs come out in the dictionary's own
    // iteration order.
    out += serializeObject(key);
    out += u':';
    out += serializeObject(item);
  }
  return out + u"}";
}

}  // namespace ombrix
