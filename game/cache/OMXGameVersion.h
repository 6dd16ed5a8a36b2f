#pragma once
// The version of each game's resources by language, kept in the storage file
// "ombrixgameversion": a dictionary from game id (number) to a dictionary from language
// (string) to version (number). Unknown games and languages have version −1. The file is
// read once when the map is made and written after every change.
//
// It also runs the one download session (OMXGameDownloadView) that may exist at a time: the
// lobby page starts it through the bridge, and the session reports its end here.
//
// Threads: any thread; one lock guards the map, its file and the session slot. The session
// is called without the lock held.
#include <cstdint>
#include <memory>

#include "core/GameServices.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class OMXGameDownloadView;

class OMXGameVersion final : public GameVersionStore {
 public:
  static constexpr const char16_t* kStorageName = u"ombrixgameversion";

  // The map from the storage file, or empty when there is none or it does not decode.
  OMXGameVersion();
  ~OMXGameVersion() override;
  OMXGameVersion(const OMXGameVersion&) = delete;
  OMXGameVersion& operator=(const OMXGameVersion&) = delete;

  // A new session for the game, YES; with one running, NO after the WARN line "Won't start
  // new download session, a session in processing...".
  bool startDownload(int32_t gameId, const platform::String& language,
                     const platform::String& name) override EXCLUDES(mutex_);
  bool hasDownloadView() const override EXCLUDES(mutex_);
  // The running session's progress bar.
  void showDownloadView() override EXCLUDES(mutex_);
  // The session ends; the version is stored.
  void downloadFinished(int32_t gameId, const platform::String& language, int32_t version)
      EXCLUDES(mutex_);
  // The session ends; the version stays.
  void downloadFailed() EXCLUDES(mutex_);
  // The running session, for tests.
  std::shared_ptr<OMXGameDownloadView> download() const EXCLUDES(mutex_);

  int32_t getLocaleVersion(int32_t gameId, const platform::String& language) const override
      EXCLUDES(mutex_);
  void setLocaleVersion(int32_t gameId, const platform::String& language, int32_t version)
      EXCLUDES(mutex_);
  void saveStorage() EXCLUDES(mutex_);
  // Empties the map and saves it.
  void clear() EXCLUDES(mutex_);

 private:
  void saveLocked() REQUIRES(mutex_);
  std::shared_ptr<OMXGameDownloadView> takeSession() EXCLUDES(mutex_);
  void endSession() EXCLUDES(mutex_);

  mutable platform::Mutex mutex_;
  platform::Dictionary versionMap_ GUARDED_BY(mutex_);
  std::shared_ptr<OMXGameDownloadView> download_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
