/*
 * Keeps ads, their tracking pixels, their images and an error log on the device: records in an
 * SQLite store, images as PNG files whose names the imap table holds. Ads enter through cacheAds,
 * are chosen and counted by adForParams, and leave once markAdsReported finds them used up or
 * expired. That method works on the list adsToReport collected, so collecting comes first. One
 * recursive mutex guards the store and this shared state, which lets methods call each other while
 * holding it; imageForAd lets go of its own hold while it downloads. The store may fail to open,
 * so code that uses database_ tests it first.
 */
#include "KestrelWirelessLib/KWCacheManager.h"

#include <algorithm>
#include <system_error>

#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWOperations.h"
#include "KestrelWirelessLib/KWServers.h"
#include "KestrelWirelessLib/KWSubmitReportOperation.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "KestrelWirelessLib/Reachability.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalTime.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Uuid.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpUrl.h"

namespace ombrix {
namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

// Applies to images whose imap row is not marked as batch; cleanupExpired removes them after this
// time.
constexpr double kKWImageMaxAgeSeconds = 14400;  // four hours
// networkReachable repeats its last answer within this time instead of checking again.
constexpr double kKWPingIntervalSeconds = 60;

// Guards the creation and the test reset of the shared instance, and the file system name below.
// It is separate from the instance's own mutex_, which cannot protect an instance that does not
// exist yet.
platform::RecursiveMutex& kwManagerClassMutex() {
  static platform::RecursiveMutex mutex;
  return mutex;
}

std::atomic<KWCacheManager*>& kwSharedManager() {
  static std::atomic<KWCacheManager*> manager{nullptr};
  return manager;
}

// Read by openStore while the shared instance is being created, so a test has to set it before the
// first call of sharedKWCacheManager.
std::string& kwDatabaseVfs() {
  static std::string vfs;
  return vfs;
}

double kwNow() {
  return platform::Clock::shared().now();
}

// Meant for log and report text. A missing value turns into the word (null), so the result must
// not be stored in a column.
String kwOptional(const std::optional<String>& text) {
  return text.value_or(u"(null)");
}

String kwURLText(const std::optional<platform::URL>& url) {
  return url ? url->absoluteString() : String(u"(null)");
}

// "yyyy-MM-dd hh:mm:ss" in local time, hours on the twelve-hour clock without a marker.
String kwErrorLogTimestamp(double now) {
  const std::optional<platform::LocalDateTime> local = platform::localDateTime(now);
  if (!local) return u"";
  // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1, so 00:05 and 12:05 give the same text.
  int32_t hour = local->hour % 12;
  if (hour == 0) hour = 12;
  return platform::format(u"%04d-%02d-%02d %02d:%02d:%02d", local->year, local->month, local->day,
                          hour, local->minute, local->second);
}

}  // namespace

// ---- the shared instance ----

KWCacheManager& KWCacheManager::sharedKWCacheManager() {
  // The usual path takes no lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the constructed object.
  if (KWCacheManager* manager = kwSharedManager().load(std::memory_order_acquire)) return *manager;
  platform::RecursiveMutexLock classLock(kwManagerClassMutex());
  // Another thread may have created the instance while this one waited for the class lock; without
  // the second look there could be two.
  if (KWCacheManager* manager = kwSharedManager().load(std::memory_order_acquire)) return *manager;
  auto* manager = new KWCacheManager();
  // The instance is published before its store is opened, so that an error line logged
  // while opening finds it (and, without a store yet, is printed only). Other threads that
  // find it wait on its lock until the store is ready.
  platform::RecursiveMutexLock lock(manager->mutex_);
  kwSharedManager().store(manager, std::memory_order_release);
  // Runs with the class lock and then the instance lock held. resetSharedForTesting takes them in
  // the same order, by way of the destructor.
  manager->init();
  return *manager;
}

void KWCacheManager::resetSharedForTesting() {
  // The queue drains first, the manager still published: an operation that logs an error on
  // its way out (a cancelled download does) finds it, instead of waiting for the class lock
  // held below while the destructor waits for the operation.
  if (KWCacheManager* manager = kwSharedManager().load(std::memory_order_acquire)) {
    manager->requestQueue_.cancelAllOperations();
    manager->requestQueue_.waitUntilAllOperationsAreFinished();
  }
  platform::RecursiveMutexLock classLock(kwManagerClassMutex());
  // The pointer is cleared before the destructor runs, so nobody can pick up an instance that is
  // going away. Deleting null does nothing, and the next call of sharedKWCacheManager makes a new
  // one.
  delete kwSharedManager().exchange(nullptr);
}

void KWCacheManager::setDatabaseVfsForTesting(std::string vfsName) {
  platform::RecursiveMutexLock classLock(kwManagerClassMutex());
  kwDatabaseVfs() = std::move(vfsName);
}

// The creatives' folder is given as a function and is built from the same names as in
// cachedFileFolderPath. The two must stay alike, because files are written and removed through
// creatives_ under paths from that method.
KWCacheManager::KWCacheManager()
    : requestQueue_("KWCacheManager", 1), creatives_(kestrelSource().allowance(), [] {
        return platform::documentsDirectory() / platform::toUtf8(KWFolderName) /
               platform::toUtf8(KWCachedAdsFolderName);
      }) {}

void KWCacheManager::init() {
  initializeDatabase();
}

// The queue is drained before the lock is taken. The other way round, an operation that needs
// mutex_ would wait for the destructor while the destructor waits for the operation.
KWCacheManager::~KWCacheManager() {
  requestQueue_.cancelAllOperations();
  requestQueue_.waitUntilAllOperationsAreFinished();
  platform::RecursiveMutexLock lock(mutex_);
  reportedAds_.clear();
  if (database_) database_->close();
  database_.reset();
}

bool KWCacheManager::hasDatabase() {
  platform::RecursiveMutexLock lock(mutex_);
  return database_ != nullptr;
}

namespace {

// The address of the current run mode among production (and test), quality assurance and
// staging; nothing for any other mode.
std::optional<String> kwAddressForRunMode(const String& production, const String& qualityAssurance,
                                          const String& staging) {
  // Modes 0 and 1 share the production address. A mode outside 0 to 3 has no address, and callers
  // must expect that.
  switch (KWRunMode()) {
    case 0:
    case 1:
      return production;
    case 2:
      return qualityAssurance;
    case 3:
      return staging;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The batch flag matters in modes 0 and 1 only: in mode 2 both kinds of request get the quality
// assurance address, in mode 3 both get the staging one.
std::optional<String> KWCacheManager::adServer(bool batch) {
  const KWServerSettings servers = KWServers::current();
  return kwAddressForRunMode(batch ? servers.batchServerAddress : servers.serverAddress,
                             servers.qualityAssuranceServerAddress, servers.stagingServerAddress);
}

std::optional<String> KWCacheManager::proxySiteServer() {
  const KWServerSettings servers = KWServers::current();
  return kwAddressForRunMode(servers.proxySiteServer, servers.qualityAssuranceProxySiteServer,
                             servers.stagingProxySiteServer);
}

// ---- opening the store ----

std::optional<String> KWCacheManager::databasePath() {
  const std::filesystem::path documents = platform::documentsDirectory();
  // Without a documents directory there is no path, and initializeDatabase then leaves the manager
  // without a store.
  if (documents.empty()) {
    KW_LOG_ERROR("ERROR: Could not get document directory for KW database.");
    return std::nullopt;
  }
  const std::filesystem::path folder = documents / platform::toUtf8(KWFolderName);
  // SQLite creates a missing database file but not a missing folder.
  if (!platform::fileExists(folder)) platform::createDirectories(folder);
  return platform::stringFromPath(folder / platform::toUtf8(KWDatabaseFileName));
}

std::unique_ptr<LDDatabase_> KWCacheManager::openStore(const String& path) {
  // Opening can happen twice, the second time after a damaged file was removed. The file system
  // name has to be set before open() for it to count.
  const auto openOnce = [&]() -> std::unique_ptr<LDDatabase_> {
    std::unique_ptr<LDDatabase_> db = LDDatabase_::databaseWithPath(path);
    db->setVfsName(kwDatabaseVfs());
    if (!db->open()) return nullptr;
    return db;
  };
  std::unique_ptr<LDDatabase_> db = openOnce();
  if (!db) return nullptr;
  // A file that is not a database, or one cut short, cannot be read: it is set aside (the
  // ads in it are lost, as at any rebuild) and a new store takes its place.
  const std::optional<String> check = db->stringForQuery(u"PRAGMA quick_check", {});
  if (!check || *check != u"ok") {
    KW_LOG_ERROR("KW database unreadable, making a new one: %@", path);
    // The handle is released before its files are deleted.
    db.reset();
    const std::filesystem::path file = platform::pathFromString(path);
    // SQLite keeps a write-ahead log, its shared memory and a rollback journal beside the database
    // under these suffixes. Left behind, they could be applied to the new file of the same name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      platform::removeFile(std::filesystem::path(file.string() + suffix));
    // The new file has no tables, so initializeDatabase finds no version in it and builds them.
    db = openOnce();
    if (!db) return nullptr;
  }
  // As the client's other stores: write-ahead log, synced at checkpoints.
  db->executeUpdate(u"PRAGMA journal_mode=WAL", {});
  // The journal mode is remembered in the file, but this setting belongs to the connection and
  // must be made at each opening.
  db->executeUpdate(u"PRAGMA synchronous=NORMAL", {});
  return db;
}

// A failure to open leaves database_ null and the manager usable: reads then find nothing and
// writes are skipped.
void KWCacheManager::initializeDatabase() {
  platform::RecursiveMutexLock lock(mutex_);
  KW_LOG("Initializing KW Database...");
  const std::optional<String> path = databasePath();
  std::unique_ptr<LDDatabase_> db;
  if (path) db = openStore(*path);
  if (!db) {
    KW_LOG_ERROR("Error: Could not open db.");
    return;
  }
  const std::optional<String> version = versionForDatabase(*db);
  // There is no migration. A missing or different version drops the tables and the images
  // together, since the image names are known only from the imap rows that go with the tables.
  if (!version || version->empty() || *version != KWDatabaseVersion) {
    deleteTables(*db);
    deleteCacheFolder();
    createTables(*db);
  }
  // Set last, so error lines logged while the tables are built are not written to a store that is
  // still incomplete.
  database_ = std::move(db);
}

// A new file has no meta_data table, so no row is read and the result has no value, which the
// caller takes as a reason to build the tables. Otherwise the first non-empty value wins.
std::optional<String> KWCacheManager::versionForDatabase(LDDatabase_& db) {
  std::unique_ptr<LDResultSet_> rs =
      db.executeQuery(u"select value from meta_data where name = 'version'", {});
  std::optional<String> version;
  while (rs && rs->next()) {
    version = rs->stringForColumn(u"value");
    if (version && !version->empty()) break;
  }
  if (rs) rs->close();
  return version;
}

// A plain insert into a table that allows the same name twice, so it belongs right after the table
// is made, as in createTables, and is no way to change a stored version.
void KWCacheManager::setVersion(const String& version, LDDatabase_& db) {
  db.executeUpdate(u"INSERT INTO meta_data (name, value) values (?, ?)", String(u"version"),
                   version);
}

void KWCacheManager::deleteTables(LDDatabase_& db) {
  KW_LOG("Deleting Old KW Tables...");
  // On a new file these drops fail because there is nothing to drop; the results are ignored on
  // purpose of a clean start. The vacuum gives the freed space back and must stay outside a
  // transaction, where SQLite refuses it, so this runs before createTables begins one.
  for (const char16_t* sql : {u"DROP TABLE meta_data", u"DROP TABLE error_log", u"DROP TABLE ad",
                              u"DROP TABLE imap", u"DROP TABLE pixels", u"vacuum"})
    db.executeUpdate(sql, {});
}

void KWCacheManager::createTables(LDDatabase_& db) {
  KW_LOG("Creating KW tables...");
  // Tables and version are committed together. If the process ends halfway, the next start finds
  // no version and builds everything again.
  db.beginTransaction();
  createMetaDataTable(db);
  createErrorLogTable(db);
  createAdTable(db);
  setVersion(KWDatabaseVersion, db);
  db.commit();
}

void KWCacheManager::createMetaDataTable(LDDatabase_& db) {
  db.executeUpdate(
      u"CREATE TABLE IF NOT EXISTS meta_data (name TEXT NOT NULL, value TEXT NOT NULL)", {});
}

// AUTOINCREMENT does not reuse the ids of deleted rows, so numbering goes on after clearErrorLog.
void KWCacheManager::createErrorLogTable(LDDatabase_& db) {
  db.executeUpdate(
      u"CREATE TABLE IF NOT EXISTS error_log (id INTEGER PRIMARY KEY AUTOINCREMENT, time_stamp "
      u"TEXT NOT NULL, error_message TEXT NO NULL)",
      {});
}

void KWCacheManager::createAdTable(LDDatabase_& db) {
  // dbid is the primary key, so a second insert of the same ad fails and cacheAd logs it. The time
  // columns hold seconds from the same clock as kwNow(), which lets queries compare them directly.
  if (!db.executeUpdate(
          u"CREATE TABLE IF NOT EXISTS ad (dbid TEXT PRIMARY KEY , ad_ID KEY TEXT NOT NULL, "
          u"ad_type TEXT NOT NULL, ad_subtype TEXT, pubid TEXT NOT NULL, siteid TEXT NOT NULL, "
          u"placement TEXT, section TEXT, ad_text TEXT, data_url TEXT, image_height REAL, "
          u"image_width REAL, link_url TEXT, link_type TEXT, impressions_reserved INTEGER, "
          u"impressions_served INTEGER, clicks INTEGER, expiration_time_stamp REAL, "
          u"last_impression_time_stamp REAL, batch_id TEXT)",
          {})) {
    KW_LOG_ERROR("Error creating ad table with error:%@", db.lastErrorMessage());
    return;
  }
  // One row for each saved image. is_batch starts as 'n', which leaves the image to the age limit
  // in cleanupExpired until cacheAd sets it to 'y'.
  if (!db.executeUpdate(
          u"CREATE TABLE IF NOT EXISTS imap (dbid TEXT KEY NOT NULL, data_url TEXT, image_uuid "
          u"TEXT, cached_time_stamp REAL, is_batch TEXT DEFAULT 'n')",
          {})) {
    KW_LOG_ERROR("Error creating imap table with error:%@", db.lastErrorMessage());
    return;
  }
  // An ad has as many rows here as it has tracking pixels, joined to it by dbid.
  if (!db.executeUpdate(u"CREATE TABLE IF NOT EXISTS pixels (dbid TEXT KEY, pixel TEXT)", {}))
    KW_LOG_ERROR("Error creating pixel table with error:%@", db.lastErrorMessage());
}

// ---- ads ----

void KWCacheManager::cacheAds(const KWAd::List& ads, const KWAdParams& params) {
  // Held for the whole list, so another thread that uses the lock does not see half of it. There
  // is no transaction: an ad that cannot be saved is logged and the others stay.
  platform::RecursiveMutexLock lock(mutex_);
  platform::consoleLogf("caching ads for publid:%@ siteid:%@", kwOptional(params.pubid),
                        kwOptional(params.siteid));
  for (const KWAd::Ptr& ad : ads)
    if (ad) cacheAd(*ad, params);
}

void KWCacheManager::cacheAd(const KWAd& ad, const KWAdParams& params) {
  platform::RecursiveMutexLock lock(mutex_);
  const String placement = KWAdParams::placementAsString(params.placement);
  // adForParamsLocked and cachedAdsCount use the same replacement word. Changing it in one place
  // would make ads without a section impossible to find.
  const String section = params.section.empty() ? String(u"unknown") : params.section;
  KW_LOG("\t'%@' ad text:[%@] impressions [%d] expires :%@ ",
         kwOptional(KWStringForAdType(ad.type)), kwOptional(ad.text), ad.impressionsReserved,
         ad.expireDate ? Value(*ad.expireDate) : Value(String(u"(null)")));
  if (!database_) {
    KW_LOG_ERROR("Error saving ad:%@ with error:%@", kwOptional(ad.adID), String(u"(null)"));
    return;
  }
  const Value link = ad.url ? Value(ad.url->absoluteString()) : Value(platform::Null());
  const std::optional<String> typeWord = KWStringForAdType(ad.type);
  const std::optional<String> subtypeWord = KWStringForAdType(ad.subtype);
  // The order must follow the column list of the INSERT below, nineteen values for nineteen marks.
  // The width comes before the height here, although the table declares them the other way round.
  // An ad without an expiry date is stored with 0 and therefore counts as expired.
  const Value values[] = {Value(ad.dbid),
                          ad.adID ? Value(*ad.adID) : Value(),
                          typeWord ? Value(*typeWord) : Value(),
                          subtypeWord ? Value(*subtypeWord) : Value(),
                          params.pubid ? Value(*params.pubid) : Value(),
                          params.siteid ? Value(*params.siteid) : Value(),
                          Value(placement),
                          Value(section),
                          ad.text ? Value(*ad.text) : Value(),
                          Value(ad.dataURL ? ad.dataURL->absoluteString() : String()),
                          Value(static_cast<double>(ad.imageWidth)),
                          Value(static_cast<double>(ad.imageHeight)),
                          link,
                          Value(String(u"link type")),
                          Value(static_cast<int64_t>(ad.impressionsReserved)),
                          Value(0),
                          Value(0),
                          Value(ad.expireDate.value_or(0)),
                          ad.batchID ? Value(*ad.batchID) : Value()};
  if (!database_->executeUpdate(
          u"INSERT INTO ad (dbid, ad_id, ad_type, ad_subtype, pubid, siteid, placement, section, "
          u"ad_text, data_url, image_width, image_height, link_url, link_type, "
          u"impressions_reserved, impressions_served, clicks, expiration_time_stamp, batch_id) "
          u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          LDDatabase_::Arguments(values))) {
    KW_LOG_ERROR("Error saving ad:%@ with error:%@", kwOptional(ad.adID),
                 database_->lastErrorMessage());
    // Leaving here keeps pixels from being stored for an ad that has no row.
    return;
  }
  for (const String& pixel : ad.tracking)
    if (!database_->executeUpdate(u"INSERT INTO pixels (dbid, pixel) VALUES (?, ?)", ad.dbid,
                                  pixel))
      KW_LOG_ERROR("Error saving pixel:%@ with error:%@", pixel, database_->lastErrorMessage());
  // An image that was saved before its ad was cached is marked as batch, so it no longer ages out
  // after four hours but goes with its ad in deleteAdLocked. If no image was saved, the update
  // matches no row and still succeeds.
  if (ad.type != KWAdTypeText &&
      !database_->executeUpdate(u"UPDATE imap set is_batch='y' where dbid=?", ad.dbid))
    KW_LOG_ERROR("Error updating cache record:%@ with error:%@", kwURLText(ad.dataURL),
                 database_->lastErrorMessage());
}

// The impression is counted while the ad is chosen, before the image is fetched, so it counts even
// if no image arrives.
KWAd::Ptr KWCacheManager::adForParams(const KWAdParams& params) {
  KWAd::Ptr ad = adForParamsLocked(params);
  // The creative is read or fetched after the lock is let go: a download must not hold up
  // the other threads' cache work (the main thread's among them).
  if (ad && ad->type != KWAdTypeText && ad->subtype != KWAdSubTypeExpandableBanner) {
    const Dictionary info = KWUserInfoWithDeviceInfo();
    ad->image = imageForAd(*ad, &info);
  }
  return ad;
}

// Choosing an ad and raising its count happen under one hold of the lock; otherwise two threads
// could both take the last impression.
KWAd::Ptr KWCacheManager::adForParamsLocked(const KWAdParams& params) {
  platform::RecursiveMutexLock lock(mutex_);
  if (!database_) return nullptr;
  // Both ids or neither: with just one of them set, the query ignores it and matches ads of other
  // publishers and sites too.
  const bool withPublisher = params.siteid && params.pubid;
  String sql =
      u"SELECT * from ad where ad_type = ? and placement = ? and section = ? AND image_width <= ?";
  // The marks are filled by position, so a clause added or moved here needs the same change in the
  // arguments. With a publisher they are type, placement, section, size, pubid, siteid and the
  // time.
  if (withPublisher) sql += u" AND pubid=? and siteid=? ";
  sql += u" AND impressions_reserved > impressions_served";
  sql += u" AND expiration_time_stamp > ?";
  // The ad closest to its expiry is used first; between equal dates the one shown most recently
  // wins.
  sql += u" ORDER BY expiration_time_stamp asc, last_impression_time_stamp desc";
  sql += u" LIMIT 1";
  const std::optional<String> typeWord = KWStringForAdType(params.type);
  platform::Array arguments = {
      typeWord ? Value(*typeWord) : Value(), Value(KWAdParams::placementAsString(params.placement)),
      Value(params.section.empty() ? String(u"unknown") : params.section), Value(params.size)};
  if (withPublisher) {
    arguments.emplace_back(*params.pubid);
    arguments.emplace_back(*params.siteid);
  }
  arguments.emplace_back(kwNow());
  std::unique_ptr<LDResultSet_> rs = database_->executeQuery(sql, arguments);
  // No match means null, and nothing has been counted.
  if (!rs || !rs->next()) return nullptr;
  auto ad = std::make_shared<KWAd>();
  ad->dbid = rs->stringForColumn(u"dbid").value_or(String());
  ad->adID = rs->stringForColumn(u"ad_id");
  ad->text = rs->stringForColumn(u"ad_text");
  ad->type = KWAdTypeForString(rs->stringForColumn(u"ad_type"));
  ad->subtype = KWAdTypeForString(rs->stringForColumn(u"ad_subtype"));
  ad->impressionsReserved = static_cast<uint32_t>(rs->intForColumn(u"impressions_reserved"));
  ad->impressionsServed = static_cast<uint32_t>(rs->intForColumn(u"impressions_served"));
  ad->expireDate = rs->doubleForColumn(u"expiration_time_stamp");
  if (!rs->columnIsNull(u"link_url"))
    if (std::optional<String> link = rs->stringForColumn(u"link_url"))
      ad->url = platform::URL::parse(*link);
  ad->batchID = rs->stringForColumn(u"batch_id");
  // A text ad carries no creative, so its address and size are left unset. A stored side that
  // creativeSide refuses becomes 0.
  if (ad->type != KWAdTypeText) {
    if (std::optional<String> data = rs->stringForColumn(u"data_url"))
      ad->dataURL = platform::URL::parse(*data);
    ad->imageHeight = KWAd::creativeSide(rs->doubleForColumn(u"image_height")).value_or(0);
    ad->imageWidth = KWAd::creativeSide(rs->doubleForColumn(u"image_width")).value_or(0);
  }
  rs->close();

  std::unique_ptr<LDResultSet_> pixels =
      database_->executeQuery(u"SELECT * from pixels where dbid=?", ad->dbid);
  std::vector<String> tracking;
  tracking.reserve(10);
  while (pixels && pixels->next())
    if (std::optional<String> pixel = pixels->stringForColumn(u"pixel"))
      tracking.push_back(std::move(*pixel));
  if (pixels) pixels->close();
  ad->tracking = std::move(tracking);

  // With 3 reserved and 2 served this writes 3, and the query above no longer finds the ad. The
  // returned object keeps the 2 it was read with.
  const uint32_t served = ad->impressionsServed + 1;
  KW_LOG("\n#ad %@ (batch %@) served %i times expires :%@ ", kwOptional(ad->adID),
         kwOptional(ad->batchID), served, Value(ad->expireDate.value_or(0)));
  // A failed update is logged and the ad is still handed out, with its stored count unchanged.
  if (!database_->executeUpdate(
          u"UPDATE ad SET impressions_served = ?, last_impression_time_stamp = ? WHERE dbid = ?",
          static_cast<int64_t>(served), kwNow(), ad->dbid))
    KW_LOG_ERROR("Database error updating ad impressions count: %@", database_->lastErrorMessage());
  return ad;
}

// Adds up what is left of each matching ad: 10 reserved with 4 served and 5 reserved with 5 served
// give 6. Expiry is not considered, so the sum may be higher than what adForParams will still hand
// out.
uint32_t KWCacheManager::cachedAdsCount(const KWAdParams& params) {
  platform::RecursiveMutexLock lock(mutex_);
  if (!database_) return 0;
  const std::optional<String> typeWord = KWStringForAdType(params.type);
  const Value type = typeWord ? Value(*typeWord) : Value();
  std::unique_ptr<LDResultSet_> rs;
  if (params.pubid && params.siteid) {
    rs = database_->executeQuery(
        u"SELECT SUM(impressions_reserved - impressions_served) AS impressions_remaining FROM ad "
        u"where ad_type=? and pubid=? and siteid=? and placement=? and section=?",
        type, *params.pubid, *params.siteid, KWAdParams::placementAsString(params.placement),
        params.section.empty() ? String(u"unknown") : params.section);
  } else {
    // Without both ids the sum covers all ads of the type, whatever their placement and section.
    rs = database_->executeQuery(
        u"SELECT SUM(impressions_reserved - impressions_served) AS impressions_remaining FROM ad "
        u"where ad_type=?",
        type);
  }
  if (!rs) return 0;
  uint32_t total = 0;
  while (rs->next()) total += static_cast<uint32_t>(rs->intForColumn(u"impressions_remaining"));
  rs->close();
  return total;
}

// Has no value when there is no store or no saved image. The image name comes back without folder
// or extension, as imagePathForUUID expects it.
std::optional<String> KWCacheManager::uuidFromAd(const KWAd& ad) {
  platform::RecursiveMutexLock lock(mutex_);
  if (!database_) return std::nullopt;
  std::unique_ptr<LDResultSet_> rs =
      database_->executeQuery(u"SELECT image_uuid FROM imap WHERE dbid=?", ad.dbid);
  std::optional<String> uuid;
  if (rs && rs->next()) uuid = rs->stringForColumn(u"image_uuid");
  if (rs) rs->close();
  return uuid;
}

KWAd::List KWCacheManager::adsToReport() {
  platform::RecursiveMutexLock lock(mutex_);
  // Each collection stands alone: an ad kept after the last report (impressions left) comes
  // back once, with its current count, not beside a stale copy of itself.
  reportedAds_.clear();
  if (!database_) return reportedAds_;
  // Sorted by batch, so that the ads of one batch stand next to each other in the report.
  std::unique_ptr<LDResultSet_> rs =
      database_->executeQuery(u"select * from ad order by batch_id;", {});
  const double now = kwNow();
  while (rs && rs->next()) {
    auto ad = std::make_shared<KWAd>();
    ad->dbid = rs->stringForColumn(u"dbid").value_or(String());
    ad->adID = rs->stringForColumn(u"ad_id");
    ad->impressionsServed = static_cast<uint32_t>(rs->intForColumn(u"impressions_served"));
    ad->expireDate = rs->doubleForColumn(u"expiration_time_stamp");
    // An ad that was never shown and has not expired has nothing to report and is left out. One
    // that was never shown but has expired is included, which is how markAdsReported comes to
    // delete it.
    if (ad->impressionsServed > 0 || *ad->expireDate < now) {
      ad->type = KWAdTypeForString(rs->stringForColumn(u"ad_type"));
      ad->subtype = KWAdTypeForString(rs->stringForColumn(u"ad_subtype"));
      ad->batchID = rs->stringForColumn(u"batch_id");
      ad->impressionsReserved = static_cast<uint32_t>(rs->intForColumn(u"impressions_reserved"));
      // The address has to be filled in for more than the report: deleteAdLocked removes the image
      // and its imap row only for an ad that has one.
      if (ad->type != KWAdTypeText)
        if (std::optional<String> data = rs->stringForColumn(u"data_url"))
          ad->dataURL = platform::URL::parse(*data);
      platform::consoleLogf("Ad %@ has served %d of %d", kwOptional(ad->adID),
                            ad->impressionsServed, ad->impressionsReserved);
      reportedAds_.push_back(std::move(ad));
    } else {
      platform::consoleLogf("Ad %@ has not been served yet", kwOptional(ad->adID));
    }
  }
  if (rs) rs->close();
  return reportedAds_;
}

// Works on the ads and counts that adsToReport stored in reportedAds_, not on a fresh read of the
// table.
void KWCacheManager::markAdsReported() {
  platform::RecursiveMutexLock lock(mutex_);
  const double now = kwNow();
  KWAd::List kept;
  for (const KWAd::Ptr& ad : reportedAds_) {
    // Widened to signed numbers first: 3 reserved and 4 served give -1 here, while unsigned
    // subtraction would wrap round to a huge remainder and keep the ad.
    const int64_t remaining =
        static_cast<int64_t>(ad->impressionsReserved) - static_cast<int64_t>(ad->impressionsServed);
    const String typeWord = kwOptional(KWStringForAdType(ad->type));
    if (remaining <= 0) {
      platform::consoleLogf("Ad used up %i impressions %@ (%@) - marking for delete",
                            ad->impressionsReserved, kwOptional(ad->adID), typeWord);
      deleteAdLocked(ad.get());
    } else if (ad->expireDate && *ad->expireDate < now) {
      platform::consoleLogf("Ad is expired %@ (%@) - marking for delete", kwOptional(ad->adID),
                            typeWord);
      deleteAdLocked(ad.get());
    } else {
      platform::consoleLogf("Ad %@ (%@) - has %d impressions remaining from %d",
                            kwOptional(ad->adID), typeWord, remaining, ad->impressionsReserved);
      kept.push_back(ad);
    }
  }
  // Ads with impressions left stay in the store and in this list until the next adsToReport clears
  // it and collects anew.
  reportedAds_ = std::move(kept);
  // Images outside batches have no ad deletion to take them along, so their age is checked on this
  // occasion.
  cleanupExpired();
}

bool KWCacheManager::deleteAd(const KWAd* ad) {
  platform::RecursiveMutexLock lock(mutex_);
  return deleteAdLocked(ad);
}

// The caller holds the lock. A failed step is logged and the later ones still run, so one error
// does not leave the other records behind; the result is true only if nothing failed.
bool KWCacheManager::deleteAdLocked(const KWAd* ad) {
  if (!ad) {
    KW_LOG_ERROR("Attempt to delete ad==nil");
    return database_ != nullptr;  // the deletes of nothing succeed
  }
  if (!database_) return false;
  bool ok = true;
  if (!database_->executeUpdate(u"DELETE FROM ad WHERE dbid = ?", ad->dbid)) {
    KW_LOG_ERROR("ERROR deleting cached ad:%@ batch %@,%@", kwOptional(ad->adID),
                 kwOptional(ad->batchID), database_->lastErrorMessage());
    ok = false;
  }
  if (!database_->executeUpdate(u"DELETE FROM pixels where dbid=?", ad->dbid)) {
    KW_LOG_ERROR("ERROR deleting pixels for ad:%@,%@", kwOptional(ad->adID),
                 database_->lastErrorMessage());
    ok = false;
  }
  if (ad->dataURL && ad->subtype != KWAdSubTypeExpandableBanner) {
    // The name must be read before the imap row is deleted below, since nothing else links the ad
    // to its file.
    if (const std::optional<String> uuid = uuidFromAd(*ad)) {
      const std::filesystem::path file = platform::pathFromString(imagePathForUUID(*uuid));
      // A file that is already gone is no error.
      if (platform::fileExists(file) && !creatives_.remove(file)) {
        KW_LOG_ERROR("Error deleting cached image:%@", platform::stringFromPath(file));
        ok = false;
      }
    }
    if (!database_->executeUpdate(u"DELETE FROM imap where dbid=?", ad->dbid)) {
      KW_LOG_ERROR("Error deleting cache record:%@ with error:%@", kwURLText(ad->dataURL),
                   database_->lastErrorMessage());
      ok = false;
    }
  }
  return ok;
}

void KWCacheManager::cleanupExpired() {
  platform::RecursiveMutexLock lock(mutex_);
  if (!database_) return;
  // At time 20000 the cutoff is 5600: an image cached at 5000 goes, one cached at 6000 stays.
  const double cutoff = kwNow() - kKWImageMaxAgeSeconds;
  std::unique_ptr<LDResultSet_> rs = database_->executeQuery(
      u"SELECT image_uuid, cached_time_stamp FROM imap where is_batch='n'", {});
  // The names are collected first and deleted after the result set is closed, so the table does
  // not change while it is being read.
  std::vector<String> expired;
  while (rs && rs->next()) {
    // Without a time the age cannot be judged, so the row and its image are left alone.
    if (rs->columnIsNull(u"cached_time_stamp")) {
      KW_LOG_ERROR("Invalid date from imap table!");
      continue;
    }
    if (rs->doubleForColumn(u"cached_time_stamp") < cutoff)
      if (std::optional<String> uuid = rs->stringForColumn(u"image_uuid"))
        expired.push_back(std::move(*uuid));
  }
  if (rs) rs->close();
  if (!expired.empty()) KW_LOG("Deleting %d expired images", static_cast<int32_t>(expired.size()));
  for (const String& uuid : expired) {
    if (!database_->executeUpdate(u"DELETE FROM imap where image_uuid=?", uuid))
      KW_LOG_ERROR("Error deleting cache record:%@ with error:%@", uuid,
                   database_->lastErrorMessage());
    const std::filesystem::path file = platform::pathFromString(imagePathForUUID(uuid));
    if (platform::fileExists(file) && !creatives_.remove(file))
      KW_LOG_ERROR("Error deleting cached image:%@", platform::stringFromPath(file));
  }
}

void KWCacheManager::logErrorMessage(const std::optional<String>& message) {
  if (!message) return;
  platform::RecursiveMutexLock lock(mutex_);
  // Lines logged while the store is being opened have nowhere to go yet: printed only.
  if (!database_) return;
  // A failed insert is not logged, as an error line would lead straight back here.
  database_->executeUpdate(u"INSERT INTO error_log (time_stamp, error_message) VALUES (?,?)",
                           kwErrorLogTimestamp(kwNow()), *message);
}

String KWCacheManager::errorReport() {
  String report = u"\n*** Error Report ***\n";
  platform::RecursiveMutexLock lock(mutex_);
  // Without a store the report is just its heading.
  if (!database_) return report;
  std::unique_ptr<LDResultSet_> rs = database_->executeQuery(u"SELECT * FROM error_log", {});
  while (rs && rs->next())
    report += platform::format(u"[%@] %@\n", kwOptional(rs->stringForColumn(u"time_stamp")),
                               kwOptional(rs->stringForColumn(u"error_message")));
  if (rs) rs->close();
  return report;
}

void KWCacheManager::clearErrorLog() {
  platform::RecursiveMutexLock lock(mutex_);
  if (database_) database_->executeUpdate(u"DELETE FROM error_log", {});
}

// ---- images ----

String KWCacheManager::cachedFileFolderPath() {
  platform::RecursiveMutexLock lock(mutex_);
  // The path is worked out once and kept.
  if (!cachedFilesFolder_) {
    const std::filesystem::path folder =
        platform::documentsDirectory() / platform::toUtf8(KWFolderName);
    if (!platform::fileExists(folder)) platform::createDirectories(folder);
    cachedFilesFolder_ = folder / platform::toUtf8(KWCachedAdsFolderName);
  }
  // The folder itself is checked on each call, because deleteCacheFolder removes it while the
  // remembered path stays valid.
  if (!platform::fileExists(*cachedFilesFolder_)) platform::createDirectories(*cachedFilesFolder_);
  return platform::stringFromPath(*cachedFilesFolder_);
}

void KWCacheManager::deleteCacheFolder() {
  // Asking for the path creates a missing folder, so there is something to remove. The folder
  // comes back the next time a path is asked for.
  const std::filesystem::path folder = platform::pathFromString(cachedFileFolderPath());
  if (!creatives_.remove(folder)) platform::consoleLogf("Error clearing ad cache");
}

String KWCacheManager::uniqueId() const {
  return platform::makeUuidString();
}

// The name A1 gives A1.png in the cache folder. Because the folder is looked up, it also exists
// when this returns, which saveImage needs for writing.
String KWCacheManager::imagePathForUUID(const String& uuid) {
  return platform::format(u"%@/%@.png", cachedFileFolderPath(), uuid);
}

// Null covers a missing file, an empty one and one that does not decode. imageForAd takes null as
// not cached and downloads the image again.
std::shared_ptr<platform::Image> KWCacheManager::imageForUUID(const String& uuid) {
  const String path = imagePathForUUID(uuid);
  const std::optional<platform::Data> bytes =
      platform::readFileContents(platform::pathFromString(path));
  if (!bytes) {
    KW_LOG_ERROR("Error reading cached image file: %@", path);
    return nullptr;
  }
  if (bytes->empty()) return nullptr;
  return platform::Image::decode(*bytes);
}

std::optional<String> KWCacheManager::saveImage(const platform::Image& image) {
  // Whatever format was downloaded, the file is written as PNG, which is why imagePathForUUID can
  // use a fixed extension.
  const std::optional<platform::Data> png = image.pngData();
  if (!png) {
    KW_LOG_ERROR("Error converting image to data.");
    return std::nullopt;
  }
  const String name = uniqueId();
  const String path = imagePathForUUID(name);
  // The creative came from the ad network: its bytes are Kestrel's disk.
  if (!creatives_.writeFile(platform::pathFromString(path), *png)) {
    KW_LOG_ERROR("Error caching image: %@ with error: %@", u"file://" + path,
                 String(u"write failed"));
    return std::nullopt;
  }
  // The bare name is returned because that is what the imap table stores.
  return name;
}

// Tries the saved file, then the network, and saves what it downloaded if the address qualifies.
// Trouble with saving is logged and does not cost the caller the image; null means that no image
// could be had at all.
std::shared_ptr<platform::Image> KWCacheManager::imageForAd(const KWAd& ad,
                                                            const Dictionary* userInfo) {
  {
    // Name lookup and file read share one hold of the lock, so cleanupExpired cannot delete the
    // file between them.
    platform::RecursiveMutexLock lock(mutex_);
    if (const std::optional<String> uuid = uuidFromAd(ad))
      if (std::shared_ptr<platform::Image> image = imageForUUID(*uuid)) return image;
  }
  // The download runs without the lock, so other threads' cache work goes on meanwhile.
  const std::optional<platform::Data> data = downloadURL(ad.dataURL, userInfo, nullptr);
  if (!data)
    KW_LOG_ERROR("Error downloaing image for URL:%@", kwURLText(ad.dataURL));
  else if (data->empty())
    KW_LOG_ERROR("Error: downloaded image has a zero data length.");
  std::shared_ptr<platform::Image> image =
      data && !data->empty() ? platform::Image::decode(*data) : nullptr;

  const String urlText = ad.dataURL ? ad.dataURL->absoluteString() : String();
  const String domain = KWServers::current().cacheableDomain;
  // Just images whose address contains a dot followed by the configured domain are saved. Others
  // are returned as they are and downloaded again next time.
  if (!image || domain.empty() || urlText.find(u"." + domain) == String::npos) return image;

  // File and imap row are made under one hold of the lock, so other threads working under it find
  // both or neither.
  platform::RecursiveMutexLock lock(mutex_);
  const std::optional<String> name = saveImage(*image);
  if (!name) {
    KW_LOG_ERROR("Image failed to be saved for %@", urlText);
    return image;
  }
  if (database_ &&
      database_->executeUpdate(
          u"INSERT INTO imap (dbid, data_url, image_uuid, cached_time_stamp) VALUES (?, ?, ?, ?)",
          ad.dbid, urlText, *name, kwNow()))
    return image;
  KW_LOG_ERROR("Error creating cache record:%@ with error:%@", urlText,
               database_ ? database_->lastErrorMessage() : String(u"(null)"));
  KW_LOG_ERROR("deleting orphaned image");
  // Without its row the file could never be found or cleaned up, because cleanupExpired takes the
  // names from imap. So it is removed at once.
  const std::filesystem::path file = platform::pathFromString(imagePathForUUID(*name));
  if (platform::fileExists(file) && !creatives_.remove(file))
    KW_LOG_ERROR("Error deleting semi-cached image:%@", platform::stringFromPath(file));
  return image;
}

// ---- downloads ----

std::optional<platform::Data> KWCacheManager::downloadURL(const std::optional<platform::URL>& url,
                                                          const Dictionary* userInfo,
                                                          platform::Error* error, int* status) {
  // Stays 0 unless a response arrives, which lets a caller tell a failed transfer from an answer
  // by the server. The two early exits below leave error untouched.
  if (status) *status = 0;
  if (!url) {
    KW_LOG_ERROR("Error url parameter is required.");
    return std::nullopt;
  }
  const std::string address = platform::toUtf8(url->absoluteString());
  const std::optional<platform::HttpUrl> httpUrl = platform::HttpUrl::parse(address);
  if (!httpUrl) {
    KW_LOG_ERROR("Error creating download URL request.");
    return std::nullopt;
  }
  platform::HttpRequest request;
  request.url = address;
  // The SDKs' cookies go both ways by hand, below.
  request.cookieJar = platform::CookieJar::kNone;
  const std::shared_ptr<platform::CookieStore> cookies =
      platform::CookieStore::shared(platform::CookieJar::kSdk);
  {
    // Covers reading the cookies, not the transfer. The lock is taken again to store the new ones
    // after the response.
    platform::RecursiveMutexLock lock(mutex_);
    const std::string cookieHeader = cookies->cookieHeader(*httpUrl);
    if (!cookieHeader.empty()) {
      request.headers.set("Cookie", cookieHeader);
      KW_LOG(">>>>>>Sending Cooke %@ for %@", platform::fromUtf8(cookieHeader),
             url->absoluteString());
    }
  }
  if (userInfo) KWMisc::sharedKWMisc().addKWHeaders(request, userInfo);

  // Inside an operation, its cancellation ends the download at once.
  platform::HttpResult result =
      platform::HttpClient::sendSynchronous(std::move(request), KWOperation::currentStop());
  // Set even when the body turns out empty and the method returns nothing.
  if (status && !result.error) *status = result.response.status;
  // Success means a body that is not empty, whatever the HTTP status: the text of a 404 page is
  // returned as data. A caller that cares must look at status.
  if (!result.error && !result.body.empty()) {
    const std::vector<std::string_view> setCookies = result.response.headers.getAll("Set-Cookie");
    // This loop is for the log. It cuts "id=7; Path=/" into the name id and the value 7, and a
    // line without an equals sign is all name. The store below receives the full lines, attributes
    // included.
    for (std::string_view line : setCookies) {
      const std::string_view pair = line.substr(0, line.find(';'));
      const size_t equals = pair.find('=');
      KW_LOG(">>>>>>Recevied Cooke for %@ name: %@ : value: %@", url->absoluteString(),
             platform::fromUtf8(pair.substr(0, equals)),
             platform::fromUtf8(equals == std::string_view::npos ? std::string_view()
                                                                 : pair.substr(equals + 1)));
    }
    platform::RecursiveMutexLock lock(mutex_);
    cookies->setCookiesFromResponse(*httpUrl, setCookies, kestrelSource().allowance());
    return std::move(result.body);
  }
  // An empty body without a transport error leaves this as a default Error, and that is what the
  // caller then receives.
  const platform::Error transportError = result.error ? result.error->toError() : platform::Error();
  if (error) *error = transportError;
  if (!error)
    KW_LOG_ERROR("Error downloading URL: -- No Response Data. Url: %@", url->absoluteString());
  else
    KW_LOG_ERROR("Error downloading URL:%@  Error:%@", url->absoluteString(),
                 transportError.description());
  return std::nullopt;
}

// ---- reports ----

void KWCacheManager::submitSynchronousReport(const Dictionary& userInfo) {
  // Held until the ads are marked, so no impression can be counted between collecting and marking.
  // Other threads that need the lock wait for as long as start() takes.
  platform::RecursiveMutexLock lock(mutex_);
  const KWAd::List ads = adsToReport();
  if (ads.empty()) return;
  KWSubmitReportOperation::operationWithAds(ads, userInfo)->start();
  markAdsReported();
}

void KWCacheManager::submitReport(const Dictionary& userInfo) {
  // Covers collecting and queueing only. The report is sent later, from the queue, so the caller
  // does not wait for it.
  platform::RecursiveMutexLock lock(mutex_);
  const KWAd::List ads = adsToReport();
  if (ads.empty()) return;
  auto operation = KWSubmitReportOperation::operationWithAds(ads, userInfo);
  // Both functions hold the operation, so it still exists when the second one asks whether it was
  // cancelled. That one is given the main run loop, so the marking is done there.
  requestQueue_.addOperation(
      [operation](std::stop_token stop) { operation->start(std::move(stop)); },
      [operation](bool cancelled) {
        // A cancelled report marks nothing.
        if (cancelled || operation->isCancelled()) return;
        KWCacheManager::sharedKWCacheManager().markAdsReported();
      },
      &platform::RunLoop::main());
}

String KWCacheManager::cacheReport() {
  String report = u"\n\n*** Cache Report ***\n";
  platform::RecursiveMutexLock lock(mutex_);
  // A missing store or a failed query gives the heading alone; the line about no records appears
  // only if the query ran and found none.
  if (!database_) return report;
  std::unique_ptr<LDResultSet_> rs =
      database_->executeQuery(u"SELECT * FROM ad ORDER by batch_id,ad_type", {});
  if (!rs) return report;
  bool any = false;
  while (rs->next()) {
    any = true;
    report += platform::format(
        u"[batchId:%@: adId:%@](%@/%@) (pubId:%@) (siteId:%@) [%@]",
        kwOptional(rs->stringForColumn(u"batch_id")), kwOptional(rs->stringForColumn(u"ad_ID")),
        kwOptional(rs->stringForColumn(u"ad_type")), kwOptional(rs->stringForColumn(u"ad_subtype")),
        kwOptional(rs->stringForColumn(u"pubid")), kwOptional(rs->stringForColumn(u"siteid")),
        kwOptional(rs->stringForColumn(u"dbid")));
    report += platform::format(
        u"Reserved:%d Served:%d Clicks:%d ", rs->intForColumn(u"impressions_reserved"),
        rs->intForColumn(u"impressions_served"), rs->intForColumn(u"clicks"));
    report += u"\n";
  }
  if (!any) report += u"No records found.";
  rs->close();
  return report;
}

bool KWCacheManager::networkReachable() {
  const double now = kwNow();
  {
    platform::RecursiveMutexLock lock(mutex_);
    // With a check at 100, a call at 130 compares -30 with -60 and repeats the last answer; a call
    // at 160 compares -60 with -60 and checks again.
    if (pingDate_ && *pingDate_ - now > -kKWPingIntervalSeconds) return lastPingResult_;
    // Noted before the check rather than after it, so a second thread arriving meanwhile gets the
    // previous answer instead of starting its own check.
    pingDate_ = now;
  }
  // The checks run without the lock, so they do not hold up cache work.
  Reachability& reachability = Reachability::sharedReachability();
  reachability.setHostName(KWServers::current().imageHost);
  const ReachabilityStatus host = reachability.remoteHostStatus();
  const ReachabilityStatus internet = reachability.internetConnectionStatus();
  // One reachable route is enough: the answer is false only when both the image host and the
  // internet connection report NotReachable.
  const bool reachable = !(host == NotReachable && internet == NotReachable);
  platform::RecursiveMutexLock lock(mutex_);
  lastPingResult_ = reachable;
  return reachable;
}

}  // namespace ombrix
