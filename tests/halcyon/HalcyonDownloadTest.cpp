// Halcyon downloads against the loopback HTTP server, with the time-out on a manual clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halcyon/DownloadConnection.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using testsupport::HttpReply;

// Keeps what a download reports as a list of events in order. All three end callbacks go through
// end(), so ends counts every way of ending and a second end of another kind shows up too. The
// tests hold the download in held, pump the loop until ends rises, then compare the events.
struct RecordingDownloads : DownloadConnectionDelegate {
  void downloadProgress(DownloadConnection& d) override {
    events.push_back("progress " + std::to_string(d.receivedData().size()));
  }
  void downloadFinished(DownloadConnection& d) override { end("finished", d); }
  void downloadFailed(DownloadConnection& d) override { end("failed", d); }
  void downloadTimedOut(DownloadConnection& d) override { end("timed out", d); }
  void end(const char* how, DownloadConnection& d) {
    events.push_back(how);
    ++ends;
    // The tag and the length are copied here because the download may no longer exist when the
    // test looks at them.
    userData = d.userData();
    expectedLength = d.expectedDataLength();
    // This may drop the last reference, so d must not be touched after it.
    held.reset();  // the delegate lets go of its download in the end callback
  }
  std::vector<std::string> events;
  int ends = 0;
  platform::Value userData;
  uint32_t expectedLength = 0;
  std::shared_ptr<DownloadConnection> held;
};

class HalcyonDownloadTest : public ::testing::Test {
 protected:
  platform::HttpRequest request(const std::string& path) {
    platform::HttpRequest r;
    r.url = server.url(path);
    return r;
  }
  // Waits on ends, which stays up once raised: a test that runs several downloads needs a fresh
  // recorder before each, or this is satisfied by the previous end.
  bool settle() {
    return testsupport::pumpUntil(env.loop(), [&] { return delegate.ends > 0; });
  }
  testsupport::UiTestEnvironment env;
  testsupport::HttpTestServer server;
  // Declared last and so destroyed first: a download still held goes while the server and the loop
  // exist.
  RecordingDownloads delegate;
};

TEST_F(HalcyonDownloadTest, AChunkedAnswerWithoutLengthReportsEachPieceThenOneFinish) {
  // The server sends the second piece only once the first has been reported.
  testsupport::LoopbackServer raw;
  platform::HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(raw.port()) + "/c";
  delegate.held =
      DownloadConnection::connectionWithURLRequest(r, &delegate, platform::Value(u"tag"));
  std::unique_ptr<testsupport::LoopbackPeer> peer;
  // Accepting happens inside the pump because the client's side of the connection needs the same
  // loop to turn.
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] {
    peer = raw.accept(0.001);
    return peer != nullptr;
  }));
  ASSERT_TRUE(peer->send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return !delegate.events.empty(); }));
  // The second chunk and the zero-length chunk that closes the body go out together. Progress
  // gives the running total, so the reports are 3 and then 3 + 4 = 7.
  ASSERT_TRUE(peer->send("4\r\ndefg\r\n0\r\n\r\n"));
  ASSERT_TRUE(settle());
  // Lets anything still queued run, so that an extra progress or a second end would show in the
  // checks below.
  env.runUntilIdle();
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"progress 3", "progress 7", "finished"}));
  EXPECT_EQ(delegate.ends, 1);
  EXPECT_EQ(delegate.userData, platform::Value(u"tag"));
  // With no length in the answer, the expected length reads as the largest uint32_t, 2^32 - 1, and
  // not as 0.
  EXPECT_EQ(delegate.expectedLength, 4294967295u);
}

TEST_F(HalcyonDownloadTest, EveryDownloadEndsExactlyOnce) {
  testsupport::RefusingPort refusing;
  server.route("/404", HttpReply::withStatus(404, "gone"));
  server.route("/slow", HttpReply::silence());
  struct Case {
    const char* name;
    std::string url;
    double timeout;
    double advance;  // clock seconds moved once the request is out
    const char* end;
  };
  const Case cases[] = {
      {"404 is an answer", server.url("/404"), 10, 0, "finished"},
      {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/", 10, 0, "failed"},
      {"cannot start", "notaurl", -1, 0, "failed"},
      {"too slow", server.url("/slow"), 10, 10, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets ends back to 0 and lets go of the old download. The recorder's address stays the same,
    // so &delegate can be handed out again.
    delegate = RecordingDownloads();
    platform::HttpRequest r;
    r.url = c.url;
    // The server's count runs on across the cases, so only a rise above this value shows that this
    // case's request has arrived.
    const size_t before = server.requestCount();
    delegate.held = DownloadConnection::timedConnectionWithURLRequest(r, &delegate, {}, c.timeout);
    // held is assigned only after the factory returns. An end from inside it would reset an empty
    // held, and the finished download would then be stored and kept.
    EXPECT_EQ(delegate.ends, 0);  // never from inside the factory
    if (c.advance > 0) {
      ASSERT_TRUE(
          testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() > before; }));
      // For the 10 second case this moves the clock to 9.5, where nothing may end yet; the next
      // half second reaches 10 exactly.
      env.advance(c.advance - 0.5);
      EXPECT_EQ(delegate.ends, 0);
      env.advance(0.5);
    }
    ASSERT_TRUE(settle());
    // Goes well past the 10 second limit, so a timer left running after the end would add a second
    // one.
    env.advance(30);
    // Only the last event is compared, since an answer with a body, such as the 404, can report
    // progress first.
    EXPECT_EQ(delegate.events.back(), c.end);
    EXPECT_EQ(delegate.ends, 1);
  }
}

TEST_F(HalcyonDownloadTest, WithoutATimeOutOnlyTheAnswerEndsIt) {
  server.route("/slow", HttpReply::ok("late").stopAfter(0));
  // Zero and negative both mean no time limit: an hour on the clock leaves the download running.
  for (const double timeout : {0.0, -1.0}) {
    delegate = RecordingDownloads();
    const size_t before = server.requestCount();
    delegate.held =
        DownloadConnection::timedConnectionWithURLRequest(request("/slow"), &delegate, {}, timeout);
    ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() > before; }));
    env.advance(3600);
    EXPECT_EQ(delegate.ends, 0);
    EXPECT_TRUE(delegate.held->isRunning());
    EXPECT_EQ(delegate.held->expectedDataLength(), 0u);
  }
}

}  // namespace
}  // namespace ombrix
