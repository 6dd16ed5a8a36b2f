// The connection observers: their list, and what the application delegate tells them when
// the connection comes back or goes.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixPacket.h"
#include "core/delegate/ConnectionObservers.h"
#include "platform/foundation/Exception.h"
#include "platform/net/Reachability.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RecordingVantage.h"

namespace {

using ombrix::OmbrixAppDelegate;
using ombrix::OmbrixPacket;
using platform::Value;
using routingtest::Observer;
using routingtest::RecordingOutlet;
using testing::ElementsAre;
using testing::IsEmpty;

// A packet that can be told from others by its command number alone.
OmbrixPacket numbered(int cmd) {
  return OmbrixPacket(cmd);
}

class Badges : public ombrix::TabBarBadges {
 public:
  void clearAllBadges() override { ++cleared; }
  int cleared = 0;
};

// What the application delegate does when the connection comes back or goes.
class ConnectionStateTest : public ::testing::Test {
 protected:
  // The query is shared by the whole process, and one test installs a lambda that refers to its
  // own locals. Clearing it here keeps later tests from calling into them.
  void TearDown() override { platform::setReachabilityQuery(nullptr); }
  OmbrixAppDelegate app;
  testsupport::ConsoleCapture console;
};

class ConnectionObserversTest : public ::testing::Test {
 protected:
  ombrix::ConnectionObservers observers;
  testsupport::ConsoleCapture console;
};

TEST_F(ConnectionStateTest, ALostConnectionClearsTheSessionAndTheWaitingListButNoBadge) {
  auto badges = std::make_shared<Badges>();
  app.services().setTabBadges(badges);
  Observer first, second;
  app.addConnectionDelegate(&first);
  app.addConnectionDelegate(&second);
  app.fireConnectionResumed();
  EXPECT_EQ(app.networkStatus(), 2);

  // No session key was set, so both packets wait at the gate and do not reach the send queue.
  app.sendPacket(numbered(1));
  app.sendPacket(numbered(2));
  app.fireConnectionLost();
  EXPECT_EQ(app.sessionKey(), u"");
  EXPECT_EQ(app.sessionGate().waitingCount(), 0);
  EXPECT_EQ(app.networkStatus(), 0);
  EXPECT_EQ(badges->cleared, 0);  // as last set: a page's badge has no one to set it again
  // No key was set in this test, yet the observers still hear of a key update, and they hear it
  // before the loss itself.
  for (const Observer* o : {&first, &second})
    EXPECT_THAT(o->calls(),
                ElementsAre("connectionResumed", "sessionKeyUpdated", "connectionLost"));

  // What waited is gone for good: the next sign-in sends nothing of it.
  app.setSessionKey(u"again");
  // The new key opens the gate, so a packet that had survived the loss would now be in the queue
  // and would show up in this outlet.
  RecordingOutlet outlet;
  app.sendQueue().drainInto(outlet);
  EXPECT_THAT(outlet.packets, IsEmpty());
  // The list holds plain pointers and the fixture outlives these locals, so they have to leave
  // before the test returns.
  app.removeConnectionDelegate(&first);
  app.removeConnectionDelegate(&second);
}

TEST_F(ConnectionStateTest, TheNetworkKindComesFromTheReachabilityOfTheGameHost) {
  struct Case {
    std::optional<uint32_t> flags;
    int32_t status;
  };
  // No answer and no connection both count as 0. A reachable host gives 2, and the same host with
  // the WWAN flag added gives 1.
  const std::vector<Case> cases{
      {std::nullopt, 0},
      {platform::kReachabilityFlagsReachable, 2},
      {platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsIsWWAN, 1},
  };
  app.endpoints().setOmbrixHost(u"game.example");
  Observer observer;
  app.addConnectionDelegate(&observer);
  for (const Case& c : cases) {
    // Made anew for each case, so the check below also proves that one resume asks exactly once.
    std::vector<platform::String> asked;
    platform::setReachabilityQuery([&](const platform::String& host) {
      asked.push_back(host);
      return c.flags;
    });
    // The status is worked out when the connection resumes, so the query has to be in place before
    // this call.
    app.fireConnectionResumed();
    EXPECT_EQ(app.networkStatus(), c.status);
    EXPECT_THAT(asked, ElementsAre(u"game.example"));
  }
  // One notification for each resume, three in all, whatever the network kind was, even for the
  // case with status 0.
  EXPECT_EQ(observer.calls().size(), cases.size());
  app.removeConnectionDelegate(&observer);
}

// Notes the call as a plain observer does and then throws, so a test can see both that it was
// reached and what became of its exception. The kind picks a platform exception, a standard one,
// or an int that belongs to no exception class.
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

// Places three throwing observers between two quiet ones, so the last one is told only if each
// exception is caught on its own.
TEST_F(ConnectionObserversTest, AnObserverThatThrowsDoesNotStopTheOthers) {
  testsupport::RecordingVantage vantage;
  Observer before, after;
  ThrowingObserver throwsPlatform(0), throwsStd(1), throwsOther(2);
  // The element type is spelled out because the addresses have different types, from which a plain
  // braced list could not be deduced.
  for (auto* o : std::initializer_list<ombrix::OmbrixConnectionStateDelegate*>{
           &before, &throwsPlatform, &throwsStd, &throwsOther, &after})
    observers.add(o);

  observers.notify(ombrix::ConnectionSelector::ConnectionLost);
  for (const Observer* o : std::initializer_list<const Observer*>{&before, &throwsPlatform,
                                                                  &throwsStd, &throwsOther, &after})
    EXPECT_THAT(o->calls(), ElementsAre("connectionLost"));

  // A platform exception shows its own name and reason. A standard one gets a generic name with
  // its text as the reason, and a thrown int leaves both as (null).
  EXPECT_TRUE(console.contains(
      "\n\tnotifiyConnectionDelegates, SEL:connectionLost, BadState, observer broke, (null)"));
  EXPECT_TRUE(console.contains("SEL:connectionLost, NSGenericException, plain failure"));
  EXPECT_TRUE(
      console.contains("\n\tnotifiyConnectionDelegates, SEL:connectionLost, (null), (null)"));
  const auto errors = vantage.errors();
  int reported = 0;
  for (const auto& e : errors)
    if (e.name == "notifiyConnectionDelegates" && e.message == "SEL:connectionLost") ++reported;
  // One report for each throwing observer. Filtering by name and message keeps other recorded
  // errors out of the count.
  EXPECT_EQ(reported, 3);
  for (auto* o : std::initializer_list<ombrix::OmbrixConnectionStateDelegate*>{
           &before, &throwsPlatform, &throwsStd, &throwsOther, &after})
    observers.remove(o);
}

TEST_F(ConnectionObserversTest, ObserversAreListedOnceAndMayLeaveWhileNotified) {
  Observer once;
  observers.add(&once);
  // The second add must only warn. Were the pointer listed twice, the count would be 2 and one
  // notice would arrive twice.
  observers.add(&once);
  EXPECT_EQ(observers.count(), 1);
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN ")) << lines[0];
  EXPECT_NE(lines[0].find("\n\tduplicate delegate 0x"), std::string::npos) << lines[0];

  // One observer removes itself and the next one, which then hears nothing.
  struct Leaving : Observer {
    ombrix::ConnectionObservers* list = nullptr;
    Observer* alsoRemove = nullptr;
    void record(const std::string& call) override {
      Observer::record(call);
      list->remove(this);
      // The next observer has not been told yet, so taking it out now must also cancel its call in
      // this round.
      list->remove(alsoRemove);
    }
  } leaving;
  Observer removed, last;
  leaving.list = &observers;
  leaving.alsoRemove = &removed;
  // The order matters: this one has to come before the observer it removes, or that one would
  // already have been told.
  observers.add(&leaving);
  observers.add(&removed);
  observers.add(&last);
  observers.notify(ombrix::ConnectionSelector::WebDBUpdated);
  EXPECT_THAT(once.calls(), ElementsAre("webDBUpdated"));
  EXPECT_THAT(leaving.calls(), ElementsAre("webDBUpdated"));
  EXPECT_THAT(removed.calls(), IsEmpty());
  EXPECT_THAT(last.calls(), ElementsAre("webDBUpdated"));
  // Four observers were listed and two left during the round, which leaves the first and the last.
  EXPECT_EQ(observers.count(), 2);
  observers.remove(&once);
  observers.remove(&last);
}

}  // namespace
