// Downloads, the image cache, the store-link cleaner, the location cache and the display texts,
// against the fake Ardent server and real files in a sandbox.
#include "tests/support/TestPrelude.h"

#include "ardent/ArdentITunesURLCleaner.h"
#include "ardent/ArdentImageCache.h"
#include "tests/ardent/ArdentFixture.h"

namespace ardenttest {
namespace {

using ombrix::ArdentURLDownload;
using testsupport::HttpReply;

// The download tests set a route on the fixture's server, start a load and turn the run loop with
// pumpUntil() until a recording delegate has counted a result. settle() then lets the remaining
// requests end, so a callback that came twice or too late would show in the counts. The location
// and localizer tests feed fixes and files in directly, and call restart() to drop the shared
// objects while the sandbox files and user defaults stay. File and fix ages are all reckoned back
// from kNow, the time of the manual clock.
struct RecordingDownloadDelegate : ombrix::ArdentURLDownloadDelegate {
  void downloadDidSucceed(ArdentURLDownload& download) override {
    ++succeeded;
    body = std::string(platform::bytesOf(download.data()));
    // Cancels from inside the callback, when the download has already ended. The body is copied
    // into a std::string first, so later checks do not need the download's own data.
    download.cancel();
  }
  void downloadDidFail(ArdentURLDownload& download) override {
    ++failed;
    // A failure without an error object gives 0, a code that no test here expects, so it shows up
    // as a mismatch.
    code = download.error() ? download.error()->code() : 0;
    download.cancel();
  }
  int succeeded = 0, failed = 0;
  int32_t code = 0;
  std::string body;
};

platform::String serverURL(testsupport::ArdentServer& server, const std::string& path) {
  return platform::fromUtf8(server.http().url(path));
}

using ArdentDownloadTest = ArdentTest;

TEST_F(ArdentDownloadTest, AGetCarriesTheSdkHeadersAndA404FailsOnceWithCodeMinus3) {
  server.http().route("/gone", HttpReply::withStatus(404, "nothing"));
  // Declared before the download, which keeps a pointer to it: locals are destroyed in reverse
  // order, so the delegate outlives the download.
  RecordingDownloadDelegate delegate;
  ArdentURLDownload download(&delegate, u"tag");
  // The spaces in front and the newline behind must be trimmed before the address is used;
  // targetURL() below has to equal the bare address.
  download.loadContentsOfURLAtString(u"  " + serverURL(server, "/gone") + u"\n");
  EXPECT_EQ(download.targetURL(), serverURL(server, "/gone"));
  ASSERT_TRUE(pumpUntil([&] { return delegate.failed > 0; }));
  // pumpUntil() returns at the first failure. Only after the loop has run dry does a count of 1
  // show that no second callback followed.
  settle();
  EXPECT_EQ(delegate.failed, 1);
  EXPECT_EQ(delegate.succeeded, 0);
  // An answer that arrives with an error status is -3, as against -2 for an unusable address and
  // -4 for a broken connection.
  EXPECT_EQ(delegate.code, -3);

  const testsupport::RecordedRequest request = server.requestsFor("/gone").at(0);
  EXPECT_EQ(request.method, "GET");
  // The text is put together from the fixture's device and locale: system version 3.1.3 appears as
  // 3_1_3, the machine iPhone2,1 follows HW, and the locale en_US is written en_us.
  EXPECT_EQ(request.headers.get("User-Agent").value_or(""),
            "Mozilla/5.0 (iPhone; U; CPU iPhone OS 3_1_3 like Mac OS X; HW iPhone2,1; en_us) "
            "AppleWebKit/525.18.1 (KHTML, like Gecko) (Ardent-iSDK-20090609)");
  EXPECT_EQ(request.headers.get("X-ARDENT-ISU").value_or(""), platform::toUtf8(kDeviceId));
}

TEST_F(ArdentDownloadTest, ARestartedDownloadReportsOnlyItsSecondRequestOnce) {
  // This route never answers, so the first request is still open when the second load replaces it.
  server.http().route("/first", HttpReply::silence());
  server.http().route("/second", HttpReply::ok("two"));
  RecordingDownloadDelegate delegate;
  ArdentURLDownload download(&delegate, u"");
  download.loadContentsOfURLAtString(serverURL(server, "/first"));
  // Passing a body is what turns the request into a POST; the load without one in the test above
  // goes out as a GET.
  download.loadContentsOfURLAtString(serverURL(server, "/second"),
                                     platform::dataFromBytes("{\"a\":1}"));
  ASSERT_TRUE(pumpUntil([&] { return delegate.succeeded > 0; }));
  settle();
  EXPECT_EQ(delegate.succeeded, 1);
  EXPECT_EQ(delegate.failed, 0);
  EXPECT_EQ(delegate.body, "two");
  const testsupport::RecordedRequest post = server.requestsFor("/second").at(0);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "{\"a\":1}");
}

TEST_F(ArdentDownloadTest, AnAddressThatCannotBeFetchedFailsOnTheNextTurnNotBeforeReturning) {
  // The first text is no address at all, while the second is well formed but has a scheme that is
  // not fetched. Both give -2, and each gets a delegate of its own so that the counts start at 0.
  for (const char16_t* address : {u"not an address", u"ftp://host/x"}) {
    RecordingDownloadDelegate delegate;
    ArdentURLDownload download(&delegate, u"");
    download.loadContentsOfURLAtString(address);
    // Checked before the loop turns: the caller must get control back from the load before its
    // delegate hears of the failure.
    EXPECT_EQ(delegate.failed, 0);
    ASSERT_TRUE(pumpUntil([&] { return delegate.failed > 0; }));
    EXPECT_EQ(delegate.code, -2);
  }
  // A connection that breaks is -4.
  server.http().route("/broken", HttpReply::rawBytes("garbage"));
  RecordingDownloadDelegate delegate;
  ArdentURLDownload download(&delegate, u"");
  download.loadContentsOfURLAtString(serverURL(server, "/broken"));
  ASSERT_TRUE(pumpUntil([&] { return delegate.failed > 0; }));
  EXPECT_EQ(delegate.code, -4);
}

TEST_F(ArdentDownloadTest, TheImageCacheKeepsFreshPlainNamesAndSurvivesATruncatedFile) {
  ombrix::ArdentImageCache& cache = ombrix::ArdentImageCache::sharedCache();
  platform::ImagePtr image = platform::Image::create(2, 2);
  ASSERT_TRUE(cache.storeImage(*image, u"call"));
  EXPECT_TRUE(cache.imageIsInCache(u"call"));
  ASSERT_TRUE(cache.fetchImageNamed(u"call"));
  const auto file = ombrix::ArdentImageCache::cacheDirectory() / "call";
  // A picture stays fresh up to and including an age of 3141592 seconds, about 36 days, judged by
  // the file's modification time. One second more, set below, makes it stale.
  platform::setFileModificationTime(file, kNow - 3141592);
  EXPECT_TRUE(cache.imageIsInCache(u"call"));
  platform::setFileModificationTime(file, kNow - 3141593);
  EXPECT_FALSE(cache.imageIsInCache(u"call"));

  // The name is used as the file name, so names with a slash, a parent directory or nothing in
  // them must be refused.
  for (const char16_t* name : {u"../escape", u"a/b", u"..", u""})
    EXPECT_FALSE(cache.storeImage(*image, name)) << platform::toUtf8(name);
  // 65 harmless characters are refused for their length alone.
  EXPECT_FALSE(cache.storeImage(*image, platform::String(65, u'x')));
  // A false return would not rule out that something was written, so the disk is checked as well
  // for a file outside the cache directory.
  EXPECT_FALSE(platform::fileExists(platform::documentsDirectory() / "ardent" / "escape"));

  std::optional<platform::Data> png = platform::readFileContents(file);
  // Half of the file still starts like a real PNG, so the damage shows only while decoding. The
  // fetch must then give null and not a partial picture.
  png->resize(png->size() / 2);
  platform::writeFileAtomically(file, *png);
  EXPECT_EQ(cache.fetchImageNamed(u"call"), nullptr);
}

// Keeps the addresses in order of arrival, because one delegate serves several cleaners in the
// test below: index 0 comes from the redirect chain and index 1 from the failing link.
struct RecordingCleanerDelegate : ombrix::ArdentITunesURLCleanerDelegate {
  void cleanerDidGenerateURL(ombrix::ArdentITunesURLCleaner& /*cleaner*/,
                             const platform::URL& url) override {
    urls.push_back(url.absoluteString());
  }
  std::vector<platform::String> urls;
};

TEST_F(ArdentDownloadTest, StoreLinksAreCleanedAtOnceOrAfterFollowingTheirRedirects) {
  using Cleaner = ombrix::ArdentITunesURLCleaner;
  // The parse result is dereferenced unchecked, so only literals that are known to parse may be
  // passed.
  const auto url = [](const char16_t* text) { return *platform::URL::parse(text); };
  // The itms scheme is enough whatever the host is; with http the host decides.
  EXPECT_TRUE(Cleaner::isITunesURL(url(u"itms://anything/x")));
  EXPECT_TRUE(Cleaner::isITunesURL(url(u"http://click.affiliate.invalid/x")));
  EXPECT_FALSE(Cleaner::isITunesURL(url(u"http://example.invalid/x")));
  EXPECT_FALSE(Cleaner::iTunesURLMightHaveRedirects(url(u"http://buy.store.invalid/x")));

  // On a store host: opened at once as its cleaned form, nothing requested.
  RecordingCleanerDelegate delegate;
  // Constructing a cleaner starts its work. Here only the host changes, from buy.store.invalid to
  // store.invalid, and the path and the query stay.
  Cleaner direct(url(u"http://buy.store.invalid/app/id1?mt=8"), &delegate);
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            std::vector<platform::String>{u"http://store.invalid/app/id1?mt=8"});
  settle();
  // The address went straight to the application, so the delegate is not told in this case.
  EXPECT_TRUE(delegate.urls.empty());
  EXPECT_EQ(server.http().requestCount(), 0u);

  // Two redirects: the address of the second redirecting response, on the primary store host.
  server.http().route("/click", HttpReply::redirect(302, "http://click.affiliate.invalid/hop"));
  server.http().route("/hop", HttpReply::redirect(302, "http://apps.store.invalid/app/id7?mt=8"));
  server.http().route("/app/id7", HttpReply::ok("store page"));
  Cleaner chained(url(u"http://click.affiliate.invalid/click?id=1"), &delegate);
  ASSERT_TRUE(pumpUntil([&] { return !delegate.urls.empty(); }));
  // The chain runs from /click to /hop to /app/id7. The result keeps the path /hop, not /app/id7,
  // and has no query, since ?id=1 belonged to the first address only.
  EXPECT_EQ(delegate.urls.at(0), u"http://store.invalid/hop");

  // A link whose request fails goes out unchanged.
  server.http().route("/bad", HttpReply::rawBytes("garbage"));
  Cleaner failing(url(u"http://click.affiliate.invalid/bad?x=1"), &delegate);
  // The list still holds the address from the chain, so this link's answer is the second entry.
  ASSERT_TRUE(pumpUntil([&] { return delegate.urls.size() == 2; }));
  EXPECT_EQ(delegate.urls.at(1), u"http://click.affiliate.invalid/bad?x=1");
}

using ArdentLocationTest = ArdentTest;

// Takes the accuracy before the age, while Location takes the time before the accuracy. The age is
// in seconds before kNow.
platform::Location fix(double latitude, double longitude, double accuracy, double age = 0) {
  return platform::Location{latitude, longitude, kNow - age, accuracy};
}

TEST_F(ArdentLocationTest, FixesNearZeroOrOldAreIgnoredAndGoodAccuracyStopsUpdates) {
  ombrix::ArdentLocationManager& manager = ombrix::ArdentLocationManager::sharedManager();
  manager.updateIfAppropriate();
  platform::LocationManager& device = manager.platformManager();
  ASSERT_TRUE(device.isUpdatingLocation());

  // A fix is dropped only when both coordinates are close to zero: the later one at 0.0005, 0.5 is
  // accepted.
  device.deliverLocation(fix(0.0005, -0.0002, 10));
  EXPECT_FALSE(manager.locationString());
  // 86401 seconds is one second more than a day.
  device.deliverLocation(fix(10, 20, 10, 86401));
  EXPECT_FALSE(manager.locationString());
  // An accuracy of 500 is good enough to be kept but not to stop the updates; the fix with 150
  // below does both.
  device.deliverLocation(fix(0.0005, 0.5, 500));
  EXPECT_EQ(manager.locationString().value_or(u""), u"0.000500,0.500000");
  EXPECT_TRUE(device.isUpdatingLocation());
  device.deliverLocation(fix(-33.5, 151.25, 150));
  EXPECT_FALSE(device.isUpdatingLocation());
  // The file holds the same text that locationString() gives, with six decimals and no newline.
  EXPECT_EQ(platform::readFileContents(ombrix::ArdentLocationManager::cacheFilePath()),
            platform::dataFromBytes("-33.500000,151.250000"));
}

TEST_F(ArdentLocationTest, AStoredPositionIsReusedForADayAcrossRuns) {
  const auto path = ombrix::ArdentLocationManager::cacheFilePath();
  platform::createDirectories(path.parent_path());
  struct Case {
    std::string contents;
    double age;
    bool position;
    bool updates;
  };
  // A position older than a day is still handed out, but it also starts new updates. Text that is
  // cut off before the comma, or empty, counts as no position.
  for (const Case& c :
       {Case{"1.000000,2.000000", 86399, true, false}, Case{"1.000000,2.000000", 86401, true, true},
        Case{"1.0000", 10, false, true}, Case{"", 10, false, true}}) {
    restart();
    platform::writeFileAtomically(path, platform::dataFromBytes(c.contents));
    // Must follow the write, which would otherwise leave the file with a new time.
    platform::setFileModificationTime(path, kNow - c.age);
    ombrix::ArdentLocationManager& manager = ombrix::ArdentLocationManager::sharedManager();
    // Asked before any update is started, so a position can only have come from the file.
    EXPECT_EQ(manager.locationString().has_value(), c.position) << c.contents << " " << c.age;
    manager.updateIfAppropriate();
    EXPECT_EQ(manager.platformManager().isUpdatingLocation(), c.updates)
        << c.contents << " " << c.age;
  }
}

TEST_F(ArdentLocationTest, ARefusalHoldsForTheRestOfTheProcess) {
  ombrix::ArdentLocationManager& manager = ombrix::ArdentLocationManager::sharedManager();
  manager.updateIfAppropriate();
  manager.platformManager().deliverError(platform::Error(
      platform::kLocationErrorDomain, platform::kLocationErrorLocationUnknown, u""));
  // An unknown location is a passing error and leaves the services enabled; only the refusal below
  // switches them off.
  EXPECT_TRUE(manager.locationServicesEnabled());
  manager.platformManager().deliverError(
      platform::Error(platform::kLocationErrorDomain, platform::kLocationErrorDenied, u""));
  EXPECT_FALSE(manager.locationServicesEnabled());
  EXPECT_FALSE(manager.platformManager().isUpdatingLocation());
  // The device setting is turned on again, yet the manager must go by the refusal it remembers and
  // not start updates.
  platform::LocationManager::setLocationServicesEnabled(true);
  manager.updateIfAppropriate();
  EXPECT_FALSE(manager.locationServicesEnabled());
  EXPECT_FALSE(manager.platformManager().isUpdatingLocation());
}

using ArdentLocalizerTest = ArdentTest;

// The path asked for when the language is "de". The fixture sets "en", so tests that use this path
// call preferGerman() first.
constexpr const char* kStringsPath = "/static/iphone/i18n/20090609/de.strings";

void preferGerman() {
  platform::UserDefaults::standardUserDefaults().setObject(
      platform::Value::array({platform::Value(u"de")}), u"AppleLanguages");
}

TEST_F(ArdentLocalizerTest, AStringsFileAnswered4xxIsNeverAskedAgainA5xxIsAskedAgain) {
  preferGerman();
  struct Case {
    int status;
    size_t requestsAfterSecondRun;
  };
  for (const Case& c : {Case{404, 1}, Case{500, 2}}) {
    // Removes whatever the case before left at this path, so the 500 case does not start from the
    // outcome of the 404 case.
    platform::removeFile(ombrix::ArdentLocalizer::stringsPathForLanguage(u"de"));
    const size_t before = server.requestsFor(kStringsPath).size();
    server.http().route(kStringsPath, HttpReply::withStatus(c.status));
    for (int run = 0; run < 2; ++run) {
      restart();
      ombrix::ArdentLocalizer::sharedLocalizer().downloadResourcesIfNecessary();
      // Run 0 waits for the first new request and run 1 for the second. After a 404 the second
      // never comes, so the wait ends at its 0.3 second cap; the result is ignored and the count
      // is checked below.
      pumpUntil([&] { return server.requestsFor(kStringsPath).size() > before + run; }, 0.3);
      settle();
    }
    // The server's record grows over both cases, hence the difference: for 500 it goes from 1 to
    // 3, which gives 2.
    EXPECT_EQ(server.requestsFor(kStringsPath).size() - before, c.requestsAfterSecondRun)
        << c.status;
    EXPECT_EQ(ombrix::ArdentLocalizer::sharedLocalizer().localizedStringForKey(u"Call"), u"Call");
  }
}

TEST_F(ArdentLocalizerTest, DownloadedTextsTranslateFromTheNextRunInEitherListForm) {
  preferGerman();
  // Three kinds of entry: a plain translation, an empty one, and one with an escaped character
  // next to a placeholder.
  server.http().route(kStringsPath,
                      HttpReply::ok("/* Ardent */\n\"Call\" = \"Anrufen\";\n"
                                    "\"Cancel\" = \"\";\n\"Add %@?\" = \"%@ \\U00e4?\";\n"));
  ombrix::ArdentLocalizer& localizer = ombrix::ArdentLocalizer::sharedLocalizer();
  localizer.downloadResourcesIfNecessary();
  localizer.downloadResourcesIfNecessary();  // one fetch at a time
  EXPECT_EQ(localizer.localizedStringForKey(u"Call"), u"Call");
  ASSERT_TRUE(pumpUntil([&] {
    return platform::fileExists(ombrix::ArdentLocalizer::stringsPathForLanguage(u"de"));
  }));
  EXPECT_EQ(server.requestsFor(kStringsPath).size(), 1u);
  EXPECT_EQ(localizer.localizedStringForKey(u"Call"), u"Call");  // read once per process
  restart();
  ombrix::ArdentLocalizer& next = ombrix::ArdentLocalizer::sharedLocalizer();
  EXPECT_EQ(next.localizedStringForKey(u"Call"), u"Anrufen");
  // An empty translation counts as none, so the key itself is returned.
  EXPECT_EQ(next.localizedStringForKey(u"Cancel"), u"Cancel");
  EXPECT_EQ(next.localizedStringForKey(u"Add %@?"), u"%@ \u00e4?");

  const auto file = ombrix::ArdentLocalizer::stringsPathForLanguage(u"de");
  platform::writeFileAtomically(
      file, platform::dataFromBytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                    "<key>Call</key><string>Anruf</string></dict></plist>"));
  restart();
  EXPECT_EQ(ombrix::ArdentLocalizer::sharedLocalizer().localizedStringForKey(u"Call"), u"Anruf");
  // The closing quote is missing, so the list cannot be read and the key comes back instead of a
  // partial "Anr".
  platform::writeFileAtomically(file, platform::dataFromBytes("\"Call\" = \"Anr"));
  restart();
  EXPECT_EQ(ombrix::ArdentLocalizer::sharedLocalizer().localizedStringForKey(u"Call"), u"Call");
}

TEST_F(ArdentLocalizerTest, TheLanguageFallsBackToEnglishWhenMissingOrNotAFileName) {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  struct Case {
    platform::Value languages;
    const char16_t* expected;
  };
  // An empty list, a plain text in place of a list and names that contain a slash all give "en",
  // since the language becomes part of a file path. "pt-BR" is kept whole, region and capitals
  // included.
  const Case cases[] = {
      {platform::Value(platform::Array()), u"en"},
      {platform::Value::array({platform::Value(u"../../x")}), u"en"},
      {platform::Value::array({platform::Value(u"a/b")}), u"en"},
      {platform::Value(u"fr"), u"en"},
      {platform::Value::array({platform::Value(u"pt-BR")}), u"pt-BR"},
  };
  for (const Case& c : cases) {
    defaults.setObject(c.languages, u"AppleLanguages");
    EXPECT_EQ(ombrix::ArdentLocalizer::preferredLanguage(), c.expected);
  }
}

}  // namespace
}  // namespace ardenttest
