/*
 * Exercises TcpStream against real loopback sockets: opening, traffic both ways, a peer reset,
 * failed connects, and teardown from inside a handler. Each test attaches a StreamRecorder, opens
 * the stream on the current run loop, then pumps that loop until an awaited event has been
 * recorded. Nothing is delivered until the loop runs, so checks placed between open() and the
 * first pump expect an empty list. Events are kept as strings such as "read:bytes", so order and
 * counts can be compared directly.
 */
#include "tests/support/TestPrelude.h"

#include "platform/net/TcpStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"

namespace {

using platform::RunLoop;
using platform::TcpStream;
using Side = TcpStream::Side;
using StreamEvent = TcpStream::Event;

std::string name(Side side, StreamEvent event) {
  // Indexed by the enumerator's integer value, so the order here must match TcpStream::Event.
  // Side::Write with value 2 gives "write:space"; a sixth enumerator would read past the array.
  static const char* const kEvents[] = {"open", "bytes", "space", "error", "end"};
  return std::string(side == Side::Read ? "read:" : "write:") + kEvents[int(event)];
}

// Records every event and lets a test react to one.
struct StreamRecorder {
  std::vector<std::string> events;
  std::function<void(Side, StreamEvent)> react;

  // The handler holds a pointer to this recorder, so the recorder must stay where it is and
  // outlive any delivery.
  void attach(TcpStream& stream) {
    stream.setHandler([this](Side side, StreamEvent event) {
      // Recorded before reacting, so the event that triggers a reaction is itself in the list. The
      // reaction comes last because it may destroy the stream that is calling.
      events.push_back(name(side, event));
      if (react) react(side, event);
    });
  }
  bool saw(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  int count(const std::string& event) const {
    return int(std::count(events.begin(), events.end(), event));
  }
};

class TcpStreamTest : public ::testing::Test {
 protected:
  RunLoop& loop = RunLoop::current();
};

TEST_F(TcpStreamTest, OpensBothSidesThenCarriesBytesBothWays) {
  testsupport::LoopbackServer server;
  TcpStream stream("127.0.0.1", server.port());
  StreamRecorder recorder;
  recorder.attach(stream);
  ASSERT_TRUE(stream.open(loop));
  EXPECT_TRUE(recorder.events.empty());  // nothing is delivered inside open()

  // The last of the three opening events, so the whole sequence can be compared exactly
  // afterwards.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.saw("write:space"); }));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"read:open", "write:open", "write:space"}));
  EXPECT_EQ(stream.status(), TcpStream::Status::Open);
  EXPECT_GE(stream.nativeHandle(), 0);
  auto peer = server.accept();
  ASSERT_TRUE(peer);

  auto remote = stream.remoteAddress();
  auto local = stream.localAddress();
  ASSERT_TRUE(remote && local);
  EXPECT_EQ(remote->port(), server.port());
  // The address as a number with its first octet highest: 127 is 0x7F, then 0, 0 and 1.
  EXPECT_EQ(remote->ipv4(), 0x7F000001u);
  EXPECT_NE(local->port(), 0);

  EXPECT_TRUE(stream.canAcceptBytes());
  EXPECT_EQ(stream.write(reinterpret_cast<const uint8_t*>("hello"), 5), 5);
  EXPECT_EQ(platform::bytesOf(peer->readExactly(5)), "hello");

  ASSERT_TRUE(peer->send("world"));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.saw("read:bytes"); }));
  // Announced once; a second announcement needs a read first.
  loop.runFor(0);
  EXPECT_EQ(recorder.count("read:bytes"), 1);
  EXPECT_TRUE(stream.hasBytesAvailable());
  uint8_t buffer[16];
  // A read returns what is there, 5 bytes, rather than waiting to fill all 16.
  EXPECT_EQ(stream.read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "world");
  EXPECT_FALSE(stream.hasBytesAvailable());
  EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);  // nothing now

  ASSERT_TRUE(peer->send("again"));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.count("read:bytes") == 2; }));
}

TEST_F(TcpStreamTest, PeerCloseIsTheEndAndLaterWritesFailWithoutSignal) {
  testsupport::LoopbackServer server;
  TcpStream stream("localhost", server.port());
  StreamRecorder recorder;
  recorder.attach(stream);
  ASSERT_TRUE(stream.open(loop));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.saw("write:space"); }));
  auto peer = server.accept();
  ASSERT_TRUE(peer);
  peer->reset();

  // A reset may surface as either an end or an error, so both are accepted.
  ASSERT_TRUE(testsupport::pumpUntil(
      loop, [&] { return recorder.saw("read:end") || recorder.saw("read:error"); }));
  // Writing to a reset connection fails with -1; SIGPIPE would have killed the test.
  ssize_t result = 0;
  // A write may still succeed before the failure shows, so it is retried up to 100 times and stops
  // at the first negative result.
  for (int i = 0; i < 100 && result >= 0; ++i)
    result = stream.write(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(result, -1);
  loop.runFor(0);
  // The sum proves that one terminal event arrived, not both kinds, and that the failed writes
  // added none.
  EXPECT_EQ(recorder.count("read:end") + recorder.count("read:error"), 1);
}

TEST_F(TcpStreamTest, FailuresToConnectArriveAsErrorEvents) {
  struct Case {
    const char* what;
    std::string host;
    int32_t domain;
  };
  testsupport::RefusingPort refusing;
  for (const Case& c : {Case{"refused", "127.0.0.1", TcpStream::kErrorDomainPOSIX},
                        Case{"unresolvable", "", TcpStream::kErrorDomainNetDB}}) {
    SCOPED_TRACE(c.what);
    TcpStream stream(c.host, refusing.port());
    StreamRecorder recorder;
    recorder.attach(stream);
    // open() succeeds even for a connection that will fail; the failure arrives later as an event.
    ASSERT_TRUE(stream.open(loop));
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.saw("read:error"); }));
    EXPECT_FALSE(recorder.saw("read:open"));
    EXPECT_EQ(stream.status(), TcpStream::Status::Error);
    EXPECT_EQ(stream.error().domain, c.domain);
    // Only the refused case has a predictable errno; for the resolver's failure just the domain is
    // checked.
    if (c.domain == TcpStream::kErrorDomainPOSIX) {
      EXPECT_EQ(stream.error().code, ECONNREFUSED);
    }
  }
}

TEST_F(TcpStreamTest, ClosingOrDestroyingInsideAnEventStopsDelivery) {
  testsupport::LoopbackServer server;
  auto stream = std::make_unique<TcpStream>("127.0.0.1", server.port());
  StreamRecorder recorder;
  recorder.attach(*stream);
  recorder.react = [&](Side, StreamEvent) { stream.reset(); };  // destroy on the first event
  ASSERT_TRUE(stream->open(loop));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !stream; }));
  // Extra turns give the events that would normally follow, "write:open" and "write:space", a
  // chance to show up if delivery had not stopped.
  for (int i = 0; i < 5; ++i) loop.runFor(0);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"read:open"}));

  TcpStream closing("127.0.0.1", server.port());
  StreamRecorder second;
  second.attach(closing);
  // Unlike the first half, the stream object survives here, so its handle can be checked after
  // close().
  second.react = [&](Side, StreamEvent) { closing.close(); };
  ASSERT_TRUE(closing.open(loop));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !second.events.empty(); }));
  for (int i = 0; i < 5; ++i) loop.runFor(0);
  EXPECT_EQ(second.events, (std::vector<std::string>{"read:open"}));
  EXPECT_EQ(closing.nativeHandle(), -1);
}

}  // namespace
