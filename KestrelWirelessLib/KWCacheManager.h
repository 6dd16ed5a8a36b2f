#pragma once
// The Kestrel SDK's ad cache: a process-wide manager that keeps batch ads in an SQLite store
// ("KestrelWireless/KWDatabase.db" in the documents folder), their creatives as PNG files
// ("KestrelWireless/CachedAds", every byte of it Kestrel's disk: the "kestrel" allowance's,
// 256 MiB, a creative past it not kept), counts and reports their impressions, keeps the SDK's
// error log, and makes the SDK's one HTTP GET (with the SDK's headers and the SDKs' cookies).
//
// Threads: every operation may be called from any thread. One recursive mutex guards the
// store; nested calls on one thread re-enter it. Downloads run outside it (a creative fetch
// does not hold up other threads' cache work). An asynchronous report runs on the manager's
// one-at-a-time queue and marks the ads on the main thread's loop.
// Lifetime: made on first use and kept for the process; tests destroy it between cases.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/LDDatabase.h"
#include "platform/foundation/ChargedFolder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"

namespace ombrix {

inline constexpr const char16_t* KWFolderName = u"KestrelWireless";
inline constexpr const char16_t* KWDatabaseFileName = u"KWDatabase.db";
inline constexpr const char16_t* KWDatabaseVersion = u"3.5";
inline constexpr const char16_t* KWCachedAdsFolderName = u"CachedAds";

class KWCacheManager {
 public:
  // The one manager, made (and its store opened) on first call.
  static KWCacheManager& sharedKWCacheManager();
  // Destroys the manager (its queue is cancelled and drained, its store closed); the next
  // call makes a new one.
  static void resetSharedForTesting();
  // The SQLite VFS new managers open their store through (empty: the default one).
  static void setDatabaseVfsForTesting(std::string vfsName);

  // Server base addresses for the current run mode; nothing outside modes 0 to 3.
  static std::optional<platform::String> adServer(bool batch);
  static std::optional<platform::String> proxySiteServer();

  // ---- the store ----
  static std::optional<platform::String> databasePath();
  void initializeDatabase();
  std::optional<platform::String> versionForDatabase(LDDatabase_& db);
  void setVersion(const platform::String& version, LDDatabase_& db);
  void createTables(LDDatabase_& db);
  void deleteTables(LDDatabase_& db);
  void createMetaDataTable(LDDatabase_& db);
  void createErrorLogTable(LDDatabase_& db);
  void createAdTable(LDDatabase_& db);

  void cacheAd(const KWAd& ad, const KWAdParams& params);
  void cacheAds(const KWAd::List& ads, const KWAdParams& params);
  // The best cached ad for the parameters, counted as served; null when none qualifies.
  KWAd::Ptr adForParams(const KWAdParams& params);
  uint32_t cachedAdsCount(const KWAdParams& params);
  std::optional<platform::String> uuidFromAd(const KWAd& ad);
  // Collects the ads whose impressions are to be reported (served, or expired unserved);
  // the list starts afresh on every call.
  KWAd::List adsToReport();
  // Deletes the collected ads that are used up or expired, then purges stale images.
  void markAdsReported();
  bool deleteAd(const KWAd* ad);
  void cleanupExpired();
  void logErrorMessage(const std::optional<platform::String>& message);
  platform::String errorReport();
  void clearErrorLog();

  // ---- images, downloads, reports ----
  platform::String cachedFileFolderPath();
  void deleteCacheFolder();
  platform::String uniqueId() const;
  platform::String imagePathForUUID(const platform::String& uuid);
  std::shared_ptr<platform::Image> imageForUUID(const platform::String& uuid);
  std::optional<platform::String> saveImage(const platform::Image& image);
  std::shared_ptr<platform::Image> imageForAd(const KWAd& ad, const platform::Dictionary* userInfo);
  // The response body (whatever the status), or nothing with a logged error; `status`, when
  // given, receives the HTTP status (0 without a response). Made inside a KWOperation, it ends
  // as soon as the operation is cancelled.
  std::optional<platform::Data> downloadURL(const std::optional<platform::URL>& url,
                                            const platform::Dictionary* userInfo,
                                            platform::Error* error, int* status = nullptr);
  void submitSynchronousReport(const platform::Dictionary& userInfo);
  void submitReport(const platform::Dictionary& userInfo);
  platform::String cacheReport();
  // Whether the ad network can be reached, tested at most once a minute.
  bool networkReachable();

  bool hasDatabase();
  platform::OperationQueue& requestQueue() { return requestQueue_; }

  ~KWCacheManager();
  KWCacheManager(const KWCacheManager&) = delete;
  KWCacheManager& operator=(const KWCacheManager&) = delete;

 private:
  KWCacheManager();
  void init();
  bool deleteAdLocked(const KWAd* ad) REQUIRES(mutex_);
  KWAd::Ptr adForParamsLocked(const KWAdParams& params);
  // Opens the file; a store that cannot be read is moved out of the way and made anew.
  std::unique_ptr<LDDatabase_> openStore(const platform::String& path);

  platform::RecursiveMutex mutex_;
  std::unique_ptr<LDDatabase_> database_ GUARDED_BY(mutex_);
  KWAd::List reportedAds_ GUARDED_BY(mutex_);
  platform::OperationQueue requestQueue_;
  std::optional<std::filesystem::path> cachedFilesFolder_ GUARDED_BY(mutex_);
  // The creatives' folder, charged to Kestrel's allowance.
  platform::ChargedFolder creatives_;
  std::optional<double> pingDate_ GUARDED_BY(mutex_);
  bool lastPingResult_ GUARDED_BY(mutex_) = false;
};

}  // namespace ombrix
