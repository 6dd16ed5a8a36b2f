#pragma once
// What the host application may tell Plexa about its user: demographics (checked, mapped to
// the short stored keys, queued under "9" and kept for the ad requests), a comment (queued
// under "x") and ratings (checked, queued under "z"). Each then asks the messenger to sync.
// Entries that fail their check are logged and left out. Nothing in the client calls these.
//
// Threads: the caller's thread (the controller and messenger are thread-safe).
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"

namespace ombrix {

// A birth date: seconds since 1970, written as "yyyyMMdd" in the device's time zone.
struct PlexaDate {
  double secondsSince1970 = 0;
};

class PlexaDemographics {
 public:
  using Entry = std::pair<platform::Value, std::variant<platform::Value, PlexaDate>>;
  // The accepted entries (stored key to text) replace the demographics as a whole; they are
  // answered too (absent when there is no controller).
  static std::optional<platform::Dictionary> demographics(const std::vector<Entry>& entries);
  // The stored key for a host key ("kPXDemographicsGender" → "dg"); empty when unknown.
  static platform::String storedKey(platform::StringView key);
};

class PlexaFeedback {
 public:
  static void comment(const platform::String& text);
  // The accepted ratings (stored key to text); absent when there is no controller.
  static std::optional<platform::Dictionary> ratings(const platform::Dictionary& ratings);
};

}  // namespace ombrix
