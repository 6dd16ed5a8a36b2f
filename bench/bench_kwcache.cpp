// The Kestrel ad cache beside the same statements on one bare SQLite connection: choosing an
// ad among 1 000 cached ones (the query, its tracking pixels, the impression update) and
// storing a batch of 50 ads with two pixels each. What the cache adds: its SQLite layer's
// binding by kind, the ad records, the lock, the log lines.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>
#include "bench/BenchCommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "platform/foundation/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using ombrix::KWAd;
using ombrix::KWAdParams;
using ombrix::KWCacheManager;

constexpr int kCachedAds = 1000;
constexpr int kBatch = 50;
// Later than the 1'800'000'000.0 that BM_SqliteAdForParams binds as its expiry bound, so no ad
// made here is filtered out as expired.
constexpr double kExpiry = 4'000'000'000.0;

// The static initialiser runs once, so later calls return the same folder and leave the
// environment alone. The process id in the name gives concurrent runs separate stores.
fs::path kwBenchHome() {
  static const fs::path home = [] {
    fs::path dir = fs::temp_directory_path() / ("ombrix-bench-kestrel-" + std::to_string(getpid()));
    fs::create_directories(dir / "Documents");
    ::setenv("OMBRIX_HOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

// BM_SqliteAdForParams binds the same pub, site, news and 999 by hand. Change them together, or
// the two benchmarks choose among different ads.
KWAdParams kwBenchParams() {
  return KWAdParams(ombrix::KWAdTypeText, u"pub", u"site", 0, u"news", 999);
}

// Ad i expires at kExpiry + i, so in one list the ads differ in the query's first sort key. The
// prefix keeps the ids of separate lists apart.
KWAd::List kwBenchAds(int count, const std::string& prefix) {
  KWAd::List ads;
  for (int i = 0; i < count; ++i) {
    auto ad = std::make_shared<KWAd>();
    ad->adID = platform::fromUtf8(prefix + std::to_string(i));
    ad->type = ombrix::KWAdTypeText;
    ad->subtype = ombrix::KWAdSubTypeTextBanner;
    ad->text = u"Body text of a text ad";
    // An ad is eligible while its reserved impressions exceed those served, so this many lets one
    // ad be chosen again and again without running out.
    ad->impressionsReserved = 1'000'000;
    ad->expireDate = kExpiry + i;
    ad->batchID = u"batch";
    // Reads adID back through the optional, so adID has to be set first.
    ad->url = platform::URL::parse(u"http://click.kestrel.invalid/" + *ad->adID);
    ad->tracking = {u"http://t.kestrel.invalid/a", u"http://t.kestrel.invalid/b"};
    ads.push_back(std::move(ad));
  }
  return ads;
}

// A second connection to the cache's own store, synced as the cache syncs.
sqlite3* kwBenchBareConnection() {
  // sqlite3_open creates an empty database where no file exists, so callers go through
  // kwBenchManager first. The caller owns the connection and closes it.
  const fs::path path = kwBenchHome() / "Documents" / "KestrelWireless" / "KWDatabase.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // SQLite keeps this setting per connection, not in the file, so it has to be given again here.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

// The home comes first because OMBRIX_HOME has to be in place before the shared manager is first
// created.
KWCacheManager& kwBenchManager() {
  kwBenchHome();
  return KWCacheManager::sharedKWCacheManager();
}

void BM_KestrelAdForParams(benchmark::State& state) {
  KWCacheManager& cache = kwBenchManager();
  // Filling the cache happens before the loop and is not timed. Building the parameters on each
  // turn is.
  cache.cacheAds(kwBenchAds(kCachedAds, "choose-"), kwBenchParams());
  for (auto _ : state) benchmark::DoNotOptimize(cache.adForParams(kwBenchParams()));
}
BENCHMARK(BM_KestrelAdForParams);

// The same three statements on a bare connection to the same store.
void BM_SqliteAdForParams(benchmark::State& state) {
  kwBenchManager();
  sqlite3* db = kwBenchBareConnection();
  const char* select =
      "SELECT * from ad where ad_type = ? and placement = ? and section = ? AND image_width <= ? "
      "AND pubid=? and siteid=?  AND impressions_reserved > impressions_served AND "
      "expiration_time_stamp > ? ORDER BY expiration_time_stamp asc, last_impression_time_stamp "
      "desc LIMIT 1";
  for (auto _ : state) {
    // Each statement is prepared and finalized on every turn, so its compilation counts in the
    // time.
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, select, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "text", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, "top", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, "news", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, 999);
    sqlite3_bind_text(s, 5, "pub", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 6, "site", -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 7, 1'800'000'000.0);
    std::string dbid;
    int served = 0;
    if (sqlite3_step(s) == SQLITE_ROW) {
      // Reads every column of the row as text, numbers included, so fetching the whole record is
      // part of the cost.
      for (int c = 0; c < sqlite3_column_count(s); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(s, c));
      // Copied into a string because SQLite's column pointers die with the statement, and the next
      // two statements need the id.
      dbid = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      // SELECT * makes this index depend on the table's column order. Counted from 0, 15 is the
      // place impressions_served has in the INSERT of BM_SqliteCacheAds.
      served = sqlite3_column_int(s, 15);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT * from pixels where dbid=?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, dbid.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db,
                       "UPDATE ad SET impressions_served = ?, last_impression_time_stamp = ? "
                       "WHERE dbid = ?",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, served + 1);
    sqlite3_bind_double(s, 2, 1'800'000'000.0);
    sqlite3_bind_text(s, 3, dbid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteAdForParams);

void BM_KestrelCacheAds(benchmark::State& state) {
  KWCacheManager& cache = kwBenchManager();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The dash after the round keeps ids distinct: round 1, ad 11 gives batch-1-11 and round 11,
    // ad 1 gives batch-11-1, where both would otherwise end in 111. Building the ads is kept out
    // of the time.
    const KWAd::List ads = kwBenchAds(kBatch, "batch-" + std::to_string(round++) + "-");
    state.ResumeTiming();
    cache.cacheAds(ads, kwBenchParams());
  }
}
BENCHMARK(BM_KestrelCacheAds)->Unit(benchmark::kMillisecond);

void BM_SqliteCacheAds(benchmark::State& state) {
  kwBenchManager();
  sqlite3* db = kwBenchBareConnection();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const KWAd::List ads = kwBenchAds(kBatch, "raw-" + std::to_string(round++) + "-");
    state.ResumeTiming();
    for (const KWAd::Ptr& ad : ads) {
      // kwBenchAds sets no dbid, so this is the one KWAd itself provides. It ties the pixel rows
      // to their ad.
      const std::string dbid = platform::toUtf8(ad->dbid);
      const std::string id = platform::toUtf8(*ad->adID);
      sqlite3_stmt* s = nullptr;
      // No transaction is opened around the batch, so each INSERT is a transaction of its own: 50
      // ads with two pixels each make 150 a turn.
      sqlite3_prepare_v2(
          db,
          "INSERT INTO ad (dbid, ad_id, ad_type, ad_subtype, pubid, siteid, placement, section, "
          "ad_text, data_url, image_width, image_height, link_url, link_type, "
          "impressions_reserved, impressions_served, clicks, expiration_time_stamp, batch_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          -1, &s, nullptr);
      // In the order of the INSERT's first ten columns: texts[0] goes to parameter 1 (dbid),
      // texts[9] to parameter 10 (data_url). A new entry also needs the loop's bound and the later
      // parameter numbers moved.
      const char* texts[] = {dbid.c_str(),
                             id.c_str(),
                             "text",
                             "textbanner",
                             "pub",
                             "site",
                             "top",
                             "news",
                             "Body text of a text ad",
                             ""};
      for (int i = 0; i < 10; ++i) sqlite3_bind_text(s, i + 1, texts[i], -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(s, 11, 0);
      sqlite3_bind_double(s, 12, 0);
      sqlite3_bind_text(s, 13, "http://click.kestrel.invalid/x", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 14, "link type", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 15, 1'000'000);
      sqlite3_bind_int64(s, 16, 0);
      sqlite3_bind_int64(s, 17, 0);
      sqlite3_bind_double(s, 18, kExpiry);
      sqlite3_bind_text(s, 19, "batch", -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_finalize(s);
      for (const platform::String& pixel : ad->tracking) {
        const std::string text = platform::toUtf8(pixel);
        sqlite3_prepare_v2(db, "INSERT INTO pixels (dbid, pixel) VALUES (?, ?)", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, dbid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
      }
    }
  }
  // Each statement has been finalized by now; sqlite3_close refuses a connection that still has
  // open ones.
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteCacheAds)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
