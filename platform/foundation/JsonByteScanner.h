#pragma once
// A byte scanner over a data buffer and the JSON scanner built on it, shared by the SDKs that
// ship a small JSON library of their own: each SDK wraps this core in its own named classes and
// picks its differences through JsonScanOptions (error domain, what an unknown token gives).
//
// Every read is bounded by the buffer: at the end the current character is kEnd, which begins
// no token and matches nothing. Containers nest at most kMaxDepth deep; a deeper one fails as a
// value of the container around it. On every failure the scanner goes back to where the failing
// dictionary, array or string began and, when asked, gives an error with one of the codes below;
// a value that is no token at all fails without an error of its own.
// Threads: one thread at a time per scanner.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

struct JsonScanOptions {
  String errorDomain = u"MJSONScannerErrorDomain";
  // True: a byte that begins no value (and a "t", "f" or "n" not followed by its word) is a
  // success without a value, the position unchanged. False: it fails as a value of the
  // enclosing container, and at the top level without an error.
  bool unknownTokenIsValueless = true;
  // True: string bytes that are not well-formed UTF-8 fail with kJsonStringNotUtf8. False:
  // they are taken as text, each malformed byte a replacement character.
  bool rejectMalformedUtf8 = false;
};

enum JsonScanError : int32_t {
  kJsonDictionaryNotStarted = -1,
  kJsonDictionaryKey = -2,
  kJsonDictionaryColon = -3,
  kJsonDictionaryValue = -4,
  kJsonDictionaryComma = -5,
  kJsonDictionaryNotTerminated = -6,
  kJsonArrayNotStarted = -7,
  kJsonArrayValue = -8,
  kJsonArrayComma = -9,
  kJsonArrayNotTerminated = -10,
  kJsonStringNotStarted = -11,
  kJsonStringUnicode = -12,
  kJsonStringEscape = -13,
  kJsonNumber = -14,
  kJsonStringNotTerminated = -15,
  kJsonStringNotUtf8 = -16,
};

// The character a one-letter JSON escape stands for: \" \\ \/ \b \f \n \r \t; 0 for any
// other letter (\u and the illegal ones are the reader's to handle).
constexpr char16_t jsonEscapedUnit(char escape) {
  switch (escape) {
    case '"':
    case '\\':
    case '/':
      return static_cast<char16_t>(escape);
    case 'b':
      return u'\b';
    case 'f':
      return u'\f';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    default:
      return 0;
  }
}

// Appends the text as the SDKs' serializers write a string: in double quotes, with '\\', '"'
// and '/' escaped by a backslash and backspace, form feed, line feed, carriage return and tab
// written \\b \\f \\n \\r \\t; every other character as it is.
void appendSerializedJsonString(String& out, StringView text);

class JsonByteScanner {
 public:
  static constexpr int kEnd = -1;  // the current character past the last byte
  static constexpr int kMaxDepth = 512;

  JsonByteScanner() = default;
  explicit JsonByteScanner(JsonScanOptions options) : options_(std::move(options)) {}
  virtual ~JsonByteScanner() = default;
  JsonByteScanner(const JsonByteScanner&) = delete;
  JsonByteScanner& operator=(const JsonByteScanner&) = delete;

  // Replaces the data and puts the position at its start.
  void setBytes(Data data);
  // The same without a copy: the bytes are read where they are, and must outlive the scan
  // (until the next setBytes or setBorrowedBytes).
  void setBorrowedBytes(std::string_view bytes);
  std::string_view bytes() const { return {reinterpret_cast<const char*>(bytes_), size_}; }
  size_t scanLocation() const { return pos_; }
  // Clamped to the length.
  void setScanLocation(size_t location) { pos_ = location < size_ ? location : size_; }
  bool isAtEnd() const { return pos_ >= size_; }
  size_t length() const { return size_; }

  // Byte-wise operations (a character is one byte).
  int currentCharacter() const { return pos_ < size_ ? bytes_[pos_] : kEnd; }
  int scanCharacter();  // kEnd (without moving) at the end
  bool scanCharacter(char c);
  // The bytes, when they all follow here; the position moves past them.
  bool scanBytes(std::string_view bytes);
  // Members of `set` (bytes) as UTF-8 text; false when none.
  bool scanCharactersFromSet(std::string_view set, String* out);
  // Up to the bytes (searching no further than a zero byte); false when they are absent.
  bool scanUpToBytes(std::string_view bytes, String* out);
  // Up to a member of the set; false when it did not move.
  bool scanUpToCharactersFromSet(std::string_view set, String* out);
  // The longest run of `numberCharacters`, read as a double the way the device's number text
  // reader does (the longest leading number in it, 0 when there is none).
  bool scanNumber(std::string_view numberCharacters, double* out);
  void skipWhitespace() {
    // Most calls stand on a token already.
    if (pos_ < size_ && bytes_[pos_] > ' ') return;
    skipWhitespaceRun();
  }
  String remainingString() const;
  // Bytes up to the next double quote or backslash; false when it did not move.
  bool scanNotQuoteCharacters(String* out);

  // JSON. `value` is left absent for a value-less success.
  bool scanJSONObject(Value* value, Error* error);
  bool scanJSONDictionary(Value* value, Error* error);
  bool scanJSONArray(Value* value, Error* error);
  bool scanJSONStringConstant(Value* value, Error* error);
  bool scanJSONNumberConstant(Value* value, Error* error);

  // The message of an error code.
  static String messageForCode(int32_t code);

 protected:
  const JsonScanOptions& options() const { return options_; }

 private:
  using Scan = bool (JsonByteScanner::*)(Value*, Error*, int);
  // A whole document read by `scan`, in an arena of its own.
  bool scanDocument(Scan scan, Value* value, Error* error);
  bool scanValue(Value* value, Error* error, int depth);
  bool scanDictionary(Value* value, Error* error, int depth);
  bool scanArray(Value* value, Error* error, int depth);
  bool scanString(String* out, Error* error);
  // A dictionary key and its hash; plain keys seen before in this data share one text.
  // `guess`: where the key last read at this place (depth and member) is kept.
  bool scanKey(Value* key, uint32_t* hash, size_t guess);
  bool fail(size_t start, int32_t code, Error* error);
  void skipWhitespaceRun();

  JsonScanOptions options_;
  Data owned_;                      // the bytes when the scanner keeps a copy of its own
  const uint8_t* bytes_ = nullptr;  // the bytes scanned: owned_'s or the caller's
  size_t size_ = 0;
  size_t pos_ = 0;
  // Plain keys already read in this document (their bytes in bytes_), with their value and
  // hash, found through an open-addressed table (0: empty) that is kept
  // between documents and emptied entry by entry.
  struct Key {
    std::string_view bytes;
    Value value;
    uint32_t hash;
    uint32_t slot;
  };
  std::vector<Key> keys_;
  std::vector<uint64_t> keySlots_;
  static constexpr size_t kKeyGuesses = 256;
  std::array<uint32_t, kKeyGuesses>
      keyGuesses_{};  // entry numbers, 0: none  // (hash of the bytes << 32) | entry number
  void clearKeys();
  // The elements, and the members with their key hashes, of the containers being read
  // (each container's above those of the ones around it), kept between documents.
  std::vector<Value> elements_;
  std::vector<Dictionary::Entry> members_;
  std::vector<uint32_t> memberHashes_;
};

}  // namespace platform
