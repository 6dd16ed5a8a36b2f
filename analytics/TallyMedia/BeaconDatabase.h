#pragma once
// The beacon store: beacons (one per run of the application), their sub-beacons (timed
// sections and plain events) and the user's demographics, kept until the beacon server has
// acknowledged them. One shared store per process (the first code wins).
//
// Times are Unix seconds as text, written by SQLite itself. The running beacon is the open
// row (no stop time) with the highest id; a run that crashed leaves its row open, and it is
// sent with an empty stop time.
//
// Failures are logged to the console with SQLite's message and the operation stops there;
// nothing is fatal. Readers then answer empty.
// Threads: every operation holds the store's own (recursive) lock, except hasUserData; the
// beacon calls in holding its lock first.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "analytics/TallyMedia/TM_Database.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class BeaconDatabase : public TM_Database {
 public:
  // The shared store, made with this code unless one exists already.
  static std::shared_ptr<BeaconDatabase> initWithApplicationCode(const platform::String& code);
  // Null before the first initWithApplicationCode.
  static std::shared_ptr<BeaconDatabase> shared();
  // Forgets the shared store (a restart of the process, for tests).
  static void resetSharedForTesting();

  ~BeaconDatabase() override;

  void createTableIfNeeded();
  void startNewBeacon();
  void startNewSubBeaconWithName(const platform::String& name, bool timeSession);
  void updateLocationWithLatitude(double latitude, double longitude);
  // Closes the running beacon and its open timed sub-beacons.
  void endBeacon();
  // Closes every open timed sub-beacon of that name, of any beacon.
  void endSubBeaconWithName(const platform::String& name);

  // 0 when no beacon is open, -1 when the query fails.
  int64_t currentRunningBeaconID();
  // "i", "o", "lat", "lon"; absent when there is no such row.
  platform::Value currentRunningBeacon();
  // "n", "i" and, for timed ones, "o".
  platform::Array getCurrentRunningSubBeaconForId(int64_t beaconId);
  // Running: only the running beacon; otherwise every beacon, in row order. Each is
  // "i", "o", "sb" and, when both are known, "lat" and "lon". The row ids read go to `ids`.
  platform::Array getBeaconsToSendWithBeaconRunning(bool running,
                                                    std::vector<int64_t>* ids = nullptr);
  // Running: every beacon but the running one with its sub-beacons; otherwise everything.
  void deleteBeaconsWithBeaconRunning(bool running);
  // Exactly these beacons and their sub-beacons: what an acknowledged upload carried.
  void deleteBeaconsWithIds(const std::vector<int64_t>& ids);

  // "gender" (when not empty), "birth_month" and "birth_year" (when neither -1 nor 0).
  platform::Dictionary userData();
  // True when exactly one user row exists.
  bool hasUserData();
  void saveUserWithGender(const platform::String& gender, int32_t birthMonth, int32_t birthYear);

 private:
  explicit BeaconDatabase(const platform::String& code);

  // Prepares the text; logs `message` with SQLite's text on failure.
  std::unique_ptr<platform::sql::Statement> prepare(const char* sql, const char* message)
      REQUIRES(mutex_);
  // Steps to the end; false (after `message`) when a step fails.
  bool run(platform::sql::Statement& statement, const char* message) REQUIRES(mutex_);
  platform::Array subBeaconsLocked(int64_t beaconId) REQUIRES(mutex_);
  // Every sub-beacon, by beacon id, each list in row order.
  std::unordered_map<int64_t, platform::Array> allSubBeaconsLocked() REQUIRES(mutex_);
  int64_t runningIdLocked() REQUIRES(mutex_);

  platform::RecursiveMutex mutex_;
  std::unique_ptr<platform::sql::Statement> runningIdStatement_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> subBeaconInsert_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
