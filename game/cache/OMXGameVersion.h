#pragma once
// The version of each game's resources by language, kept in the storage file
// "ombrixgameversion": a dictionary from game id (number) to a dictionary from language
// (string) to version (number). Unknown games and languages have version −1. The file is
// read once when the map is made and written after every change.
//
// This is the storage half of the version map; the download session that brings a game up
// to date is built on top of it.
// Threads: any thread; one lock guards the map and its file.
#include <cstdint>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class OMXGameVersion {
 public:
  static constexpr const char16_t* kStorageName = u"ombrixgameversion";

  // The map from the storage file, or empty when there is none or it does not decode.
  OMXGameVersion();

  int32_t getLocaleVersion(int32_t gameId, const platform::String& language) const EXCLUDES(mutex_);
  void setLocaleVersion(int32_t gameId, const platform::String& language, int32_t version)
      EXCLUDES(mutex_);
  void saveStorage() EXCLUDES(mutex_);
  // Empties the map and saves it.
  void clear() EXCLUDES(mutex_);

 private:
  void saveLocked() REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  platform::Dictionary versionMap_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
