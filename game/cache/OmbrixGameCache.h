#pragma once
// The game resource cache: the files that running games load by key (images, fonts, sounds)
// in "<documents>/<bundle identifier>/game_cache/", each named by the MD5 of its resource
// name. Missing keys are asked of the server with command 76, at most five in flight and a
// new batch only after every answer of the last; answers come back as command 23 and are
// written to their file. Keys containing "face" are checked with the server again once
// their answer is 600 seconds old; other keys are asked only when no local file exists.
// Files the application bundle carries serve when the cache has none.
//
// A file is written to a temporary file beside it and renamed over it, so a crash never
// leaves a truncated file that would pass for current and never be fetched again.
//
// Threads: answers arrive on the network thread, requests and expiry come from the game
// thread, clearing from the main thread; one lock guards the queues, maps and files (the
// public operations take it and work through helpers that require it). Packets are queued
// with the lock held (the client's send queue is a leaf lock).
// Times (check and expiry) are monotonic seconds of the shared clock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/GameServices.h"
#include "core/OmbrixClient.h"
#include "core/delegate/KeptService.h"
#include "game/cache/OMXGameVersion.h"
#include "game/graphics/GameFiles.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DiskBudget.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// Game resource request and reply.
namespace GameCacheCmd {
enum : int32_t {
  kCmdGameCacheData = 23,     // server: [23, key] current, [23, key, data] new content
  kCmdGameCacheRequest = 76,  // client: [76, key, local size, ...]
};
}  // namespace GameCacheCmd

class OMXGameCacheRequest {
 public:
  explicit OMXGameCacheRequest(platform::String key, int32_t localSize = -1)
      : key(std::move(key)), localSize(localSize) {}
  bool operator==(const OMXGameCacheRequest& other) const { return key == other.key; }

  platform::String key;
  int32_t localSize = -1;  // the local file's size, −1 when there is none
  double checkTime = 0;    // when the server answered (monotonic seconds)
};

class OmbrixGameCache final : public GameCacheService {
 public:
  static constexpr size_t kMaxPending = 5;
  static constexpr double kExpirePassInterval = 60;
  static constexpr double kRecheckAge = 600;
  // Files larger than this are not read into memory for a game.
  static constexpr uintmax_t kMaxFileBytes = kMaxGameFileBytes;
  // What the folder may hold (a few files of the largest size); past it the files written
  // longest ago go, and are fetched again when a game asks for them.
  static constexpr uint64_t kDiskBudgetBytes = uint64_t{128} << 20;
  static constexpr int32_t kNotFound = 0x7FFFFFFF;
  // The one the application makes, kept where it is made (the delegate holds it as a
  // GameCacheService).
  static KeptService<OmbrixGameCache, GameCacheService>& kept();

  // init: the folder path, empty queues and maps, the version map, the expiry time now.
  explicit OmbrixGameCache(OmbrixClient& client);
  // new, then initCache: nullptr when the folder cannot be made.
  static std::shared_ptr<OmbrixGameCache> create(OmbrixClient& client);

  // Creates the cache folder with its parents; false (the error kept) on failure.
  bool initCache() EXCLUDES(mutex_);

  // Marks the keys for collection, queueing requests for those the server must answer.
  void requestDataWithKeys(const std::vector<platform::String>& keys) EXCLUDES(mutex_);
  // Takes a ready key's full path out of the map: once per answer.
  std::optional<platform::String> newDataWithKey(const platform::String& key) EXCLUDES(mutex_);
  // The file's bytes; nothing when it is missing, not a regular file or too large.
  static std::optional<platform::Data> newFileData(const platform::String& path);
  // The cached file of the name, else the bundle's file of that name.
  std::optional<platform::Data> newDataWithFilename(const platform::String& name) const;
  // −1 when the file does not exist.
  static int32_t fileSize(const platform::String& path);

  // The key's path components without "/", "." and ".." joined by "/" ("/a/../b": "a/b").
  static platform::String resourceFileName(const platform::String& key);
  // "<cachePath>/<md5 of the name>".
  platform::String cacheFilePath(const platform::String& name) const;
  // The cached file when it exists, else the bundle's resource of that name, else nothing.
  std::optional<platform::String> fileFullPath(const platform::String& name) const;

  // [23, key] or [23, key, data] (network thread).
  void handleServerResponse(const platform::Value& packet) EXCLUDES(mutex_) override;
  void expireRequested() EXCLUDES(mutex_) override;
  void clearRequest() EXCLUDES(mutex_) override;
  void clearCache() EXCLUDES(mutex_) override;

  OMXGameVersion& getVersion() { return gameVersion_; }

  // The request queue (each takes the lock).
  void addRequest(const platform::String& key, int32_t size) EXCLUDES(mutex_);
  int32_t findRequest(const platform::String& key) EXCLUDES(mutex_);
  int32_t findPending(const platform::String& key) EXCLUDES(mutex_);
  void sendRequestIf() EXCLUDES(mutex_);

  platform::String cachePath() const { return cachePath_; }
  // The last failed folder or file operation, empty when none.
  platform::String error() const EXCLUDES(mutex_);

 private:
  bool initCacheLocked() REQUIRES(mutex_);
  void requestLocked(const std::vector<platform::String>& keys) REQUIRES(mutex_);
  void addRequestLocked(const platform::String& key, int32_t size) REQUIRES(mutex_);
  int32_t findRequestLocked(const platform::String& key) REQUIRES(mutex_);
  int32_t findPendingLocked(const platform::String& key) REQUIRES(mutex_);
  void sendRequestIfLocked() REQUIRES(mutex_);
  void saveLocked(const platform::String& key, const platform::String& name,
                  const platform::Value& content) REQUIRES(mutex_);

  OmbrixClient& client_;
  const platform::String cachePath_;
  platform::DiskBudget diskBudget_;
  mutable platform::Mutex mutex_;
  platform::String error_ GUARDED_BY(mutex_);
  platform::Dictionary cacheMap_ GUARDED_BY(mutex_);
  double expireTime_ GUARDED_BY(mutex_) = 0;
  std::deque<OMXGameCacheRequest> pendingRequestQueue_ GUARDED_BY(mutex_);
  std::deque<OMXGameCacheRequest> requestQueue_ GUARDED_BY(mutex_);
  std::set<platform::String> requestSet_ GUARDED_BY(mutex_);
  std::map<platform::String, OMXGameCacheRequest> requestedMap_ GUARDED_BY(mutex_);
  OMXGameVersion gameVersion_;
};

}  // namespace ombrix
