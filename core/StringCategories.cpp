/*
 * Searches and cuts text by code unit, with 32-bit positions on the outside and size_t inside. The
 * two helpers at the top do the conversion, so no real position or length can be mistaken for
 * kNSNotFound.
 */
#include "core/StringCategories.h"

#include "core/ArrayCategories.h"
#include "core/Tracer.h"

namespace ombrix {

namespace {

// A position too large for the 32-bit result is reported as not found instead of being truncated.
int32_t toIndex(size_t position) {
  return position == platform::StringView::npos || position >= static_cast<size_t>(kNSNotFound)
             ? kNSNotFound
             : static_cast<int32_t>(position);
}

int32_t lengthOf(platform::StringView text) {
  return text.size() >= static_cast<size_t>(kNSNotFound) ? kNSNotFound - 1
                                                         : static_cast<int32_t>(text.size());
}

}  // namespace

bool beginWith(platform::StringView text, platform::StringView prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool endWith(platform::StringView text, platform::StringView suffix) {
  // Only the first occurrence counts: "abab" does not end with "ab".
  if (suffix.empty()) return false;
  const size_t at = text.find(suffix);
  // For "cab" and "ab" the match is at 1, and 1 + 2 equals the length 3, so the answer is true.
  return at != platform::StringView::npos && at + suffix.size() == text.size();
}

bool contains(platform::StringView text, platform::StringView part) {
  return !part.empty() && text.find(part) != platform::StringView::npos;
}

int32_t indexOfString(platform::StringView text, platform::StringView part) {
  if (part.empty()) return kNSNotFound;
  return toIndex(text.find(part));
}

int32_t indexOfStringStart(platform::StringView text, platform::StringView part, int32_t start) {
  const int32_t length = lengthOf(text);
  if (start < 0 || start >= length) {
    OMX_LOG_WARN("invalid start %d, %d", start, length);
    return kNSNotFound;
  }
  if (part.empty()) return kNSNotFound;
  // The result counts from the beginning of the text, not from start: "an" in "banana" from 2
  // gives 3.
  return toIndex(text.find(part, static_cast<size_t>(start)));
}

std::optional<platform::String> substringFrom(platform::StringView text, int32_t start,
                                              int32_t to) {
  const int32_t length = lengthOf(text);
  // The end is settled before start is compared with it. For "hello", 1 and -1 give "ello", while
  // start 5 is absent and not an empty string.
  if (to < 0 || to > length) to = length;
  if (start < 0 || start >= to) return std::nullopt;
  return platform::String(text.substr(static_cast<size_t>(start), static_cast<size_t>(to - start)));
}

}  // namespace ombrix
