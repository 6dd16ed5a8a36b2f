// Vantage sessions, their files across runs and the binary report, against a loopback server.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "analytics/Vantage/VantageAdParser.h"
#include "platform/foundation/TaggedEncoding.h"
#include "tests/analytics/VantageTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VantageReport.h"

namespace ombrix {
namespace {

using testsupport::HttpReply;
using testsupport::VantageReport;

std::string hex(const platform::Data& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The high half of the byte comes first, so 0x4b gives "4b" and the text reads in the order of
  // the bytes.
  for (uint8_t b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

std::string stripSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// A value-returning function cannot use ASSERT, so an unreadable report is noted as a failure and
// an empty one is returned. Callers therefore check the number of sessions before they index into
// them.
VantageReport reportOf(const platform::Data& bytes) {
  auto report = VantageReport::read(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(report.has_value());
  return report.value_or(VantageReport{});
}

// The clock is moved by hand so that the times in the bytes can be worked out from t0: play at +1
// s, the error at +2, the impression at +3, the end at +10, the next session at +20 and the report
// at +21. Changing one advance shifts the values that follow it.
TEST_F(VantageTest, ReportMatchesTheHandWrittenBytes) {
  writeStoreMetadata();
  auto session = VantageSession::createActiveVantageSession(u"KEY");
  VantageSession::initialTimestamp();  // the first start: t0
  clock->advance(1);
  session->recordEvent(u"play", platform::Dictionary{{u"level", 3}});
  clock->advance(1);
  // The cast picks the overload that takes an exception, since recordError also accepts a string
  // there. A null exception is reported as the text "nil".
  session->recordError(u"E1", u"boom", static_cast<const platform::Exception*>(nullptr));
  clock->advance(1);
  auto impression = VantageAdImpression::initWithHook(u"main");
  VantageAd ad;
  ad.adId = 7;
  ad.canvasId = 8;
  ad.adCookie = {1, 2, 3, 4, 5};
  impression->updateWithAd(ad);
  impression->updateWithResult(kVantageAdClicked);
  clock->advance(7);
  session->endSession();
  clock->advance(10);
  // This second session stays open. It supplies the current session start in the report's head but
  // is not among the saved sessions, so the session count is 1.
  VantageSession::createActiveVantageSession(u"KEY");
  clock->advance(1);

  // Numbers are big-endian and a string is a two-byte length followed by its UTF-8 bytes. The
  // first start is t0 in milliseconds, 1 700 000 000 000 or 0x18bcfe56800. The error carries an
  // absolute time, 0x7d0 (2000 ms) after that, but the impression carries an offset from the
  // session's start, 0xbb8 (3000 ms).
  const std::string expected = stripSpaces(
      "0009 0001 0002 000e"                                        // header
      "0000018bcfe5ba08"                                           // report time
      "0003 4b4559"                                                // "KEY"
      "0003 312e30"                                                // "1.0"
      "0009 4950484f4e45616263"                                    // "IPHONEabc"
      "0000018bcfe56800"                                           // first start
      "0000018bcfe5b620"                                           // current session start
      "0006"                                                       // properties
      "000e 6465766963652e6d6f64656c2e31 0009 6950686f6e65322c31"  // device.model.1
      "0011 6465766963652e6f732e76657273696f6e 0005 332e312e33"    // device.os.version
      "0008 73746f72652e6964 0002 3432"                            // store.id 42
      "0008 7075722e64617465 000a 323030392d30372d3031"            // pur.date
      "0009 7075722e7072696365 0004 302e3939"                      // pur.price
      "0008 72656c2e64617465 000a 323030392d30362d3330"            // rel.date
      "0001"                                                       // sessions
      "0003 312e30"                                                // "1.0"
      "0000018bcfe56800"                                           // start
      "0000000000002710"                                           // length 10 000 ms
      "0005 656e5f5553"                                            // "en_US"
      "000d 4575726f70652f5a7572696368"                            // "Europe/Zurich"
      "01 0000 01"                                                 // internet, "", 1
      "0000000000000000 0000000000000000 00000000"                 // location
      "00000000 ff"                                                // page views, 0xFF
      "0001 0004 706c6179 00000001"                                // counts: play 1
      "0001 0004 706c6179 0001 0005 6c6576656c 0001 33"            // log: play level=3
      "01 00000001"                                                // complete, 1 error
      "0001 0000018bcfe56fd0 0002 4531 0004 626f6f6d 0003 6e696c"  // E1 boom nil
      "0001 0000000000000bb8 0004 6d61696e 0000000000000007 0000000000000008 05 0102030405 02");
  EXPECT_EQ(hex(VantageSession::dataForSessions(VantageSession::savedSessions())), expected);
}

TEST_F(VantageTest, StringsAreCutAt255UnitsWithoutSplittingAPair) {
  const platform::String surrogatePair = u"\U0001F600";
  struct Case {
    platform::String text;
    size_t units;
    size_t bytes;
  } cases[] = {
      {platform::String(255, u'a'), 255, 255},
      {platform::String(300, u'a'), 255, 255},
      {platform::String(300, u'\u00e9'), 255, 510},
      {platform::String(254, u'a') + surrogatePair, 254, 254},  // the pair would straddle 255
      {platform::String(253, u'a') + surrogatePair, 255, 257},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VantageSession::limitStringLength(c.text).size(), c.units);
    platform::Data out;
    VantageSession::appendString(c.text, out);
    ASSERT_EQ(out.size(), 2 + c.bytes);
    // The length has to use both bytes here: 257 is written as 01 01, and 1 * 256 + 1 gives it
    // back.
    EXPECT_EQ((out[0] << 8) | out[1], static_cast<int>(c.bytes));
  }
  // A missing string is written as a zero length with no bytes after it, so the fields that follow
  // keep their place.
  platform::Data nil;
  VantageSession::appendString(std::nullopt, nil);
  EXPECT_EQ(nil, (platform::Data{0, 0}));
}

// The start-up report across runs in one folder: killed, ended, refused, delivered.
TEST_F(VantageTest, SessionsReachTheNextStartUpReportUntilDelivered) {
  testsupport::HttpTestServer server;
  // The handler reads this anew for each request, so assigning it between runs changes the
  // server's answer without a new route.
  std::atomic<int> status{200};
  server.route("/aap.do", [&](const testsupport::RecordedRequest&) {
    return HttpReply::withStatus(status.load());
  });
  VantageAPI::setServerURL(platform::fromUtf8(server.url("/aap.do")));
  writeStoreMetadata();
  // Waiting for the report thread makes the last recorded request the one this run sent, and
  // settles what the store keeps before the next step. If the server was not reached, the last
  // request is an older report, so the result must not be used then.
  const auto run = [&] {
    VantageAPI::startSession(u"QK3TZ8W2MPL5XN7RV4BD");
    VantageAPI::waitForReportThread();
    const auto requests = server.requests();
    if (requests.empty()) return VantageReport{};
    return reportOf(platform::Data(requests.back().body.begin(), requests.back().body.end()));
  };

  auto first = run();
  EXPECT_TRUE(first.sessions.empty());
  EXPECT_TRUE(first.property("store.id"));
  const int64_t killedStart = first.currentStart;
  VantageAPI::logEvent(u"x");
  // With no endSession the session has no end time; the next start finds its file and reports it
  // with length -1.
  VantageSession::resetForTesting();  // killed: the current file stays behind

  clock->advance(100);
  auto second = run();
  ASSERT_EQ(second.sessions.size(), 1u);
  EXPECT_EQ(second.sessions[0].start, killedStart);
  EXPECT_EQ(second.sessions[0].length, -1);
  EXPECT_FALSE(second.property("store.id"));  // only the first delivery carries them
  clock->advance(5);
  VantageAPI::endSession();  // ended normally after 5 s

  // From here the server refuses. The killed session was delivered by the second run, so the third
  // report holds just the 5 s session, which then has to stay in the store because of the 500.
  status = 500;
  clock->advance(100);
  auto third = run();
  ASSERT_EQ(third.sessions.size(), 1u);
  EXPECT_EQ(third.sessions[0].length, 5000);
  // A failed delivery marks the running session as having no internet, and that mark is saved with
  // it and seen again in the later report.
  EXPECT_FALSE(VantageSession::currentSession()->internetAvailable());
  VantageAPI::endSession();

  // No server at all: the same as a refusal.
  VantageAPI::setServerURL(u"http://127.0.0.1:1/aap.do");
  // The return value is dropped on purpose, because nothing new reaches the test server in this
  // run.
  run();
  EXPECT_FALSE(VantageSession::currentSession()->internetAvailable());
  VantageAPI::endSession();
  VantageAPI::setServerURL(platform::fromUtf8(server.url("/aap.do")));

  status = 200;
  auto delivered = run();
  // The three are the 5 s session refused earlier, the run that met the 500 and the run that had
  // no server, oldest first.
  ASSERT_EQ(delivered.sessions.size(), 3u);
  EXPECT_EQ(delivered.sessions[0].length, 5000);
  EXPECT_FALSE(delivered.sessions[1].internet);
  EXPECT_TRUE(VantageSession::currentSession()->internetAvailable());
  VantageAPI::endSession();

  // The delivery emptied the store of those three, which leaves the session that made the delivery
  // and was ended after it.
  auto after = run();
  ASSERT_EQ(after.sessions.size(), 1u);  // only the run ended since the delivery
  EXPECT_EQ(after.sessions[0].start, delivered.currentStart);
}

// Each case fills a new session and reads it back through the binary report, so the limits are
// checked on what would be sent, not on the session's own state.
TEST_F(VantageTest, RecordingLimits) {
  struct Case {
    const char* name;
    std::function<void(VantageSession&)> act;
    std::function<void(const VantageReport::Session&)> check;
  };
  const Case cases[] = {
      {"101 names",
       [](VantageSession& s) {
         for (int i = 0; i < 101; ++i) s.recordEvent(platform::format("e%d", i), {});
       },
       [](const VantageReport::Session& r) {
         // The limit of 100 applies to distinct names in the counts; the log still takes the 101st
         // event.
         EXPECT_EQ(r.eventCounts.size(), 100u);
         EXPECT_EQ(r.events.size(), 101u);
       }},
      {"150 x one name",
       [](VantageSession& s) {
         for (int i = 0; i < 150; ++i) s.recordEvent(u"same", {});
       },
       [](const VantageReport::Session& r) {
         ASSERT_EQ(r.eventCounts.size(), 1u);
         // Repeats of a known name are not limited by the 100: one entry counts up to 150, and the
         // log holds as many lines.
         EXPECT_EQ(r.eventCounts[0].second, 150);
         EXPECT_EQ(r.events.size(), 150u);
         EXPECT_TRUE(r.eventLogComplete);
       }},
      {"logging off",
       [](VantageSession& s) {
         s.setEventLoggingEnabled(false);
         for (int i = 0; i < 3; ++i) s.recordEvent(u"quiet", {});
       },
       [](const VantageReport::Session& r) {
         ASSERT_EQ(r.eventCounts.size(), 1u);
         EXPECT_EQ(r.eventCounts[0].second, 3);
         EXPECT_TRUE(r.events.empty());
         // Events are still counted with logging off, but the flag tells the reader of the report
         // that the empty log does not mean there were no events.
         EXPECT_FALSE(r.eventLogComplete);
       }},
      {"11 errors",
       [](VantageSession& s) {
         for (int i = 0; i < 11; ++i) s.recordError(u"E", u"m", u"x");
       },
       [](const VantageReport::Session& r) {
         // The total goes on counting after the tenth error, while details are kept for ten.
         EXPECT_EQ(r.totalErrors, 11);
         EXPECT_EQ(r.errors.size(), 10u);
       }},
      {"1001 impressions",
       [](VantageSession&) {
         // The hook constructor finds the active session by itself, which is why the parameter is
         // unused. The session keeps its record although the returned impression is dropped at
         // once.
         for (int i = 0; i < 1001; ++i) VantageAdImpression::initWithHook(u"h");
       },
       [](const VantageReport::Session& r) { EXPECT_EQ(r.impressions.size(), 1000u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = VantageSession::createActiveVantageSession(u"KEY");
    c.act(*session);
    // The session is passed in directly and is still open, so it needs no trip through the saved
    // file first.
    platform::Data record = VantageSession::dataForSessions({session});
    c.check(reportOf(record).sessions.at(0));
    // Ending the session puts it in the store; clearing the store keeps it out of the next case.
    session->endSession();
    VantageSession::setSavedSessions({});
  }
}

TEST_F(VantageTest, TheEleventhErrorDoesNotRewriteTheFile) {
  auto session = VantageSession::createActiveVantageSession(u"KEY");
  for (int i = 0; i < 10; ++i) session->recordError(u"E", u"m", u"x");
  // Flushing before both reads makes the comparison one of settled contents, not of a write that
  // may still be on its way.
  VantageSession::flushForTesting();
  const auto before = platform::readFileContents(VantageSession::currentSessionFilePath());
  session->recordError(u"E", u"m", u"x");
  VantageSession::flushForTesting();
  // The file stays as the tenth error left it, although the count in memory has gone on to 11.
  EXPECT_EQ(platform::readFileContents(VantageSession::currentSessionFilePath()), before);
  EXPECT_EQ(session->totalErrorCount(), 11);
}

TEST_F(VantageTest, PageViewsCloserThanAThirdOfASecondCountOnce) {
  auto session = VantageSession::createActiveVantageSession(u"KEY");
  session->maybeIncrementPageView();
  // This view is ignored and must not restart the interval. If it did, the next one would be 0.2 s
  // away instead of 0.4 s and the count would stay at 1.
  clock->advance(0.2);
  session->maybeIncrementPageView();
  EXPECT_EQ(session->pageViewCount(), 1);
  clock->advance(0.2);  // 0.4 s after the counted one
  session->maybeIncrementPageView();
  EXPECT_EQ(session->pageViewCount(), 2);
}

TEST_F(VantageTest, UnreadableArchivesAreEmpty) {
  auto session = VantageSession::createActiveVantageSession(u"KEY");
  session->recordEvent(u"e", {});
  session->endSession();
  // A good archive is made and read back first; otherwise the empty results below could come from
  // a store that never held anything.
  const auto good = platform::readFileContents(VantageSession::sessionsFilePath());
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(VantageSession::savedSessions().size(), 1u);

  // Half of a real archive begins like a valid one, which tests more than the arbitrary bytes and
  // the empty file do.
  const platform::Data truncated(good->begin(),
                                 good->begin() + static_cast<ptrdiff_t>(good->size() / 2));
  const auto storedPath = VantageSession::sessionsFilePath();
  const auto currentPath = VantageSession::currentSessionFilePath();
  for (const platform::Data& bad :
       {truncated, platform::Data{0xFF, 0x00, 0x13}, platform::Data{}}) {
    platform::writeFileAtomically(storedPath, bad);
    EXPECT_TRUE(VantageSession::savedSessions().empty());
    // A current-session file that does not read is ignored at the next start.
    platform::writeFileAtomically(currentPath, bad);
    // A readable current-session file would become a saved session at this point, as after a
    // killed run.
    VantageSession::createActiveVantageSession(u"KEY");
    EXPECT_TRUE(VantageSession::savedSessions().empty());
    // Dropping the session without ending it keeps it out of the store, and the file it leaves is
    // overwritten in the next round before the start.
    VantageSession::resetForTesting();
  }
}

TEST_F(VantageTest, CallsBeforeTheStartAreLostAndAfterItReported) {
  VantageAPI::logError(u"early", u"m", static_cast<const platform::Exception*>(nullptr));
  testsupport::HttpTestServer server;
  server.route("/aap.do", HttpReply::ok(""));
  VantageAPI::setServerURL(platform::fromUtf8(server.url("/aap.do")));
  VantageAPI::startSession(u"KEY");
  const platform::Exception exception(u"NSRangeException", u"index 3");
  VantageAPI::logError(u"late", u"m", &exception);
  VantageAPI::endSession();
  // The store is read directly because the session ended after the start-up report was begun. Just
  // the error logged after the start is there, its exception written as name, colon and reason.
  const auto report = reportOf(VantageSession::dataForSessions(VantageSession::savedSessions()));
  ASSERT_EQ(report.sessions.size(), 1u);
  ASSERT_EQ(report.sessions[0].errors.size(), 1u);
  EXPECT_EQ(report.sessions[0].errors[0].id, "late");
  EXPECT_EQ(report.sessions[0].errors[0].exception, "NSRangeException: index 3");
}

// Errors from several threads while the start-up report reads and rewrites the store.
TEST_F(VantageTest, ErrorsFromManyThreadsDuringTheReport) {
  testsupport::HttpTestServer server;
  server.route("/aap.do", HttpReply::ok(""));
  VantageAPI::setServerURL(platform::fromUtf8(server.url("/aap.do")));
  VantageAPI::startSession(u"KEY");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        VantageAPI::logError(u"ERROR-LOG", u"line",
                             static_cast<const platform::Exception*>(nullptr));
      }
    });
  }
  // Joining comes first so that no thread is still logging when the count is read; waiting for the
  // report then keeps the server alive until its request is done.
  for (auto& thread : threads) thread.join();
  VantageAPI::waitForReportThread();
  // 4 threads with 200 errors each make 800. A lost update would show as a smaller number, since
  // the total has no limit such as the one on stored details.
  EXPECT_EQ(VantageSession::currentSession()->totalErrorCount(), 800);
}

}  // namespace
}  // namespace ombrix
