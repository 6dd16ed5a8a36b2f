/*
 * Reads JSON out of a byte buffer through one cursor, pos_, and writes JSON string constants back
 * out. Small scan steps either consume what they match and answer true, or leave the cursor alone
 * and answer false; the JSON readers on top of them recurse from value to container and back.
 * Containers at every level gather their parts on shared member and element stacks, and plain keys
 * are shared through a small hash table. scanDocument wraps a whole read: it opens the arena, runs
 * the chosen reader, then empties the stacks and the key table. Bytes have to be set before
 * anything is scanned.
 */
#include "platform/foundation/JsonByteScanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>

#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ValueArena.h"

namespace platform {

namespace {

constexpr bool isScanWhitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The end of input is ruled out before the cast, since as a char it could pass for a real byte of
// the set.
bool inSet(std::string_view set, int c) {
  return c != JsonByteScanner::kEnd && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// "0123456789eE-.": the bytes of a JSON number text.
constexpr std::array<bool, 256> kNumberByte = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789eE-.")) table[static_cast<uint8_t>(c)] = true;
  return table;
}();

// Gives -1 for anything that is no hex digit, the end of input included, so a caller needs only
// one test for a bad or cut-off escape.
int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 to text, with a quick path for the usual pure ASCII run.
void appendText(String& out, const uint8_t* begin, const uint8_t* end) {
  // Stops at the first byte outside ASCII. ASCII bytes equal their UTF-16 units, so when p gets to
  // the end the run can be widened byte by byte without decoding.
  const uint8_t* p = begin;
  while (p != end && *p < 0x80) ++p;
  if (p == end) {
    // Widened in place: append() from byte iterators would build a temporary string first.
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(end - begin));
    std::copy(begin, end, out.data() + at);
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(begin),
                               static_cast<size_t>(end - begin));
  // A string's first run is most often all of it: taken over, not copied.
  if (out.empty()) {
    out = fromUtf8(bytes);
  } else {
    out += fromUtf8(bytes);
  }
}

String textOf(const uint8_t* bytes, size_t from, size_t to) {
  String text;
  appendText(text, bytes + from, bytes + to);
  return text;
}

constexpr size_t kMaxInternedKeys = 4096;
constexpr size_t kMaxInternedKeyBytes = 64;
// With at most 4096 keys in 8192 slots there is an empty slot at all times, which is what ends the
// probing loop in scanKey. The power of two lets a mask stand in for a modulo.
constexpr size_t kKeySlots = 2 * kMaxInternedKeys;  // a power of two: at most half full

}  // namespace

// The view handed on starts at owned_.data(), which is how setBorrowedBytes knows to keep the
// buffer just stored.
void JsonByteScanner::setBytes(Data data) {
  owned_ = std::move(data);
  setBorrowedBytes(bytesOf(owned_));
}

// The caller keeps borrowed bytes alive for as long as the scanner reads them. A buffer owned from
// an earlier setBytes is released here unless the new bytes start where it does. Kept keys go too,
// as they belong to the previous bytes.
void JsonByteScanner::setBorrowedBytes(std::string_view bytes) {
  if (bytes.data() != reinterpret_cast<const char*>(owned_.data())) Data().swap(owned_);
  clearKeys();
  bytes_ = reinterpret_cast<const uint8_t*>(bytes.data());
  size_ = bytes.size();
  pos_ = 0;
}

int JsonByteScanner::scanCharacter() {
  if (pos_ >= size_) return kEnd;
  return bytes_[pos_++];
}

// The cast makes a char above 0x7F compare as 128 to 255, the way the bytes are read, and not as a
// negative number.
bool JsonByteScanner::scanCharacter(char c) {
  if (currentCharacter() != static_cast<unsigned char>(c)) return false;
  ++pos_;
  return true;
}

// Matches a prefix, not a whole word: "trueish" passes for "true" and leaves "ish" for the next
// step to reject. Comparing against size_ - pos_ cannot wrap, because pos_ stays at or below
// size_.
bool JsonByteScanner::scanBytes(std::string_view bytes) {
  if (size_ - pos_ < bytes.size()) return false;
  if (!bytes.empty() && std::memcmp(bytes_ + pos_, bytes.data(), bytes.size()) != 0) return false;
  pos_ += bytes.size();
  return true;
}

bool JsonByteScanner::scanCharactersFromSet(std::string_view set, String* out) {
  const size_t start = pos_;
  while (inSet(set, currentCharacter())) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(bytes_, start, pos_);
  return true;
}

// Stops in front of the bytes looked for, without consuming them. Finding them at once is a
// success with empty text. With "ab<c" and "<", out becomes "ab" and the cursor stands at 2.
bool JsonByteScanner::scanUpToBytes(std::string_view bytes, String* out) {
  if (bytes.empty()) return false;
  const uint8_t* begin = bytes_ + pos_;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, size_ - pos_));
  // A zero byte ends the search as the end of input does, so a match lying beyond one is not
  // found.
  const uint8_t* limit = zero ? zero : bytes_ + size_;
  const uint8_t* found = std::search(begin, limit, bytes.begin(), bytes.end());
  if (found == limit) return false;
  const size_t at = static_cast<size_t>(found - bytes_);
  if (out) *out = textOf(bytes_, pos_, at);
  pos_ = at;
  return true;
}

// Unlike scanUpToBytes, reaching the end of input without meeting the set is a success, while
// stopping at once is a failure.
bool JsonByteScanner::scanUpToCharactersFromSet(std::string_view set, String* out) {
  const size_t start = pos_;
  while (pos_ < size_ && !inSet(set, bytes_[pos_])) ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(bytes_, start, pos_);
  return true;
}

bool JsonByteScanner::scanNumber(std::string_view numberCharacters, double* out) {
  const size_t start = pos_;
  while (inSet(numberCharacters, currentCharacter())) ++pos_;
  if (pos_ == start) return false;
  const char* first = reinterpret_cast<const char*>(bytes_) + start;
  double number = 0;
  // The whole run is consumed even when only its beginning parses: "1.5.2" gives 1.5 and the
  // cursor moves five bytes. A run that does not parse at all counts as 0 and still succeeds.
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
  const uint8_t* bytes = bytes_;
  const uint8_t* p = bytes + pos_;
  const uint8_t* end = bytes + size_;
  while (p != end && kWhitespace[*p]) ++p;
  pos_ = static_cast<size_t>(p - bytes);
}

String JsonByteScanner::remainingString() const {
  return textOf(bytes_, pos_, size_);
}

bool JsonByteScanner::scanNotQuoteCharacters(String* out) {
  const size_t start = pos_;
  while (pos_ < size_ && bytes_[pos_] != '"' && bytes_[pos_] != '\\') ++pos_;
  if (pos_ == start) return false;
  if (out) *out = textOf(bytes_, start, pos_);
  return true;
}

// Each key remembers its slot, so only the used slots are reset and not all 8192. Guesses are
// indexes into keys_ and must be dropped with it; they are set only for a kept key, so with no
// keys there is nothing to reset.
void JsonByteScanner::clearKeys() {
  if (keys_.empty()) return;
  for (const Key& key : keys_) keySlots_[key.slot] = 0;
  keys_.clear();
  keyGuesses_.fill(0);
}

// Puts the cursor back to where the failed item began, so the caller can try something else there.
// With a null error only the cursor is restored.
bool JsonByteScanner::fail(size_t start, int32_t code, Error* error) {
  pos_ = start;
  const ValueArena::Pause onTheHeap;  // the error outlives the document
  if (error) *error = Error(options_.errorDomain, code, messageForCode(code));
  return false;
}

bool JsonByteScanner::scanDocument(Scan scan, Value* value, Error* error) {
  bool scanned = false;
  {
    // The document's containers and strings are carved out of one arena and freed in one
    // step when the last value that needs them goes.
    const ValueArena::Scope arena(size_ - pos_);
    // Runs at depth 0, inside the arena's scope. The scope closes before the clean-up below.
    scanned = (this->*scan)(value, error, 0);
  }
  // Shared keys are shared within one document: none keeps its arena alive. A failure
  // leaves what it read on the stacks.
  clearKeys();
  elements_.clear();
  members_.clear();
  memberHashes_.clear();
  // A huge document leaves no huge stacks behind.
  constexpr size_t kKeptCapacity = 1 << 16;
  if (elements_.capacity() > kKeptCapacity) std::vector<Value>().swap(elements_);
  if (members_.capacity() > kKeptCapacity) {
    std::vector<Dictionary::Entry>().swap(members_);
    std::vector<uint32_t>().swap(memberHashes_);
  }
  return scanned;
}

// Accepts any kind of value. The cursor ends just past it and bytes that follow are not looked at,
// so a caller that wants nothing else there checks for itself. An unknown token or empty input can
// answer false without filling in error.
bool JsonByteScanner::scanJSONObject(Value* value, Error* error) {
  return scanDocument(&JsonByteScanner::scanValue, value, error);
}

// The '{' must be the current byte: unlike scanJSONObject, this does not skip leading whitespace.
// The same holds for scanJSONArray and its '['.
bool JsonByteScanner::scanJSONDictionary(Value* value, Error* error) {
  return scanDocument(&JsonByteScanner::scanDictionary, value, error);
}

bool JsonByteScanner::scanJSONArray(Value* value, Error* error) {
  return scanDocument(&JsonByteScanner::scanArray, value, error);
}

bool JsonByteScanner::scanJSONStringConstant(Value* value, Error* error) {
  String text;
  if (!scanString(&text, error)) return false;
  if (value) *value = Value(std::move(text));
  return true;
}

bool JsonByteScanner::scanJSONNumberConstant(Value* value, Error* error) {
  // Through a local cursor: a store to pos_ per byte could alias the bytes read.
  const char* const first = reinterpret_cast<const char*>(bytes_) + pos_;
  const char* const end = reinterpret_cast<const char*>(bytes_) + size_;
  const char* p = first;
  while (p != end && kNumberByte[static_cast<uint8_t>(*p)]) ++p;
  if (p == first) return fail(pos_, kJsonNumber, error);
  pos_ += static_cast<size_t>(p - first);
  double number = 0;
  // Text such as "-", or a number out of range such as "1e999", becomes 0 and is not reported as a
  // failure.
  if (std::from_chars(first, p, number).ec != std::errc()) number = 0;
  if (value) *value = Value(number);
  return true;
}

// `depth` counts the containers around the value.
bool JsonByteScanner::scanValue(Value* value, Error* error, int depth) {
  // Starts out absent, so a token without a value is told apart from a written null, which becomes
  // kNull.
  if (value) *value = Value();
  skipWhitespace();
  const int c = currentCharacter();
  switch (c) {
    case '{':
    case '[':
      if (depth >= kMaxDepth) return false;  // fails as a value of the container around
      return c == '{' ? scanDictionary(value, error, depth) : scanArray(value, error, depth);
    case '"':
    // A single quote is sent to the string reader, which accepts only '"' and so fails. It
    // therefore fails even where other unknown tokens pass as value-less.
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
  // Nothing is consumed here. With the option set, [1,,2] reads as [1,2], since the second ',' is
  // an absent element; [foo] still fails, because the array then finds 'f' where it needs ',' or
  // ']'. With the option off, both fail as a value.
  return options_.unknownTokenIsValueless;
}

bool JsonByteScanner::scanDictionary(Value* value, Error* error, int depth) {
  const size_t start = pos_;
  if (!scanCharacter('{')) return fail(start, kJsonDictionaryNotStarted, error);
  // Members gather on a stack shared by every level (found by their place: deeper levels
  // may move it) and move into a dictionary of the right size at the end.
  const size_t base = members_.size();
  // Counts the members read at this level, to tell their places apart for the key guess.
  uint32_t member = 0;
  while (currentCharacter() != '}') {
    skipWhitespace();
    if (currentCharacter() == '}') break;
    Value key;
    uint32_t hash = 0;
    // Spreads depth and place over the guess table using the top 8 bits of a 32-bit product. At
    // depth 0, member 1 gives 0x9E, or 158, before the modulo; member 0 at depth 1 gives 198. Two
    // places may share a guess, which costs only a failed comparison, as scanKey checks each guess
    // against the bytes.
    const size_t guess = ((depth * 32u + member++) * 0x9E3779B9u >> 24) % kKeyGuesses;
    if (!scanKey(&key, &hash, guess)) return fail(start, kJsonDictionaryKey, error);
    skipWhitespace();
    if (!scanCharacter(':')) return fail(start, kJsonDictionaryColon, error);
    Value item;
    // Inner errors are dropped on purpose of the null: the outermost container reports its own
    // code. In [[1 2]] the inner array fails at the comma, but the caller sees kJsonArrayValue.
    if (!scanValue(&item, nullptr, depth + 1)) return fail(start, kJsonDictionaryValue, error);
    if (item.isAbsent()) {  // a value-less answer removes the key
      // Goes backwards so that erasing does not shift entries still to be visited, and stops at
      // base so that members of the enclosing dictionaries stay. With value-less tokens allowed,
      // {"a":1,"a":} ends up empty.
      for (size_t i = members_.size(); i-- > base;) {
        if (memberHashes_[i] == hash && members_[i].first == key) {
          members_.erase(members_.begin() + static_cast<long>(i));
          memberHashes_.erase(memberHashes_.begin() + static_cast<long>(i));
        }
      }
    } else {
      // Repeated keys are all pushed; settling them is left to Dictionary::fromEntries. The hash
      // is pushed alongside, as both stacks must keep the same length and order.
      members_.emplace_back(std::move(key), std::move(item));
      memberHashes_.push_back(hash);
    }
    skipWhitespace();
    if (scanCharacter(',')) {
      skipWhitespace();
      // A comma straight before the '}' is accepted.
      if (currentCharacter() == '}') break;
    } else if (currentCharacter() == '}') {
      break;
    } else {
      return fail(start, kJsonDictionaryComma, error);
    }
  }
  if (!scanCharacter('}')) return fail(start, kJsonDictionaryNotTerminated, error);
  if (value)
    *value = Value(Dictionary::fromEntries(members_.data() + base, members_.size() - base,
                                           memberHashes_.data() + base));
  // Drops this level's entries, so the enclosing dictionary finds its own on top again. Failure
  // paths skip this, which is harmless because a nested failure fails the whole document and
  // scanDocument clears the stacks.
  members_.resize(base);
  memberHashes_.resize(base);
  return true;
}

// Gives the key and its dictionary hash, trying the guess first, then the table, then a full
// string scan. On success the cursor is past the closing quote.
bool JsonByteScanner::scanKey(Value* key, uint32_t* hash, size_t guess) {
  skipWhitespace();
  // A plain key (no escape) is looked up among the keys already read.
  if (currentCharacter() == '"') {
    const size_t begin = pos_ + 1;
    // Dictionaries at one depth tend to have the same keys in the same order: the key last
    // read at this place is tried first, without a search for its end or a hash.
    if (const uint32_t guessed = keyGuesses_[guess]) {
      // Guesses count from 1, so that 0 can mean none.
      const Key& kept = keys_[guessed - 1];
      const size_t n = kept.bytes.size();
      // The length test comes first, so the byte at begin + n exists. Kept keys contain no quote
      // or backslash, so equal bytes followed by a quote are the whole key. The UTF-8 check is not
      // repeated, as the same bytes went through it when first read.
      if (size_ - begin > n && bytes_[begin + n] == '"' &&
          std::memcmp(bytes_ + begin, kept.bytes.data(), n) == 0) {
        pos_ = begin + n + 1;
        *key = kept.value;
        *hash = kept.hash;
        return true;
      }
    }
    size_t end = begin;
    while (end < size_ && bytes_[end] != '"' && bytes_[end] != '\\') ++end;
    // Keys that are longer than 64 bytes, contain an escape or have no closing quote go on to
    // scanString below.
    if (end < size_ && bytes_[end] == '"' && end - begin <= kMaxInternedKeyBytes) {
      const std::string_view bytes(reinterpret_cast<const char*>(bytes_) + begin, end - begin);
      if (options_.rejectMalformedUtf8 && !decodeUtf8(bytes)) return false;
      pos_ = end + 1;
      // This hash of the raw bytes serves only the slot table; the one handed back is
      // Dictionary::keyHash of the finished key.
      const auto bytesHash = static_cast<uint32_t>(std::hash<std::string_view>{}(bytes));
      if (keySlots_.empty()) keySlots_.assign(kKeySlots, 0);
      size_t slot = bytesHash & (kKeySlots - 1);
      for (; keySlots_[slot] != 0; slot = (slot + 1) & (kKeySlots - 1)) {
        // The upper half of an entry is the hash and the lower half the key's index counted from
        // 1. The third key with hash 0x12345678 is stored as 0x1234567800000003, so a used entry
        // is nonzero even when its hash is 0.
        const uint64_t entry = keySlots_[slot];
        if (static_cast<uint32_t>(entry >> 32) != bytesHash) continue;
        const Key& kept = keys_[static_cast<uint32_t>(entry) - 1];
        if (kept.bytes == bytes) {
          keyGuesses_[guess] = static_cast<uint32_t>(entry);
          *key = kept.value;
          *hash = kept.hash;
          return true;
        }
      }
      *key = Value(textOf(bytes_, begin, end));
      *hash = Dictionary::keyHash(*key);
      // Once 4096 keys are kept, further ones are still returned but not shared. Here slot is the
      // empty one where the search ended, so the new key can be found along the same path.
      if (keys_.size() < kMaxInternedKeys) {
        keys_.push_back({bytes, *key, *hash, static_cast<uint32_t>(slot)});
        keySlots_[slot] = (uint64_t{bytesHash} << 32) | keys_.size();
        keyGuesses_[guess] = static_cast<uint32_t>(keys_.size());
      }
      return true;
    }
  }
  String text;
  // No error is passed, since the dictionary reports any failure here as kJsonDictionaryKey.
  if (!scanString(&text, nullptr)) return false;
  *key = Value(std::move(text));
  *hash = Dictionary::keyHash(*key);
  return true;
}

bool JsonByteScanner::scanArray(Value* value, Error* error, int depth) {
  const size_t start = pos_;
  if (!scanCharacter('[')) return fail(start, kJsonArrayNotStarted, error);
  skipWhitespace();
  // Elements gather on a stack shared by every level, like members.
  const size_t base = elements_.size();
  while (currentCharacter() != ']') {
    Value item;
    if (!scanValue(&item, nullptr, depth + 1)) return fail(start, kJsonArrayValue, error);
    // A value-less element has nothing an array could hold: it is left out.
    if (!item.isAbsent()) elements_.push_back(std::move(item));
    skipWhitespace();
    if (scanCharacter(',')) {
      // After a comma the loop condition looks at the next byte, so [1,] is accepted and holds one
      // element.
      skipWhitespace();
    } else if (currentCharacter() == ']') {
      break;
    } else {
      return fail(start, kJsonArrayComma, error);
    }
  }
  skipWhitespace();
  if (!scanCharacter(']')) return fail(start, kJsonArrayNotTerminated, error);
  if (value) {
    const auto first = elements_.begin() + static_cast<long>(base);
    *value = Value(Array(std::make_move_iterator(first), std::make_move_iterator(elements_.end())));
  }
  elements_.resize(base);
  return true;
}

bool JsonByteScanner::scanString(String* out, Error* error) {
  // Taken before the whitespace is skipped, so a failure gives that back as well.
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
      // Takes everything up to the next quote or backslash at once. Bytes of a multi-byte UTF-8
      // character are all 0x80 or above, so the run cannot end in the middle of a valid one.
      const size_t run = pos_;
      while (pos_ < size_ && bytes_[pos_] != '"' && bytes_[pos_] != '\\') ++pos_;
      if (options_.rejectMalformedUtf8) {
        const std::string_view bytes(reinterpret_cast<const char*>(bytes_) + run, pos_ - run);
        const std::optional<String> decoded = decodeUtf8(bytes);
        if (!decoded) return fail(start, kJsonStringNotUtf8, error);
        text += *decoded;
      } else {
        appendText(text, bytes_ + run, bytes_ + pos_);
      }
      continue;
    }
    ++pos_;
    const int escaped = scanCharacter();
    if (escaped >= 0) {
      // A zero unit means this is no single-character escape, and the switch below decides.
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
        // Each escape adds one UTF-16 unit, so the two halves of a surrogate pair written as two
        // escapes end up side by side and form the character.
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

// A code not listed gives an empty text. A missing comma in an array shares its message with a
// missing ']', although the codes differ.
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
      // The bracket named is the device's own text, wrong as it is.
      return u"Could not scan array. Array not started by a '{' character.";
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
  // Room for the text and its two quotes; escapes may still make the string grow.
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
