/*
 * Takes beacons through whole runs against a local HTTP server and a real database file, and
 * checks what is sent and which rows stay. The fixture sets the process-wide inputs (server
 * address, network flags, device identity) and puts them back afterwards. newProcess() drops the
 * shared beacon but leaves the database, so the next start() finds the rows of earlier runs. The
 * start-up upload is answered through the run loop, so a test has to call settle() before it looks
 * at the outcome, while ending a run online sends before it returns. The last tests cover the
 * document's text, misuse, location and demographics.
 */
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "analytics/TallyMedia/Beacon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analytics/TallyMedia/BeaconDatabase.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/Reachability.h"
#include "platform/sql/Database.h"
#include "tests/analytics/TallyTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;
using testsupport::HttpReply;

// Reachable without the WWAN flag is what counts as WiFi; the carrier sets both flags.
constexpr uint32_t kWiFi = platform::kReachabilityFlagsReachable;
constexpr uint32_t kCarrier =
    platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsIsWWAN;
constexpr uint32_t kOffline = 0;

// What the tests need to know of a stored beacon. The defaulted comparison lets whole lists be
// checked at once, as in {{1, false}, {2, true}}: beacon 1 ended, beacon 2 open.
struct Row {
  int64_t id;
  bool open;
  bool operator==(const Row&) const = default;
};

// The form body's value, decoded.
std::string formValue(const std::string& body) {
  std::string out;
  // Cuts at the first '=' only, so a later one stays in the value.
  const std::string value = body.substr(body.find('=') + 1);
  for (size_t i = 0; i < value.size(); ++i) {
    // An escape needs two more characters: in "%2B" the test is 0 + 2 < 3, and the result is '+'.
    // A '%' too near the end is copied as it is.
    if (value[i] == '%' && i + 2 < value.size()) {
      out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
      // Skips the two hex digits; the loop's own step then passes the '%'.
      i += 2;
    } else {
      // A bare '+' means a space in form encoding, so a real plus sign arrives correctly only as
      // "%2B".
      out.push_back(value[i] == '+' ? ' ' : value[i]);
    }
  }
  return out;
}

class BeaconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared beacon outlives a single test, so one left over would make start() return it
    // instead of beginning a run.
    Beacon::resetForTesting();
    Beacon::setServerURL(server.url("/"));
    platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"device-1";
    // This identifier is the "did" of the documents compared below.
    platform::DeviceIdentity::setCurrent(device);
    setFlags(kWiFi);
  }
  void TearDown() override {
    Beacon::resetForTesting();
    // Names under .invalid never resolve, so a beacon started after this cannot reach a host by
    // accident.
    Beacon::setServerURL("http://beacon.tallymedia.invalid/");
    platform::setReachabilityQuery(nullptr);
    platform::DeviceIdentity::resetForTesting();
    platform::LocationManager::setCachedLocation(std::nullopt);
  }

  void setFlags(uint32_t flags) {
    // Gives the same flags for any host. The flags are copied into the query, so a later call
    // changes the network by replacing it.
    platform::setReachabilityQuery(
        [flags](const String&) -> std::optional<uint32_t> { return flags; });
  }
  // The two flags come here in the opposite order to the call below, where location stands before
  // WiFi only.
  std::shared_ptr<Beacon> start(bool onlyWiFi = false, bool location = false) {
    return Beacon::initAndStartBeaconWithApplicationCode(kCode, location, onlyWiFi);
  }
  // The process ends (killed, or after its end) and a new one starts later.
  void newProcess() { Beacon::resetForTesting(); }
  // Until the upload out has its answer.
  bool settle(Beacon& beacon) {
    // The reply is handled only while the loop runs, so the wait has to pump it. Callers assert
    // the result, since the rows mean nothing while an upload is still out.
    return testsupport::pumpUntil(loop, [&] { return !beacon.isUploading(); });
  }
  // Reads the file over its own connection, so it shows what is stored and works whether or not a
  // beacon is alive. A NULL stop time marks an open beacon.
  std::vector<Row> rows() {
    auto db = platform::sql::Database::open(platform::documentsDirectory() / "tallymedia" /
                                            "0123456789abcdef0123456789abcdef.sql");
    std::vector<Row> out;
    auto statement = db->prepare(std::string_view("SELECT id, time_stopped IS NULL FROM beacon"));
    while (statement->step() == platform::sql::Statement::Step::Row)
      out.push_back(Row{statement->columnInt64(0), statement->columnInt64(1) == 1});
    return out;
  }
  // The "b" array's beacons of an upload: "i" values, in order (open ones marked).
  static std::vector<std::string> sentBeacons(const testsupport::RecordedRequest& request) {
    // Beacons and sub-beacons both carry an "o", so the text after the value decides. In the
    // document of the byte-for-byte test, "2000" is followed by the "sb" key and is taken; "1200"
    // is followed by a closing brace and is passed over.
    const std::string document = formValue(request.body);
    std::vector<std::string> stops;
    for (size_t at = document.find("\"o\" : \""); at != std::string::npos;
         at = document.find("\"o\" : \"", at + 1)) {
      // Beacon objects open with "{ "i" ..., "o" ..." and carry "sb" after their "o".
      const size_t end = document.find('"', at + 7);
      // The first 7 characters are the key up to the opening quote of the value, and the 9
      // compared ones begin just after its closing quote. An open beacon has nothing between the
      // quotes and gives an empty string.
      if (document.compare(end + 1, 9, ", \"sb\" : ") == 0)
        stops.push_back(document.substr(at + 7, end - at - 7));
    }
    return stops;
  }

  testsupport::SandboxHome home;
  testsupport::HttpTestServer server;
  platform::RunLoop& loop = platform::RunLoop::current();
};

TEST_F(BeaconTest, RunsSendWhatEarlierRunsLeftAndKeepWhatWasNotAcknowledged) {
  server.route("/", HttpReply::ok("success"));

  // Offline run: nothing goes, the closed beacon stays.
  setFlags(kOffline);
  // The result need not be kept: the shared instance holds the beacon until newProcess().
  start()->startSubBeaconWithName(u"menu", true);
  Beacon::endSharedBeacon();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(rows(), (std::vector<Row>{{1, false}}));

  // Online run: the start-up upload carries the old beacon; its "success" comes after the
  // start and leaves the running one.
  newProcess();
  setFlags(kWiFi);
  auto beacon = start();
  ASSERT_TRUE(settle(*beacon));
  ASSERT_EQ(server.requestCount(), 1u);
  // Beacon 2 is already running by now but is not in this upload; only beacon 1 went.
  EXPECT_EQ(sentBeacons(server.requests()[0]).size(), 1u);
  EXPECT_EQ(rows(), (std::vector<Row>{{2, true}}));

  // That run ends: its beacon goes synchronously and "success" leaves nothing.
  Beacon::endSharedBeacon();
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(sentBeacons(server.requests()[1]).size(), 1u);
  EXPECT_TRUE(rows().empty());

  // A killed run leaves its beacon open; the next start sends it with an empty stop time.
  newProcess();
  // Dropped without endSharedBeacon(), this run never writes a stop time, which is what a kill
  // looks like.
  start()->startSubBeaconWithName(u"menu", true);
  newProcess();
  beacon = start();
  ASSERT_TRUE(settle(*beacon));
  // Two starts but one more request: the first of them found no earlier beacon and had nothing to
  // send.
  ASSERT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(sentBeacons(server.requests()[2]), std::vector<std::string>{""});
  // Ids are not used again: although the table had become empty, the killed run was beacon 3 and
  // this one is 4.
  EXPECT_EQ(rows(), (std::vector<Row>{{4, true}}));
}

TEST_F(BeaconTest, FailedUploadsKeepEveryRow) {
  testsupport::RefusingPort refusing;
  // Lets the silent case pass its timeout without waiting for it in real time.
  auto clock = std::make_shared<platform::ManualClock>();
  struct Case {
    const char* name;
    HttpReply reply;
    bool refused;
    bool silent;
  };
  // An upload counts as acknowledged only if the status and the whole body are right. "success"
  // with a line feed fails, and so does a plain "success" under status 500.
  const Case cases[] = {
      {"success and a line feed", HttpReply::ok("success\n"), false, false},
      {"server error", HttpReply::withStatus(500, "success"), false, false},
      {"refused", HttpReply::ok("success"), true, false},
      {"10 s of silence", HttpReply::silence(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A database for each case, so that the ids begin at 1 again.
    testsupport::SandboxHome caseHome;
    newProcess();
    server.route("/", c.reply);
    Beacon::setServerURL(c.refused ? "http://127.0.0.1:" + std::to_string(refusing.port()) + "/"
                                   : server.url("/"));
    // Set before the beacon starts, so that the timeout of its upload is measured on this clock.
    if (c.silent) loop.setClock(clock);
    setFlags(kOffline);
    start();
    Beacon::endSharedBeacon();

    newProcess();
    setFlags(kWiFi);
    // The server counts across all cases, so the wait below compares with the number so far.
    const size_t before = server.requestCount();
    auto beacon = start();
    if (c.silent) {
      // The request must be on its way before time moves, or the advance would not be counted
      // against its timeout.
      ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return server.requestCount() > before; }));
      // Stops half a second short of the limit and expects the upload to be still out; the second
      // step reaches the limit exactly.
      clock->advance(Beacon::kAsyncTimeout - 0.5);
      // Gives timers that are already due the chance to fire, so that the check after it means
      // something.
      loop.runFor(0);
      EXPECT_TRUE(beacon->isUploading());
      clock->advance(0.5);
    }
    ASSERT_TRUE(settle(*beacon));
    // Back to the normal clock, since the next case and later tests use the same loop.
    loop.setClock(nullptr);
    EXPECT_EQ(rows(), (std::vector<Row>{{1, false}, {2, true}}));
    // Ended offline, the run keeps its own beacon too.
    setFlags(kOffline);
    Beacon::endSharedBeacon();
    EXPECT_EQ(rows(), (std::vector<Row>{{1, false}, {2, false}}));
  }
}

TEST_F(BeaconTest, OnlyWiFiSendsNothingOverTheCarrier) {
  server.route("/", HttpReply::ok("success"));
  setFlags(kOffline);
  start();
  Beacon::endSharedBeacon();
  newProcess();
  // The network is reachable here, so it is the WiFi-only setting that holds back both the
  // start-up upload and the one at the end.
  setFlags(kCarrier);
  start(/*onlyWiFi=*/true);
  Beacon::endSharedBeacon();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(rows(), (std::vector<Row>{{1, false}, {2, false}}));
}

TEST_F(BeaconTest, AStartUpReplyAfterTheEndDeletesOnlyWhatItCarried) {
  server.route("/", HttpReply::ok("success"));
  setFlags(kOffline);
  start();
  Beacon::endSharedBeacon();
  newProcess();
  setFlags(kWiFi);
  auto beacon = start();
  // The run ends before the start-up reply is read: no second upload while one is out.
  Beacon::endSharedBeacon();
  // The held pointer keeps the beacon alive, and a reply that arrives after the end is still acted
  // on.
  ASSERT_TRUE(settle(*beacon));
  EXPECT_EQ(server.requestCount(), 1u);
  // Beacon 2 was not part of the start-up upload, so its "success" must not delete it. It stays,
  // ended, for a later run.
  EXPECT_EQ(rows(), (std::vector<Row>{{2, false}}));
}

TEST_F(BeaconTest, UploadIsTheFormPostOfTheDocumentByteForByte) {
  server.route("/", HttpReply::ok("success"));
  setFlags(kOffline);
  auto beacon = start();
  beacon->startSubBeaconWithName(u"menu", true);
  // Has a character for each danger: '+', '&' and '%' have a meaning in a form body, the quote has
  // one in the document, "%d" would be eaten by a format string, and the accented letter takes two
  // bytes.
  beacon->startSubBeaconWithName(u"a+b&c%d \u00e9\"", false);
  beacon->setBeaconLocation({48.5, 2.25, 0});
  Beacon::endSharedBeacon();
  {
    auto db = platform::sql::Database::open(platform::documentsDirectory() / "tallymedia" /
                                            "0123456789abcdef0123456789abcdef.sql");
    // Real times would differ on each run, so fixed ones go in. The order matters: the second
    // statement clears all sub-beacon stops, and the third then gives one to the timed sub-beacon
    // alone.
    ASSERT_TRUE(
        db->execute("UPDATE beacon SET time_started='1000', time_stopped='2000';"
                    "UPDATE sub_beacon SET time_started='1100', time_stopped=NULL;"
                    "UPDATE sub_beacon SET time_stopped='1200' WHERE is_session=1;"));
  }
  newProcess();
  setFlags(kWiFi);
  beacon = start();
  ASSERT_TRUE(settle(*beacon));
  ASSERT_EQ(server.requestCount(), 1u);
  const testsupport::RecordedRequest sent = server.requests()[0];

  // The document as it reads once decoded. The event has no "o" at all, and the quote in its name
  // carries a backslash.
  const std::string document =
      "{\"did\":\"device-1\",\"dm\":\"iPhone2,1\",\"dos\":\"3.1.3\","
      "\"ac\":\"0123456789abcdef0123456789abcdef\",\"av\":\"2.1\",\"b\":["
      "{ \"i\" : \"1000\", \"o\" : \"2000\", \"sb\" : ["
      "{ \"n\" : \"menu\", \"i\" : \"1100\", \"o\" : \"1200\"}, "
      "{ \"n\" : \"a+b&c%d \xc3\xa9\\\"\", \"i\" : \"1100\"}], "
      "\"lat\" : \"48.5\", \"lon\" : \"2.25\"}]}";
  // The same text as sent: '+', '&', '%' and the bytes of the accented letter are escaped, while
  // quotes, spaces, braces and the backslash go as they are.
  const std::string body =
      "beacons={\"did\":\"device-1\",\"dm\":\"iPhone2,1\",\"dos\":\"3.1.3\","
      "\"ac\":\"0123456789abcdef0123456789abcdef\",\"av\":\"2.1\",\"b\":["
      "{ \"i\" : \"1000\", \"o\" : \"2000\", \"sb\" : ["
      "{ \"n\" : \"menu\", \"i\" : \"1100\", \"o\" : \"1200\"}, "
      "{ \"n\" : \"a%2Bb%26c%25d %C3%A9\\\"\", \"i\" : \"1100\"}], "
      "\"lat\" : \"48.5\", \"lon\" : \"2.25\"}]}";
  EXPECT_EQ(sent.raw.substr(0, sent.raw.find("\r\n")), "POST / HTTP/1.1");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(formValue(sent.body), document);
  // Sorted, because the order of headers does not matter. Comparing the full list also shows that
  // no other header is sent.
  std::vector<std::string> names;
  for (const auto& [name, value] : sent.headers.fields()) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host"}));
  EXPECT_EQ(sent.headers.get("Content-Type"), "application/x-www-form-urlencoded");
  // Counts the encoded bytes, so "%2B" adds three and not one.
  EXPECT_EQ(sent.headers.get("Content-Length"), std::to_string(body.size()));
}

TEST_F(BeaconTest, DocumentCarriesDemographicsOnlyWhenKnown) {
  const platform::Array none;
  // With no demographics the "g" and "bd" members are left out altogether, not sent empty.
  const String plain = Beacon::beaconDocument(none, {}, kCode);
  EXPECT_EQ(platform::toUtf8(plain),
            "{\"did\":\"device-1\",\"dm\":\"iPhone2,1\",\"dos\":\"3.1.3\","
            "\"ac\":\"0123456789abcdef0123456789abcdef\",\"av\":\"2.1\",\"b\":[]}");
  const platform::Dictionary user{{u"gender", platform::Value(String(u"f"))},
                                  {u"birth_month", platform::Value(3)},
                                  {u"birth_year", platform::Value(1980)}};
  // The stored month 3 and year 1980 become "1980-03-01": the month is padded to two digits, and
  // the day is 01 because no day is stored.
  EXPECT_NE(platform::toUtf8(Beacon::beaconDocument(none, user, kCode))
                .find("\"av\":\"2.1\",\"g\":\"f\",\"bd\":\"1980-03-01\",\"b\":[]}"),
            std::string::npos);
}

TEST_F(BeaconTest, MisuseRaisesTheNamedExceptions) {
  // Gives the name of the platform exception that a call raises, or an empty string if it raises
  // none, so a missing exception shows up as a plain mismatch.
  auto nameOf = [](const auto& call) {
    try {
      call();
    } catch (const platform::Exception& e) {
      return platform::toUtf8(e.name());
    }
    return std::string();
  };
  // Has to come before any start(), as SetUp has left no shared beacon.
  EXPECT_EQ(nameOf([] { Beacon::shared(); }), "BeaconNotInitalized");
  EXPECT_EQ(nameOf([] { Beacon::endSharedBeacon(); }), "BeaconNotInitalized");
  EXPECT_EQ(nameOf([] { Beacon::initAndStartBeaconWithApplicationCode(u"short", false, false); }),
            "InvalidApplicationCode");
  setFlags(kOffline);
  auto beacon = start();
  EXPECT_EQ(start(), beacon);  // the shared one, as it is
  Beacon::endSharedBeacon();
  // Within one process an ended beacon is not revived: start() returns the same object, and using
  // it raises, as the next line shows.
  EXPECT_EQ(start(), beacon);  // not started again
  EXPECT_EQ(nameOf([&] { beacon->startSubBeaconWithName(u"late", false); }), "BeaconNotInitalized");
}

TEST_F(BeaconTest, LongSubBeaconNamesAreLoggedAndStoredWhole) {
  setFlags(kOffline);
  auto beacon = start();
  const String name(40, u'x');
  testsupport::ConsoleCapture console;
  beacon->startSubBeaconWithName(name, false);
  EXPECT_TRUE(console.contains("Subbeacon names are limited to 32 characters. \"" +
                               std::string(40, 'x') + "\" will be truncated."));
  // The run has not ended, and this selection returns its open beacon with the sub-beacons in it.
  const platform::Array sent = BeaconDatabase::shared()->getBeaconsToSendWithBeaconRunning(true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][platform::Value(String(u"sb"))][0][platform::Value(String(u"n"))].string(),
            name);
}

TEST_F(BeaconTest, AFreshCachedFixIsWrittenAtOnceAnOldOneWaitsForAnUpdate) {
  setFlags(kOffline);
  struct Case {
    const char* name;
    double age;
    bool writtenAtStart;
  };
  for (const Case& c : {Case{"one minute old", 60, true}, Case{"ten minutes old", 600, false}}) {
    SCOPED_TRACE(c.name);
    testsupport::SandboxHome caseHome;
    newProcess();
    // Set before the start, which is when the cached fix is looked at. Its age is measured from
    // the shared clock.
    platform::LocationManager::setCachedLocation(
        platform::Location{10.5, 20.25, platform::Clock::shared().now() - c.age});
    auto beacon = start(false, /*location=*/true);
    const platform::Value running = beacon->currentRunningBeacon();
    // A beacon without a position has no "lat", which reads as an empty string here.
    EXPECT_EQ(running[platform::Value(String(u"lat"))].string(), c.writtenAtStart ? u"10.5" : u"");
    platform::LocationManager* manager = beacon->locationManager();
    ASSERT_NE(manager, nullptr);
    // Updates are asked for only if the cached fix was too old to use, so exactly one of the two
    // ways supplies the position.
    EXPECT_EQ(manager->isUpdatingLocation(), !c.writtenAtStart);
    if (c.writtenAtStart) continue;
    // A fresh fix is written to the running beacon, and one is enough: updating stops straight
    // after.
    manager->deliverLocation({1.5, 2.5, platform::Clock::shared().now()});
    EXPECT_EQ(beacon->currentRunningBeacon()[platform::Value(String(u"lat"))].string(), u"1.5");
    EXPECT_FALSE(manager->isUpdatingLocation());
  }
}

TEST_F(BeaconTest, DemographicsComeFromTheOrbisSessionUser) {
  // Keeps beacon uploads off the server, so that the first request it records is the user query.
  setFlags(kOffline);
  // The uid is 2 to the power of 32, one more than 32 bits can hold; cut to that size it would
  // become 0 and the query text below would not match.
  server.route("/restapi.php",
               HttpReply::ok("<orbis_oql_query_response list=\"true\"><user><uid>4294967296</uid>"
                             "<sex>female</sex><birthday>March 3, 1980</birthday></user>"
                             "</orbis_oql_query_response>",
                             "text/xml"));
  TMOBSession::setApiHost("127.0.0.1:" + std::to_string(server.port()));
  auto session = TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
  auto beacon = start();
  testsupport::ConsoleCapture console;
  // Neither call may send anything: no session and a session that has not begun each get a notice
  // of their own.
  beacon->setOBConnectSession(nullptr);
  beacon->setOBConnectSession(session.get());
  EXPECT_TRUE(console.contains("Notice: OBConnect session sent to Beacon is invalid."));
  EXPECT_TRUE(console.contains("Notice: OBConnect session sent to Beacon is not logged in."));
  session->begin(4294967296ull, u"sk", u"ss", std::nullopt);
  // The same session is accepted now that begin() has given it a user, and handing it over starts
  // the query.
  beacon->setOBConnectSession(session.get());
  auto store = BeaconDatabase::shared();
  // The answer comes in through the loop, and a stored user row is the sign that it was handled.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return store->hasUserData(); }));
  EXPECT_NE(server.requests()[0].body.find("select uid,name,sex,birthday from user where uid == "
                                           "4294967296"),
            std::string::npos);
  EXPECT_NE(platform::toUtf8(Beacon::beaconDocument({}, store->userData(), kCode))
                .find("\"g\":\"f\",\"bd\":\"1980-03-01\""),
            std::string::npos);
  TMOBSession::setApiHost("api.orbis.invalid");

  // The reply's mapping, case by case, each into an empty store.
  struct Case {
    const char* name;
    platform::Value sex;
    platform::Value birthday;
    // What must be in the store afterwards. A part of the reply that cannot be used is left out
    // and does not hold back the other.
    platform::Dictionary stored;
  };
  const Case cases[] = {
      {"male with a birthday", platform::Value(String(u"male")),
       platform::Value(String(u"December 24, 1975")),
       platform::Dictionary{{u"gender", platform::Value(String(u"m"))},
                            {u"birth_month", platform::Value(12)},
                            {u"birth_year", platform::Value(1975)}}},
      {"other sex, null birthday",
       platform::Value(String(u"other")),
       platform::Value(platform::kNull),
       {}},
      {"unreadable birthday", platform::Value(String(u"female")),
       platform::Value(String(u"someday")),
       platform::Dictionary{{u"gender", platform::Value(String(u"f"))}}},
  };
  // The whole "MMMM d, yyyy" is read: a day of one or two digits that the month has.
  struct DateCase {
    const char16_t* birthday;
    int month;  // 0: unreadable
    int year;
  };
  // February 29 is accepted for the leap year 1992 and refused for 1991. The month's capital, the
  // space after the comma and the end of the text must match as well.
  const DateCase dates[] = {
      {u"May 5, 1990", 5, 1990},  {u"February 29, 1992", 2, 1992},
      {u"May 05, 1990", 5, 1990}, {u"May xx, 1990", 0, 0},
      {u"May 1990", 0, 0},        {u"February 29, 1991", 0, 0},
      {u"April 31, 2000", 0, 0},  {u"May 0, 1990", 0, 0},
      {u"May 123, 1990", 0, 0},   {u"may 5, 1990", 0, 0},
      {u"May 5, 1990 ", 0, 0},    {u"May 5,1990", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty store for each case: a user row left by the case before would mix with the new one.
    testsupport::SandboxHome caseHome;
    newProcess();
    auto fresh = start();
    auto request = TMOBRequest::requestWithSession(session.get(), nullptr);
    // Hands the reply straight to the handler, with no network involved: a list that holds one
    // user.
    fresh->requestDidLoad(*request, platform::Value::array({platform::Value(platform::Dictionary{
                                        {u"sex", c.sex}, {u"birthday", c.birthday}})}));
    EXPECT_EQ(BeaconDatabase::shared()->userData(), c.stored);
  }
  for (const DateCase& d : dates) {
    SCOPED_TRACE(platform::toUtf8(d.birthday));
    testsupport::SandboxHome caseHome;
    newProcess();
    auto fresh = start();
    auto request = TMOBRequest::requestWithSession(session.get(), nullptr);
    fresh->requestDidLoad(*request, platform::Value::array({platform::Value(platform::Dictionary{
                                        {u"sex", platform::Value(String(u"male"))},
                                        {u"birthday", platform::Value(String(d.birthday))}})}));
    // The gender is expected even when the birthday is unreadable; month and year are added only
    // together.
    platform::Dictionary stored{{u"gender", platform::Value(String(u"m"))}};
    if (d.month != 0) {
      stored.set(platform::Value(String(u"birth_month")), platform::Value(d.month));
      stored.set(platform::Value(String(u"birth_year")), platform::Value(d.year));
    }
    EXPECT_EQ(BeaconDatabase::shared()->userData(), stored);
  }
}

}  // namespace
}  // namespace ombrix
