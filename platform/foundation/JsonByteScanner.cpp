#include "platform/foundation/JsonByteScanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/foundation/PercentEscape.h"

namespace platform {

namespace {

constexpr bool isScanWhitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool inSet(std::string_view set, int c) {
  return c != JsonByteScanner::kEnd && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// "0123456789eE-.": the bytes of a JSON number text.
bool isNumberByte(uint8_t c) {
  return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == '.';
}

int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 to text, with a quick path for the usual pure ASCII run.
void appendText(String& out, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  while (p != end && *p < 0x80) ++p;
  if (p == end) {
    out.append(begin, end);
    return;
  }
  out += fromUtf8(
      std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)));
}

String textOf(const Data& data, size_t from, size_t to) {
  String text;
  appendText(text, data.data() + from, data.data() + to);
  return text;
}

constexpr size_t kMaxInternedKeys = 4096;
constexpr size_t kMaxInternedKeyBytes = 64;

}  // namespace

void JsonByteScanner::setBytes(Data data) {
  keys_.clear();
  data_ = std::move(data);
  pos_ = 0;
}

int JsonByteScanner::scanCharacter() {
  if (pos_ >= data_.size()) return kEnd;
  return data_[pos_++];
}

bool JsonByteScanner::scanCharacter(char c) {
  if (currentCharacter() != static_cast<unsigned char>(c)) return false;
  ++pos_;
  return true;
}

bool JsonByteScanner::scanBytes(std::string_view bytes) {
  if (data_.size() - pos_ < bytes.size()) return false;
  if (!bytes.empty() && std::memcmp(data_.data() + pos_, bytes.data(), bytes.size()) != 0)
    return false;
  pos_ += bytes.size();
  return true;
}

bool JsonByteScanner::scanCharactersFromSet(std::string_view set, String* out) {
  const size_t start = pos_;
  while (inSet(set, currentCharacter())) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(data_, start, pos_);
  return true;
}

bool JsonByteScanner::scanUpToBytes(std::string_view bytes, String* out) {
  if (bytes.empty()) return false;
  const uint8_t* begin = data_.data() + pos_;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, data_.size() - pos_));
  const uint8_t* limit = zero ? zero : data_.data() + data_.size();
  const uint8_t* found = std::search(begin, limit, bytes.begin(), bytes.end());
  if (found == limit) return false;
  const size_t at = static_cast<size_t>(found - data_.data());
  if (out) *out = textOf(data_, pos_, at);
  pos_ = at;
  return true;
}

bool JsonByteScanner::scanUpToCharactersFromSet(std::string_view set, String* out) {
  const size_t start = pos_;
  while (pos_ < data_.size() && !inSet(set, data_[pos_])) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(data_, start, pos_);
  return true;
}

bool JsonByteScanner::scanNumber(std::string_view numberCharacters, double* out) {
  const size_t start = pos_;
  while (inSet(numberCharacters, currentCharacter())) ++pos_;
  if (pos_ == start) return false;
  const char* first = reinterpret_cast<const char*>(data_.data()) + start;
  double number = 0;
  if (std::from_chars(first, first + (pos_ - start), number).ec != std::errc()) number = 0;
  if (out) *out = number;
  return true;
}

void JsonByteScanner::skipWhitespaceRun() {
  static constexpr auto kWhitespace = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = isScanWhitespace(c);
    return table;
  }();
  const uint8_t* bytes = data_.data();
  const uint8_t* p = bytes + pos_;
  const uint8_t* end = bytes + data_.size();
  while (p != end && kWhitespace[*p]) ++p;
  pos_ = static_cast<size_t>(p - bytes);
}

String JsonByteScanner::remainingString() const {
  return textOf(data_, pos_, data_.size());
}

bool JsonByteScanner::scanNotQuoteCharacters(String* out) {
  const size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != '"' && data_[pos_] != '\\') ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(data_, start, pos_);
  return true;
}

bool JsonByteScanner::fail(size_t start, int32_t code, Error* error) {
  pos_ = start;
  if (error) *error = Error(options_.errorDomain, code, messageForCode(code));
  return false;
}

bool JsonByteScanner::scanJSONObject(Value* value, Error* error) {
  return scanValue(value, error, 0);
}

bool JsonByteScanner::scanJSONDictionary(Value* value, Error* error) {
  return scanDictionary(value, error, 0);
}

bool JsonByteScanner::scanJSONArray(Value* value, Error* error) {
  return scanArray(value, error, 0);
}

bool JsonByteScanner::scanJSONStringConstant(Value* value, Error* error) {
  String text;
  if (!scanString(&text, error)) return false;
  if (value) *value = Value(std::move(text));
  return true;
}

bool JsonByteScanner::scanJSONNumberConstant(Value* value, Error* error) {
  const size_t start = pos_;
  const size_t size = data_.size();
  const uint8_t* bytes = data_.data();
  while (pos_ < size && isNumberByte(bytes[pos_])) ++pos_;
  if (pos_ == start) return fail(pos_, kJsonNumber, error);
  const char* first = reinterpret_cast<const char*>(bytes) + start;
  double number = 0;
  if (std::from_chars(first, first + (pos_ - start), number).ec != std::errc()) number = 0;
  if (value) *value = Value(number);
  return true;
}

// `depth` counts the containers around the value.
bool JsonByteScanner::scanValue(Value* value, Error* error, int depth) {
  if (value) *value = Value();
  skipWhitespace();
  const int c = currentCharacter();
  switch (c) {
    case '{':
    case '[':
      if (depth >= kMaxDepth) return false;  // fails as a value of the container around
      return c == '{' ? scanDictionary(value, error, depth) : scanArray(value, error, depth);
    case '"':
    case '\'':
      return scanJSONStringConstant(value, error);
    case 't':
      if (scanBytes("true")) {
        if (value) *value = Value(true);
        return true;
      }
      break;
    case 'f':
      if (scanBytes("false")) {
        if (value) *value = Value(false);
        return true;
      }
      break;
    case 'n':
      if (scanBytes("null")) {
        if (value) *value = Value(kNull);
        return true;
      }
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return scanJSONNumberConstant(value, error);
      break;
  }
  return options_.unknownTokenIsValueless;
}

bool JsonByteScanner::scanDictionary(Value* value, Error* error, int depth) {
  const size_t start = pos_;
  if (!scanCharacter('{')) return fail(start, kJsonDictionaryNotStarted, error);
  std::vector<Dictionary::Entry> entries;
  entries.reserve(8);
  // Sized once: a nested dictionary must not move the lists of the ones around it.
  if (hashScratch_.empty()) hashScratch_.resize(kMaxDepth + 2);
  std::vector<uint32_t>& hashes = hashScratch_[depth];
  hashes.clear();
  while (currentCharacter() != '}') {
    skipWhitespace();
    if (currentCharacter() == '}') break;
    Value key;
    uint32_t hash = 0;
    if (!scanKey(&key, &hash)) return fail(start, kJsonDictionaryKey, error);
    skipWhitespace();
    if (!scanCharacter(':')) return fail(start, kJsonDictionaryColon, error);
    Value item;
    if (!scanValue(&item, nullptr, depth + 1)) return fail(start, kJsonDictionaryValue, error);
    if (item.isAbsent()) {  // a value-less answer removes the key
      for (size_t i = entries.size(); i-- > 0;) {
        if (hashes[i] == hash && entries[i].first == key) {
          entries.erase(entries.begin() + static_cast<long>(i));
          hashes.erase(hashes.begin() + static_cast<long>(i));
        }
      }
    } else {
      entries.emplace_back(std::move(key), std::move(item));
      hashes.push_back(hash);
    }
    skipWhitespace();
    if (scanCharacter(',')) {
      skipWhitespace();
      if (currentCharacter() == '}') break;
    } else if (currentCharacter() == '}') {
      break;
    } else {
      return fail(start, kJsonDictionaryComma, error);
    }
  }
  if (!scanCharacter('}')) return fail(start, kJsonDictionaryNotTerminated, error);
  if (value) *value = Value(Dictionary::fromEntries(std::move(entries), hashes.data()));
  return true;
}

bool JsonByteScanner::scanKey(Value* key, uint32_t* hash) {
  skipWhitespace();
  // A plain key (no escape) is looked up among the keys already read.
  if (currentCharacter() == '"') {
    const size_t begin = pos_ + 1;
    size_t end = begin;
    while (end < data_.size() && data_[end] != '"' && data_[end] != '\\') ++end;
    if (end < data_.size() && data_[end] == '"' && end - begin <= kMaxInternedKeyBytes) {
      const std::string_view bytes(reinterpret_cast<const char*>(data_.data()) + begin,
                                   end - begin);
      if (options_.rejectMalformedUtf8 && !decodeUtf8(bytes)) return false;
      pos_ = end + 1;
      auto found = keys_.find(bytes);
      if (found != keys_.end()) {
        *key = found->second.first;
        *hash = found->second.second;
        return true;
      }
      *key = Value(textOf(data_, begin, end));
      *hash = Dictionary::keyHash(*key);
      if (keys_.size() < kMaxInternedKeys) keys_.emplace(bytes, std::make_pair(*key, *hash));
      return true;
    }
  }
  String text;
  if (!scanString(&text, nullptr)) return false;
  *key = Value(std::move(text));
  *hash = Dictionary::keyHash(*key);
  return true;
}

bool JsonByteScanner::scanArray(Value* value, Error* error, int depth) {
  const size_t start = pos_;
  if (!scanCharacter('[')) return fail(start, kJsonArrayNotStarted, error);
  skipWhitespace();
  Array array;
  while (currentCharacter() != ']') {
    Value item;
    if (!scanValue(&item, nullptr, depth + 1)) return fail(start, kJsonArrayValue, error);
    // A value-less element has nothing an array could hold: it is left out.
    if (!item.isAbsent()) array.push_back(std::move(item));
    skipWhitespace();
    if (scanCharacter(',')) {
      skipWhitespace();
    } else if (currentCharacter() == ']') {
      break;
    } else {
      return fail(start, kJsonArrayComma, error);
    }
  }
  skipWhitespace();
  if (!scanCharacter(']')) return fail(start, kJsonArrayNotTerminated, error);
  if (value) *value = Value(std::move(array));
  return true;
}

bool JsonByteScanner::scanString(String* out, Error* error) {
  const size_t start = pos_;
  skipWhitespace();
  if (!scanCharacter('"')) return fail(start, kJsonStringNotStarted, error);
  String text;
  for (;;) {
    const int c = currentCharacter();
    if (c == kEnd) return fail(start, kJsonStringNotTerminated, error);
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c != '\\') {
      const size_t run = pos_;
      while (pos_ < data_.size() && data_[pos_] != '"' && data_[pos_] != '\\') ++pos_;
      if (options_.rejectMalformedUtf8) {
        const std::string_view bytes(reinterpret_cast<const char*>(data_.data()) + run, pos_ - run);
        const std::optional<String> decoded = decodeUtf8(bytes);
        if (!decoded) return fail(start, kJsonStringNotUtf8, error);
        text += *decoded;
      } else {
        appendText(text, data_.data() + run, data_.data() + pos_);
      }
      continue;
    }
    ++pos_;
    const int escaped = scanCharacter();
    if (escaped >= 0) {
      if (const char16_t unit = jsonEscapedUnit(static_cast<char>(escaped))) {
        text += unit;
        continue;
      }
    }
    switch (escaped) {
      case 'u': {
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexDigit(scanCharacter());
          if (digit < 0) return fail(start, kJsonStringUnicode, error);
          unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        text += static_cast<char16_t>(unit);
        break;
      }
      case kEnd:
        return fail(start, kJsonStringNotTerminated, error);
      default:
        return fail(start, kJsonStringEscape, error);
    }
  }
  if (out) *out = std::move(text);
  return true;
}

String JsonByteScanner::messageForCode(int32_t code) {
  switch (code) {
    case kJsonDictionaryNotStarted:
      return u"Could not scan dictionary. Dictionary that does not start with '{' character.";
    case kJsonDictionaryKey:
      return u"Could not scan dictionary. Failed to scan a key.";
    case kJsonDictionaryColon:
      return u"Could not scan dictionary. Key was not terminated with a ':' character.";
    case kJsonDictionaryValue:
      return u"Could not scan dictionary. Failed to scan a value.";
    case kJsonDictionaryComma:
      return u"Could not scan dictionary. Key value pairs not delimited with a ',' character.";
    case kJsonDictionaryNotTerminated:
      return u"Could not scan dictionary. Dictionary not terminated by a '}' character.";
    case kJsonArrayNotStarted:
      return u"Could not scan array. Array not started by a '[' character.";
    case kJsonArrayValue:
      return u"Could not scan array. Could not scan a value.";
    case kJsonArrayComma:
    case kJsonArrayNotTerminated:
      return u"Could not scan array. Array not terminated by a ']' character.";
    case kJsonStringNotStarted:
      return u"Could not scan string constant. String not started by a '\"' character.";
    case kJsonStringUnicode:
      return u"Could not scan string constant. Unicode character could not be decoded.";
    case kJsonStringEscape:
      return u"Could not scan string constant. Unknown escape code.";
    case kJsonNumber:
      return u"Could not scan number constant.";
    case kJsonStringNotTerminated:
      return u"Could not scan string constant. String not terminated.";
    case kJsonStringNotUtf8:
      return u"Could not scan string constant. String is not valid UTF-8.";
    default:
      return u"";
  }
}

void appendSerializedJsonString(String& out, StringView text) {
  out.reserve(out.size() + text.size() + 2);
  out += u'"';
  for (const char16_t c : text) {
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
}

}  // namespace platform
