#pragma once
// The Ardent SDK's additions to the platform's text scanner: a scanner over a text and a
// location, as the device's string scanner is. Its scans skip white space and line breaks
// before they look (the device's default), except the character operations, which read at the
// location itself. Comment scans raise platform::Exception with the SDK's texts. Nothing in the
// SDK calls them; they are kept for callers that scan commented text. One thread at a time.
#include <cstddef>

#include "platform/foundation/String.h"

namespace ombrix {

class MTextScanner {
 public:
  static constexpr int kEnd = -1;  // the current character past the last one

  explicit MTextScanner(platform::String text) : string_(std::move(text)) {}

  const platform::String& string() const { return string_; }
  size_t scanLocation() const { return location_; }
  void setScanLocation(size_t location) {
    location_ = location < string_.size() ? location : string_.size();
  }
  bool isAtEnd() const { return location_ >= string_.size(); }

  // The text from the location on.
  platform::String remainingString() const { return string_.substr(location_); }
  // The UTF-16 unit at the location, kEnd at the end.
  int currentCharacter() const { return isAtEnd() ? kEnd : string_[location_]; }
  // That unit, moving past it; kEnd (without moving) at the end.
  int scanCharacter();
  // Moves past `c` when it is at the location.
  bool scanCharacter(char16_t c);
  // Moves the location back; raises "Backtracked too far." past the start.
  void backtrack(size_t count);

  // The device's scans, after the skipped characters.
  bool scanString(platform::StringView text, platform::String* out);
  // False when nothing is scanned (the text is at the location, or the end is); else the
  // characters up to the text or to the end.
  bool scanUpToString(platform::StringView text, platform::String* out);
  bool scanCharactersFromSet(platform::StringView set, platform::String* out);
  bool scanUpToCharactersFromSet(platform::StringView set, platform::String* out);

  // False unless "/*" follows; then the comment's text up to "*/".
  bool scanCStyleComment(platform::String* out);
  // False unless "//" follows; then the text up to the next line break, the breaks skipped.
  bool scanCPlusPlusStyleComment(platform::String* out);

 private:
  void skip();
  // Where the run of characters in (or, members false, outside) the set ends.
  size_t endOfRun(platform::StringView set, bool members) const;
  // The characters from the location to `end`; none: false, back at `start`.
  bool takeUpTo(size_t end, size_t start, platform::String* out);

  platform::String string_;
  size_t location_ = 0;
};

}  // namespace ombrix
