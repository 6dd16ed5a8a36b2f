/*
 * Tests the parts of the cache manager that reach the network, against a small HTTP server inside
 * the test process. The fixture points the server settings at it, so downloads, creatives and
 * reports arrive there, and the tests compare the requests it recorded with the rows and files the
 * manager kept. Whether a creative is kept depends on the cacheable domain, which a test must set
 * before it asks for the image. The later tests cover a store that cannot open, the limit on
 * network checks, and reports sent at once or through the queue.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "KWTestSupport.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/Database.h"
#include "tests/support/KestrelServer.h"
#include "tests/support/RunLoopPump.h"

namespace {

using namespace ombrix;
using platform::String;
using testsupport::HttpReply;
using testsupport::KestrelServer;

constexpr double kNetNow = 1'800'000'000.0;

class KWNetworkTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    KestrelTest::SetUp();
    KWServers::pointAllAt("127.0.0.1", server.port());
    server.setImage("a.png", pngBytes(8, 4));
  }
  std::optional<platform::URL> url(const std::string& path) {
    return platform::URL::parse(platform::fromUtf8(server.http().url(path)));
  }
  // A count(*) query yields one row even for an empty table, so the result of step() is not looked
  // at. The database must already exist, which means after manager() has been called.
  int64_t imapRows() {
    auto db = platform::sql::Database::open(kestrelFolder() / "KWDatabase.db");
    auto statement = db->prepare("SELECT count(*) FROM imap");
    statement->step();
    return statement->columnInt64(0);
  }
  // The test framework makes a new fixture for each test, so the request counts start from zero
  // every time.
  KestrelServer server;
};

TEST_F(KWNetworkTest, DownloadsCarryCookiesHeadersAndAnyBody) {
  server.http().route("/set", HttpReply::ok("first").header("Set-Cookie", "kw=abc; Path=/"));
  server.http().route("/missing", HttpReply::withStatus(404, "not here"));
  KWCacheManager& cache = manager();
  const platform::Dictionary info = KWUserInfoWithDeviceInfo();
  EXPECT_EQ(cache.downloadURL(url("/set"), &info, nullptr), kwtest::bytesOf("first"));
  // The status does not decide success: the body of a 404 is returned like any other. This second
  // request also has to carry the cookie set by the first, which is why the order of the two
  // matters.
  EXPECT_EQ(cache.downloadURL(url("/missing"), &info, nullptr), kwtest::bytesOf("not here"));
  const std::vector<testsupport::RecordedRequest> requests = server.http().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].headers.has("Cookie"));
  EXPECT_EQ(requests[1].headers.get("Cookie"), "kw=abc");
  EXPECT_EQ(requests[1].headers.get("x-udid"),
            kwtest::utf8(KWStringForKey(info, KWAdRequestDeviceIDKey)));
  EXPECT_NE(std::string(requests[1].headers.get("User-Agent").value_or(""))
                .find("KestrelWirelessSDK/2.0.0"),
            std::string::npos);

  testsupport::ConsoleCapture console;
  EXPECT_FALSE(cache.downloadURL(std::nullopt, nullptr, nullptr));
  EXPECT_TRUE(console.contains("Error url parameter is required."));
  server.http().route("/empty", HttpReply::ok(""));
  platform::Error error;
  // An empty body counts as a failure even with a good status, so a caller that gets data never
  // gets zero bytes. With no error object passed, the console line is the trace of it.
  EXPECT_FALSE(cache.downloadURL(url("/empty"), nullptr, nullptr));
  EXPECT_TRUE(
      console.contains("Error downloading URL: -- No Response Data. Url: http://127.0.0.1"));
  EXPECT_FALSE(cache.downloadURL(platform::URL::parse(u"http://127.0.0.1:9/x"), nullptr, &error));
  EXPECT_EQ(error.domain(), platform::HttpError::kDomain);
}

TEST_F(KWNetworkTest, CreativesUnderTheNetworkDomainAreCachedOnce) {
  KWServerSettings servers = KWServers::current();
  servers.cacheableDomain = u"0.0.1";  // "127.0.0.1" lies under it
  KWServers::set(servers);
  KWCacheManager& cache = manager();
  KWAd ad;
  ad.dataURL = platform::URL::parse(platform::fromUtf8(server.imageURL("a.png")));
  const std::shared_ptr<platform::Image> first = cache.imageForAd(ad, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixelWidth(), 8);
  EXPECT_EQ(imapRows(), 1);
  const std::optional<String> uuid = cache.uuidFromAd(ad);
  ASSERT_TRUE(uuid);
  EXPECT_TRUE(std::filesystem::exists(platform::pathFromString(cache.imagePathForUUID(*uuid))));
  // The second call is answered from the file, so the server still counts one request.
  EXPECT_TRUE(cache.imageForAd(ad, nullptr));
  EXPECT_EQ(server.requestsFor("/images/a.png"), 1u);

  // The file removed behind the cache: fetched again, a second row for the same ad.
  std::filesystem::remove(platform::pathFromString(cache.imagePathForUUID(*uuid)));
  EXPECT_TRUE(cache.imageForAd(ad, nullptr));
  EXPECT_EQ(server.requestsFor("/images/a.png"), 2u);
  EXPECT_EQ(imapRows(), 2);

  // Under another domain: fetched every time, never recorded.
  servers.cacheableDomain = u"kestrel.invalid";
  KWServers::set(servers);
  // A new ad is needed here, because the first one already has image rows of its own. Its two
  // calls raise the request count from 2 to 4 and leave the rows at 2.
  KWAd other;
  other.dataURL = ad.dataURL;
  EXPECT_TRUE(cache.imageForAd(other, nullptr));
  EXPECT_TRUE(cache.imageForAd(other, nullptr));
  EXPECT_EQ(server.requestsFor("/images/a.png"), 4u);
  EXPECT_EQ(imapRows(), 2);
}

// A cached creative came from the ad network: its file is Kestrel's disk, one that would pass
// what is left is not kept (the ad still shows it), and what its file held comes back when its
// ad goes.
TEST_F(KWNetworkTest, CachedCreativesAreKestrelsDiskUntilTheirAdGoes) {
  KWServerSettings servers = KWServers::current();
  servers.cacheableDomain = u"0.0.1";
  KWServers::set(servers);
  platform::OutsideSource::resetAllForTesting();
  // Measured on the picture decoded and encoded again, since that is the size the disk use is
  // compared with below, and it may differ from the bytes served.
  const uint64_t onePicture =
      platform::Image::decode(kwtest::bytesOf(pngBytes(8, 4)))->pngData()->size();
  platform::AllowanceLimits limits;
  // Room for one and a half pictures: if one took 100 bytes the limit would be 150, so after the
  // first only 50 are left and the second does not fit. Deleting the first ad gives back its 100,
  // and the second can then be kept.
  limits.diskBytes = onePicture + onePicture / 2;
  const std::shared_ptr<platform::SourceAllowance> kestrel =
      ombrix::kestrelSource().renewForTesting(limits);
  KWCacheManager& cache = manager();
  KWAd first;
  KWAd second;
  for (KWAd* ad : {&first, &second})
    ad->dataURL = platform::URL::parse(platform::fromUtf8(server.imageURL("a.png")));

  EXPECT_TRUE(cache.imageForAd(first, nullptr));
  EXPECT_TRUE(cache.uuidFromAd(first));
  EXPECT_EQ(kestrel->diskUsed(), onePicture);
  EXPECT_TRUE(cache.imageForAd(second, nullptr));  // shown, not kept
  EXPECT_FALSE(cache.uuidFromAd(second));
  EXPECT_EQ(kestrel->diskUsed(), onePicture);
  EXPECT_TRUE(cache.deleteAd(&first));
  EXPECT_EQ(kestrel->diskUsed(), 0u);
  EXPECT_TRUE(cache.imageForAd(second, nullptr));
  EXPECT_TRUE(cache.uuidFromAd(second));
  EXPECT_EQ(kestrel->diskUsed(), onePicture);
  // The allowance is state shared by the whole process, so the small limit is cleared before other
  // tests run.
  platform::OutsideSource::resetAllForTesting();
}

TEST_F(KWNetworkTest, ACreativeOnItsWayDoesNotHoldUpTheStore) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  bool timedOut = false;
  const std::string png = pngBytes();
  // The handler holds its answer until the test releases it. If the manager kept the store locked
  // during a download, the log call below would block, the wait would run out after five seconds
  // and timedOut would fail the test.
  server.http().route("/slow.png", [&](const testsupport::RecordedRequest&) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    // wait_for returns the value of its condition, so false means that the time ran out. The mutex
    // is free during the wait, which lets the test set released.
    timedOut = !changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    return HttpReply::ok(png, "image/png");
  });
  KWCacheManager& cache = manager();
  KWAd ad;
  ad.dataURL = url("/slow.png");
  std::thread fetcher([&] { EXPECT_TRUE(cache.imageForAd(ad, nullptr)); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return arrived; }));
  }
  // The store answers while the download waits on the server.
  cache.logErrorMessage(String(u"meanwhile"));
  EXPECT_NE(kwtest::utf8(cache.errorReport()).find("meanwhile"), std::string::npos);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  fetcher.join();
  EXPECT_FALSE(timedOut);
}

TEST_F(KWNetworkTest, AStoreThatCannotOpenLeavesAManagerWithoutOne) {
  // A file where the SDK's folder should be: the store cannot be made. The error line is
  // logged while the manager is being made; it is printed, and nothing waits or stores it.
  std::filesystem::create_directories(platform::documentsDirectory());
  std::ofstream(kestrelFolder()) << "not a folder";
  // Capturing starts before manager() is called, because the error is printed while the manager is
  // being made. The calls after it must then give empty results without a store.
  testsupport::ConsoleCapture console;
  KWCacheManager& cache = manager();
  EXPECT_FALSE(cache.hasDatabase());
  EXPECT_TRUE(console.contains("Error: Could not open db."));
  EXPECT_EQ(kwtest::utf8(cache.errorReport()), "\n*** Error Report ***\n");
  EXPECT_FALSE(cache.adForParams(KWAdParams()));
  EXPECT_EQ(cache.cachedAdsCount(KWAdParams()), 0u);
  EXPECT_TRUE(cache.adsToReport().empty());
}

TEST_F(KWNetworkTest, ParsedBatchStoredAndItsImageMarked) {
  KWServerSettings servers = KWServers::current();
  servers.cacheableDomain = u"0.0.1";
  KWServers::set(servers);
  server.setAnswer(KestrelServer::batchAnswer(
      {{"A",
        "2030-01-01 00:00 GMT",
        {KestrelServer::bannerAd("1", 2, server.imageURL("a.png"), {"http://127.0.0.1:9/p"})}}}));
  KWCacheManager& cache = manager();
  const platform::Dictionary info = KWUserInfoWithDeviceInfo();
  const std::optional<platform::Data> body =
      cache.downloadURL(KWURLBuilder().urlForAdType(KWAdTypeBanner, 5, info, 999), &info, nullptr);
  ASSERT_TRUE(body);
  const std::optional<KWAd::List> ads = KWAd::adsForXMLData(*body, nullptr);
  ASSERT_TRUE(ads);
  ASSERT_EQ(ads->size(), 1u);
  // The image is already there after parsing, so its one request has been made by now. Caching and
  // showing the ad afterwards must not add another, as the count below checks.
  EXPECT_TRUE(ads->front()->image);
  cache.cacheAds(*ads, KWAdParams(KWAdTypeBanner, u"p", u"s", 3, std::nullopt, 999));
  const KWAd::Ptr shown = cache.adForParams(
      KWAdParams(KWAdTypeBanner, std::nullopt, std::nullopt, 3, std::nullopt, 999));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->image);  // read from the file
  EXPECT_EQ(shown->tracking, (std::vector<String>{u"http://127.0.0.1:9/p"}));
  EXPECT_EQ(server.requestsFor("/images/a.png"), 1u);
  // A batch image is not purged by age.
  clock->advance(5 * 3600);
  // Five hours is past the four-hour limit at which other cached images are purged, so the row
  // survives because of its batch mark.
  cache.cleanupExpired();
  EXPECT_EQ(imapRows(), 1);
}

TEST_F(KWNetworkTest, TheNetworkIsTestedAtMostOnceAMinute) {
  int queries = 0;
  uint32_t hostFlags = 0;
  uint32_t routeFlags = 0;
  platform::setReachabilityQuery([&](const String& target) -> std::optional<uint32_t> {
    ++queries;
    return target == u"0.0.0.0" ? routeFlags : hostFlags;
  });
  KWCacheManager& cache = manager();
  EXPECT_FALSE(cache.networkReachable());
  // One check may take several queries, so the number is measured here and not assumed. At 30
  // seconds it must be unchanged despite the new flags; at 61 seconds it must have doubled.
  const int perTest = queries;
  EXPECT_GT(perTest, 0);
  routeFlags = platform::kReachabilityFlagsReachable;
  clock->advance(30);
  EXPECT_FALSE(cache.networkReachable());  // remembered
  EXPECT_EQ(queries, perTest);
  clock->advance(31);
  EXPECT_TRUE(cache.networkReachable());  // host unreachable, the internet is not
  EXPECT_EQ(queries, 2 * perTest);
  EXPECT_EQ(Reachability::sharedReachability().hostName(), u"127.0.0.1");
}

TEST_F(KWNetworkTest, ReportsSynchronousAndQueued) {
  // The queued report below is waited for by pumping the main run loop, so this thread has to be
  // made the main one first.
  platform::RunLoop::setMainThisThread();
  KWCacheManager& cache = manager();
  platform::Dictionary info;
  info.set(platform::Value(String(KWAdRequestPublisherIDKey)), platform::Value(u"pub"));

  cache.submitReport(info);  // nothing to report: nothing queued
  EXPECT_EQ(cache.requestQueue().operationCount(), 0u);

  KWAd one;
  one.adID = u"1";
  one.impressionsReserved = 1;
  one.expireDate = kNetNow + 100;
  one.batchID = u"A";
  one.type = KWAdTypeText;
  KWAd two = one;
  // Copying an ad copies its dbid as well, so the second one needs its own to be stored as a
  // separate row.
  two.dbid = u"dbid-2";
  two.adID = u"2";
  two.impressionsReserved = 5;
  const KWAdParams params(KWAdTypeText, std::nullopt, std::nullopt, 3, std::nullopt, 999);
  cache.cacheAds({std::make_shared<KWAd>(one), std::make_shared<KWAd>(two)},
                 KWAdParams(KWAdTypeText, u"p", u"s", 3, std::nullopt, 999));
  cache.adForParams(params);
  cache.adForParams(params);
  cache.submitSynchronousReport(info);
  const std::vector<platform::URL> urls = reportedURLs();
  ASSERT_EQ(urls.size(), 1u);
  // Both ads belong to batch A, so they share one address. The info holds no site, and so batchId
  // follows pid directly.
  EXPECT_NE(
      kwtest::utf8(urls[0].absoluteString()).find("/adserver/reportServeStatus?pid=pub&batchId=A"),
      std::string::npos);
  EXPECT_EQ(cache.cachedAdsCount(params), 4u);  // "1" used up and deleted, "2" has 4 left

  cache.adForParams(params);
  cache.submitReport(info);
  // Waits for both conditions, as the address may be recorded before the operation has left the
  // queue. One report came from the synchronous call, so the queued one makes two.
  EXPECT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(), [&] {
    return reportedURLs().size() == 2 && cache.requestQueue().operationCount() == 0;
  }));
  // Lets work still waiting on the main loop run before the count is read: four impressions were
  // left, and one more display makes three.
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(cache.cachedAdsCount(params), 3u);
  platform::RunLoop::resetMainForTesting();
}

}  // namespace
