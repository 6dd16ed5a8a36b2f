// The "plexa" adapter against a loopback ad server: its request, and which answers make an ad.
#include "tests/support/TestPrelude.h"

#include "Ads/PlexaInterface.h"
#include "platform/foundation/DeviceIdentity.h"
#include "tests/Ads/FakeAdHost.h"
#include "tests/support/ArdentServer.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace adstest {
namespace {

using ombrix::PlexaInterface;
using testsupport::HttpReply;

// Checks the adapter end to end: a real HTTP request goes to a loopback server and the answer
// comes back through a recording host. A case sets the reply for "/", starts "plexa" for one or
// more hosts, pumps the run loop until each has been called, then reads what was recorded.
// PlexaInterface and the device identity are shared by the whole process, so both are set before
// each case and reset after it.
class PlexaAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlexaInterface::resetForTesting();
    // The server is a member, so it already exists when SetUp runs and its port can go into the
    // settings.
    PlexaInterface::setSettings({platform::fromUtf8("127.0.0.1:" + std::to_string(server.port()))});
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"dev-0042";
    platform::DeviceIdentity::setCurrent(device);
  }
  void TearDown() override {
    PlexaInterface::resetForTesting();
    platform::DeviceIdentity::resetForTesting();
  }
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition, 10, 0.01);
  }
  // Starts "plexa" for a new controller and waits for its answer.
  std::shared_ptr<FakeAdHost> fetch() {
    // The third id is the one that reaches the server, as parameter "a". The start itself returns
    // null, so the outcome can be seen only through the host's calls.
    auto host = FakeAdHost::withIds(u"plexa", u"", u"zone-5");
    EXPECT_EQ(startNetwork(u"plexa", host), nullptr);
    EXPECT_TRUE(waitFor([&] { return !host->calls().empty(); }));
    return host;
  }

  testsupport::UiTestEnvironment ui;
  testsupport::HttpTestServer server;
};

TEST_F(PlexaAdapterTest, TheRequestGoesToTheRootWithItsFiveParameters) {
  server.route("/", HttpReply::ok("<A HREF=\"http://x\">ad</A>"));
  fetch();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/");
  // rfind with position 0 is a prefix test. The user agent that follows is checked separately
  // below.
  EXPECT_EQ(requests[0].target.rfind("/?a=zone-5&u=dev-0042&ip=123.456.789.123&ua=", 0), 0u)
      << requests[0].target;
  const auto query = testsupport::ArdentServer::queryOf(requests[0]);
  // The stored, already escaped text arrives with each "%" escaped once more.
  EXPECT_EQ(query.at("ua"), platform::toUtf8(PlexaInterface::kUserAgent));
  // In the stored text "/" is already "%2F" and a space is "+". Escaping that again gives "%252F"
  // and "%2B", so decoding the query once returns the stored text, not the plain one.
  EXPECT_NE(requests[0].target.find("ua=Mozilla%252F5.0%2B%2528iPhone%253B"), std::string::npos);
  EXPECT_EQ(query.at("ll"), "12,34");
}

TEST_F(PlexaAdapterTest, OnlyAnOkAnswerWithALinkIsAnAd) {
  // A lone 0xE9 byte is not valid UTF-8, so this reply tells a bytewise reading, which gives
  // U+00E9, from a UTF-8 one.
  const std::string ad = "<div><A HREF=\"http://x\"><img src=\"\xE9.png\"></A></div>";
  server.route("/", HttpReply::ok(ad));
  std::shared_ptr<FakeAdHost> host = fetch();
  ASSERT_EQ(host->names(), std::vector<std::string>{"plexa"});
  // Read byte for byte: the whole text as it came.
  EXPECT_EQ(host->calls()[0].text, u"<div><A HREF=\"http://x\"><img src=\"\u00e9.png\"></A></div>");

  // The last reply does contain a link, so only its status can rule it out.
  const HttpReply misses[] = {
      HttpReply::ok(""),
      HttpReply::ok("<a name=x>no link</a>"),
      HttpReply::withStatus(500, "<a href=\"http://help\">error</a>"),
  };
  for (const HttpReply& reply : misses) {
    server.route("/", reply);
    host = fetch();
    EXPECT_EQ(host->names(), std::vector<std::string>{"loadNextAdInLine"});
  }
  // A miss, even a 500, is not an error; only the failed connection below sets the flag, which
  // then stays until reset().
  EXPECT_FALSE(PlexaInterface::sharedInstance().hasError());

  // Refused: next, the error kept.
  PlexaInterface::setSettings({u"127.0.0.1:1"});
  host = fetch();
  EXPECT_EQ(host->names(), std::vector<std::string>{"loadNextAdInLine"});
  EXPECT_TRUE(PlexaInterface::sharedInstance().hasError());
  PlexaInterface::sharedInstance().reset();
  EXPECT_FALSE(PlexaInterface::sharedInstance().hasError());
}

TEST_F(PlexaAdapterTest, TwoControllersInFlightGetTheirOwnAnswers) {
  // Each answer repeats the zone of its own request, so swapped answers would show in the texts.
  server.route("/", [](const testsupport::RecordedRequest& request) {
    const std::string zone = testsupport::ArdentServer::queryOf(request).at("a");
    return HttpReply::ok("<a href=\"http://" + zone + "\">" + zone + "</a>");
  });
  auto first = FakeAdHost::withIds(u"plexa", u"", u"one");
  auto second = FakeAdHost::withIds(u"plexa", u"", u"two");
  startNetwork(u"plexa", first);
  startNetwork(u"plexa", second);
  ASSERT_TRUE(waitFor([&] { return !first->calls().empty() && !second->calls().empty(); }));
  EXPECT_EQ(first->calls()[0].text, u"<a href=\"http://one\">one</a>");
  EXPECT_EQ(second->calls()[0].text, u"<a href=\"http://two\">two</a>");
}

TEST(PlexaBodyTest, LinkTagInAnyCase) {
  for (const char16_t* text : {u"<a href=", u"x<A Href=\"y\"", u"<A HREF=z"})
    EXPECT_TRUE(PlexaInterface::containsLinkTag(text));
  // Near misses: empty, two spaces, cut off before "f=", and no "<". The accepted texts show that
  // the tag need not be closed.
  for (const char16_t* text : {u"", u"<a  href=", u"<a hre", u"a href="})
    EXPECT_FALSE(PlexaInterface::containsLinkTag(text));
}

}  // namespace
}  // namespace adstest
