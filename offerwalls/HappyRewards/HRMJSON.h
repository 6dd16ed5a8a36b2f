#pragma once
// The HappyRewards SDK's own JSON reader and writer. Every server reply of the SDK (the
// configuration, list pages, e-mail and install answers, the in-app store's inventory and
// verification) goes through HRMJSONDeserializer::deserialize().
//
// Values map to the platform's objects: an object to a Dictionary, an array to an Array, a
// string to a String (UTF-16; \u escapes are kept as the code units they name, a lone surrogate
// included), a number to a double, true and false to booleans, null to the null object.
// Accepted beyond strict JSON: a comma before a closing bracket or brace, any number text of
// "0123456789eE-." (its leading numeric part counts), text after the first complete value.
// Replies in UTF-16 or UTF-32 without a byte-order mark are recognised by their zero bytes.
//
// Threads: scanners, deserializers and serializers are made per use; nothing is shared.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JsonByteScanner.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline constexpr char16_t kHRMJSONScannerErrorDomain[] = u"MJSONScannerErrorDomain";

enum HRMJSONScannerErrorCode : int32_t {
  kHRMJSONDictionaryNotStarted = -1,
  kHRMJSONDictionaryKeyNotScanned = -2,
  kHRMJSONDictionaryKeyNotTerminated = -3,
  kHRMJSONDictionaryValueNotScanned = -4,
  kHRMJSONDictionaryNotDelimited = -5,
  kHRMJSONDictionaryNotTerminated = -6,
  kHRMJSONArrayNotStarted = -7,
  kHRMJSONArrayValueNotScanned = -8,
  kHRMJSONArrayNotDelimited = -9,
  kHRMJSONArrayNotTerminated = -10,
  kHRMJSONStringNotStarted = -11,
  kHRMJSONStringUnicodeNotDecoded = -12,
  kHRMJSONStringUnknownEscape = -13,
  kHRMJSONNumberNotScanned = -14,
  kHRMJSONStringNotTerminated = -15,
  kHRMJSONStringNotUTF8 = -16,
};

// A set of byte values.
class HRMByteSet {
 public:
  explicit HRMByteSet(std::string_view members);
  bool contains(uint8_t byte) const { return members_[byte]; }

 private:
  std::array<bool, 256> members_{};
};

// A byte scanner over a buffer: positions are offsets from the start.
class HRMDataScanner {
 public:
  HRMDataScanner();
  virtual ~HRMDataScanner() = default;
  HRMDataScanner(const HRMDataScanner&) = delete;
  HRMDataScanner& operator=(const HRMDataScanner&) = delete;

  virtual void setData(std::string_view bytes);
  const std::string& data() const { return data_; }
  uint32_t length() const { return static_cast<uint32_t>(data_.size()); }

  size_t scanLocation() const { return current_; }
  // Clamped to the end of the data.
  void setScanLocation(size_t location);
  bool isAtEnd() const { return current_ >= data_.size(); }

  // The byte at the position (0 at the end), not advancing.
  uint8_t currentCharacter() const;
  // The byte at the position, advancing (0 at the end, not advancing).
  uint8_t scanCharacter();
  // Advances over `c` when it is the byte at the position.
  bool scanCharacter(uint8_t c);
  // Advances over the text's UTF-8 bytes when they stand at the position.
  bool scanUTF8String(std::string_view utf8, platform::String* into = nullptr);
  bool scanString(platform::StringView text, platform::String* into = nullptr);
  // The longest run of members (or non-members); false when it is empty. The run is handed
  // back decoded as UTF-8.
  bool scanCharactersFromSet(const HRMByteSet& set, platform::String* into = nullptr);
  bool scanUpToCharactersFromSet(const HRMByteSet& set, platform::String* into = nullptr);
  // Advances to the first occurrence of the text; false (not moving) when there is none.
  bool scanUpToString(platform::StringView text, platform::String* into = nullptr);
  // The run of "0123456789eE-." as a double (its leading numeric part: "1-2" reads 1).
  bool scanNumber(platform::Value* into);
  void skipWhitespace();
  platform::String remainingString() const;

 protected:
  const HRMByteSet& doubleCharacters() const { return doubleCharacters_; }

  std::string data_;
  size_t current_ = 0;

 private:
  HRMByteSet doubleCharacters_;
};

// JSON over the platform's scanner core, which this scanner's position follows.
class HRMJSONScanner : public HRMDataScanner {
 public:
  // Deeper nesting than this fails as "no value" (the stack stays bounded).
  static constexpr int kMaxDepth = platform::JsonByteScanner::kMaxDepth;

  // Recognises UTF-16 and UTF-32 by the zero bytes of the first four and scans their UTF-8
  // form; data that does not decode in its encoding is scanned as empty.
  void setData(std::string_view bytes) override;

  bool scanJSONObject(platform::Value* value, platform::Error* error = nullptr);
  bool scanJSONDictionary(platform::Value* value, platform::Error* error = nullptr);
  bool scanJSONArray(platform::Value* value, platform::Error* error = nullptr);
  bool scanJSONStringConstant(platform::Value* value, platform::Error* error = nullptr);
  bool scanJSONNumberConstant(platform::Value* value, platform::Error* error = nullptr);
  // The run of bytes that are neither a double quote nor a backslash, as UTF-8 (false when
  // the run is empty or not UTF-8).
  bool scanNotQuoteCharactersIntoString(platform::String* into);

 private:
  static platform::JsonScanOptions scanOptions();
  template <class Scan>
  bool withCore(Scan scan);

  platform::JsonByteScanner core_{scanOptions()};
};

class HRMJSONDeserializer {
 public:
  static HRMJSONDeserializer deserializer() { return {}; }
  // Any JSON value, or absent (empty data: absent without an error).
  platform::Value deserialize(std::string_view data, platform::Error* error = nullptr) const;
  platform::Value deserialize(const platform::Data& data, platform::Error* error = nullptr) const {
    return deserialize(platform::bytesOf(data), error);
  }
  // A dictionary, or absent: the top level must be an object.
  platform::Value deserializeAsDictionary(std::string_view data,
                                          platform::Error* error = nullptr) const;
};

class HRMJSONSerializer {
 public:
  static HRMJSONSerializer serializer() { return {}; }
  // Throws platform::Exception for a value it cannot represent (absent, byte data that is not
  // UTF-8).
  platform::String serializeObject(const platform::Value& value) const;
  platform::String serializeNull(const platform::Value& value) const;
  platform::String serializeNumber(const platform::Value& value) const;
  platform::String serializeString(platform::StringView text) const;
  platform::String serializeArray(const platform::Array& array) const;
  platform::String serializeDictionary(const platform::Dictionary& dictionary) const;
};

}  // namespace ombrix
