/*
 * Runs a TCP connection against a real server on the loopback address, with everything on the
 * test's own thread. The connection reports through its delegate while the run loop is pumped, so
 * tests send from the peer, pump until a condition holds, then compare what was recorded. In
 * framed mode a packet is encoded, given a four-byte length in front and rebuilt by FrameReader on
 * arrival; raw mode passes bytes through. Across the tests, a connection ends with one close if it
 * had opened, or with one failure if it had not.
 */
#include "tests/support/TestPrelude.h"

#include "core/NetworkingSupport/TCPConnection.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/NetworkingSupport/FrameReader.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"

namespace {

using ombrix::FrameReader;
using ombrix::TCPConnection;
using ombrix::TCPConnectionDelegate;
using platform::Data;
using platform::Value;
using testsupport::frameBytes;
using testsupport::pumpUntil;

// Keeps what the connection reports, in order, for the tests to compare. Frames and raw bytes are
// kept apart from the calls, so a test can check that one mode does not deliver through the other.
struct RecordingDelegate : TCPConnectionDelegate {
  // The mask the connection asks for through implementedOperations. Clearing a bit makes the
  // delegate act as if it lacked that method.
  uint32_t operations = kAllOperations;
  std::vector<std::string> calls;  // "open", "close", "fail"
  platform::Array frames;
  Data raw;
  // Lets a test act in the middle of a delivery, for instance end the connection, pause reading or
  // drop the last reference.
  std::function<void(TCPConnection&, const Value&)> onData;

  uint32_t implementedOperations() const override { return operations; }
  void connectionDidReceiveRawData(TCPConnection&, const uint8_t* bytes, size_t length) override {
    // Copied at once, because the pointer is lent for the call and the pieces have to be joined
    // anyway.
    raw.insert(raw.end(), bytes, bytes + length);
  }
  void connectionDidReceiveData(TCPConnection& connection, const Value& value) override {
    // Recorded before onData runs, so the frame is counted even when the callback ends the
    // connection.
    frames.push_back(value);
    if (onData) onData(connection, value);
  }
  void connectionDidClose(TCPConnection&) override { calls.push_back("close"); }
  void connectionDidOpen(TCPConnection&) override { calls.push_back("open"); }
  void connectionDidFailOpening(TCPConnection&) override { calls.push_back("fail"); }

  // True after a close or a failure to open, the two ways a connection can end, so one wait serves
  // both.
  bool ended() const {
    return std::count(calls.begin(), calls.end(), "close") +
               std::count(calls.begin(), calls.end(), "fail") >
           0;
  }
};

Value packet(int command, const char16_t* text) {
  return Value::array({Value(command), Value(text)});
}

// Bytes that reveal a shift or a lost piece. i * 7 repeats every 256 bytes, so i >> 9 adds one
// more for every 512: byte 0 is the seed, byte 512 is the seed plus 1. Different seeds tell the
// payloads apart.
Data pattern(size_t size, uint8_t seed) {
  Data bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 9));
  return bytes;
}

class TCPConnectionTest : public ::testing::Test {
 protected:
  // Connects to the server in the given format and accepts the peer.
  void open(int32_t format = TCPConnection::kFramedPackets) {
    connection = TCPConnection::createInMode(u"127.0.0.1", server->port(), format);
    ASSERT_TRUE(connection);
    // Set before the loop runs, so the open event cannot pass unrecorded.
    connection->setDelegate(&delegate);
    // Creating the connection only starts it; it becomes valid once the loop has handled the
    // opening.
    ASSERT_TRUE(pumpUntil(loop, [&] { return connection->isValid(); }));
    peer = server->accept();
    ASSERT_TRUE(peer);
  }

  // Ends the current connection quietly and starts over with a fresh delegate.
  void fresh() {
    // Destroying a connection reports a close. Taking the delegate away first keeps that call out
    // of the next round.
    if (connection) connection->setDelegate(nullptr);
    connection.reset();
    peer.reset();
    delegate = RecordingDelegate();
  }

  // Reads one frame from the peer's side and decodes it.
  Value peerReadsFrame() {
    Data header = peer->readExactly(4);
    // A short read means the peer's stream ended. The absent value then fails the caller's
    // comparison instead of a wrong length being used.
    if (header.size() != 4) return Value();
    // The length has its highest byte first: 00 00 01 04 means 1 * 256 + 4 = 260 bytes to follow.
    const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                            (uint32_t(header[2]) << 8) | header[3];
    return ombrix::loads(peer->readExactly(length));
  }

  // The loop of the test's thread. Nothing is delivered until a test runs it, which gives the
  // tests control over when events happen.
  platform::RunLoop& loop = platform::RunLoop::current();
  // Held by pointer so that a test can put a new server in its place between rounds or make one
  // with other settings.
  std::unique_ptr<testsupport::LoopbackServer> server =
      std::make_unique<testsupport::LoopbackServer>();
  std::unique_ptr<testsupport::LoopbackPeer> peer;
  RecordingDelegate delegate;
  // Declared after the delegate and therefore destroyed before it. The close reported on
  // destruction still finds a living delegate.
  std::shared_ptr<TCPConnection> connection;
};

TEST_F(TCPConnectionTest, FramesTravelBothWaysAndTheConnectionDescribesItself) {
  open();
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"open"});
  EXPECT_EQ(connection->packetFormat(), 0);
  EXPECT_EQ(connection->runLoop(), &loop);

  // Mixes a small, a negative and a seven-digit number with non-ASCII text and bytes, so several
  // encodings cross the wire in one frame.
  const Value out = Value::array({Value(6), Value(-1), Value(1234567), Value(u"h\u00e9llo"),
                                  Value(platform::dataFromBytes("raw"))});
  EXPECT_TRUE(connection->sendOmbrixData(out));
  EXPECT_EQ(peerReadsFrame(), out);
  {
    // A packet the encoding cannot hold is not sent: the log says why, at the error level.
    testsupport::ConsoleCapture console;
    // The text is longer than the 65535 the length field can hold. The send answers false, nothing
    // goes out, and the connection stays usable for the packets below.
    EXPECT_FALSE(
        connection->sendOmbrixData(Value::array({Value(6), Value(platform::String(70000, u'x'))})));
    EXPECT_TRUE(console.contains("ERROR TCPConnection.cpp"));
    EXPECT_TRUE(console.contains("packet 6 not sent: can't dump 70000 entries, at most 65535 fit"));
    EXPECT_FALSE(console.contains("Error: "));
  }

  const Value in = packet(3, u"hi there");
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(in))));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.frames.size() == 1; }));
  EXPECT_EQ(delegate.frames[0], in);

  EXPECT_EQ(connection->remotePort(), server->port());
  // Addresses are plain numbers in host order: 7F 00 00 01 reads as 127.0.0.1.
  EXPECT_EQ(connection->remoteIPv4Address(), 0x7F000001u);
  EXPECT_EQ(connection->localIPv4Address(), 0x7F000001u);
  EXPECT_NE(connection->localPort(), 0);
  ASSERT_TRUE(connection->remoteSocketAddress());
  // The port appears when NI_NUMERICSERV is given as well; the call below passes only
  // NI_NUMERICHOST and gets the address alone.
  EXPECT_EQ(ombrix::IPAddressToString(*connection->remoteSocketAddress(),
                                      NI_NUMERICHOST | NI_NUMERICSERV),
            platform::format("127.0.0.1:%d", int(server->port())));
  EXPECT_EQ(
      ombrix::IPAddressToString(platform::SocketAddress::fromIPv4(0x7F000001, 0), NI_NUMERICHOST),
      u"127.0.0.1");
  const std::string text = platform::toUtf8(connection->description());
  EXPECT_THAT(text, ::testing::MatchesRegex("<TCPConnection = 0x[0-9A-F]{8} \\| valid = 1 \\| "
                                            "local address = [^|]+:[^|]+ \\| "
                                            "remote address = [^|]+:[^|]+>"));

  // The description can still be asked for after the end, when the socket is gone, and then says
  // valid = 0.
  connection->invalidate();
  EXPECT_THAT(platform::toUtf8(connection->description()), ::testing::HasSubstr("| valid = 0 |"));
}

// However the bytes are cut on the way, the same frames come out, in order, and frames of
// length 0 deliver nothing.
TEST_F(TCPConnectionTest, FramesSurviveAnyCutOfTheByteStream) {
  const platform::Array values = {
      packet(1, u"first"), packet(2, u""),
      Value::array({Value(3), Value(platform::Dictionary{{Value(u"k"), Value(42)}})})};
  Data stream;
  for (const Value& v : values) {
    Data framed = frameBytes(ombrix::dumps(v));
    stream.insert(stream.end(), framed.begin(), framed.end());
    stream.insert(stream.end(), {0, 0, 0, 0});  // an empty frame after each
  }
  // One piece for the whole stream, then pieces of 1, 3 and 5 bytes. With 1 and 3 no four-byte
  // length arrives whole, so the reader must keep a partial header between reads.
  for (size_t chunk : {stream.size(), size_t(1), size_t(3), size_t(5)}) {
    SCOPED_TRACE(chunk);
    fresh();
    // A new server for each round, so the peer accepted by open belongs to the connection just
    // made.
    server = std::make_unique<testsupport::LoopbackServer>();
    open();
    if (chunk == stream.size()) {
      // Several frames in one read are delivered in one event.
      ASSERT_TRUE(peer->send(stream));
      EXPECT_TRUE(loop.runFor(5));
      EXPECT_EQ(delegate.frames, values);
    } else {
      // Each piece is read before the next one is sent.
      ASSERT_TRUE(peer->sendInChunks(stream, chunk, [&] { loop.runFor(1); }));
    }
    ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.frames.size() >= values.size(); }));
    // One more turn after the expected number, so a surplus frame would be recorded before the
    // comparison.
    loop.runFor(0);
    EXPECT_EQ(delegate.frames, values);
    EXPECT_TRUE(connection->isValid());
  }
}

TEST_F(TCPConnectionTest, PartialWritesResumeAtTheRightByte) {
  server = std::make_unique<testsupport::LoopbackServer>(65536);
  open();
  // The client's send buffer is made small, so the first payload of 600000 bytes cannot be written
  // in one go and the rest must be queued.
  testsupport::shrinkSendBuffer(connection->nativeSocket(), 65536);

  const std::vector<Data> payloads = {pattern(600000, 1), pattern(5, 2), pattern(300000, 3)};
  Data expected;
  for (const Data& p : payloads) {
    Data framed = frameBytes(p);
    expected.insert(expected.end(), framed.begin(), framed.end());
  }
  // The result is true although part of the payload is still queued: it means the data was
  // accepted, not that it was written.
  EXPECT_TRUE(connection->sendData(payloads[0]));
  // The test proves nothing unless something is left over, so it stops here if the socket took it
  // all.
  ASSERT_GT(connection->queuedBytes(), 0u) << "the socket took everything; nothing to resume";
  // Five bytes might well fit into the socket on their own, but they have to wait behind the rest
  // of the first payload or the stream would be mixed up.
  EXPECT_TRUE(connection->sendData(payloads[1]));
  EXPECT_TRUE(connection->sendData(payloads[2]));

  // The peer reads at its own pace; the client writes on each slice, as its thread does.
  Data received;
  // The condition does the work itself: it empties the peer's side, which makes room, then lets
  // the client write on. It ends at 900017 bytes, three payloads plus three lengths of four bytes.
  ASSERT_TRUE(pumpUntil(
      loop,
      [&] {
        Data got = peer->readAvailable();
        received.insert(received.end(), got.begin(), got.end());
        EXPECT_TRUE(connection->sendDataInBuffer());
        return received.size() >= expected.size();
      },
      30, 0))
      << received.size() << " of " << expected.size() << ", queued " << connection->queuedBytes();
  EXPECT_EQ(connection->queuedBytes(), 0u);
  ASSERT_EQ(received.size(), expected.size());
  // Compared as a plain truth, so a mismatch does not print some 900000 bytes.
  EXPECT_TRUE(received == expected);
}

TEST_F(TCPConnectionTest, EachEndIsReportedExactlyOnce) {
  // Refused: failure to open, never a close; nothing can be sent.
  {
    testsupport::ConsoleCapture console;
    testsupport::RefusingPort refusing;
    RecordingDelegate d;
    auto c = TCPConnection::create(u"127.0.0.1", refusing.port());
    ASSERT_TRUE(c);
    c->setDelegate(&d);
    // The loop has not run yet, so the connection is not open. Data is refused outright rather
    // than kept for later, as the empty queue confirms.
    EXPECT_FALSE(c->sendData(Data{1, 2, 3}));
    EXPECT_EQ(c->queuedBytes(), 0u);
    ASSERT_TRUE(pumpUntil(loop, [&] { return d.ended(); }));
    // Ending a connection that failed to open must not add a close after the failure.
    c->invalidate();
    loop.runFor(0);
    EXPECT_EQ(d.calls, std::vector<std::string>{"fail"});
    EXPECT_FALSE(c->isValid());
    // 111 is Linux's number for a refused connection, so this text is tied to that platform.
    EXPECT_TRUE(console.contains(
        "-[TCPConnection _handleStreamEvent:forStream:]: Error (111), domain (1) occured in CF "
        "stream"));
  }
  // A host that cannot be resolved still gives a connection, which then fails to open.
  {
    testsupport::ConsoleCapture console;
    RecordingDelegate d;
    auto c = TCPConnection::create(u"", 1237);
    ASSERT_TRUE(c);
    c->setDelegate(&d);
    ASSERT_TRUE(pumpUntil(loop, [&] { return d.ended(); }));
    EXPECT_EQ(d.calls, std::vector<std::string>{"fail"});
  }
  // The peer closes: one close.
  {
    open();
    peer->close();
    ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.ended(); }));
    // The peer's close has already been reported, so invalidating now adds nothing to the calls.
    connection->invalidate();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_FALSE(connection->isValid());
    // On a dead connection these calls answer false; none of them raises.
    EXPECT_FALSE(connection->sendOmbrixData(packet(1, u"late")));
    EXPECT_FALSE(connection->sendDataInBuffer());
    EXPECT_FALSE(connection->hasDataAvailable());
  }
  // The client ends it twice: one close, and the peer sees the end.
  {
    fresh();
    open();
    connection->invalidate();
    connection->invalidate();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(peer->waitForEof());
    // After the end the connection belongs to no loop and holds no socket, which is shown by null
    // and -1.
    EXPECT_EQ(connection->runLoop(), nullptr);
    EXPECT_EQ(connection->nativeSocket(), -1);
  }
  // Destruction ends it too.
  {
    fresh();
    open();
    // The delegate is left in place here, unlike in fresh, since the close reported by the
    // destruction is what is being tested.
    connection.reset();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
  }
}

TEST_F(TCPConnectionTest, TheOtherConstructorsOpenToo) {
  // An invalid descriptor gives no connection at all, whereas a host that cannot be resolved gives
  // one that fails later.
  EXPECT_EQ(TCPConnection::createWithSocketHandle(-1), nullptr);

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // This socket is connected before it is handed over, yet the delegate is still told of an
  // opening once the loop runs.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* what;
    // A function rather than a finished connection, so the second one is not made until its turn.
    // The socket above connected first, so the first accept takes its peer.
    std::function<std::shared_ptr<TCPConnection>()> create;
  };
  for (const Case& c : std::vector<Case>{
           {"socket handle", [&] { return TCPConnection::createWithSocketHandle(fd); }},
           {"IPv4 address",
            [&] { return TCPConnection::createWithRemoteIPv4Address(0x7F000001, server->port()); }},
       }) {
    SCOPED_TRACE(c.what);
    auto connection = c.create();
    ASSERT_TRUE(connection);
    RecordingDelegate d;
    connection->setDelegate(&d);
    ASSERT_TRUE(pumpUntil(loop, [&] { return connection->isValid(); }));
    EXPECT_EQ(connection->remotePort(), server->port());
    auto p = server->accept();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->send(frameBytes(ombrix::dumps(packet(5, u"hello")))));
    ASSERT_TRUE(pumpUntil(loop, [&] { return d.frames.size() == 1; }));
    EXPECT_EQ(d.frames[0], packet(5, u"hello"));
    // Must come before the end of the round: d is declared after the connection and is destroyed
    // first, so no close may be left to report.
    connection->invalidate();
    EXPECT_EQ(d.calls, (std::vector<std::string>{"open", "close"}));
  }
}

// A network service is resolved (by the installed resolver) only when it has no addresses
// and the time-out is not negative; without an address there is no connection.
TEST_F(TCPConnectionTest, NetworkServicesResolveFirstWhenTheyHaveNoAddress) {
  const platform::SocketAddress loopback =
      platform::SocketAddress::fromIPv4(0x7F000001, server->port());
  std::vector<std::string> asked;  // "type name timeout" per resolution
  bool resolves = true;
  // The resolver is shared by all connections and captures locals of this test by reference, so it
  // has to be removed before the test returns. It adds addresses to the service it is given and
  // returns whether it succeeded.
  TCPConnection::setNetServiceResolver([&](ombrix::NetService& service, double timeOut) {
    asked.push_back(platform::toUtf8(service.type + u" " + service.name) + " " +
                    std::to_string(static_cast<int>(timeOut)));
    if (resolves) service.addresses.push_back(loopback);
    return resolves;
  });
  struct Case {
    const char* what;
    std::function<std::shared_ptr<TCPConnection>()> create;
    bool connects;
    // The resolutions expected. The short type ombrix reaches the resolver as _ombrix._tcp., hence
    // the entry "_ombrix._tcp. table 5".
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"resolved by type and name",
       [] { return TCPConnection::createWithServiceDomain(u"local.", u"ombrix", u"table", 5); },
       true,
       {"_ombrix._tcp. table 5"}},
      {"with an address already",
       [&] {
         return TCPConnection::createWithNetService({u"", u"_x._tcp.", u"n", {loopback}}, 5);
       },
       true,
       {}},
      {"negative time-out: not resolved",
       [] {
         return TCPConnection::createWithNetService({u"", u"_x._tcp.", u"n", {}}, -1);
       },
       false,
       {}},
      {"empty type",
       [] { return TCPConnection::createWithServiceDomain(u"", u"", u"n", 5); },
       false,
       {}},
      {"empty name",
       [] { return TCPConnection::createWithServiceDomain(u"", u"x", u"", 5); },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    auto made = c.create();
    // Checked before the result, since an empty list shows that the resolver was left alone: the
    // address was known, the time-out was negative, or the type or name was empty.
    EXPECT_EQ(asked, c.asked);
    ASSERT_EQ(made != nullptr, c.connects);
    if (!made) continue;
    RecordingDelegate d;
    made->setDelegate(&d);
    ASSERT_TRUE(pumpUntil(loop, [&] { return made->isValid(); }));
    EXPECT_EQ(made->remotePort(), server->port());
    ASSERT_TRUE(server->accept());
    made->invalidate();
  }
  // A resolution that finds nothing: no connection.
  resolves = false;
  asked.clear();
  // A time-out of 0 is not negative, so the resolver is still asked.
  EXPECT_EQ(TCPConnection::createWithServiceDomain(u"", u"ombrix", u"gone", 0), nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{"_ombrix._tcp. gone 0"});
  TCPConnection::setNetServiceResolver(nullptr);
  // With no resolver installed, the same call also ends without a connection.
  EXPECT_EQ(TCPConnection::createWithServiceDomain(u"", u"ombrix", u"gone", 0), nullptr);
}

TEST_F(TCPConnectionTest, OnlyTheOperationsADelegateImplementsAreCalled) {
  // Leaves the close as the single operation on offer. The opening and the frame still happen but
  // must not reach the delegate.
  delegate.operations = TCPConnectionDelegate::kConnectionDidClose;
  open();
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(packet(1, u"x")))));
  peer->close();
  // The peer sent its frame before closing, so by the time the close is reported the frame was
  // ahead of it in the stream.
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.ended(); }));
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"close"});
  EXPECT_TRUE(delegate.frames.empty());
}

TEST_F(TCPConnectionTest, RawModeCarriesBytesWithoutFraming) {
  open(TCPConnection::kRawBytes);
  EXPECT_EQ(connection->packetFormat(), 1);
  const Data incoming = pattern(50000, 9);
  // Eight pieces, seven of 7000 bytes and one of 1000. Raw mode promises no boundaries, so the
  // test compares the joined bytes and not the pieces.
  ASSERT_TRUE(peer->sendInChunks(incoming, 7000, [&] { loop.runFor(0); }));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.raw.size() >= incoming.size(); }));
  EXPECT_TRUE(delegate.raw == incoming);
  EXPECT_TRUE(delegate.frames.empty());

  EXPECT_TRUE(connection->sendRawData(platform::dataFromBytes("\x01voice")));
  // The first six bytes on the wire are the payload itself, with no length in front.
  EXPECT_EQ(platform::bytesOf(peer->readExactly(6)), "\x01voice");
}

TEST_F(TCPConnectionTest, InvalidatingInsideADeliveryStopsFurtherDelivery) {
  open();
  // Ends the connection from inside the first delivery, while two whole frames and part of a third
  // may already be in the buffer.
  delegate.onData = [](TCPConnection& c, const Value&) { c.invalidate(); };
  Data stream;
  for (int i = 0; i < 3; ++i) {
    Data framed = frameBytes(ombrix::dumps(packet(i, u"frame")));
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  // A partial frame after them, which must not be touched once the buffer is gone.
  stream.insert(stream.end(), {0, 0, 0, 9, 4});
  ASSERT_TRUE(peer->send(stream));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.ended(); }));
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(packet(9, u"after")))));
  // Gives a wrongly surviving event source several turns to deliver something before the final
  // comparison.
  for (int i = 0; i < 5; ++i) loop.runFor(0);
  EXPECT_EQ(delegate.frames, platform::Array{packet(0, u"frame")});
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
}

// A delivery that pauses reading is the last until reading goes on: the frames read with it
// and those the peer sends meanwhile wait (in the socket), then come in order.
TEST_F(TCPConnectionTest, PausedReadingHoldsTheFramesUntilItGoesOn) {
  open();
  // Pauses from within the first delivery, so the frames that arrived with it must be held back
  // although they are already complete.
  delegate.onData = [](TCPConnection& c, const Value&) { c.setReadingPaused(true); };
  Data stream;
  for (int i = 0; i < 3; ++i) {
    Data framed = frameBytes(ombrix::dumps(packet(i, u"frame")));
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  ASSERT_TRUE(peer->send(stream));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.frames.size() == 1; }));
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(packet(3, u"frame")))));
  // Twenty short turns, enough for frames 1 to 3 to slip through if the pause did not hold.
  for (int i = 0; i < 20; ++i) loop.runFor(0.001);
  EXPECT_EQ(delegate.frames.size(), 1u);
  EXPECT_TRUE(connection->readingPaused());
  // Cleared before reading resumes, otherwise the next frame would pause the connection again.
  delegate.onData = nullptr;
  connection->setReadingPaused(false);
  // The peer sends nothing more, so resuming must itself bring out the frames already read,
  // without waiting for new bytes.
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.frames.size() == 4; }));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(delegate.frames[i], packet(i, u"frame"));
  EXPECT_TRUE(connection->isValid());
}

TEST_F(TCPConnectionTest, DroppingTheLastReferenceInsideADeliveryIsSafe) {
  open();
  // The fixture held the only reference it knows of, so the connection may be destroyed as soon as
  // this delivery is over. The delivery in progress has to outlast the reset, and the close must
  // still be reported.
  delegate.onData = [&](TCPConnection&, const Value&) { connection.reset(); };
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(packet(1, u"bye")))));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.ended(); }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
  EXPECT_TRUE(peer->waitForEof());
}

TEST_F(TCPConnectionTest, AnOversizedFrameLengthClosesTheConnection) {
  testsupport::ConsoleCapture console;
  open();
  ASSERT_TRUE(peer->send(frameBytes(ombrix::dumps(packet(1, u"fine")))));
  // The literal is split because a hex escape runs on through following hex digits: abc would
  // become part of the last one. The four bytes FF form the length 4294967295, and the size 7
  // covers them and the three letters.
  ASSERT_TRUE(
      peer->send(std::string_view("\xff\xff\xff\xff"
                                  "abc",
                                  7)));
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.ended(); }));
  // The sound frame ahead of the bad length is still delivered, and only then does the connection
  // close.
  EXPECT_EQ(delegate.frames, platform::Array{packet(1, u"fine")});
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open", "close"}));
  EXPECT_TRUE(console.contains(
      "-[TCPConnection _parseOmbrixPacket]: Frame length (4294967295) exceeds the limit "
      "(16777216)"));
  EXPECT_TRUE(peer->waitForEof());
}

// The frame reader alone: lengths at the limit, and every split point of a stream.
using TCPConnectionDeathTest = TCPConnectionTest;

// Gtest runs suites whose names end in DeathTest before the others, which is why the fixture has a
// second name.
TEST_F(TCPConnectionDeathTest, SendingOrEndingFromAnotherThreadIsCaught) {
  if (!platform::kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out";
  // This style starts the test program again for each death check instead of just forking, which
  // suits a process that may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open();
  const std::vector<std::function<void()>> calls{
      [&] { connection->sendOmbrixData(packet(3, u"x")); },
      [&] { connection->sendDataInBuffer(); },
      [&] { connection->invalidate(); },
  };
  // Each call dies in a child process, so the parent's connection is untouched and can still send
  // below.
  for (const auto& call : calls)
    EXPECT_DEATH(std::thread(call).join(), "called on the wrong thread");
  // Its own thread may.
  EXPECT_TRUE(connection->sendOmbrixData(packet(3, u"x")));
  EXPECT_EQ(peerReadsFrame(), packet(3, u"x"));
}

// Feeds the reader directly, with no socket, so that every cut can be tried. Each payload has an
// empty frame before it, which must be skipped without being returned.
TEST(FrameReaderTest, ParsesAtEverySplitAndRefusesLengthsOverTheLimit) {
  Data stream;
  const std::vector<Data> payloads = {pattern(1, 1), pattern(300, 2), pattern(4, 3)};
  for (const Data& p : payloads) {
    Data framed = frameBytes(p);
    stream.insert(stream.end(), {0, 0, 0, 0});
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  // The stream is 9 + 308 + 12 = 329 bytes, which gives 330 split points. At the first and the
  // last one of the two parts is empty, so appending nothing is covered too.
  for (size_t split = 0; split <= stream.size(); ++split) {
    FrameReader reader;
    std::vector<Data> got;
    std::span<const uint8_t> payload;
    for (auto [from, to] : {std::pair{size_t(0), split}, std::pair{split, stream.size()}}) {
      reader.append(stream.data() + from, to - from);
      // Takes out all complete frames before compacting. The payload is a view into the reader's
      // buffer, so it is copied while still valid.
      while (reader.next(payload) == FrameReader::Result::Frame)
        got.emplace_back(payload.begin(), payload.end());
      reader.compact();
    }
    EXPECT_EQ(got, payloads) << "split at " << split;
    // No bytes may be left over, which also shows that the empty frames were used up.
    EXPECT_EQ(reader.unparsedBytes(), 0u);
  }

  struct Case {
    uint32_t length;
    FrameReader::Result result;
  };
  // The limit itself is allowed, so the reader waits for the payload. One more is refused from the
  // four header bytes alone, before any payload arrives.
  for (const Case& c : {Case{FrameReader::kMaxFrameLength, FrameReader::Result::NeedMore},
                        Case{FrameReader::kMaxFrameLength + 1, FrameReader::Result::TooLong},
                        Case{0xFFFFFFFFu, FrameReader::Result::TooLong}}) {
    FrameReader reader;
    const uint8_t header[] = {uint8_t(c.length >> 24), uint8_t(c.length >> 16),
                              uint8_t(c.length >> 8), uint8_t(c.length)};
    reader.append(header, 4);
    std::span<const uint8_t> payload;
    EXPECT_EQ(reader.next(payload), c.result) << c.length;
    if (c.result == FrameReader::Result::TooLong) {
      // The refused length is kept unshortened, so the connection can put the true number into its
      // log line.
      EXPECT_EQ(reader.refusedLength(), c.length);
    }
  }
}

}  // namespace
