#pragma once
// The Ardent SDK's JSON library: a byte scanner over a data buffer (MDataScanner) and the JSON
// scanner built on it (MJSONScanner), both over the platform's scanner core. Text read from the
// bytes is taken as UTF-8. A scanner serves one thread at a time.
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/JsonByteScanner.h"

namespace ombrix {

class MDataScanner : public platform::JsonByteScanner {
 public:
  MDataScanner();
  static std::unique_ptr<MDataScanner> scannerWithData(platform::Data data);

  std::string_view data() const { return bytes(); }
  // Replaces the data and goes back to its start.
  virtual void setData(platform::Data data) { setBytes(std::move(data)); }

  // The bytes of a number: "0123456789eE-." at creation.
  const std::string& doubleCharacters() const { return doubleCharacters_; }
  void setDoubleCharacters(std::string characters) { doubleCharacters_ = std::move(characters); }

  using JsonByteScanner::scanCharacter;
  bool scanUTF8String(const char* bytes, platform::String* out);
  bool scanString(platform::StringView text, platform::String* out);
  // Sets are given as text; a byte is a member when its value is one of the set's characters.
  bool scanCharactersFromSet(platform::StringView set, platform::String* out);
  bool scanUpToString(platform::StringView text, platform::String* out);
  bool scanUpToCharactersFromSet(platform::StringView set, platform::String* out);
  // A number holding the double value of the longest run of doubleCharacters().
  bool scanNumber(platform::Value* out);

  // Comments, for callers that scan commented text. A C comment that is not terminated, holds
  // "/*" or does not end correctly raises (platform::Exception).
  bool scanCStyleComment(platform::String* out);
  bool scanCPlusPlusStyleComment(platform::String* out);

 private:
  std::string doubleCharacters_ = "0123456789eE-.";
};

// U+000A, U+000C, U+000D, U+0085, U+2028 and U+2029.
platform::String linebreaksCharacterSet();

class MJSONScanner : public MDataScanner {
 public:
  // Data of four bytes or more in UTF-16 or UTF-32 (told by its first four bytes, as RFC 4627
  // does) is converted to UTF-8 first.
  void setData(platform::Data data) override;
  // The same, reading UTF-8 data where it is (it must outlive the scan).
  void setDataInPlace(const platform::Data& data);
  bool scanNotQuoteCharactersIntoString(platform::String* out) {
    return scanNotQuoteCharacters(out);
  }
};

}  // namespace ombrix
