// The Plexa controller and messenger end to end: Info.plist keys, the opt-in question, the
// records, and delivery to a loopback data service, on a manual clock and a real queue file.
#include "tests/support/TestPrelude.h"

#include "analytics/Plexa/Plexa.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaFeedback.h"
#include "analytics/Plexa/PlexaMessenger.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "platform/net/Reachability.h"
#include "platform/sql/Database.h"
#include "platform/ui/AlertView.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/Gzip.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::String;
using testsupport::HttpReply;

// Flag sets for setFlags. Reachable alone ends up as "WiFi" in the session record, adding the WWAN
// flag makes it "Carrier", and with zero the syncs leave their rows in the queue.
constexpr uint32_t kPlexaWiFi = platform::kReachabilityFlagsReachable;
constexpr uint32_t kPlexaCarrier = platform::kReachabilityFlagsReachable |
                                   platform::kReachabilityFlagsTransientConnection |
                                   platform::kReachabilityFlagsIsWWAN;
constexpr uint32_t kPlexaOffline = 0;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t plexaOccurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each test gets its own clock, home directory, bundle and server, but the code under test reaches
// most of these through process-wide settings. SetUp installs them and TearDown takes them back. A
// test typically writes Info.plist, starts Plexa, waits in settle(), then compares the rows in the
// queue file with the requests the server recorded.
class PlexaTest : public ::testing::Test {
 protected:
  // The manual clock goes in first, so nothing reset or created later reads real time. The
  // defaults chosen here are online, no opt-in question and a server that acknowledges with "1"; a
  // test that needs something else must change it before Plexa::start().
  void SetUp() override {
    platform::Clock::setShared(env.clock);
    PlexaController::resetForTesting();
    PlexaReachability::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"device-1";
    platform::DeviceIdentity::setCurrent(device);
    platform::Locale::setCurrentIdentifier(u"de_CH");
    setFlags(kPlexaWiFi);
    writeInfo(false);
    PlexaController::setDataServerURL(server.url(""));
    server.route(PlexaMessenger::kUploadPath, HttpReply::ok("1"));
  }
  // Runs before the fixture's members are destroyed, so the controller is dropped while the
  // server, home and clock it was using still exist. The shared clock is cleared last for the same
  // reason.
  void TearDown() override {
    PlexaController::resetForTesting();
    PlexaReachability::resetForTesting();
    PlexaController::setDataServerURL("http://data.plexa.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
    platform::Bundle::setResourceDirectory({});
    platform::setReachabilityQuery(nullptr);
    platform::Locale::setCurrentIdentifier(std::nullopt);
    platform::DeviceIdentity::resetForTesting();
    platform::Clock::setShared(nullptr);
  }

  // The flags are captured by value because the query outlives this call. This changes only what
  // the next query answers; the connection in an existing session record stays as it was until the
  // controller refreshes it.
  void setFlags(uint32_t flags) {
    platform::setReachabilityQuery(
        [flags](const String&) -> std::optional<uint32_t> { return flags; });
  }
  // An empty id leaves the PXApplicationId key out altogether instead of writing an empty string.
  // logLevel is pasted in as text, so a test can write values outside the valid range. The space
  // in the version "2.1 b" is there to be seen as %20 in an upload.
  void writeInfo(bool notifyUser, const std::string& logLevel = "16",
                 const std::string& id = "plexa-app", bool useLocation = false) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleName</key><string>Ombrix</string>"
        "<key>CFBundleVersion</key><string>2.1 b</string>" +
        (id.empty() ? std::string() : "<key>PXApplicationId</key><string>" + id + "</string>") +
        "<key>PXLogLevel</key><integer>" + logLevel +
        "</integer>"
        "<key>PXUseCoreLocation</key>" +
        std::string(useLocation ? "<true/>" : "<false/>") + "<key>PXNotifyUser</key>" +
        (notifyUser ? "<true/>" : "<false/>") + "</dict></plist>\n";
    platform::createDirectories(bundle.path());
    platform::writeFileAtomically(bundle.path() / "Info.plist",
                                  platform::Data(text.begin(), text.end()));
    platform::Bundle::setResourceDirectory(bundle.path());
  }
  // A restart of the process: the controller, messenger, store and defaults are read afresh.
  void newProcess() {
    // The home directory and the Info.plist stay, so rows queued and answers stored by the earlier
    // run are still there for the next one.
    PlexaController::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
  }
  // A new process on a device of its own: an empty queue and no defaults.
  void freshSandbox() {
    // The controller goes before the home directory it works in is replaced, and the defaults are
    // reset last so that they are read from the new home.
    PlexaController::resetForTesting();
    home.reset();
    home.emplace();
    platform::UserDefaults::resetStandardUserDefaults();
  }
  // Waits until no sync thread runs.
  bool settle() {
    // existingInstance() creates nothing, so with no messenger the condition holds at once and the
    // result is true. Tests assert the result before they count rows or requests, since a running
    // sync may still change both.
    auto messenger = PlexaMessenger::existingInstance();
    return testsupport::pumpUntil(env.loop(),
                                  [&] { return !messenger || !messenger->isSyncThreadRunning(); });
  }
  // The queued messages, in queue order.
  std::vector<std::string> queue() {
    // Reads the file through a connection of its own, so tests see what was really stored and not
    // what the messenger holds in memory. If the database can't be opened or the select can't be
    // prepared, the list is empty. Ordering by pk puts the session row at index 0 and the start
    // event at index 1 in a fresh queue.
    std::vector<std::string> rows;
    auto db = platform::sql::Database::open(home->path() / "Documents" / "plexa.db");
    if (!db) return rows;
    auto select = db->prepare(std::string_view("SELECT message FROM mcplexa_app ORDER BY pk"));
    while (select && select->step() == platform::sql::Statement::Step::Row)
      rows.push_back(select->columnUtf8(0));
    return rows;
  }
  size_t queuedEvents(const std::string& eventName) {
    size_t n = 0;
    for (const auto& row : queue()) n += plexaOccurrences(row, "\"8\":\"" + eventName + "\"");
    return n;
  }
  // The batch text of an upload, decoded.
  static std::string batchOf(const testsupport::RecordedRequest& request) {
    // The batch is the last form field, so everything after the three characters "&j=" belongs to
    // it. An ampersand inside the batch can't be taken for a separator because it is sent as %26.
    // Text that can't be decoded gives an empty string.
    const size_t at = request.body.find("&j=");
    const auto text = PXCreateURLDecodedString(platform::fromUtf8(request.body.substr(at + 3)));
    return text ? platform::toUtf8(*text) : std::string();
  }
  // The server keeps its requests across the cases of a test, so the caller passes the request
  // count it noted beforehand and gets only the batches posted since.
  std::string postedBatches(size_t from) {
    std::string all;
    const auto requests = server.requests();
    for (size_t i = from; i < requests.size(); ++i) all += batchOf(requests[i]);
    return all;
  }

  testsupport::UiTestEnvironment env;
  // Optional only so that freshSandbox() can replace it in the middle of a test.
  std::optional<testsupport::SandboxHome> home{std::in_place};
  testsupport::TempDir bundle;
  testsupport::HttpTestServer server;
};

TEST_F(PlexaTest, TheOptInAnswerDecidesWhatIsKeptAndSent) {
  // stored is an answer left by an earlier run, and button is the index clicked in this one;
  // without a value there is no such answer or click. An absent storedAfter means that the
  // defaults key must not exist, which differs from a stored false.
  struct Case {
    const char* name;
    bool notifyUser;
    std::optional<bool> stored;
    std::optional<int32_t> button;
    bool alert;
    bool eventsKept;
    bool posted;
    std::optional<bool> storedAfter;
  };
  // An open question holds back delivery but not recording: the unanswered case keeps its event
  // and posts nothing. A refusal also removes what was recorded before it.
  const Case cases[] = {
      {"not asked", false, std::nullopt, std::nullopt, false, true, true, std::nullopt},
      {"asked, not yet answered", true, std::nullopt, std::nullopt, true, true, false,
       std::nullopt},
      {"asked, Don't Allow", true, std::nullopt, 0, true, false, false, false},
      {"declined in an earlier run", true, false, std::nullopt, false, false, false, false},
      {"asked, OK", true, std::nullopt, 1, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshSandbox();
    writeInfo(c.notifyUser);
    // The earlier answer has to be in the defaults before start(), which decides from it whether
    // to ask.
    if (c.stored) {
      platform::UserDefaults::standardUserDefaults().setBool(*c.stored, u"isPlexaEnabled");
      platform::UserDefaults::standardUserDefaults().synchronize();
    }
    const size_t before = server.requestCount();
    Plexa::start();
    auto controller = PlexaController::existingInstance();
    ASSERT_TRUE(controller);
    platform::AlertView* alert = controller->optInAlert();
    EXPECT_EQ(alert != nullptr, c.alert);
    if (alert) {
      EXPECT_EQ(alert->message(),
                String(u"\"Ombrix\" would like to gather anonymous usage statistics"));
      EXPECT_EQ(alert->buttonTitleAtIndex(0), String(u"Don't Allow"));
      EXPECT_EQ(alert->buttonTitleAtIndex(1), String(u"OK"));
    }
    // Logged while the question is still open, so the click that follows decides about an event
    // already in the queue: OK lets it be sent, Don't Allow purges it.
    Plexa::logEventWithLevel(16, u"P", u"E", u"D", false);
    // The table names a button only in cases that expect the alert to exist.
    if (c.button) alert->clickButtonAtIndex(*c.button);
    Plexa::sync();
    ASSERT_TRUE(settle());

    const bool posted = server.requestCount() > before;
    EXPECT_EQ(posted, c.posted);
    // A delivered event has left the queue and an undelivered one was never posted, so an event
    // counts as kept if it is found in either place.
    std::string seen = postedBatches(before);
    for (const auto& row : queue()) seen += row;
    EXPECT_EQ(plexaOccurrences(seen, "\"8\":\"E\"") > 0, c.eventsKept);
    // An empty optional doesn't equal 0, so the cases without a click skip this block.
    if (c.button == 0) {  // purged: a fresh session row alone
      ASSERT_EQ(queue().size(), 1u);
      EXPECT_EQ(queue()[0].rfind("{\"h\":{\"a\":{", 0), 0u);
    }
    const platform::Value stored =
        platform::UserDefaults::standardUserDefaults().objectForKey(u"isPlexaEnabled");
    EXPECT_EQ(stored.isAbsent() ? std::nullopt : std::optional<bool>(stored.boolValue()),
              c.storedAfter);
  }
}

// Start leaves the session row and the start event, and 119 more events make 121 rows. The session
// row heads every batch and takes one of its 50 places, so the 120 events go as 49, 49 and 22,
// which gives batches of 50, 50 and 23 records.
TEST_F(PlexaTest, QueuedOfflineGoesInBatchesOfFiftyHeadedByTheSessionRow) {
  setFlags(kPlexaOffline);
  Plexa::start();  // its sync finds no network
  ASSERT_TRUE(settle());
  // The text mixes characters that are escaped in an upload with a colon, which is not.
  for (int i = 0; i < 119; ++i) Plexa::logEventWithLevel(16, u"P", u"E", u"%:&+", false);
  EXPECT_EQ(queue().size(), 121u);
  EXPECT_EQ(server.requestCount(), 0u);

  setFlags(kPlexaWiFi);
  Plexa::sync();
  ASSERT_TRUE(settle());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const size_t expected[] = {50, 50, 23};
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/post/sendData");
    EXPECT_EQ(request.headers.get("Accept-Encoding"), "gzip,deflate");
    // rfind with position 0 can match only at the very start, so this checks a prefix. The batch
    // is a JSON object whose first entry, o1, is the session row.
    EXPECT_EQ(request.body.rfind("a=plexa-app&d=device-1&m=3.1.0&v=2.1%20b&j={\"o1\":{\"h\":{", 0),
              0u);
    // The value is escaped except for the double quote, the braces and the colon; '%' too.
    EXPECT_NE(request.body.find("\"s\":\"%25:%26%2B\""), std::string::npos);
    const std::string batch = batchOf(request);
    // In a batch each record is the value of a key, so the leading colon in the pattern counts
    // whole records and not an "h" or "q" elsewhere. The next check shows that exactly one of them
    // is the session row.
    EXPECT_EQ(plexaOccurrences(batch, ":{\"h\":{") + plexaOccurrences(batch, ":{\"q\":{"),
              expected[i]);
    EXPECT_EQ(plexaOccurrences(batch, ":{\"h\":{"), 1u);
  }
  // A delivered batch is never sent again; the session row alone ends the loop.
  ASSERT_EQ(queue().size(), 1u);
  // With only the session row queued there is nothing to deliver, so this sync must make no
  // request.
  Plexa::sync();
  ASSERT_TRUE(settle());
  EXPECT_EQ(server.requestCount(), 3u);
}

// Delivery needs both a successful status and a body of 1 after any decompression: a 500 with the
// right body and a 200 with 0 both leave the queue untouched. A line feed after the 1 is
// tolerated.
TEST_F(PlexaTest, OnlyAnAcknowledgementDeletesABatch) {
  testsupport::RefusingPort refusing;
  struct Case {
    const char* name;
    HttpReply reply;
    bool delivered;
    bool refused = false;
    bool silent = false;
  };
  const Case cases[] = {
      {"1", HttpReply::ok("1"), true},
      {"1 and a line feed", HttpReply::ok("1\n"), true},
      {"gzip 1", HttpReply::ok(testsupport::gzip("1")).header("Content-Encoding", "gzip"), true},
      {"0", HttpReply::ok("0"), false},
      {"500 with 1", HttpReply::withStatus(500, "1"), false},
      {"refused", HttpReply::ok("1"), false, true},
      {"10 s of silence", HttpReply::silence(), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshSandbox();
    server.route(PlexaMessenger::kUploadPath, c.reply);
    // Set for every case, so the refused port of one case doesn't carry over into the next. In the
    // refused case the reply in the table is never served.
    PlexaController::setDataServerURL(
        c.refused ? "http://127.0.0.1:" + std::to_string(refusing.port()) : server.url(""));
    // Starting offline lets three rows collect first: session, start event and E. One sync then
    // decides the fate of all of them in a single batch.
    setFlags(kPlexaOffline);
    Plexa::start();
    ASSERT_TRUE(settle());
    Plexa::logEventWithLevel(16, u"P", u"E", u"D", false);
    ASSERT_EQ(queue().size(), 3u);

    setFlags(kPlexaWiFi);
    const size_t before = server.requestCount();
    Plexa::sync();
    if (c.silent) {
      // The clock may move only once the request has arrived, so that the time advanced counts
      // against the upload. Half a second before the limit the thread must still be waiting; the
      // last half second ends it.
      ASSERT_TRUE(server.waitForRequests(before + 1));
      env.clock->advance(PlexaMessenger::kUploadTimeout - 0.5);
      EXPECT_TRUE(PlexaMessenger::existingInstance()->isSyncThreadRunning());
      env.clock->advance(0.5);
    }
    ASSERT_TRUE(settle());
    // One row is the session row, which outlives every delivery. Three means that nothing was
    // deleted.
    EXPECT_EQ(queue().size(), c.delivered ? 1u : 3u);
  }
}

TEST_F(PlexaTest, StopWhileTheServerHoldsTheReplyKeepsTheBatch) {
  server.route(PlexaMessenger::kUploadPath, HttpReply::silence());
  Plexa::start();
  // The upload comes from the sync that start() makes itself. Waiting for it ensures that stop()
  // interrupts a request in flight and not a thread that has yet to send.
  ASSERT_TRUE(server.waitForRequests(1));
  auto messenger = PlexaMessenger::existingInstance();
  ASSERT_TRUE(messenger->isSyncThreadRunning());
  messenger->stop();  // returns once the thread has ended
  EXPECT_FALSE(messenger->isSyncThreadRunning());
  EXPECT_EQ(queue().size(), 2u);  // the session row and the start event
}

TEST_F(PlexaTest, RecordsCarryTheSessionAsItIsWhenWritten) {
  setFlags(kPlexaOffline);  // nothing is sent: the queue shows every record
  // The level from Info.plist is clamped to 1 through 16: 0 and -3 become 1, 40 becomes 16, and 5
  // stays.
  for (const auto& [written, level] :
       std::vector<std::pair<std::string, int32_t>>{{"0", 1}, {"-3", 1}, {"5", 5}, {"40", 16}}) {
    writeInfo(false, written);
    // The level is read when the controller is made, so each value needs a new one. The rows these
    // runs leave behind are why freshSandbox() follows before any are counted.
    newProcess();
    Plexa::start();
    EXPECT_EQ(PlexaController::existingInstance()->logLevel(), level) << written;
  }
  writeInfo(false, "5");
  freshSandbox();
  // A quarter second is exact in a double, so the start time in milliseconds is exactly
  // 1700000000250, written with six decimals. The session id is the SHA-1 of the device id
  // directly followed by that text, with no separator.
  env.clock->set(1'700'000'000.25);
  Plexa::start();
  ASSERT_TRUE(settle());
  auto controller = PlexaController::existingInstance();
  const platform::Dictionary session = controller->sessionRecord();
  EXPECT_EQ(session.get(u"c").string(), String(u"1700000000250.000000"));
  EXPECT_EQ(session.get(u"b").string(), PXCreateSHA1String("device-11700000000250.000000"));
  EXPECT_EQ(session.get(u"bl").string(), String(u"1.000000"));
  EXPECT_EQ(session.get(u"bs").string(), String(u"u"));
  // Without a location fix the field holds the text "null"; it is neither missing nor empty.
  EXPECT_EQ(session.get(u"d").string(), String(u"null"));

  const platform::Dictionary environment = controller->applicationEnvironment();
  EXPECT_EQ(environment.get(u"i").string(), String(u"3.1.0"));
  EXPECT_EQ(environment.get(u"j").string(), String(u"plexa-app"));
  // The version keeps its space here; escaping happens only when an upload is built.
  EXPECT_EQ(environment.get(u"7").string(), String(u"2.1 b"));
  EXPECT_EQ(environment.get(u"p").string(), String(u"device-1"));
  EXPECT_EQ(environment.get(u"o").string(), String(u"iPhone 3.1.3"));
  EXPECT_EQ(environment.get(u"aa").string(), String(u"de"));
  EXPECT_EQ(environment.get(u"ab").string(), String(u"de_CH"));

  // The start event and the session row of this run.
  auto rows = queue();
  // The prefix stops at the opening quote of "u", so that value is left unchecked.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].rfind("{\"q\":{\"t\":\"32\",\"r\":\"PLEXA_APPLICATION_PROCESS\","
                          "\"8\":\"PLEXA_APPLICATION_EVENT\","
                          "\"s\":\"PLEXA_APPLICATION_PROCESS STARTED\",\"u\":\"",
                          0),
            0u);

  // Below the level nothing; at the level the event with the values of that moment.
  testsupport::ConsoleCapture console;
  // Level 3 is below the configured 5, so this event must leave neither a row nor a console line.
  // Level 5 itself is recorded.
  Plexa::logEventWithLevel(3, u"P", u"low", u"D", false);
  platform::Location fix;
  fix.latitude = 47.5;
  fix.longitude = 8.25;
  fix.horizontalAccuracy = 10;
  Plexa::updateLocation(fix);
  platform::Device::current().setBattery(0.5f, platform::DeviceBatteryState::Charging);
  setFlags(kPlexaCarrier);
  // The flags have to change before the clock moves, because the refresh that is due then reads
  // them on the connection thread. The pump waits until the new value shows in the session record;
  // logging earlier could still capture the old one.
  env.clock->advance(PlexaController::kConnectionRefreshInterval);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] {
    return controller->sessionRecord().get(u"g") == platform::Value(u"Carrier");
  }));
  Plexa::logEventWithLevel(5, u"P", u"at", u"D", true);
  // A negative accuracy marks the fix as invalid, so both coordinates turn to "null" although the
  // struct still holds 47.5 and 8.25.
  fix.horizontalAccuracy = -1;
  Plexa::updateLocation(fix);
  setFlags(kPlexaWiFi);
  env.clock->advance(PlexaController::kConnectionRefreshInterval);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] {
    return controller->sessionRecord().get(u"g") == platform::Value(u"WiFi");
  }));
  Plexa::logEventWithLevel(5, u"P", u"later", u"D", false);
  EXPECT_TRUE(console.contains("P, at: D"));
  EXPECT_FALSE(console.contains("P, low: D"));

  rows = queue();
  // Session, start event, "at" and "later". Each event row carries a copy of the session values
  // from when it was logged, so the later fix and connection don't alter the row of "at".
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[2].find("\"8\":\"at\",\"s\":\"D\",\"u\":\""), std::string::npos);
  EXPECT_NE(rows[2].find("\"w\":\"1\",\"a\":{\"b\":\""), std::string::npos);
  EXPECT_NE(rows[2].find("\"bl\":\"0.500000\",\"bs\":\"g\",\"d\":\"47.500000\",\"e\":\"8.250000\","
                         "\"g\":\"Carrier\"}"),
            std::string::npos);
  EXPECT_NE(rows[3].find("\"d\":\"null\",\"e\":\"null\",\"g\":\"WiFi\"}"), std::string::npos);
  // One session id for the whole run.
  EXPECT_EQ(plexaOccurrences(rows[0] + rows[1] + rows[2] + rows[3],
                             platform::toUtf8(session.get(u"b").string())),
            4u);
}

TEST_F(PlexaTest, WillTerminateQueuesTheStopEventAndEndsTheThreads) {
  setFlags(kPlexaOffline);
  Plexa::start();
  ASSERT_TRUE(settle());
  auto controller = PlexaController::existingInstance();
  EXPECT_TRUE(controller->isConnectionThreadRunning());
  // The notification is handled before this call returns: the thread has ended and the stop event
  // is in the file, so no pumping is needed before the checks.
  platform::NotificationCenter::defaultCenter().postNotification(
      platform::kApplicationWillTerminateNotification);
  EXPECT_FALSE(controller->isConnectionThreadRunning());
  const auto rows = queue();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[2].find("\"s\":\"PLEXA_APPLICATION_PROCESS STOPPED\",\"u\":\""),
            std::string::npos);
  EXPECT_NE(rows[2].find("\"w\":\"1\""), std::string::npos);
}

TEST_F(PlexaTest, OnlyADeniedAccessStopsTheLocationUpdates) {
  writeInfo(false, "16", "plexa-app", true);
  setFlags(kPlexaOffline);
  Plexa::start();
  ASSERT_TRUE(settle());
  platform::LocationManager* manager = PlexaController::existingInstance()->locationManager();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->isUpdatingLocation());
  // The unknown-location error has to come first, since the denied one stops the updates for good
  // in this test. A position that can't be found right now may still turn up later.
  manager->deliverError(platform::Error(platform::kLocationErrorDomain,
                                        platform::kLocationErrorLocationUnknown, u"unknown"));
  EXPECT_TRUE(manager->isUpdatingLocation());
  manager->deliverError(
      platform::Error(platform::kLocationErrorDomain, platform::kLocationErrorDenied, u"denied"));
  EXPECT_FALSE(manager->isUpdatingLocation());
}

// writeInfo leaves the id key out, so start() logs the problem and makes no controller. Later
// calls to sync and log must cope with that and not create one either.
TEST_F(PlexaTest, WithoutAnApplicationIdNothingIsMade) {
  writeInfo(false, "16", "");
  testsupport::ConsoleCapture console;
  Plexa::start();
  Plexa::sync();
  Plexa::logEventWithLevel(16, u"P", u"E", u"D", false);
  EXPECT_FALSE(PlexaController::existingInstance());
  EXPECT_TRUE(
      console.contains("Plexa: Application Id not specified in Info.plist for application."));
}

TEST_F(PlexaTest, DemographicsAndRatingsAreCheckedMappedAndQueued) {
  setFlags(kPlexaOffline);
  Plexa::start();
  ASSERT_TRUE(settle());
  // The zone is one hour ahead of UTC and must be set before the call, because the birthdate is
  // turned into a calendar day there. It is put back before the first assertion, so a failure
  // can't leave it set for other tests.
  platform::TimeZone::setDefaultTimeZone(platform::TimeZone::fixed(3600, u"Europe/Zurich"));
  testsupport::ConsoleCapture console;
  using platform::Value;
  // 1990-03-04 23:30 UTC is already the 5th in Zurich.
  const double birth = 636593400.0;
  // Numbers are accepted as well as strings for some keys: 40000.7 is cut to "40000" and 212
  // becomes "212". At 23:30 UTC plus one hour the date falls at 00:30 on the 5th; in UTC it would
  // give 19900304. A bad entry is dropped and reported without rejecting the others.
  const auto accepted = PlexaDemographics::demographics({
      {Value(u"kPXDemographicsGender"), Value(u"3")},
      {Value(u"kPXDemographicsReligion"), Value(u"7")},
      {Value(u"kPXDemographicsEducation"), Value(u"x")},
      {Value(u"kPXDemographicsIncome"), Value(u"40000")},
      {Value(u"kPXDemographicsMetroCode"), Value(40000.7)},
      {Value(u"kPXDemographicsAreaCode"), Value(212)},
      {Value(u"kPXDemographicsBirthdate"), Value(u"19900305")},
      {Value(u"kPXDemographicsBirthdate"), PlexaDate{birth}},
      {Value(u"kPXDemographicsCity"), Value(u"Zürich")},
      {Value(u"kPXDemographicsCountry"), Value(3)},
      {Value(u"kPXDemographicsShoeSize"), Value(u"44")},
      {Value(7), Value(u"1")},
  });
  platform::TimeZone::setDefaultTimeZone(std::nullopt);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(Value(*accepted).description(), Value(platform::Dictionary{{u"drl", u"7"},
                                                                       {u"dmc", u"40000"},
                                                                       {u"dac", u"212"},
                                                                       {u"dbd", u"19900305"},
                                                                       {u"dci", u"Zürich"}})
                                                .description());
  // An unknown key is reported twice, here as an invalid value and below as an invalid key. A key
  // that isn't a string is printed by its value, hence "7".
  for (const char* key :
       {"kPXDemographicsGender", "kPXDemographicsEducation", "kPXDemographicsIncome",
        "kPXDemographicsCountry", "kPXDemographicsShoeSize", "7"})
    EXPECT_TRUE(console.contains(std::string("Plexa Demographics Error: Invalid value for "
                                             "demographics key ") +
                                 key + "."))
        << key;
  EXPECT_TRUE(console.contains(
      "Plexa Demographics Error: kPXDemographicsShoeSize is not a valid demographics key."));
  EXPECT_FALSE(console.contains("key kPXDemographicsReligion"));
  auto controller = PlexaController::existingInstance();
  // The accepted set is stored whole under "9" in the controller's info. A later call replaces it
  // and doesn't merge, so the empty set below clears all five entries.
  EXPECT_EQ(controller->infoDictionary().get(u"9"), Value(*accepted));
  // An empty set replaces them all and is still queued.
  EXPECT_EQ(PlexaDemographics::demographics({}), platform::Dictionary{});
  EXPECT_EQ(controller->infoDictionary().get(u"9"), Value(platform::Dictionary{}));

  // Clears the demographics messages, because the ratings check compares the complete list of
  // console lines.
  console.clear();
  // Ratings must be strings from "0" to "5". Both limits pass, 6 and -1 fall outside, and the
  // number 3 is refused for its type although its value would fit. Each refused entry gives
  // exactly one line, in the order of the input.
  const auto ratings = PlexaFeedback::ratings(platform::Dictionary{
      {u"kPXFeedbackFun", u"0"},
      {u"kPXFeedbackValue", u"5"},
      {u"kPXFeedbackOverall", u"6"},
      {u"kPXFeedbackUsability", u"-1"},
      {u"kPXFeedbackAppearance", 3},
      {u"kPXFeedbackSpeed", u"3"},
  });
  ASSERT_TRUE(ratings);
  EXPECT_EQ(*ratings, (platform::Dictionary{{u"1", u"0"}, {u"6", u"5"}}));
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                "Plexa Feedback Error: 6 is not a valid value for rating key kPXFeedbackOverall.",
                "Plexa Feedback Error: -1 is not a valid value for rating key "
                "kPXFeedbackUsability.",
                "Plexa Feedback Error: Object for rating key kPXFeedbackAppearance is not a "
                "NSString object.",
                "Plexa Feedback Error: kPXFeedbackSpeed is not a valid rating key."}));
  PlexaFeedback::comment(u"nice");

  const auto rows = queue();
  // Session, start event, two demographics sets, ratings and comment. The empty demographics set
  // has its own row, in which only the session copy under "a" is left.
  ASSERT_EQ(rows.size(), 6u);
  // The mapped keys come first and the session copy follows inside the same object. The umlaut is
  // stored as plain UTF-8, not as an escape.
  EXPECT_EQ(rows[2].rfind("{\"9\":{\"drl\":\"7\",\"dmc\":\"40000\",\"dac\":\"212\","
                          "\"dbd\":\"19900305\",\"dci\":\"Zürich\",\"a\":{",
                          0),
            0u);
  EXPECT_EQ(rows[3].rfind("{\"9\":{\"a\":{", 0), 0u);
  EXPECT_EQ(rows[4].rfind("{\"z\":{\"1\":\"0\",\"6\":\"5\",\"a\":{", 0), 0u);
  EXPECT_EQ(rows[5].rfind("{\"x\":{\"y\":\"nice\",\"a\":{", 0), 0u);
}

}  // namespace
}  // namespace ombrix
