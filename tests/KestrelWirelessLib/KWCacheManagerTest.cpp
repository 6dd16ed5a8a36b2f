/*
 * Runs the ad cache's manager through its public calls and checks both what it returns and what it
 * leaves in the database and image files. Ads from makeAd() go in through cacheAd() or cacheAds(),
 * come out through adForParams(), which counts an impression for each ad it hands out, and leave
 * by deletion or after reporting. The fixture reads and plants rows over its own connection to the
 * same database file. The manager is shared and holds the store open, so tests that damage the
 * file or change its version drop it first.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "KWTestSupport.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/sql/Database.h"
#include "platform/sql/FaultInjectingVfs.h"

namespace {

using namespace ombrix;
using platform::String;

// Expiry dates and image time stamps are written as offsets from this moment, so it has to agree
// with where the fixture's clock starts: kNow + 100 means 100 seconds to live.
constexpr double kNow = 1'800'000'000.0;

KWAd::Ptr makeAd(const std::string& id, int32_t type, uint32_t reserved, double expiry,
                 const std::string& batch = "B", float width = 320,
                 std::vector<String> tracking = {}) {
  auto ad = std::make_shared<KWAd>();
  ad->adID = platform::fromUtf8(id);
  // A small banner is kept as an ordinary banner; only the params it is cached under still say
  // small. That is why it adds to the banner count in ChoosingAnAd.
  ad->type = type == KWAdTypeSmallBanner ? KWAdTypeBanner : type;
  ad->subtype = type == KWAdTypeText ? KWAdSubTypeTextBanner : KWAdSubTypeBannerImage;
  ad->impressionsReserved = reserved;
  ad->expireDate = expiry;
  ad->batchID = platform::fromUtf8(batch);
  ad->imageWidth = width;
  ad->imageHeight = 50;
  ad->text = u"text " + platform::fromUtf8(id);
  // A creative address that refuses at once: nothing is cached for it.
  if (type != KWAdTypeText)
    ad->dataURL = platform::URL::parse(u"http://127.0.0.1:9/img/" + ad->adID.value());
  ad->url = platform::URL::parse(u"http://click.invalid/" + ad->adID.value());
  ad->tracking = std::move(tracking);
  return ad;
}

// An ad cached with the defaults is found again with the defaults. The size 999 exceeds the image
// widths used here, 320 and 480, so width rules an ad out only where a test passes less.
KWAdParams params(int32_t type = KWAdTypeBanner, std::optional<String> pub = u"p",
                  std::optional<String> site = u"s", std::optional<String> section = std::nullopt,
                  int32_t size = 999) {
  return KWAdParams(type, std::move(pub), std::move(site), 3, std::move(section), size);
}

std::string idOf(const KWAd::Ptr& ad) {
  return ad && ad->adID ? kwtest::utf8(*ad->adID) : "(none)";
}

class KWCacheManagerTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    KestrelTest::SetUp();
    withoutImages();
    // Served images come from files or nowhere: nothing is reachable.
    KWServerSettings servers;
    servers.serverAddress = u"http://127.0.0.1:9/adserver";
    servers.batchServerAddress = servers.serverAddress;
    KWServers::set(servers);
  }
  std::filesystem::path storePath() const { return kestrelFolder() / "KWDatabase.db"; }
  std::unique_ptr<platform::sql::Database> rawStore() {
    return platform::sql::Database::open(storePath());
  }
  // Reads the first column of the first row, so it also serves for a single value such as
  // impressions_served. A query that cannot be prepared or yields no row gives -1, so it cannot
  // pass for an empty table.
  int64_t count(const std::string& sql) {
    auto db = rawStore();
    auto statement = db->prepare(sql);
    if (!statement || statement->step() != platform::sql::Statement::Step::Row) return -1;
    return statement->columnInt64(0);
  }
  std::string dbidOf(const std::string& adID) {
    auto db = rawStore();
    auto statement = db->prepare("SELECT dbid FROM ad WHERE ad_id = ?");
    statement->bindText(1, std::string_view(adID));
    return statement->step() == platform::sql::Statement::Step::Row ? statement->columnUtf8(0) : "";
  }
  // A new run of the application: the manager is made again from the same files.
  void relaunch() {
    // Dropping the manager opens nothing by itself. Calling manager() right away makes the new
    // one, so the version check and any rebuild are over before a test reads the tables.
    KWCacheManager::resetSharedForTesting();
    manager();
  }
  // Plants a cached image without a download: the file goes where the manager would look for that
  // uuid, and the row gets the time stamp and batch mark on which the purge depends.
  std::filesystem::path addImageRow(const std::string& dbid, double cachedAt, const char* isBatch) {
    const String uuid = manager().uniqueId();
    const std::filesystem::path file = platform::pathFromString(manager().imagePathForUUID(uuid));
    std::ofstream(file) << pngBytes();
    auto db = rawStore();
    auto statement = db->prepare(
        "INSERT INTO imap (dbid, data_url, image_uuid, cached_time_stamp, is_batch) VALUES "
        "(?, 'u', ?, ?, ?)");
    statement->bindText(1, std::string_view(dbid));
    statement->bindText(2, platform::StringView(uuid));
    statement->bindDouble(3, cachedAt);
    statement->bindText(4, std::string_view(isBatch));
    EXPECT_EQ(statement->step(), platform::sql::Statement::Step::Done);
    return file;
  }
};

// Covers a version row that is too old and one that is absent. Each pass first fills the ad, imap
// and error_log tables and writes an image file, so the zeros afterwards prove removal and not an
// empty start.
TEST_F(KWCacheManagerTest, OldOrMissingVersionRebuildsTheStore) {
  for (const char* change : {"UPDATE meta_data SET value = '3.4'", "DELETE FROM meta_data"}) {
    manager().cacheAd(*makeAd("1", KWAdTypeBanner, 3, kNow + 100), params());
    KW_LOG_ERROR("an old line");
    const std::filesystem::path image = addImageRow("x", kNow, "y");
    EXPECT_EQ(count("SELECT count(*) FROM ad"), 1);
    // The manager goes before the version row is changed, because the version is compared when the
    // next manager opens the store.
    KWCacheManager::resetSharedForTesting();
    ASSERT_TRUE(rawStore()->execute(change));
    relaunch();
    EXPECT_EQ(count("SELECT count(*) FROM ad"), 0) << change;
    EXPECT_EQ(count("SELECT count(*) FROM imap"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM error_log"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM meta_data WHERE name = 'version' AND value = '3.5'"), 1);
    EXPECT_FALSE(std::filesystem::exists(image));
  }
  // The current version is kept as it is.
  manager().cacheAd(*makeAd("2", KWAdTypeBanner, 3, kNow + 100), params());
  relaunch();
  EXPECT_EQ(count("SELECT count(*) FROM ad"), 1);
}

// The usable ad with the nearest expiry wins. "none" has 10 seconds left but no impressions, and
// "gone" has expired, so at size 999 "wide" (50 seconds) comes before "early" (100) and "late"
// (200). At size 320 the 480 wide ad drops out and "early" is next.
TEST_F(KWCacheManagerTest, ChoosingAnAd) {
  KWCacheManager& cache = manager();
  cache.cacheAds(
      {makeAd("late", KWAdTypeBanner, 5, kNow + 200),
       makeAd("early", KWAdTypeBanner, 9, kNow + 100), makeAd("gone", KWAdTypeBanner, 5, kNow - 1),
       makeAd("wide", KWAdTypeBanner, 5, kNow + 50, "B", 480),
       makeAd("none", KWAdTypeBanner, 0, kNow + 10)},
      params());
  cache.cacheAds({makeAd("small", KWAdTypeSmallBanner, 1, kNow + 300)},
                 params(KWAdTypeSmallBanner, u"q", u"t", u""));

  // The two section cases belong together: the banners were cached without a section, so a request
  // for "sports" finds none of them, while one for "unknown" is met by them.
  struct Case {
    KWAdParams params;
    const char* expected;
  } cases[] = {
      {params(KWAdTypeBanner, u"p", u"s", std::nullopt, 320), "early"},  // "wide" too wide
      {params(KWAdTypeBanner, u"p", u"s"), "wide"},
      {params(KWAdTypeBanner, u"other", u"s"), "(none)"},
      {params(KWAdTypeBanner, std::nullopt, u"s", u"unknown", 999), "wide"},  // any publisher
      {params(KWAdTypeBanner, u"p", u"s", u"sports"), "(none)"},
      {params(KWAdTypeText, u"p", u"s"), "(none)"},
      {params(KWAdTypeSmallBanner, u"q", u"t", std::nullopt), "small"},
  };
  // The cases depend on one another, as each hit uses up an impression. Four of the seven hit,
  // "wide" twice and "early" and "small" once, and the total below subtracts them.
  for (const Case& c : cases) EXPECT_EQ(idOf(cache.adForParams(c.params)), c.expected);

  // The counts left ignore expiry and width (the small banner counts as a banner).
  EXPECT_EQ(cache.cachedAdsCount(params(KWAdTypeText)), 0u);
  // The reserved impressions add up to 25, with 5 from the expired "gone"; less four displays, 21
  // are left. Leaving out publisher and site lets "small", stored under "q" and "t", count too.
  EXPECT_EQ(cache.cachedAdsCount(params(KWAdTypeBanner, std::nullopt, std::nullopt)),
            5u + 9 + 5 + 5 + 0 + 1 - 4);
}

TEST_F(KWCacheManagerTest, AnAdIsServedAsOftenAsItsImpressionsAllow) {
  KWCacheManager& cache = manager();
  cache.cacheAds({makeAd("late", KWAdTypeBanner, 5, kNow + 200),
                  makeAd("three", KWAdTypeBanner, 3, kNow + 100)},
                 params());
  std::vector<std::string> served;
  // Starts at a value that cannot be taken for the expected one. The three reads give 0, 1 and 2,
  // while the stored count reaches 3 and so makes way for "late".
  uint32_t lastServedCount = 99;
  for (int i = 0; i < 3; ++i) {
    const KWAd::Ptr ad = cache.adForParams(params());
    served.push_back(idOf(ad));
    lastServedCount = ad->impressionsServed;
  }
  EXPECT_EQ(served, (std::vector<std::string>{"three", "three", "three"}));
  EXPECT_EQ(lastServedCount, 2u);  // as read, before this display was counted
  EXPECT_EQ(count("SELECT impressions_served FROM ad WHERE ad_id = 'three'"), 3);
  EXPECT_EQ(idOf(cache.adForParams(params())), "late");
}

// Which ad comes first is left open, since both expire together; the rule tested is that the
// choice then sticks, also a minute later. With nine impressions each, three displays cannot use
// an ad up and force a change.
TEST_F(KWCacheManagerTest, TheMostRecentlyShownOfEqualExpiryWins) {
  KWCacheManager& cache = manager();
  cache.cacheAds(
      {makeAd("a", KWAdTypeBanner, 9, kNow + 100), makeAd("b", KWAdTypeBanner, 9, kNow + 100)},
      params());
  const std::string first = idOf(cache.adForParams(params()));
  clock->advance(60);
  EXPECT_EQ(idOf(cache.adForParams(params())), first);
  const KWAd::Ptr again = cache.adForParams(params());
  EXPECT_EQ(idOf(again), first);
  EXPECT_EQ(again->text, platform::fromUtf8("text " + first));
  EXPECT_EQ(kwtest::utf8(again->url->absoluteString()), "http://click.invalid/" + first);
  EXPECT_EQ(again->batchID, String(u"B"));
}

// Ads are grouped by runs of the same batch in the order given, not gathered per batch: A, A, B, A
// makes three addresses, the last for A again. Each ad adds its id and served count joined by an
// encoded comma, so ad 2 served twice becomes ad=2%2c2.
TEST_F(KWCacheManagerTest, ReportURLsPerRunOfABatch) {
  KWAd::List ads = {makeAd("1", 0, 3, kNow, "A"), makeAd("2", 0, 3, kNow, "A"),
                    makeAd("3", 0, 3, kNow, "B"), makeAd("4", 0, 3, kNow, "A")};
  for (size_t i = 0; i < ads.size(); ++i) ads[i]->impressionsServed = static_cast<uint32_t>(i + 1);
  platform::Dictionary info;
  info.set(platform::Value(String(KWAdRequestPublisherIDKey)), platform::Value(u"pub"));
  info.set(platform::Value(String(KWAdRequestSiteIDKey)), platform::Value(u"site"));
  auto operation = KWSubmitReportOperation::operationWithAds(ads, info);
  operation->start();
  std::vector<std::string> urls;
  for (const platform::URL& url : operation->submittedURLs())
    urls.push_back(kwtest::utf8(url.absoluteString()));
  const std::string base = "http://127.0.0.1:9/adserver/reportServeStatus?pid=pub&sid=site";
  EXPECT_EQ(urls,
            (std::vector<std::string>{base + "&batchId=A&ad=1%2c1&ad=2%2c2",
                                      base + "&batchId=B&ad=3%2c3", base + "&batchId=A&ad=4%2c4"}));

  testsupport::ConsoleCapture console;
  auto anonymous = KWSubmitReportOperation::operationWithAds(ads, {});
  anonymous->start();
  EXPECT_TRUE(anonymous->submittedURLs().empty());
  EXPECT_TRUE(console.contains("Error: publisher ID is required to submit impressions report."));

  auto cancelled = KWSubmitReportOperation::operationWithAds(ads, info);
  cancelled->cancel();
  cancelled->start();
  EXPECT_TRUE(cancelled->submittedURLs().empty());
}

// One second past four hours goes and one minute short of it stays. The third image stays even at
// ten hours, because its row is marked 'y' in is_batch.
TEST_F(KWCacheManagerTest, StaleImagesArePurgedAfterFourHours) {
  KWCacheManager& cache = manager();
  const std::filesystem::path old = addImageRow("o", kNow - 4 * 3600 - 1, "n");
  const std::filesystem::path recent = addImageRow("r", kNow - 3 * 3600 - 59 * 60, "n");
  const std::filesystem::path batch = addImageRow("b", kNow - 10 * 3600, "y");
  cache.cleanupExpired();
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(batch));
  EXPECT_EQ(count("SELECT count(*) FROM imap"), 2);
}

TEST_F(KWCacheManagerTest, DeletingAnAdTakesItsImageOnlyWhenItHasOne) {
  KWCacheManager& cache = manager();
  const KWAd::Ptr text = makeAd("t", KWAdTypeText, 1, kNow + 100);
  const KWAd::Ptr expandable = makeAd("e", KWAdTypeBanner, 1, kNow + 100);
  expandable->subtype = KWAdSubTypeExpandableBanner;
  const KWAd::Ptr banner = makeAd("b", KWAdTypeBanner, 1, kNow + 100, "B", 320, {u"px"});
  struct Case {
    KWAd::Ptr ad;
    bool imageGoes;
  } cases[] = {{text, false}, {expandable, false}, {banner, true}};
  for (const Case& c : cases) {
    cache.cacheAd(*c.ad, params());
    // Text and expandable ads get an image row too, so its survival shows that deletion went by
    // the kind of ad and did not merely find nothing. Those rows are still there in the next pass,
    // which is why the imap count is narrowed to one dbid.
    const std::filesystem::path image = addImageRow(kwtest::utf8(c.ad->dbid), kNow, "y");
    EXPECT_TRUE(cache.deleteAd(c.ad.get()));
    EXPECT_EQ(count("SELECT count(*) FROM ad"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pixels"), 0);
    EXPECT_EQ(std::filesystem::exists(image), !c.imageGoes) << idOf(c.ad);
    EXPECT_EQ(count("SELECT count(*) FROM imap WHERE dbid = '" + kwtest::utf8(c.ad->dbid) + "'"),
              c.imageGoes ? 0 : 1);
  }
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(cache.deleteAd(nullptr));
  EXPECT_TRUE(console.contains("Attempt to delete ad==nil"));
}

TEST_F(KWCacheManagerTest, ErrorAndCacheReports) {
  KWCacheManager& cache = manager();
  EXPECT_EQ(kwtest::utf8(cache.errorReport()), "\n*** Error Report ***\n");
  EXPECT_EQ(kwtest::utf8(cache.cacheReport()), "\n\n*** Cache Report ***\nNo records found.");
  cache.logErrorMessage(String(u"first"));
  // A message without a value adds no line: regex_match must cover the whole report, so a second
  // entry would fail it. The pattern's hours run from 01 to 12, a twelve-hour clock.
  cache.logErrorMessage(std::nullopt);
  const std::string report = kwtest::utf8(cache.errorReport());
  EXPECT_TRUE(std::regex_match(
      report, std::regex("\n\\*\\*\\* Error Report \\*\\*\\*\n\\[\\d{4}-\\d\\d-\\d\\d "
                         "(0[1-9]|1[0-2]):\\d\\d:\\d\\d\\] first\n")))
      << report;
  cache.clearErrorLog();
  EXPECT_EQ(kwtest::utf8(cache.errorReport()), "\n*** Error Report ***\n");

  const KWAd::Ptr ad = makeAd("7", KWAdTypeBanner, 3, kNow + 100, "Q");
  cache.cacheAd(*ad, params());
  cache.adForParams(params());
  EXPECT_EQ(
      kwtest::utf8(cache.cacheReport()),
      "\n\n*** Cache Report ***\n[batchId:Q: adId:7](banner/bannerimage) (pubId:p) (siteId:s) [" +
          kwtest::utf8(ad->dbid) + "]Reserved:3 Served:1 Clicks:0 \n");
}

// Follows three ads over several runs. "1" uses its single impression in the first run, "2" one of
// its two in the second, and "3" is not shown, so the report holds "1" and "2" only.
TEST_F(KWCacheManagerTest, AcrossRunsServedAdsAreReportedOnceAndUsedUpAdsLeave) {
  {
    KWCacheManager& cache = manager();
    cache.cacheAds({makeAd("1", 0, 1, kNow + 100, "A", 320, {u"http://t/1"}),
                    makeAd("2", 0, 2, kNow + 100, "A"), makeAd("3", 0, 2, kNow + 100, "A")},
                   params());
    EXPECT_EQ(idOf(cache.adForParams(params())), "1");
  }
  relaunch();
  // The reference is taken anew because relaunch() has dropped the manager that the one in the
  // block above referred to.
  KWCacheManager& cache = manager();
  EXPECT_EQ(idOf(cache.adForParams(params())), "2");
  const std::filesystem::path image = addImageRow(dbidOf("1"), kNow, "y");
  // Collecting twice still reports each ad once, with its current count.
  cache.adsToReport();
  const KWAd::List reported = cache.adsToReport();
  std::vector<std::string> ids;
  for (const KWAd::Ptr& ad : reported)
    ids.push_back(idOf(ad) + ":" + std::to_string(ad->impressionsServed));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"1:1", "2:1"}));

  cache.markAdsReported();  // "1" is used up: its row, pixels, image row and file go
  EXPECT_EQ(count("SELECT count(*) FROM ad WHERE ad_id = '1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pixels"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM imap"), 0);
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(count("SELECT count(*) FROM ad"), 2);

  relaunch();
  // "2" has an impression left, so marking kept its row and the new run collects it again. "3" is
  // neither shown nor expired and stays out.
  const KWAd::List next = manager().adsToReport();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(idOf(next.front()), "2");

  // An ad never served is reported once it has expired, and then deleted.
  clock->advance(200);
  manager().adsToReport();
  manager().markAdsReported();
  EXPECT_EQ(count("SELECT count(*) FROM ad"), 0);
}

// Fails the first write on the first pass, the second on the next and so on, while a batch is
// cached and an ad served. After each pass a new manager must open the store, take an ad, serve
// one and report no row twice. Once n exceeds the number of writes needed, no fault fires and the
// loop ends.
TEST_F(KWCacheManagerTest, AWriteFaultMidBatchLeavesAUsableStore) {
  platform::sql::FaultInjectingVfs vfs("kestrel-fault");
  ASSERT_TRUE(vfs.isRegistered());
  KWCacheManager::setDatabaseVfsForTesting(vfs.name());
  int64_t n = 1;
  for (; n < 400; ++n) {
    KWCacheManager::resetSharedForTesting();
    std::filesystem::remove_all(kestrelFolder());
    manager();
    // Armed after the manager has been made, so the counting starts with the work below and not
    // with the creation of the store.
    vfs.failNthWrite(n);
    manager().cacheAds(
        {makeAd("1", 0, 2, kNow + 100, "A", 320, {u"p1"}),
         makeAd("2", 0, 2, kNow + 100, "A", 320, {u"p2"}), makeAd("3", 0, 2, kNow + 100, "B")},
        params());
    manager().adForParams(params());
    const bool fired = vfs.fired();
    vfs.failNthWrite(0);

    relaunch();
    KWCacheManager& cache = manager();
    ASSERT_TRUE(cache.hasDatabase()) << n;
    cache.cacheAd(*makeAd("4", 0, 2, kNow + 100, "C"), params());
    EXPECT_TRUE(cache.adForParams(params())) << n;
    std::set<std::string> seen;
    for (const KWAd::Ptr& ad : cache.adsToReport())
      EXPECT_TRUE(seen.insert(kwtest::utf8(ad->dbid)).second) << n;
    cache.markAdsReported();
    if (!fired) break;
  }
  // Above 1 means that at least one fault fired; below 400 means that the loop reached a pass
  // without a fault and did not just run out.
  EXPECT_GT(n, 1);
  EXPECT_LT(n, 400);
  // The manager's store was opened through vfs, which is destroyed when the test returns, so the
  // manager has to go first.
  KWCacheManager::resetSharedForTesting();
}

TEST_F(KWCacheManagerTest, AnUnreadableStoreIsMadeAnew) {
  manager().cacheAd(*makeAd("1", 0, 2, kNow + 100), params());
  KWCacheManager::resetSharedForTesting();
  const std::uintmax_t size = std::filesystem::file_size(storePath());
  for (const std::string& damage : {std::string("truncate"), std::string("garbage")}) {
    if (damage == "truncate") {
      // Leaves at most 512 bytes and cuts at least half, however small the file was. The start of
      // the store survives here, whereas the other damage overwrites that as well.
      std::filesystem::resize_file(storePath(), std::min<std::uintmax_t>(size, 1024) / 2);
    } else {
      std::ofstream(storePath(), std::ios::trunc) << std::string(4096, 'x');
    }
    testsupport::ConsoleCapture console;
    KWCacheManager& cache = manager();
    EXPECT_TRUE(console.contains("KW database unreadable, making a new one")) << damage;
    ASSERT_TRUE(cache.hasDatabase());
    cache.cacheAd(*makeAd("2", 0, 2, kNow + 100), params());
    EXPECT_EQ(idOf(cache.adForParams(params())), "2");
    KWCacheManager::resetSharedForTesting();
  }
}

// What the main thread collects during the run depends on timing, so it is not checked. The log
// total and the absence of duplicates are, once the workers have been joined.
TEST_F(KWCacheManagerTest, WorkersAndMainShareTheStore) {
  KWCacheManager& cache = manager();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&cache, w] {
      for (int i = 0; i < 20; ++i) {
        const std::string id = std::to_string(w) + "-" + std::to_string(i);
        cache.cacheAds({makeAd(id, 0, 2, kNow + 100, "W" + std::to_string(w))}, params());
        cache.adForParams(params());
        KW_LOG_ERROR("worker %d", w);
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    cache.adsToReport();
    cache.markAdsReported();
    cache.cachedAdsCount(params());
  }
  for (std::thread& worker : workers) worker.join();
  // Four workers with 20 turns each give 80 lines. The pattern matches the workers' own text, so
  // another error logged meanwhile would not change the number.
  EXPECT_EQ(count("SELECT count(*) FROM error_log WHERE error_message LIKE '%; worker %'"), 80);
  std::set<std::string> seen;
  for (const KWAd::Ptr& ad : cache.adsToReport())
    EXPECT_TRUE(seen.insert(kwtest::utf8(ad->dbid)).second);
}

}  // namespace
