// The "kestrel" adapter on a real small Kestrel banner against the loopback stand-in of the
// network, and the direct route's request and answer reading.
#include "tests/support/TestPrelude.h"

#include "Ads/ITDKestrelAdvertisement.h"
#include "KestrelWirelessLib/KWAdView.h"
#include "KestrelWirelessLib/KWLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/Ads/FakeAdHost.h"
#include "tests/KestrelWirelessLib/KWTestSupport.h"
#include "tests/support/ArdentServer.h"
#include "tests/support/KestrelServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace adstest {
namespace {

using ombrix::ITDKestrelAdvertisement;
using ombrix::KestrelInterface;
using testsupport::HttpReply;
using testsupport::KestrelServer;

// Runs the real Kestrel banner against a loopback server, with the main run loop on the clock of
// the base fixture.
class KestrelAdapterTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so everything below is changed while
    // its environment is in place.
    KestrelTest::SetUp();
    platform::RunLoop::main().setClock(clock);
    platform::UserDefaults::resetStandardUserDefaults();
    ombrix::KWServers::pointAllAt("127.0.0.1", server.port());
    server.setImage("a.png", pngBytes(320, 48));
    server.http().route("/adserver/logAction", HttpReply::ok("ok"));
    // Answers "reachable" for each host, so the state of the machine's network cannot keep the
    // banner from asking for an ad.
    platform::setReachabilityQuery([](const platform::String&) -> std::optional<uint32_t> {
      return platform::kReachabilityFlagsReachable;
    });
    KestrelInterface::resetForTesting();
  }
  void TearDown() override {
    adapter.reset();
    // Tracking requests may still be under way after the adapter is gone. They are waited for
    // while the server, a member destroyed later, still exists.
    ombrix::KWAdViewConcrete::waitForTrackingPixels();
    KestrelInterface::resetForTesting();
    KestrelTest::TearDown();
  }
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(platform::RunLoop::main(), condition, 10, 0.01);
  }
  ITDKestrelAdvertisement& kestrel() { return dynamic_cast<ITDKestrelAdvertisement&>(*adapter); }

  testsupport::UiTestEnvironment ui;
  KestrelServer server;
  std::shared_ptr<ombrix::RUVAdAdapter> adapter;
};

TEST_F(KestrelAdapterTest, AShownBannerMakesTheAdapterTheBannerAndATapLeavesForTheAd) {
  server.setAnswer(
      KestrelServer::batchAnswer({{"A",
                                   "2030-01-01 00:00 GMT",
                                   {KestrelServer::bannerAd("1", 3, server.imageURL("a.png"))}}}));
  // Test mode and logging are switched on beforehand so that the checks after the start can show
  // that starting the adapter turns both off.
  ombrix::KWSetTestMode(1);
  ombrix::KWSetLogging(true);
  auto host = FakeAdHost::withIds(u"kestrel", u"pub 7", u"site9");
  adapter = startNetwork(u"kestrel", host);
  EXPECT_EQ(ombrix::KWRunMode(), 0);
  EXPECT_FALSE(ombrix::KWIsLoggingOn());
  ASSERT_TRUE(waitFor([&] { return !host->calls().empty(); }));
  ASSERT_EQ(host->names(), std::vector<std::string>{"kestrel"});
  EXPECT_EQ(host->calls()[0].view.get(), static_cast<platform::View*>(&kestrel()));
  EXPECT_EQ(kestrel().frame(), platform::Rect(0, 0, 320, 48));
  ASSERT_TRUE(kestrel().adView());
  EXPECT_EQ(kestrel().adView()->superview(), &kestrel());
  EXPECT_EQ(kestrel().adView()->realType, ITDKestrelAdvertisement::kSmallBanner);
  EXPECT_EQ(kestrel().adView()->publisherID, u"pub 7");
  EXPECT_EQ(kestrel().adView()->siteID, u"site9");
  ASSERT_TRUE(kestrel().qad());

  const auto requests = server.http().requests();
  // The server also sees other requests, such as the one for the image, so the ad request is
  // looked up by its path and not by position.
  const auto render = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.path == "/adserver/render"; });
  ASSERT_NE(render, requests.end());
  const auto query = testsupport::ArdentServer::queryOf(*render);
  EXPECT_EQ(query.at("pid"), "pub 7");
  EXPECT_EQ(query.at("sid"), "site9");
  // Because starting the adapter cleared test mode, the request must not carry the "test"
  // parameter.
  EXPECT_EQ(query.count("test"), 0u);

  // A tap leaves the application for the ad's address; the SDK's landing page stays shut.
  auto window = std::make_shared<platform::Window>();
  window->makeKeyAndVisible();
  window->addSubview(std::static_pointer_cast<platform::View>(host->calls()[0].view));
  // Even with this flag off, the tap has to open the ad's address through the application.
  kestrel().adView()->openInSafari = false;
  kestrel().adView()->simulateTap();
  ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(platform::Application::shared().openedURLs()[0], u"http://click.kestrel.invalid/1");
}

TEST_F(KestrelAdapterTest, AServerErrorMovesOnOnTheMainThreadBeforeTheAdapterGoes) {
  server.setAnswer(KestrelServer::batchAnswer(
      {}, KestrelServer::status("error", "<message code=\"3002\">no</message>")));
  auto host = FakeAdHost::withIds(u"kestrel", u"pub", u"site");
  adapter = startNetwork(u"kestrel", host);
  // Watches the adapter without keeping it alive, so the test can tell when the last owner has let
  // go.
  std::weak_ptr<ombrix::RUVAdAdapter> weak = adapter;
  // The controller lets the adapter go as it moves on.
  host->onCall = [&] { adapter.reset(); };
  // The hook releases the test's reference from inside the adapter's own call to the host, so the
  // adapter must cope with losing that owner before the call returns.
  ASSERT_TRUE(waitFor([&] { return !host->calls().empty(); }));
  ASSERT_EQ(host->names(), std::vector<std::string>{"loadNextAdInLine"});
  EXPECT_TRUE(host->calls()[0].onMain);
  // Waits instead of checking at once, because other references to the adapter may last a little
  // longer than the recorded call.
  ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
}

TEST(KestrelDirectRouteTest, MarkersAndSizesOfTheAnswer) {
  // Tags match whatever their case, so <CLICKURL> pairs with </clickurl>. Without sizes the answer
  // counts as 300 by 50. A width of 320.7 becomes 320, an empty width keeps 300, and the height
  // "abc" becomes 0. An empty <url>, or a closing tag ahead of the opening one, means no banner,
  // though the click address is still read.
  struct Case {
    std::string answer;
    bool found;
    const char16_t* banner;
    const char16_t* click;
    int32_t width, height;
  } cases[] = {
      {"<ad><clickUrl>http://c/1</clickUrl><URL>http://b/1.png</URL></ad>", true, u"http://b/1.png",
       u"http://c/1", 300, 50},
      {"<CLICKURL>http://c/1</clickurl><width>320.7</width><height>48</height>", false, u"",
       u"http://c/1", 320, 48},
      {"</url><url>x</url><clickUrl>c</clickUrl>", false, u"", u"c", 300, 50},
      {"<url></url><clickUrl>c</clickUrl><width></width><height>abc</height>", false, u"", u"c",
       300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The shared instance is reset and then fetched again in each round, so no address or size
    // carries over from the row before.
    KestrelInterface::resetForTesting();
    KestrelInterface& kestrel = KestrelInterface::sharedInstance();
    EXPECT_EQ(kestrel._parseAdResponse(platform::Data(c.answer.begin(), c.answer.end())), c.found);
    EXPECT_EQ(kestrel.bannerURL(), c.banner);
    EXPECT_EQ(kestrel.clickURL(), c.click);
    EXPECT_EQ(kestrel.adWidth(), c.width);
    EXPECT_EQ(kestrel.adHeight(), c.height);
  }
  EXPECT_EQ(KestrelInterface::substringBetween(u"<a>", u"</a>", true, u"<a>x</a>"), u"x");
  // With true as the third argument the case has to match: </A> does not find </a>, unlike the
  // tags in the answers above.
  EXPECT_EQ(KestrelInterface::substringBetween(u"<a>", u"</A>", true, u"<a>x</a>"), std::nullopt);
  KestrelInterface::resetForTesting();
}

TEST_F(KestrelAdapterTest, TheDirectRouteAsksTheAdServerAndHandsBothURLsOn) {
  server.setAnswer("<ad><clickUrl>http://c/1</clickUrl><url>http://b/1.png</url></ad>");
  auto host = FakeAdHost::withIds(u"kestrel", u"p&1", u"");
  KestrelInterface& kestrel = KestrelInterface::sharedInstance();
  kestrel.setAdController(host);
  // The answer arrives later through the host, so false here does not mean that the request
  // failed.
  EXPECT_FALSE(kestrel.fetchAd());
  ASSERT_TRUE(waitFor([&] { return !host->calls().empty(); }));
  ASSERT_EQ(host->names(), std::vector<std::string>{"kestrelDirect"});
  // The answer names the click address first, yet the host gets the banner address first: the tags
  // decide, not their order.
  EXPECT_EQ(host->calls()[0].text, u"http://b/1.png http://c/1");
  const auto requests = server.http().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The ampersand in the id "p&1" has to be sent as %26, or the server would read it as the start
  // of a new parameter.
  EXPECT_EQ(requests[0].target,
            "/adserver/render?pid=p%261&ua=Mozilla%2F5.0%20%28iPhone%3B%20U%3B%20CPU%20iPhone%20OS%"
            "202_2%20like%20Mac%20OS%20X%3B%20en-us%29%20AppleWebKit%2F525.18.1%20%28KHTML%2C%"
            "20like%20Gecko%29%20Mobile%2F5G77&uip=192.168.1.1&fmt=xml&adm=b&test=1");

  // A refused connection keeps its error and moves on.
  ombrix::KWServerSettings hosts = ombrix::KWServers::current();
  hosts.serverAddress = u"http://127.0.0.1:1/adserver";
  ombrix::KWServers::set(hosts);
  kestrel.fetchAd();
  // The host still holds the successful call, so the failure is the second entry, at index 1.
  ASSERT_TRUE(waitFor([&] { return host->calls().size() == 2; }));
  EXPECT_EQ(host->names()[1], "loadNextAdInLine");
  EXPECT_TRUE(kestrel.hasError());
  // A reset clears the error and also the banner address left in the shared instance.
  kestrel.reset();
  EXPECT_FALSE(kestrel.hasError());
  EXPECT_TRUE(kestrel.bannerURL().empty());
}

}  // namespace
}  // namespace adstest
