// The network thread's reconnection policy, stepped slice by slice on the test thread with a
// manual shell clock: against a port that refuses, against the scripted server that drops
// the connection after the sign-in, and against one that refuses first and accepts later.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/OmbrixCmd.h"
#include "core/Utilities.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Data;
using platform::Value;
using testing::ElementsAre;

class ShellNetworkTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app().endpoints().setOmbrixHost(u"127.0.0.1");
  }
  void TearDown() override {
    app().network().release();
    ShellTest::TearDown();
  }

  // The splash shown or, while still visible, refreshed with "reconnecting".
  size_t reconnectSplashes() const {
    return log->count("splash.show:Reconnecting...|") +
           log->count("splash.refresh:Reconnecting...|");
  }
  size_t retryAlerts() const { return log->with("alert.retry").size(); }

  // Steps until the client has failed or been refused `count` more times.
  bool failures(size_t count) {
    const size_t target = reconnectSplashes() + count;
    return stepNetworkUntil([&] { return reconnectSplashes() >= target; });
  }
};

TEST_F(ShellNetworkTest, ThreeReconnectionsThenTheRetryAlertUntilReconnectIsPressed) {
  testsupport::RefusingPort refusing;
  app().endpoints().setOmbrixPort(refusing.port());
  app().openConnection();
  const double start = clock->now();

  // Each failure shows the splash, pauses 0.5 s and connects again; the third sets the wait
  // flag and still reconnects.
  ASSERT_TRUE(failures(1));
  EXPECT_EQ(app().network().retryTimes(), 1);
  ASSERT_TRUE(failures(1));
  EXPECT_EQ(app().network().retryTimes(), 2);
  EXPECT_FALSE(app().network().retryWait());
  ASSERT_TRUE(failures(1));
  EXPECT_EQ(app().network().retryTimes(), 0);
  EXPECT_TRUE(app().network().retryWait());
  EXPECT_NE(app().network().connection(), nullptr);
  EXPECT_DOUBLE_EQ(clock->now() - start, 1.5);

  // The fourth failure asks for the alert and no longer reconnects, however many slices
  // pass; the alert comes once.
  ASSERT_TRUE(stepNetworkUntil([&] { return retryAlerts() == 1; }));
  for (int i = 0; i < 5; ++i) app().networkSlice();
  EXPECT_EQ(retryAlerts(), 1u);
  EXPECT_EQ(reconnectSplashes(), 3u);
  EXPECT_EQ(app().network().connection(), nullptr);
  EXPECT_EQ(log->with("alert.retry")[0],
            "alert.retry:" + shelltest::utf8(text(u"connectFailed")) + "|Reconnect");
  // Nothing is tried while the alert waits, and nothing says "Reconnecting...": the splash
  // went before the alert came.
  EXPECT_FALSE(splash->visible());
  const std::vector<std::string> entries = log->entries();
  const auto alertAt = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
    return e.rfind("alert.retry", 0) == 0;
  });
  ASSERT_NE(alertAt, entries.end());
  EXPECT_EQ(*std::prev(alertAt), "splash.hide");

  // "Reconnect": the next slice connects again, says so, and the count goes on from 0.
  app().buttonClickedFromAlert(ombrix::ShellAlert::Retry, u"Reconnect", 0);
  app().networkSlice();
  EXPECT_EQ(reconnectSplashes(), 4u);
  EXPECT_TRUE(splash->visible());
  EXPECT_EQ(app().network().retryTimes(), 1);
  EXPECT_FALSE(app().network().retryWait());
  ASSERT_TRUE(failures(2));
  EXPECT_TRUE(app().network().retryWait());  // the third of this round waits again...
  ASSERT_TRUE(stepNetworkUntil([&] { return retryAlerts() == 2; }));  // ...with a new alert
}

TEST_F(ShellNetworkTest, ARetryAlertAskedForBeforeReconnectDoesNotComeBack) {
  testsupport::RefusingPort refusing;
  app().endpoints().setOmbrixPort(refusing.port());
  app().openConnection();
  ASSERT_TRUE(failures(3));
  ASSERT_TRUE(app().network().retryWait());
  // The fourth failure posts the request to the main thread (this one); "Reconnect" comes
  // before the main loop gets to it.
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().connection() == nullptr; }));
  app().buttonClickedFromAlert(ombrix::ShellAlert::Retry, u"Reconnect", 0);
  drainMain();
  EXPECT_EQ(retryAlerts(), 0u);
  app().networkSlice();
  EXPECT_EQ(reconnectSplashes(), 4u);
}

TEST_F(ShellNetworkTest, ACloseAfterSignInDropsTheQueueAndSignsInAgainFirst) {
  GamePeer peer;
  int signIns = 0;
  peer.onCommand(0, [&signIns](GamePeer& p, const Value&) {
    ++signIns;
    p.sendPacket(Value::array({Value(0), Value(platform::format("sess-%d", signIns)),
                               Value(platform::Array()), Value(u"D"), Value(u""),
                               Value(platform::kNull), Value(platform::kNull),
                               Value(platform::kNull), Value(platform::kNull), Value(9)}));
  });
  app().endpoints().setOmbrixPort(peer.port());
  app().account().setPhone(u"15550100001");
  app().account().setPass(ombrix::md5(u"pw"));
  app().openConnection();
  app().trylogin(app().account().phone(), app().account().pass());
  ASSERT_TRUE(stepNetworkUntil([&] { return peer.expectCommand(403, 0).has_value(); }));
  ASSERT_EQ(app().sessionKey(), u"sess-1");
  drainMain();
  peer.takeReceived();

  // Queued while the server closes: a plain packet and one waiting for sign-in.
  peer.dropConnection();
  ASSERT_TRUE(peer.waitForDisconnect());
  app().send(Value::array({Value(3), Value(u"before the close")}));
  ASSERT_TRUE(stepNetworkUntil([&] { return reconnectSplashes() == 1; }));
  EXPECT_EQ(app().sendQueue().count(), 1);  // only the new sign-in
  app().send(Value::array({Value(3), Value(u"after the close")}));

  ASSERT_TRUE(peer.waitForConnections(2));
  ASSERT_TRUE(stepNetworkUntil([&] { return app().sessionKey() == u"sess-2"; }));
  ASSERT_TRUE(stepNetworkUntil([&] { return peer.expectCommand(403, 0).has_value(); }));
  std::vector<int> seen;
  platform::Array texts;
  for (const Value& p : peer.takeReceived()) {
    seen.push_back(p[0].intValue());
    if (p[0].intValue() == 3) texts.push_back(p[1]);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], 0);  // the sign-in before anything queued later
  EXPECT_THAT(texts, ElementsAre(Value(u"after the close")));
  EXPECT_TRUE(log->has("splash.show:Reconnecting...|"));
  EXPECT_EQ(app().network().retryTimes(), 1);
}

TEST_F(ShellNetworkTest, ASignInLeftUnansweredGoesTheWayOfADroppedConnection) {
  GamePeer silent;  // takes every connection and never answers
  app().endpoints().setOmbrixPort(silent.port());
  app().account().setPhone(u"15550100001");
  app().account().setPass(ombrix::md5(u"pw"));
  app().openConnection();
  app().trylogin(app().account().phone(), app().account().pass());
  const double timeout = ombrix::NetworkPolicy::kSignInTimeout;

  // Each connection carries the sign-in (again, after the first) and is dropped when it has
  // waited its time; the third drop sets the wait and still reconnects.
  for (size_t round = 1; round <= 4; ++round) {
    ASSERT_TRUE(silent.waitForConnections(static_cast<int>(round)));
    ASSERT_TRUE(stepNetworkUntil([&] { return silent.expectCommand(0, 0).has_value(); }))
        << "round " << round;
    clock->advance(timeout - 1);
    app().networkSlice();
    EXPECT_EQ(reconnectSplashes(), round - 1);
    clock->advance(1);
    app().networkSlice();
    if (round < 4) {
      EXPECT_EQ(reconnectSplashes(), round);
      EXPECT_EQ(app().network().retryWait(), round == 3);
    }
  }
  // The fourth unanswered sign-in brings the retry alert and no new connection.
  ASSERT_TRUE(stepNetworkUntil([&] { return retryAlerts() == 1; }));
  EXPECT_EQ(reconnectSplashes(), 3u);
  EXPECT_EQ(app().network().connection(), nullptr);
  EXPECT_TRUE(log->has("splash.show:" + shelltest::utf8(text(u"loggingsplash")) + "|"));
}

// A server that takes every connection and never answers is told as a refusing one is, and
// within a minute: time passes only while a connection is open and its sign-in unanswered.
TEST_F(ShellNetworkTest, ASilentServerBringsTheRetryAlertWithinAMinute) {
  GamePeer silent;
  app().endpoints().setOmbrixPort(silent.port());
  app().account().setPhone(u"15550100001");
  app().account().setPass(ombrix::md5(u"pw"));
  app().openConnection();
  app().trylogin(app().account().phone(), app().account().pass());
  const double start = clock->now();
  int connections = 0;
  while (retryAlerts() == 0) {
    ASSERT_LT(clock->now() - start, 300) << "no retry alert";
    if (app().network().connection()) {
      ASSERT_TRUE(silent.waitForConnections(++connections));
      ASSERT_TRUE(stepNetworkUntil([&] { return silent.expectCommand(0, 0).has_value(); }));
      const size_t drops = reconnectSplashes();
      while (reconnectSplashes() == drops && app().network().connection()) {
        ASSERT_LT(clock->now() - start, 300) << "the silent connection is never dropped";
        clock->advance(1);
        app().networkSlice();
      }
    } else {
      ASSERT_TRUE(stepNetworkUntil([&] { return retryAlerts() == 1; }));
    }
  }
  EXPECT_LT(clock->now() - start, 60);
  EXPECT_EQ(connections, 4);  // as many tries as against a refusing port
  EXPECT_FALSE(splash->visible());
}

TEST_F(ShellNetworkTest, AnAnsweredSignInHasNoTimeLimit) {
  GamePeer peer;
  peer.onCommand(0, [](GamePeer& p, const Value&) {
    p.sendPacket(Value::array({Value(0), Value(1)}));  // a refusal is an answer too
  });
  app().endpoints().setOmbrixPort(peer.port());
  app().account().setPhone(u"15550100001");
  app().account().setPass(ombrix::md5(u"pw"));
  app().openConnection();
  app().trylogin(app().account().phone(), app().account().pass());
  ASSERT_TRUE(stepNetworkUntil([&] {
    return app().network().pendingSignIn() == ombrix::PendingSignIn::kNone &&
           app().network().state() == 1;
  }));
  clock->advance(10 * ombrix::NetworkPolicy::kSignInTimeout);
  app().networkSlice();
  app().networkSlice();
  EXPECT_EQ(reconnectSplashes(), 0u);
  EXPECT_EQ(app().network().state(), 1);
}

TEST_F(ShellNetworkTest, AFailureBeforeOpeningKeepsTheQueueAndDoesNotSignIn) {
  GamePeer peer;
  peer.refuseConnections(true);
  app().endpoints().setOmbrixPort(peer.port());
  app().openConnection();
  app().send(Value::array({Value(3), Value(u"kept")}));

  ASSERT_TRUE(failures(1));
  EXPECT_EQ(app().sendQueue().count(), 1);

  peer.refuseConnections(false);
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  ASSERT_TRUE(stepNetworkUntil([&] { return peer.expectCommand(3, 0).has_value(); }));
  EXPECT_FALSE(peer.expectCommand(0, 0).has_value());
  EXPECT_EQ(app().sendQueue().count(), 0);
}

TEST_F(ShellNetworkTest, EachSliceStartsTheWebCachesRequestsAndPumpsTheVoiceClient) {
  struct Voice : ombrix::VoiceClient {
    bool startNewConnection() override { return startNow; }
    void connect() override { calls.push_back("connect"); }
    void startVOIP() override { calls.push_back("startVOIP"); }
    int32_t conStatus() const override { return status; }
    void sendBufferedData() override { calls.push_back("sendBufferedData"); }
    bool shouldStop() override { return stopNow; }
    void stopVOIP() override { calls.push_back("stopVOIP"); }
    bool startNow = false, stopNow = false;
    int32_t status = 0;
    std::vector<std::string> calls;
  };
  auto voip = std::make_shared<Voice>();
  ombrix::ShellServices services;
  services.voip = voip;
  app().services().setShellServices(services);
  app().network().setState(ombrix::kConnecting);

  app().networkSlice();  // the web cache does not exist yet and is not made here
  EXPECT_EQ(webCache->starts.load(), 0);
  ASSERT_NE(app().services().ombrixWebCache(), nullptr);
  voip->startNow = true;
  app().networkSlice();
  voip->startNow = false;
  voip->status = 1;
  voip->stopNow = true;
  app().networkSlice();
  EXPECT_EQ(webCache->starts.load(), 2);
  EXPECT_THAT(voip->calls, ElementsAre("connect", "startVOIP", "sendBufferedData", "stopVOIP"));
}

TEST_F(ShellNetworkTest, OpeningTheConnectionHidesTheSplashOverTheWelcomeScreen) {
  GamePeer peer;
  app().endpoints().setOmbrixPort(peer.port());
  screens->welcome = true;
  splash->shown = true;
  app().openConnection();
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  EXPECT_FALSE(splash->visible());
}

}  // namespace
