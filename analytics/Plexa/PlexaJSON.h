#pragma once
// The Plexa records' JSON writer: values to JSON text, compact or readable, keys in the
// dictionary's order or sorted. It has no parser. Failures answer nothing and give an error
// in PlexaJSONErrorDomain: code 1 for a value or key it cannot write, 4 for a top value that
// is no object or array where only those are allowed.
//
// Threads: one writer is used by one thread at a time (it keeps the nesting depth while it
// writes).
#include <cstdint>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline constexpr char16_t PlexaJSONErrorDomain[] = u"PlexaJSONErrorDomain";

class PlexaJSON {
 public:
  static constexpr uint32_t kDefaultMaxDepth = 512;

  // An object or an array only (error 4 for anything else).
  std::optional<platform::String> stringWithObject(const platform::Value& value,
                                                   platform::Error* error = nullptr);
  // Any supported value.
  std::optional<platform::String> stringWithFragment(const platform::Value& value,
                                                     platform::Error* error = nullptr);
  std::optional<platform::String> stringWithObject(const platform::Value& value, bool allowScalar,
                                                   platform::Error* error);

  // Kept and readable only: deep records are written whatever their depth.
  uint32_t maxDepth() const { return maxDepth_; }
  void setMaxDepth(uint32_t depth) { maxDepth_ = depth; }
  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool sort) { sortKeys_ = sort; }
  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool readable) { humanReadable_ = readable; }

  // A line feed and two blanks per level of nesting.
  platform::String indent() const;
  bool appendValue(const platform::Value& value, platform::String& json, platform::Error* error);
  bool appendDictionary(const platform::Dictionary& dictionary, platform::String& json,
                        platform::Error* error);
  bool appendArray(const platform::Array& array, platform::String& json, platform::Error* error);
  bool appendString(platform::StringView text, platform::String& json, platform::Error* error);

 private:
  bool humanReadable_ = false;
  bool sortKeys_ = false;
  uint32_t maxDepth_ = kDefaultMaxDepth;
  uint32_t depth_ = 0;
};

}  // namespace ombrix
