// One ad from request to click against the fake Ardent server: the request's query and headers,
// how answers become ads (or fail, exactly once), clicks, impression pixels, and an ad released
// while its answer is being parsed.
#include "tests/support/TestPrelude.h"

#include <condition_variable>
#include <mutex>

#include "ardent/ArdentImageCache.h"
#include "ardent/JSON/MJSONSerializer.h"
#include "platform/foundation/LocalTime.h"
#include "tests/ardent/ArdentFixture.h"

namespace ardenttest {
namespace {

using ombrix::ArdentAd;
using ombrix::ArdentAdState;
using testsupport::HttpReply;

// Each delegate question is answered from a plain field, so a test shapes the next request by
// assigning fields before it calls requestAd or loadAd. An empty optional means the host gives no
// answer; only the publisher starts out set.
struct Host : ombrix::ArdentDelegate {
  std::optional<platform::String> publisherId() override { return publisher; }
  std::optional<bool> mayAskForLocation() override { return mayAsk; }
  bool implementsLocation() const override { return hasLocation; }
  std::optional<platform::Location> location() override { return hostLocation; }
  std::optional<platform::String> keywords() override { return keywordText; }
  std::optional<platform::String> gender() override { return genderText; }
  std::optional<double> dateOfBirth() override { return birth; }
  std::optional<bool> useTestAd() override { return testAd; }
  std::optional<platform::String> testAdAction() override { return testAction; }
  std::optional<platform::String> adserverEndpoint() override { return endpoint; }

  std::optional<platform::String> publisher = u"pub-1";
  std::optional<bool> mayAsk;
  // Kept apart from hostLocation so that a test can play a host that implements the location
  // question yet answers it with nothing.
  bool hasLocation = false;
  std::optional<platform::Location> hostLocation;
  std::optional<platform::String> keywordText, genderText, testAction, endpoint;
  std::optional<double> birth;
  std::optional<bool> testAd;
};

// Counts callbacks instead of noting that one came, so a second outcome for the same ad shows up
// as outcomes() == 2. Click results are counted separately and never enter outcomes().
struct Owner : ombrix::ArdentAdDelegate {
  platform::Size adSize() override { return {320, 48}; }
  void adDidFailToLoad(ArdentAd& /*ad*/) override { ++failed; }
  void adDidLoad(ArdentAd& /*ad*/) override { ++loaded; }
  void clickDidSucceed(ArdentAd& /*ad*/, const platform::Value& answer) override {
    ++clicked;
    response = answer;
  }
  void clickDidFail(ArdentAd& /*ad*/) override { ++clickFailed; }
  int outcomes() const { return loaded + failed; }

  int loaded = 0, failed = 0, clicked = 0, clickFailed = 0;
  platform::Value response;
};

constexpr const char* kClick = "http://ads.ardent.invalid/click?id=1";
constexpr const char* kBanner = "http://media.ardent.invalid/img/banner.png";

class ArdentAdTest : public ArdentTest {
 protected:
  ArdentAdTest() {
    server.serveBrowserIcons();
    server.serveActionIcon("url");
    server.serveActionIcon("call");
    server.serveImage("/img/banner.png");
    server.serveImage("/icons/i.png");
    // The download of this icon succeeds and its decoding fails, which is a different path from a
    // missing file.
    server.http().route("/icons/bad.png", HttpReply::ok("not a picture"));
    server.http().route("/px/cpm", HttpReply::ok(""));
    server.http().route("/px/track", HttpReply::ok(""));
  }

  // Returns without running the loop, so no outcome has been waited for yet. The ad is given the
  // addresses of the fixture's host and owner; a test's local ad is destroyed before them.
  std::unique_ptr<ArdentAd> requestAd(int32_t format = ombrix::kArdentAdFormatBanner) {
    auto ad = std::make_unique<ArdentAd>(format);
    ad->setDelegate(&host);
    ad->setAdDelegate(&owner);
    ad->request();
    return ad;
  }
  // Requests an ad and waits for its one outcome.
  std::unique_ptr<ArdentAd> loadAd(const std::string& json) {
    server.answerAd(json);
    // Cleared before the request, since a count left by an earlier ad would end the wait below at
    // once. Assigning to the same object keeps its address, so pointers already handed out stay
    // valid.
    owner = Owner();
    auto ad = requestAd();
    EXPECT_TRUE(pumpUntil([&] { return owner.outcomes() > 0; })) << json;
    return ad;
  }
  // Reads the latest ad request, because several tests load more than one ad. With no request at
  // all it records a failure and returns an empty map, as back() on an empty vector is undefined.
  std::map<std::string, std::string> adQuery() {
    std::vector<testsupport::RecordedRequest> requests = server.requestsFor("/ad_source.php");
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? std::map<std::string, std::string>()
                            : testsupport::ArdentServer::queryOf(requests.back());
  }

  Host host;
  Owner owner;
};

TEST_F(ArdentAdTest, TheRequestFollowsTheFourIconsAndCarriesThePublisherAppAndDevice) {
  writeInfoPlist(
      "<key>CFBundleDisplayName</key><string>Ombrix</string>"
      "<key>CFBundleName</key><string>ombrix</string>"
      "<key>CFBundleIdentifier</key><string>com.ombrix.client</string>");
  // Holds the characters that have a meaning in a query, plus a space and a non-ASCII letter. They
  // must come back unchanged once the query is decoded: the letter is one UTF-16 unit here and the
  // two bytes C3 A9 in the expected map.
  host.keywordText = u"a&b=c?d#e+f%g \u00e9";
  host.genderText = u"f";
  host.birth = platform::secondsFromLocalDateTime({1980, 2, 29, 12, 0, 0});
  host.testAd = true;
  host.testAction = u"call";
  auto ad = loadAd(std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick +
                   "\",\"204\":\"/icons/i.png\",\"text\":\"Hello\"}");
  EXPECT_EQ(owner.loaded, 1);

  const std::vector<testsupport::RecordedRequest> all = server.http().requests();
  size_t icons = 0, adIndex = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].path.starts_with("/static/iphone/browser/")) {
      ++icons;
      // adIndex stays 0 until the ad request is met, so an icon requested after it would find a
      // larger number here. The check for adIndex > 0 after the loop covers the remaining cases:
      // no ad request, or one sent first of all.
      EXPECT_EQ(adIndex, 0u);
    }
    if (all[i].path == "/ad_source.php") adIndex = i;
  }
  EXPECT_EQ(icons, 4u);
  EXPECT_GT(adIndex, 0u);
  const testsupport::RecordedRequest request = all[adIndex];
  EXPECT_EQ(request.headers.get("Host").value_or(""), "ads.ardent.invalid");
  EXPECT_EQ(request.headers.get("X-ARDENT-ISU").value_or(""), platform::toUtf8(kDeviceId));
  // Looks at the raw target because decoding could hide the difference: the keywords contain both
  // a plus and a space, and neither may appear on the wire as a bare "+".
  EXPECT_EQ(request.target.find('+'), std::string::npos);  // "+" travels escaped

  // The whole map is compared, so a parameter too many fails the test just as a missing one does.
  // No d[coord] is listed because mayAsk is unset here.
  const std::map<std::string, std::string> expected = {
      {"s", "pub-1"},
      {"f", "jsonp"},
      {"v", "62746893-uMNN-6644ek369hmaot66"},
      {"ex", "1"},
      {"client_sdk", "1"},
      {"ad_type", "bar"},
      {"isu", platform::toUtf8(kDeviceId)},
      {"pub_data[display_name]", "Ombrix"},
      {"pub_data[name]", "ombrix"},
      {"pub_data[identifier]", "com.ombrix.client"},
      {"m", "test"},
      {"test_action", "call"},
      {"d[gender]", "f"},
      {"d[dob]", "19800229"},
      {"l", "en"},
      {"k", "a&b=c?d#e+f%g \xc3\xa9"},
  };
  EXPECT_EQ(adQuery(), expected);
}

TEST_F(ArdentAdTest, ALocationTravelsOnlyWithTheHostsConsent) {
  const std::string answer = std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick +
                             "\",\"banner\":\"" + kBanner + "\"}";
  // The SDK's own position, written an hour ago.
  const auto path = ombrix::ArdentLocationManager::cacheFilePath();
  platform::createDirectories(path.parent_path());
  platform::writeFileAtomically(path, platform::dataFromBytes("1.500000,2.500000"));
  // The file holds only the two coordinates; the timestamp sent with them is the file's
  // modification time. An hour before kNow is the 1262300400 expected below.
  platform::setFileModificationTime(path, kNow - 3600);

  // mayAsk is still unset, which must count as no consent even though a stored position is ready
  // to be sent.
  loadAd(answer);
  EXPECT_EQ(adQuery().count("d[coord]"), 0u);

  host.mayAsk = true;
  loadAd(answer);
  EXPECT_EQ(adQuery()["d[coord]"], "1.500000,2.500000");
  EXPECT_EQ(adQuery()["d[coord_timestamp]"], "1262300400.000000");

  // Consent and the stored file are both still in place, so this also shows that the SDK does not
  // fall back on its own position once the host implements the question.
  host.hasLocation = true;  // a host that answers no location sends none
  loadAd(answer);
  EXPECT_EQ(adQuery().count("d[coord]"), 0u);
  // The host's own position is sent without d[coord_timestamp], although the value given here
  // carries kNow. Coordinates are written with six decimals, so 37.5 becomes 37.500000.
  host.hostLocation = platform::Location{37.5, -122.25, kNow, 5};
  loadAd(answer);
  EXPECT_EQ(adQuery()["d[coord]"], "37.500000,-122.250000");
  EXPECT_EQ(adQuery().count("d[coord_timestamp]"), 0u);
}

TEST_F(ArdentAdTest, TheHostMayNameItsAdServerAndWithoutAPublisherTheQueryIsEmpty) {
  server.http().route("/custom", HttpReply::ok(std::string("{\"6\":\"url\",\"jsonp_url\":\"") +
                                               kClick + "\",\"banner\":\"" + kBanner + "\"}"));
  // The answer is routed at the host's own address, so the test uses requestAd and its own wait;
  // loadAd would set up an answer for the usual path.
  host.endpoint = platform::fromUtf8(server.http().url("/custom"));
  host.publisher.reset();
  auto ad = requestAd();
  ASSERT_TRUE(pumpUntil([&] { return owner.outcomes() > 0; }));
  EXPECT_EQ(owner.loaded, 1);
  // The question mark is still sent when nothing follows it, hence the exact comparison with the
  // target.
  EXPECT_EQ(server.requestsFor("/custom").at(0).target, "/custom?");
  EXPECT_TRUE(server.requestsFor("/ad_source.php").empty());
}

TEST_F(ArdentAdTest, AnswersBecomeAdsOrFailWithExactlyOneOutcome) {
  // The medium and pixel columns are compared only for rows that load; a failing row is checked
  // for its single failure, its state and its empty download set.
  struct Case {
    std::string json;
    bool loads;
    int32_t medium;
    size_t pixels;  // pixel requests after two loadAccountingPixel calls
  };
  const std::string base = std::string("\"6\":\"url\",\"jsonp_url\":\"") + kClick + "\"";
  const std::string banner = std::string("\"banner\":\"") + kBanner + "\"";
  const std::string pixels =
      "\"cpm_url\":\"http://media.ardent.invalid/px/cpm\","
      "\"tracking_pixel\":\"http://media.ardent.invalid/px/track\"";
  // An empty or non-HTTP pixel address costs only that pixel and the ad still loads, whereas an
  // unusable click address fails the whole ad. The second row differs from the first only in
  // "20":1, which turns medium 1 into 2 and two pixels into none.
  const Case cases[] = {
      {"{" + base + "," + banner + "," + pixels + "}", true, 1, 2},
      {"{" + base + "," + banner + ",\"20\":1," + pixels + "}", true, 2, 0},
      {"{" + base + ",\"204\":\"/icons/i.png\",\"text\":\"Hi\"," + pixels + "}", true, 0, 0},
      {"{" + base + "," + banner +
           ",\"cpm_url\":\"\",\"tracking_pixel\":\"http://media.ardent.invalid/px/track\"}",
       true, 1, 1},
      {"{" + base + "," + banner + ",\"cpm_url\":\"file:///etc/passwd\"}", true, 1, 0},
      {"{" + base + ",\"204\":\"/icons/i.png\"}", false, 0, 0},             // no text
      {"{" + base + ",\"204\":\"/icons/i.png\",\"text\":5}", false, 0, 0},  // text not text
      {"{" + base + ",\"204\":\"@evil.invalid/i.png\",\"text\":\"x\"}", false, 0, 0},
      {"{" + base + ",\"204\":\"/icons/bad.png\",\"text\":\"x\"}", false, 0, 0},
      {"{\"6\":\"url\"," + banner + "}", false, 1, 0},  // no click address
      {"{\"6\":\"url\",\"jsonp_url\":\"javascript:x()\"," + banner + "}", false, 1, 0},
      {"{\"jsonp_url\":\"" + std::string(kClick) + "\"," + banner + "}", false, 1, 0},
      {"{" + base + ",\"banner\":\"ftp://media.ardent.invalid/b.png\"}", false, 0, 0},
      {"{" + base + "," + banner + ",\"18\":\"../../x\"}", false, 1, 0},
      {"{" + base + "," + banner + ",\"markup\":{\"$\":\"x\"}}", false, 1, 0},
      {"[1]", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The server keeps its requests across all rows, so each row counts from here rather than from
    // zero.
    const size_t pixelsBefore =
        server.requestsFor("/px/cpm").size() + server.requestsFor("/px/track").size();
    auto ad = loadAd(c.json);
    // loadAd returns at the first outcome. Running the loop further gives a wrong second one time
    // to arrive before the count is checked.
    settle();
    EXPECT_EQ(owner.outcomes(), 1) << c.json;
    EXPECT_EQ(owner.loaded, c.loads ? 1 : 0) << c.json;
    EXPECT_EQ(ad->state(), c.loads ? ArdentAdState::kReady : ArdentAdState::kFailed) << c.json;
    EXPECT_EQ(ad->activeDownloadCount(), 0u) << c.json;
    if (!c.loads) continue;
    EXPECT_EQ(ad->medium(), c.medium) << c.json;
    EXPECT_TRUE(ad->userImage());
    EXPECT_TRUE(ad->actionImage());
    // Called twice because an address may be fetched only once per ad: the first row has two
    // addresses and expects 2 requests, not 4.
    ad->loadAccountingPixel();
    ad->loadAccountingPixel();
    const auto pixelCount = [&] {
      return server.requestsFor("/px/cpm").size() + server.requestsFor("/px/track").size() -
             pixelsBefore;
    };
    // Rows expecting no pixel satisfy this at once, so it is the settle() after it that lets an
    // unwanted request show itself. The wait's result is ignored because the exact count is
    // checked next.
    pumpUntil([&] { return pixelCount() >= c.pixels; }, 1);
    settle();
    EXPECT_EQ(pixelCount(), c.pixels) << c.json;
  }
}

TEST_F(ArdentAdTest, IconsAreFetchedOnlyWhenMissingOrOlderThanTheCacheAllows) {
  const std::string answer = std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick +
                             "\",\"banner\":\"" + kBanner + "\"}";
  struct Case {
    double age;
    size_t fetched;
  };
  // The two sides of the age limit: icons 3141592 seconds old are still used, and one second more
  // makes all four be fetched again.
  for (const Case& c : {Case{3141592, 0}, Case{3141593, 4}}) {
    platform::ImagePtr image = platform::Image::create(1, 1);
    for (const platform::String& name : ArdentAd::browserIconNames()) {
      // The image is stored first, since the file must exist before its time can be set and
      // writing it afterwards would make it new again.
      ombrix::ArdentImageCache::sharedCache().storeImage(*image, name);
      platform::setFileModificationTime(
          ombrix::ArdentImageCache::cacheDirectory() / platform::toUtf8(name), kNow - c.age);
    }
    const auto iconRequests = [&] {
      size_t count = 0;
      for (const char* name : {"back", "back_disable", "forward", "forward_disable"})
        count += server.requestsFor(std::string("/static/iphone/browser/") + name + ".png").size();
      return count;
    };
    const size_t before = iconRequests();
    loadAd(answer);
    EXPECT_EQ(owner.loaded, 1);
    EXPECT_EQ(iconRequests() - before, c.fetched) << c.age;
  }
  // A second request of the same ad does nothing.
  auto ad = loadAd(answer);
  const size_t sent = server.requestsFor("/ad_source.php").size();
  ad->request();
  settle();
  EXPECT_EQ(server.requestsFor("/ad_source.php").size(), sent);
}

TEST_F(ArdentAdTest, OneUndecodableBrowserIconFailsTheAdOnceAndNoRequestIsSent) {
  server.http().route("/static/iphone/browser/forward.png", HttpReply::ok("not a picture"));
  // This icon never answers, so the ad has to fail on the undecodable one without waiting for the
  // rest, and the download still open must not bring a second failure.
  server.http().route("/static/iphone/browser/back.png", HttpReply::silence());
  loadAd(std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick + "\",\"banner\":\"" + kBanner +
         "\"}");
  settle();
  EXPECT_EQ(owner.failed, 1);
  EXPECT_EQ(owner.outcomes(), 1);
  EXPECT_TRUE(server.requestsFor("/ad_source.php").empty());
}

TEST_F(ArdentAdTest, ClicksSendAGetOrTheInteractionAsJsonAndAnEmptyAnswerFails) {
  auto ad = loadAd(std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick + "\",\"banner\":\"" +
                   kBanner + "\"}");
  ASSERT_EQ(owner.loaded, 1);
  server.http().route("/click", HttpReply::ok("{\"redirect_url\":\"http://x.invalid/\"}"));
  ad->click();
  // Checked before the loop runs: click() changes the state itself, and that is what makes the
  // next tap a no-op.
  EXPECT_EQ(ad->state(), ArdentAdState::kClickSent);
  ad->click();  // a second tap while the first is under way sends nothing
  ASSERT_TRUE(pumpUntil([&] { return owner.clicked == 1; }));
  EXPECT_EQ(owner.response[u"redirect_url"].string(), u"http://x.invalid/");
  EXPECT_EQ(ad->state(), ArdentAdState::kReady);
  ASSERT_EQ(server.requestsFor("/click").size(), 1u);
  EXPECT_EQ(server.requestsFor("/click")[0].method, "GET");
  EXPECT_EQ(server.requestsFor("/click")[0].target, "/click?id=1");

  platform::Dictionary interaction{{platform::Value(u"taps"), platform::Value::array({1, 2})},
                                   {platform::Value(u"url"), platform::Value(u"a/b")}};
  ad->clickWithData(interaction);
  ASSERT_TRUE(pumpUntil([&] { return owner.clicked == 2; }));
  EXPECT_EQ(server.requestsFor("/click").at(1).method, "POST");
  // The slash in "a/b" is sent as "\/", so the body is compared as exact text rather than parsed.
  EXPECT_EQ(server.requestsFor("/click").at(1).body, "{\"taps\":[1,2],\"url\":\"a\\/b\"}");

  server.http().route("/click", HttpReply::ok(""));
  ad->click();
  ASSERT_TRUE(pumpUntil([&] { return owner.clickFailed == 1; }));
  // A failed click must return the ad to kReady, or the next click() would be ignored as one still
  // under way.
  EXPECT_EQ(ad->state(), ArdentAdState::kReady);
  server.http().route("/click", HttpReply::withStatus(500));
  ad->click();
  ASSERT_TRUE(pumpUntil([&] { return owner.clickFailed == 2; }));
  EXPECT_EQ(owner.clicked, 2);
}

TEST_F(ArdentAdTest, TheQueryEscapesDelimitersAndNonAsciiText) {
  platform::Dictionary params{{platform::Value(u"k"), platform::Value(u"a&b=c?d#e+f%g h\u00e9/")},
                              {platform::Value(u"d[pc]"), platform::Value(u"1")}};
  // A space becomes %20 and the accented letter its two UTF-8 bytes, while the slash in the value
  // and the brackets in the key stay as they are. The pairs keep the order in which they were
  // given, k before d[pc].
  EXPECT_EQ(ArdentAd::queryStringFromDictionary(params),
            u"k=a%26b%3Dc%3Fd%23e%2Bf%25g%20h%C3%A9/&d[pc]=1");
}

TEST_F(ArdentAdTest, TheDescriptionPrintsEachDownloadOfTheSet) {
  auto loaded =
      loadAd(std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick + "\",\"text\":\"Hello\"}");
  const platform::String done = loaded->description();
  EXPECT_NE(done.find(u": 'Hello', 'url', "), platform::String::npos) << platform::toUtf8(done);
  EXPECT_TRUE(done.ends_with(u", {(\n)}>")) << platform::toUtf8(done);

  // Silence keeps the download in the set so that it can be printed; an answer would empty the
  // set, as in the first half of the test.
  server.http().route("/ad_source.php", HttpReply::silence());
  auto waiting = requestAd();
  ASSERT_TRUE(pumpUntil([&] { return waiting->activeDownloadCount() == 1; }));
  const platform::String text = waiting->description();
  // The searched text stops at "0x" because the object's address differs from run to run. The
  // fields of an ad without an answer print as (null).
  const size_t set =
      text.find(u"'(null)', '(null)', (null), (null), {(\n    <ArdentURLDownload 0x");
  ASSERT_NE(set, platform::String::npos) << platform::toUtf8(text);
  EXPECT_NE(text.find(u" identifier:(null) url:http://", set), platform::String::npos);
  EXPECT_TRUE(text.ends_with(u">\n)}>")) << platform::toUtf8(text);
}

const std::string kUrlAdAnswer =
    std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kClick + "\",\"banner\":\"" + kBanner + "\"}";

// Holds every answer's parse on its thread until released.
class HeldParseTest : public ArdentAdTest {
 protected:
  HeldParseTest() {
    // Runs on the parsing thread. The predicate lets a parse that arrives after release() pass
    // without waiting, and since go_ is never set back, later ads in the same test are not held.
    ArdentAd::setParseHookForTesting([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return go_; });
    });
  }
  ~HeldParseTest() override {
    // A failed ASSERT can leave a test while a parse is still held, so it is let go before the
    // mutex and condition variable are destroyed. The hook is then removed because it captures
    // this fixture.
    release();
    ArdentAd::setParseHookForTesting(nullptr);
  }
  // An ad whose answer is being parsed, held.
  std::unique_ptr<ArdentAd> requestHeldAd() {
    server.answerAd(kUrlAdAnswer);
    auto ad = requestAd();
    // From here the parse cannot finish until release(), whether or not its thread has reached the
    // hook yet.
    EXPECT_TRUE(pumpUntil([&] { return ArdentAd::parsesInFlight() == 1; }));
    return ad;
  }
  void release() {
    {
      // Setting the flag under the lock means the parsing thread cannot miss the change between
      // testing go_ and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      go_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool go_ = false;
};

// An ad that goes while its answer is parsed on the other thread never hears of the answer.
TEST_F(HeldParseTest, AnAdReleasedDuringItsParseNeverCallsItsOwner) {
  auto ad = requestHeldAd();
  // The ad must go before release(); the other way round the parse could end first and deliver its
  // answer to a living ad.
  ad.reset();
  release();
  ASSERT_TRUE(pumpUntil([&] { return ArdentAd::parsesInFlight() == 0; }));
  // The parse has ended, but a task it left for this thread may still be queued. Only after the
  // loop has run does a count of 0 prove that the answer was dropped.
  settle();
  EXPECT_EQ(owner.outcomes(), 0);
}

// The SDK's end waits for a parse under way and drops its answer, though the ad still lives;
// a later ad parses on a new thread.
TEST_F(HeldParseTest, TheSdksEndJoinsAParseAndDropsItsAnswer) {
  auto ad = requestHeldAd();
  // Must come before endParsing(), which waits for the parsing thread: a parse still held could
  // then be released by nobody, as this thread would be the one waiting.
  release();
  ArdentAd::endParsing();
  // The thread is done; its answer's task is dropped when the loop comes to it.
  settle();
  EXPECT_EQ(ArdentAd::parsesInFlight(), 0);
  EXPECT_EQ(owner.outcomes(), 0);
  // The ad is neither ready nor failed: a dropped answer leaves it in the state it had when the
  // request went out.
  EXPECT_EQ(ad->state(), ArdentAdState::kRequestSent);

  // loadAd clears the owner first, so the one load counted below belongs to this ad alone.
  auto next = loadAd(kUrlAdAnswer);
  EXPECT_EQ(owner.loaded, 1);
}

}  // namespace
}  // namespace ardenttest
