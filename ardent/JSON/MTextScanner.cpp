/*
 * Moves a location over a UTF-16 text. The scans that skip white space share one pattern: remember
 * the location, skip, look for a match, then move past it or return to the remembered place, so a
 * false result leaves the location as it was. A C comment scan throws instead once its opening
 * mark is taken, and the location then stays where the scan had got to.
 */
#include "ardent/JSON/MTextScanner.h"

#include "ardent/JSON/MDataScanner.h"
#include "platform/foundation/Exception.h"

namespace ombrix {

namespace {

bool isSkippedCharacter(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ||
         c == u'\u0085' || c == u'\u00A0' || c == u'\u2028' || c == u'\u2029';
}

[[noreturn]] void raiseScannerError(const char16_t* reason) {
  throw platform::Exception(u"NSGenericException", reason);
}

}  // namespace

// The result is an int so that kEnd (-1) differs from every UTF-16 unit, 0xFFFF included.
int MTextScanner::scanCharacter() {
  if (isAtEnd()) return kEnd;
  return string_[location_++];
}

bool MTextScanner::scanCharacter(char16_t c) {
  if (isAtEnd() || string_[location_] != c) return false;
  ++location_;
  return true;
}

void MTextScanner::backtrack(size_t count) {
  // Checked before subtracting because the location is unsigned: going back 3 from 2 would wrap to
  // a huge value.
  if (count > location_) raiseScannerError(u"Backtracked too far.");
  location_ -= count;
}

void MTextScanner::skip() {
  while (!isAtEnd() && isSkippedCharacter(string_[location_])) ++location_;
}

bool MTextScanner::scanString(platform::StringView text, platform::String* out) {
  const size_t start = location_;
  skip();
  // The location never exceeds the text's size, so substr() cannot throw; near the end it gives a
  // shorter piece, which does not match.
  if (text.empty() || platform::StringView(string_).substr(location_, text.size()) != text) {
    location_ = start;
    return false;
  }
  location_ += text.size();
  if (out) *out = platform::String(text);
  return true;
}

bool MTextScanner::scanUpToString(platform::StringView text, platform::String* out) {
  const size_t start = location_;
  skip();
  // An empty text counts as not found, so the scan runs to the end; find() would report it at the
  // location itself.
  const size_t found = text.empty() ? platform::String::npos : string_.find(text, location_);
  return takeUpTo(found == platform::String::npos ? string_.size() : found, start, out);
}

bool MTextScanner::scanCharactersFromSet(platform::StringView set, platform::String* out) {
  const size_t start = location_;
  // White space is skipped even when the set holds it: scanning "  a" for spaces stops at the "a",
  // finds no member and goes back to 0.
  skip();
  return takeUpTo(endOfRun(set, true), start, out);
}

bool MTextScanner::scanUpToCharactersFromSet(platform::StringView set, platform::String* out) {
  const size_t start = location_;
  skip();
  return takeUpTo(endOfRun(set, false), start, out);
}

size_t MTextScanner::endOfRun(platform::StringView set, bool members) const {
  size_t end = location_;
  // Comparing with `members` lets one loop serve both scans: on "12ab" with the digits as set,
  // true ends at 2 and false at 0.
  while (end < string_.size() && (set.find(string_[end]) != platform::StringView::npos) == members)
    ++end;
  return end;
}

bool MTextScanner::takeUpTo(size_t end, size_t start, platform::String* out) {
  // `end` is compared with the location after the skip, while `start` is from before it, so a
  // failure also undoes the skip.
  if (end == location_) {
    location_ = start;
    return false;
  }
  if (out) *out = string_.substr(location_, end - location_);
  location_ = end;
  return true;
}

bool MTextScanner::scanCStyleComment(platform::String* out) {
  if (!scanString(u"/*", nullptr)) return false;
  platform::String comment;
  if (!scanUpToString(u"*/", &comment))
    raiseScannerError(u"Started to scan a C style comment but it wasn't terminated.");
  if (comment.find(u"/*") != platform::String::npos)
    raiseScannerError(u"C style comments should not be nested.");
  if (!scanString(u"*/", nullptr)) raiseScannerError(u"C style comment did not end correctly.");
  if (out) *out = std::move(comment);
  return true;
}

bool MTextScanner::scanCPlusPlusStyleComment(platform::String* out) {
  if (!scanString(u"//", nullptr)) return false;
  platform::String comment;
  const platform::String breaks = linebreaksCharacterSet();
  scanUpToCharactersFromSet(breaks, &comment);
  // The breaks themselves, not the white space after them.
  while (!isAtEnd() && breaks.find(string_[location_]) != platform::String::npos) ++location_;
  if (out) *out = std::move(comment);
  return true;
}

}  // namespace ombrix
