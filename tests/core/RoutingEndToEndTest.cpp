// The messaging core against the scripted game server over loopback: the client's network
// thread connects, drains the send queue every slice and routes what arrives.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/DataCategories.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::ombrix;
using ombrix::OmbrixAppDelegate;
using ombrix::TCPConnection;
using ombrix::gamepeer::GamePeer;
using platform::RunLoop;
using platform::Value;
using routingtest::Observer;
using routingtest::packet;
using testing::ElementsAre;

// The network thread's shape: connect, then slices of at most 0.1 s, draining the send
// queue while the connection is open.
class NetworkThread {
 public:
  // Everything about the connection happens inside this lambda, so it is created, run and released
  // on the network thread. The stop token is looked at between slices, so a stop may take about a
  // slice to be noticed.
  NetworkThread(OmbrixAppDelegate& app, uint16_t port)
      : thread_("network", [&app, port](std::stop_token stop) {
          std::shared_ptr<TCPConnection> connection = TCPConnection::create(u"127.0.0.1", port);
          if (!connection) return;
          // The state is set before the delegate is attached, so that a state reported through the
          // delegate comes after this one and is not overwritten by it.
          app.network().setState(ombrix::kConnecting);
          connection->setDelegate(&app);
          while (!stop.stop_requested()) {
            RunLoop::current().runFor(0.1);
            if (app.network().state() == ombrix::kConnectionOpen) app.drainSendQueue(*connection);
          }
          // The application outlives this connection, and detaching it first keeps the
          // connection's release from calling into it.
          connection->setDelegate(nullptr);
        }) {}

 private:
  platform::Thread thread_;
};

class RoutingEndToEndTest : public ::testing::Test {
 protected:
  // The order matters. This thread becomes the main one and the receivers and observer are in
  // place before the network thread starts, so nothing it delivers finds them missing. Each test
  // then begins with an open connection and "connectionResumed" already recorded.
  void SetUp() override {
    ombrix::resetOmbrixForTesting();
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
    services.install(ombrix());
    ombrix().services().setTabBadges(badges);
    ombrix().addConnectionDelegate(&observer);
    ASSERT_TRUE(peer.listening());
    network = std::make_unique<NetworkThread>(ombrix(), peer.port());
    ASSERT_TRUE(peer.waitForConnection());
    ASSERT_TRUE(pumpMain([&] { return observer.saw("connectionResumed"); }));
  }
  // The network thread goes first because it holds a reference to the application that is reset
  // below. The observer is a member of the fixture and has to be taken off the list before it is
  // destroyed.
  void TearDown() override {
    network.reset();
    ombrix().removeConnectionDelegate(&observer);
    ombrix::resetOmbrixForTesting();
    RunLoop::resetMainForTesting();
  }

  // The test's own thread is the main thread, so work posted to it runs only while this pumps the
  // loop. A plain blocking wait for such work would never see it done.
  bool pumpMain(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(RunLoop::main(), condition, 10);
  }

  struct Badges : ombrix::TabBarBadges {
    void clearAllBadges() override { ++cleared; }
    // Atomic because the test reads it while the network thread is still running.
    std::atomic<int> cleared{0};
  };

  routingtest::Services services;
  std::shared_ptr<Badges> badges = std::make_shared<Badges>();
  Observer observer;
  GamePeer peer;
  // Held by pointer so that SetUp can start the thread late and TearDown can end it early.
  std::unique_ptr<NetworkThread> network;
};

TEST_F(RoutingEndToEndTest, PacketsFromThreeThreadsArriveIntactAndInPerThreadOrder) {
  constexpr int kSenders = 3;
  constexpr int kPerSender = 1000;
  auto payload = [](int sender, int i) {
    // Lengths run from 0 to 299 and change with each packet: sender 0 at i = 10 gives 370 % 300 =
    // 70 accented letters. These and the two characters added after them take two, three and four
    // bytes in UTF-8, so a length counted in the wrong unit shows up.
    platform::String text(static_cast<size_t>((i * 37 + sender) % 300), u'\u00e9');
    text += u"\u4e2d\U0001F600";
    return text;
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i)
        ombrix().send(packet(
            {Value(3), Value(s), Value(i), Value(payload(s, i)), Value(int64_t{1} << (32 + s))}));
    });
  for (auto& t : senders) t.join();

  ASSERT_TRUE(peer.waitForPackets(kSenders * kPerSender, 30));
  // Holds the index expected next from each sender, starting at 0. Senders may interleave freely,
  // but a lost, repeated or swapped packet breaks its own sender's run at once.
  std::map<int, int> next;
  for (const Value& p : peer.takeReceived()) {
    // This packet does not come from the senders and has no second element to read below.
    if (p == packet({Value(9999)})) continue;
    const int s = p[1].intValue();
    ASSERT_EQ(p[2].intValue(), next[s]) << "sender " << s;
    ASSERT_EQ(p, packet({Value(3), Value(s), Value(next[s]), Value(payload(s, next[s])),
                         Value(int64_t{1} << (32 + s))}));
    ++next[s];
  }
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kPerSender);
  EXPECT_EQ(peer.badFrames(), 0);
}

TEST_F(RoutingEndToEndTest, ThePeersPacketsReachTheirReceivers) {
  testsupport::ConsoleCapture console;
  const Value chat = packet({Value(3), Value(7), Value(u"hi")});
  const Value game = packet({Value(21), Value(5)});
  const Value cached = packet({Value(23), Value(platform::dataFromBytes("res"))});
  const Value fetch = packet({Value(400), Value(u"http://pages/x")});
  // A whole encoded packet is compressed and carried inside another. The game cache must receive
  // the inner one, as if it had been sent by itself.
  const Value zipped =
      packet({Value(1000), Value(1), Value(*ombrix::newZlibDeflate(ombrix::dumps(cached)))});
  for (const Value& p : {chat, game, zipped, fetch, packet({Value(200)})})
    ASSERT_TRUE(peer.sendPacket(p));

  // The game cache needs no wait of its own: its packet is sent before the web cache's, and both
  // are handled in place on the network thread, so once the second is recorded the first is too.
  ASSERT_TRUE(pumpMain([&] {
    return services.im->onMain->count() == 1 && services.gameRoom->onMain->count() == 1 &&
           services.webCache->onNetwork->count() == 1;
  }));
  EXPECT_THAT(services.im->onMain->packets(), ElementsAre(chat));
  EXPECT_THAT(services.gameRoom->onMain->packets(), ElementsAre(game));
  EXPECT_THAT(services.gameCache->onNetwork->packets(), ElementsAre(cached));
  EXPECT_THAT(services.webCache->onNetwork->packets(), ElementsAre(fetch));
  // The messenger's fake records a packet on the network thread before posting it to the main one,
  // so both lists have an entry by now.
  EXPECT_NE(services.im->onNetwork->threads()[0], std::this_thread::get_id());
  EXPECT_EQ(services.im->onMain->threads()[0], std::this_thread::get_id());
  EXPECT_FALSE(console.contains("undefined cmd"));

  // A reply to a packet of the client's, scripted on the peer.
  peer.onCommand(45, [](GamePeer& p, const Value& request) {
    p.sendPacket(packet({Value(17), request[1]}));
  });
  ombrix().send(packet({Value(45), Value(12)}));
  ASSERT_TRUE(pumpMain([&] { return services.avatars->onMain->count() == 1; }));
  EXPECT_THAT(services.avatars->onMain->packets(), ElementsAre(packet({Value(17), Value(12)})));
}

TEST_F(RoutingEndToEndTest, ADroppedConnectionIsReportedToTheObservers) {
  ombrix().setSessionKey(u"session");
  ombrix().sendPacket(ombrix::OmbrixPacket(5));
  // Waiting for the packet to arrive proves the connection was in use before it is dropped.
  ASSERT_TRUE(pumpMain([&] { return peer.expectCommand(5, 0).has_value(); }));
  EXPECT_EQ(ombrix().network().state(), 1);

  peer.dropConnection();
  ASSERT_TRUE(pumpMain([&] { return observer.saw("connectionLost"); }));
  EXPECT_EQ(ombrix().network().state(), 3);
  EXPECT_EQ(ombrix().sessionKey(), u"");
  EXPECT_EQ(badges->cleared.load(), 0);
  // The session key is reported twice: once when the test sets it and once when the loss empties
  // it, which comes before the loss itself is announced.
  EXPECT_THAT(observer.calls(), ElementsAre("connectionResumed", "sessionKeyUpdated",
                                            "sessionKeyUpdated", "connectionLost"));
}

// The peer itself: refusing, delayed answers and frames it cannot read.
class GamePeerTest : public ::testing::Test {
 protected:
  // Needs no lock, since the callbacks run on the test's thread while it pumps the loop.
  struct Delegate : ombrix::TCPConnectionDelegate {
    void connectionDidReceiveData(TCPConnection&, const Value& v) override { frames.push_back(v); }
    void connectionDidOpen(TCPConnection&) override { events.push_back("open"); }
    void connectionDidClose(TCPConnection&) override { events.push_back("close"); }
    void connectionDidFailOpening(TCPConnection&) override { events.push_back("fail"); }
    platform::Array frames;
    std::vector<std::string> events;
  };

  std::shared_ptr<TCPConnection> connect() {
    auto connection = TCPConnection::create(u"127.0.0.1", peer.port());
    if (connection) connection->setDelegate(&delegate);
    return connection;
  }
  bool pump(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(loop, condition);
  }

  RunLoop& loop = RunLoop::current();
  GamePeer peer;
  Delegate delegate;
};

TEST_F(GamePeerTest, RefusesWhileAskedAndServesAgainAfterwards) {
  peer.refuseConnections(true);
  auto refused = connect();
  // A refusal is not known at creation: a connection object is returned, and the failure arrives
  // later as an event.
  ASSERT_TRUE(refused);
  ASSERT_TRUE(pump([&] { return !delegate.events.empty(); }));
  EXPECT_THAT(delegate.events, ElementsAre("fail"));
  EXPECT_EQ(peer.connectionsAccepted(), 0);

  peer.refuseConnections(false);
  auto connection = connect();
  // The events of both attempts share one list, so the second is complete at two entries.
  ASSERT_TRUE(pump([&] { return delegate.events.size() == 2; }));
  EXPECT_EQ(delegate.events[1], "open");
  ASSERT_TRUE(peer.waitForConnections(1));

  peer.resetConnection();
  // A connection that had opened ends with "close"; "fail" is for one that never did.
  ASSERT_TRUE(pump([&] { return delegate.events.size() == 3; }));
  EXPECT_EQ(delegate.events[2], "close");
  connection->setDelegate(nullptr);
}

TEST_F(GamePeerTest, AnswersAfterADelayAndCountsFramesItCannotRead) {
  auto connection = connect();
  ASSERT_TRUE(pump([&] { return connection->isValid(); }));
  ASSERT_TRUE(peer.waitForConnection());
  // Asked for first but delivered second, which shows that the delay does not hold up the packet
  // sent after it.
  peer.sendPacketAfter(30, packet({Value(2)}));
  ASSERT_TRUE(peer.sendPacket(packet({Value(1)})));
  ASSERT_TRUE(pump([&] { return delegate.frames.size() == 2; }));
  EXPECT_THAT(delegate.frames, ElementsAre(packet({Value(1)}), packet({Value(2)})));

  // An unknown tag, then a good frame: the good one still arrives.
  connection->sendData(platform::Data{0xEE});
  connection->sendOmbrixData(packet({Value(9), Value(u"ok")}));
  const std::optional<Value> good = peer.expectCommand(9);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, packet({Value(9), Value(u"ok")}));
  // The good frame followed the bad one on the same stream, so the bad one has been counted by
  // now.
  EXPECT_EQ(peer.badFrames(), 1);

  // A length past the frame limit ends the connection.
  connection->sendRawData(platform::Data{0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(pump([&] { return !connection->isValid(); }));
  // The second one is the oversized length; the first was the unknown tag, which left the
  // connection open.
  EXPECT_EQ(peer.badFrames(), 2);
  connection->setDelegate(nullptr);
}

}  // namespace
