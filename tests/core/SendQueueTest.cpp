#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixPacket.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RecordingVantage.h"

namespace {

using ombrix::OmbrixAppDelegate;
using ombrix::OmbrixPacket;
using platform::Value;
using routingtest::Observer;
using routingtest::packet;
using routingtest::RecordingOutlet;
using testing::ElementsAre;
using testing::IsEmpty;

Value keepAlive() {
  return packet({Value(9999)});
}

OmbrixPacket numbered(int cmd, bool requireLogin = true) {
  OmbrixPacket p(cmd);
  p.setRequireLogin(requireLogin);
  return p;
}

std::vector<int> commands(const std::vector<Value>& packets) {
  std::vector<int> out;
  for (const Value& p : packets) out.push_back(p[0].intValue());
  return out;
}

// Checks that every sender's packets [cmd, sender, sequence] arrived complete and in order.
void expectPerSenderOrder(const std::vector<Value>& packets, int senders, int perSender) {
  std::map<int, int> next;
  for (const Value& p : packets) {
    const int sender = p[1].intValue();
    ASSERT_EQ(p[2].intValue(), next[sender]) << "sender " << sender;
    ++next[sender];
  }
  ASSERT_EQ(static_cast<int>(next.size()), senders);
  for (const auto& [sender, count] : next) EXPECT_EQ(count, perSender) << "sender " << sender;
}

TEST(OmbrixPacketTest, BuildsTheArrayAndRequiresLoginByDefault) {
  OmbrixPacket p(45);
  EXPECT_TRUE(p.requireLogin());
  p.addInt(-7);
  p.addObject(Value(u"text"));
  p.addObject(Value());                                   // absent becomes the null object
  p.addObjects({Value(1), Value(2), Value(), Value(3)});  // the list ends at absent
  p.addStringWithFormat("%d-%@", 12, platform::String(u"x"));
  EXPECT_EQ(p.count(), 7);
  EXPECT_EQ(p.array(), packet({Value(45), Value(-7), Value(u"text"), Value(platform::kNull),
                               Value(1), Value(2), Value(u"12-x")}));
  EXPECT_EQ(OmbrixPacket().count(), 0);
  EXPECT_TRUE(OmbrixPacket().array().isArray());
  p.setRequireLogin(false);
  EXPECT_FALSE(p.requireLogin());
}

class SendQueueTest : public ::testing::Test {
 protected:
  std::vector<Value> drain() {
    outlet.packets.clear();
    app.drainSendQueueInto(outlet);
    return outlet.packets;
  }

  OmbrixAppDelegate app;
  RecordingOutlet outlet;
};

TEST_F(SendQueueTest, KeepAliveFollowsTheSixHundredthEmptySliceInARow) {
  for (int slice = 1; slice < OmbrixAppDelegate::kKeepAliveIdleSlices; ++slice)
    ASSERT_THAT(drain(), IsEmpty()) << "slice " << slice;
  EXPECT_THAT(drain(), ElementsAre(keepAlive()));
  EXPECT_EQ(outlet.flushes, OmbrixAppDelegate::kKeepAliveIdleSlices);  // once every slice

  // A packet in between starts the count again.
  for (int slice = 0; slice < 300; ++slice) ASSERT_THAT(drain(), IsEmpty());
  app.send(packet({Value(5)}));
  EXPECT_THAT(drain(), ElementsAre(packet({Value(5)})));
  for (int slice = 1; slice < OmbrixAppDelegate::kKeepAliveIdleSlices; ++slice)
    ASSERT_THAT(drain(), IsEmpty()) << "slice " << slice;
  EXPECT_THAT(drain(), ElementsAre(keepAlive()));
}

TEST_F(SendQueueTest, AConnectionThatEndsKeepsTheRestQueuedInOrder) {
  for (int cmd = 1; cmd <= 5; ++cmd) app.send(packet({Value(cmd)}));
  app.send(Value());  // absent is not a packet
  outlet.invalidateAfter(2);
  EXPECT_EQ(commands(drain()), (std::vector<int>{1, 2}));
  EXPECT_EQ(app.sendQueueCount(), 3);

  app.send(packet({Value(6)}));
  RecordingOutlet fresh;
  app.drainSendQueueInto(fresh);
  EXPECT_EQ(commands(fresh.packets), (std::vector<int>{3, 4, 5, 6}));

  app.send(packet({Value(7)}));
  app.clearSendQueue();
  EXPECT_EQ(app.sendQueueCount(), 0);
}

TEST_F(SendQueueTest, PacketsKeepPerThreadOrderAcrossThreads) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 3000;
  std::atomic<int> running{kSenders};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        if (i % 2) {
          app.send(packet({Value(3), Value(s), Value(i)}));
        } else {
          OmbrixPacket p = numbered(3, false);
          p.addInt(s);
          p.addInt(i);
          app.sendPacket(p);
        }
      }
      --running;
    });
  }
  // The network thread's part, draining while the senders run.
  std::vector<Value> all;
  while (running.load() > 0 || app.sendQueueCount() > 0) {
    app.drainSendQueueInto(outlet);
    all.insert(all.end(), outlet.packets.begin(), outlet.packets.end());
    outlet.packets.clear();
  }
  for (auto& t : senders) t.join();
  app.drainSendQueueInto(outlet);
  all.insert(all.end(), outlet.packets.begin(), outlet.packets.end());
  std::erase(all, keepAlive());
  expectPerSenderOrder(all, kSenders, kPerSender);
}

TEST_F(SendQueueTest, PacketsWaitForTheSessionKeyAndLeaveInOrder) {
  Observer observer;
  app.addConnectionDelegate(&observer);

  app.sendPacket(numbered(1));
  app.sendPacket(numbered(2));
  app.sendPacket(numbered(3, false));  // needs no sign-in
  app.send(packet({Value(4)}));        // send: never waits
  EXPECT_EQ(app.packetsAfterLoginCount(), 2);
  EXPECT_EQ(commands(drain()), (std::vector<int>{3, 4}));

  // The sign-in: the waiting packets go out, then the key is set.
  app.send(packet({Value(77)}));
  app.sendPacket(numbered(109));
  app.flushPacketsAfterLogin();
  app.sendPacket(numbered(5));  // joins the list after the flush...
  app.setSessionKey(u"key");
  app.sendPacket(numbered(403));
  EXPECT_EQ(commands(drain()), (std::vector<int>{77, 1, 2, 109, 5, 403}));  // ...and still leaves
  EXPECT_EQ(app.packetsAfterLoginCount(), 0);
  EXPECT_EQ(app.sessionKey(), u"key");
  EXPECT_THAT(observer.calls(), ElementsAre("sessionKeyUpdated"));
  app.removeConnectionDelegate(&observer);
}

TEST_F(SendQueueTest, NoPacketIsStrandedWhileTheSignInCompletesOnAnotherThread) {
  constexpr int kSenders = 3;
  constexpr int kPerSender = 2000;
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      while (!go.load()) {
      }
      for (int i = 0; i < kPerSender; ++i) {
        OmbrixPacket p(8);
        p.addInt(s);
        p.addInt(i);
        app.sendPacket(p);
      }
    });
  }
  go = true;
  app.flushPacketsAfterLogin();
  app.setSessionKey(u"key");
  for (auto& t : senders) t.join();
  EXPECT_EQ(app.packetsAfterLoginCount(), 0);
  std::vector<Value> all = drain();
  expectPerSenderOrder(all, kSenders, kPerSender);
}

class Badges : public ombrix::TabBarBadges {
 public:
  void clearAllBadges() override { ++cleared; }
  int cleared = 0;
};

class ConnectionObserversTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::setReachabilityQuery(nullptr); }
  OmbrixAppDelegate app;
  testsupport::ConsoleCapture console;
};

TEST_F(ConnectionObserversTest, ALostConnectionClearsTheSessionTheWaitingListAndTheBadges) {
  auto badges = std::make_shared<Badges>();
  app.setTabBadges(badges);
  Observer first, second;
  app.addConnectionDelegate(&first);
  app.addConnectionDelegate(&second);
  app.fireConnectionResumed();
  EXPECT_EQ(app.networkStatus(), 2);

  app.sendPacket(numbered(1));
  app.sendPacket(numbered(2));
  app.fireConnectionLost();
  EXPECT_EQ(app.sessionKey(), u"");
  EXPECT_EQ(app.packetsAfterLoginCount(), 0);
  EXPECT_EQ(app.networkStatus(), 0);
  EXPECT_EQ(badges->cleared, 1);
  for (const Observer* o : {&first, &second})
    EXPECT_THAT(o->calls(),
                ElementsAre("connectionResumed", "sessionKeyUpdated", "connectionLost"));

  // What waited is gone for good: the next sign-in sends nothing of it.
  app.setSessionKey(u"again");
  RecordingOutlet outlet;
  app.drainSendQueueInto(outlet);
  EXPECT_THAT(outlet.packets, IsEmpty());
  app.removeConnectionDelegate(&first);
  app.removeConnectionDelegate(&second);
}

TEST_F(ConnectionObserversTest, TheNetworkKindComesFromTheReachabilityOfTheGameHost) {
  struct Case {
    std::optional<uint32_t> flags;
    int32_t status;
  };
  const std::vector<Case> cases{
      {std::nullopt, 0},
      {platform::kReachabilityFlagsReachable, 2},
      {platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsIsWWAN, 1},
  };
  app.setOmbrixHost(u"game.example");
  Observer observer;
  app.addConnectionDelegate(&observer);
  for (const Case& c : cases) {
    std::vector<platform::String> asked;
    platform::setReachabilityQuery([&](const platform::String& host) {
      asked.push_back(host);
      return c.flags;
    });
    app.fireConnectionResumed();
    EXPECT_EQ(app.networkStatus(), c.status);
    EXPECT_THAT(asked, ElementsAre(u"game.example"));
  }
  EXPECT_EQ(observer.calls().size(), cases.size());
  app.removeConnectionDelegate(&observer);
}

class ThrowingObserver : public Observer {
 public:
  explicit ThrowingObserver(int kind) : kind_(kind) {}

 protected:
  void record(const std::string& call) override {
    Observer::record(call);
    if (kind_ == 0) throw platform::Exception(u"BadState", u"observer broke");
    if (kind_ == 1) throw std::runtime_error("plain failure");
    throw 42;
  }

 private:
  int kind_;
};

TEST_F(ConnectionObserversTest, AnObserverThatThrowsDoesNotStopTheOthers) {
  testsupport::RecordingVantage vantage;
  Observer before, after;
  ThrowingObserver throwsPlatform(0), throwsStd(1), throwsOther(2);
  for (auto* o : std::initializer_list<ombrix::OmbrixConnectionStateDelegate*>{
           &before, &throwsPlatform, &throwsStd, &throwsOther, &after})
    app.addConnectionDelegate(o);

  app.notifiyConnectionDelegates(ombrix::ConnectionSelector::ConnectionLost);
  for (const Observer* o : std::initializer_list<const Observer*>{&before, &throwsPlatform,
                                                                  &throwsStd, &throwsOther, &after})
    EXPECT_THAT(o->calls(), ElementsAre("connectionLost"));

  EXPECT_TRUE(console.contains(
      "\n\tnotifiyConnectionDelegates, SEL:connectionLost, BadState, observer broke, (null)"));
  EXPECT_TRUE(console.contains("SEL:connectionLost, NSGenericException, plain failure"));
  EXPECT_TRUE(
      console.contains("\n\tnotifiyConnectionDelegates, SEL:connectionLost, (null), (null)"));
  const auto errors = vantage.errors();
  int reported = 0;
  for (const auto& e : errors)
    if (e.name == "notifiyConnectionDelegates" && e.message == "SEL:connectionLost") ++reported;
  EXPECT_EQ(reported, 3);
  for (auto* o : std::initializer_list<ombrix::OmbrixConnectionStateDelegate*>{
           &before, &throwsPlatform, &throwsStd, &throwsOther, &after})
    app.removeConnectionDelegate(o);
}

TEST_F(ConnectionObserversTest, ObserversAreListedOnceAndMayLeaveWhileNotified) {
  Observer once;
  app.addConnectionDelegate(&once);
  app.addConnectionDelegate(&once);
  EXPECT_EQ(app.connectionDelegateCount(), 1);
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN ")) << lines[0];
  EXPECT_NE(lines[0].find("\n\tduplicate delegate 0x"), std::string::npos) << lines[0];

  // One observer removes itself and the next one, which then hears nothing.
  struct Leaving : Observer {
    OmbrixAppDelegate* app = nullptr;
    Observer* alsoRemove = nullptr;
    void record(const std::string& call) override {
      Observer::record(call);
      app->removeConnectionDelegate(this);
      app->removeConnectionDelegate(alsoRemove);
    }
  } leaving;
  Observer removed, last;
  leaving.app = &app;
  leaving.alsoRemove = &removed;
  app.addConnectionDelegate(&leaving);
  app.addConnectionDelegate(&removed);
  app.addConnectionDelegate(&last);
  app.notifiyConnectionDelegates(ombrix::ConnectionSelector::WebDBUpdated);
  EXPECT_THAT(once.calls(), ElementsAre("webDBUpdated"));
  EXPECT_THAT(leaving.calls(), ElementsAre("webDBUpdated"));
  EXPECT_THAT(removed.calls(), IsEmpty());
  EXPECT_THAT(last.calls(), ElementsAre("webDBUpdated"));
  EXPECT_EQ(app.connectionDelegateCount(), 2);
  app.removeConnectionDelegate(&once);
  app.removeConnectionDelegate(&last);
}

}  // namespace
