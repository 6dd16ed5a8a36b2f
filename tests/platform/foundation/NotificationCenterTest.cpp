/*
 * Exercises the notification centre: which observers a post reaches and in what order, and what
 * happens when observers come and go during a post or on other threads. Callbacks mostly append to
 * a list or bump a counter captured by reference, and the test compares that with the expected
 * deliveries. Observers are added either directly on the centre, and removed by id, observer
 * address or filter, or through ObserverRegistration and ObserverGroup, which remove them when
 * reset, cleared or destroyed. observerCount then shows that no registration is left behind.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::String;
using platform::Value;

TEST(NotificationCenterTest, DeliversByNameAndSenderWithUserInfo) {
  NotificationCenter center;
  std::vector<std::string> got;
  int senderA = 0, senderB = 0;
  // Observers and senders are plain ints here: their addresses tell them apart, and their values
  // are not read.
  const int observer = 0;
  center.addObserver(&observer, u"ping", [&](const Notification& n) {
    got.push_back("any " + std::to_string(n.userInfo[Value(u"n")].intValue()));
  });
  center.addObserver(&observer, u"ping", &senderA, [&](const Notification& n) {
    EXPECT_EQ(n.objectAs<int>(), &senderA);
    got.push_back("fromA");
  });
  // With an empty name and no sender this one hears every post, "pong" included.
  center.addObserver(nullptr, u"", [&](const Notification& n) {
    got.push_back("all " + platform::toUtf8(n.name));
  });

  platform::Dictionary info;
  info.set(Value(u"n"), Value(3));
  center.postNotification(u"ping", Notification::unowned(&senderA), Value(info));
  center.postNotification(u"ping", Notification::unowned(&senderB));
  center.postNotification(u"pong");
  // Callbacks run in the order they were added. The second post comes from senderB, so "fromA" is
  // missing, and it carries no user info, so n reads as 0.
  EXPECT_EQ(got, (std::vector<std::string>{"any 3", "fromA", "all ping", "any 0", "all ping",
                                           "all pong"}));
}

TEST(NotificationCenterTest, RemovalByIdObserverOrFilterAlsoDuringAPost) {
  NotificationCenter center;
  std::vector<std::string> got;
  const int me = 0, other = 0;
  int sender = 0;
  NotificationCenter::ObserverId second = 0;
  center.addObserver(&me, u"x", [&](const Notification&) {
    got.push_back("first");
    center.removeObserver(second);  // removed while the post runs: not called
    center.addObserver(&me, u"x", [&](const Notification&) { got.push_back("late"); });
  });
  // The first callback captured this variable by reference, so it sees the id although it was
  // registered earlier.
  second = center.addObserver(&other, u"x", [&](const Notification&) { got.push_back("second"); });
  center.postNotification(u"x");
  EXPECT_EQ(got,
            (std::vector<std::string>{"first"}));  // one added during the post waits for the next
  got.clear();
  // This post removes an id that is already gone, which does nothing, and adds another "late" that
  // does not run yet.
  center.postNotification(u"x");
  EXPECT_EQ(got, (std::vector<std::string>{"first", "late"}));

  center.addObserver(&other, u"y", &sender, [&](const Notification&) { got.push_back("y"); });
  center.addObserver(&other, u"z", [&](const Notification&) { got.push_back("z"); });
  // A null sender in the filter matches registrations for any sender, so the "y" one bound to
  // &sender goes while "z" stays.
  center.removeObserver(&other, u"y", nullptr);
  got.clear();
  center.postNotification(u"y", Notification::unowned(&sender));
  center.postNotification(u"z");
  EXPECT_EQ(got, (std::vector<std::string>{"z"}));
  center.removeObserver(&me);
  // Removing by observer takes "first" and both "late" callbacks at once; only the "z" one of the
  // other observer is left.
  EXPECT_EQ(center.observerCount(), 1u);
  center.removeAllObservers();
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterTest, PostsFromSeveralThreadsWhileObserversChange) {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  const int me = 0;
  center.addObserver(&me, u"tick", [&](const Notification&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        center.postNotification(u"tick");
        auto id = center.addObserver(nullptr, u"other", [](const Notification&) {});
        center.removeObserver(id);
      }
    });
  for (auto& th : threads) th.join();
  // 4 threads times 500 posts: each post reaches the "tick" observer once, whatever the other
  // threads add or remove meanwhile.
  EXPECT_EQ(delivered.load(), 2000);
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenterTest, RemovalWaitsForCallbacksRunningOnOtherThreads) {
  NotificationCenter center;
  auto owned = std::make_unique<int>(0);  // what the observer's owner frees once it removed it
  std::promise<void> entered, removed;
  std::future<void> removedFuture = removed.get_future();
  bool removalReturnedInside = false;
  platform::ObserverRegistration registration(center, u"go", [&](const Notification&) {
    // A promise can be set only once, so "go" must be posted a single time.
    entered.set_value();
    // The removal under way must not return while this call runs; a bounded wait keeps a
    // wrong centre from hanging the test.
    removalReturnedInside =
        removedFuture.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    // Touches the owner's memory after the wait, when a removal that returned early would already
    // have let it be freed.
    ++*owned;
  });
  std::thread poster([&] { center.postNotification(u"go"); });
  // The removal must start while the callback is running, or there would be nothing for it to wait
  // for.
  entered.get_future().wait();
  // Blocks until the callback has returned, so the int is freed only after its last use. The
  // promise is set later still, so the callback's wait runs its full 200 ms and yields false.
  registration.reset();
  owned.reset();
  removed.set_value();
  poster.join();
  EXPECT_FALSE(removalReturnedInside);

  // A callback dropping its own registration (on any thread) does not wait for itself.
  platform::ObserverRegistration self;
  int calls = 0;
  self = platform::ObserverRegistration(center, u"self", [&](const Notification&) {
    ++calls;
    self.reset();
  });
  // Joined before the next post, which then finds the registration gone and leaves calls at 1.
  std::thread([&] { center.postNotification(u"self"); }).join();
  center.postNotification(u"self");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterTest, TheSenderStaysAliveWhileItsPostRuns) {
  NotificationCenter center;
  auto sender = std::make_shared<std::string>("sender");
  std::weak_ptr<std::string> weak = sender;
  const int me = 0;
  // The callback captures the shared pointer itself by reference, so resetting it leaves the
  // notification's own reference as the last one.
  center.addObserver(&me, u"go", [&](const Notification& n) {
    sender.reset();  // the last outside reference goes
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(*n.objectAs<std::string>(), "sender");
  });
  center.postNotification(u"go", sender);
  // Once the post is over the centre keeps no reference to the sender.
  EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenterTest, RegistrationsAndGroupsRemoveTheirObserversWhenDropped) {
  NotificationCenter center;
  int one = 0, grouped = 0;
  {
    platform::ObserverRegistration outer;
    {
      // This form takes over an observer already added, by its id; the later ones add the observer
      // themselves.
      platform::ObserverRegistration inner(
          center, center.addObserver(nullptr, u"ping", [&](const Notification&) { ++one; }));
      outer = std::move(inner);  // the move carries it out of the inner scope
    }
    center.postNotification(u"ping");
    EXPECT_EQ(one, 1);
    EXPECT_TRUE(outer.active());
  }
  center.postNotification(u"ping");
  EXPECT_EQ(one, 1);
  EXPECT_EQ(center.observerCount(), 0u);

  int sender = 0, fromSender = 0;
  {
    platform::ObserverRegistration filtered(
        center, u"ping", [&](const Notification&) { ++fromSender; }, &sender);
    center.postNotification(u"ping");
    center.postNotification(u"ping", Notification::unowned(&sender));
    EXPECT_EQ(fromSender, 1);
    // An empty callback gives an inactive registration.
    EXPECT_FALSE(platform::ObserverRegistration(center, u"ping", {}).active());
  }
  center.postNotification(u"ping", Notification::unowned(&sender));
  EXPECT_EQ(fromSender, 1);
  EXPECT_EQ(center.observerCount(), 0u);

  platform::ObserverGroup group(center);
  group.add(u"a", [&](const Notification&) { ++grouped; });
  group.add(u"b", [&](const Notification&) {
    ++grouped;
    group.clear();  // from within its own callback
  });
  group.add(u"c", {});  // an empty callback registers nothing
  center.postNotification(u"a");
  center.postNotification(u"b");
  center.postNotification(u"a");
  // One call from "a" and one from "b"; clearing the group inside "b" also removed "a", so the
  // last post reached nobody.
  EXPECT_EQ(grouped, 2);
  EXPECT_TRUE(group.empty());
  EXPECT_EQ(center.observerCount(), 0u);

  {
    // Here the group's destructor does the removal, without a call to clear.
    platform::ObserverGroup scoped(center);
    scoped.add(u"a", [&](const Notification&) { ++grouped; });
  }
  center.postNotification(u"a");
  EXPECT_EQ(grouped, 2);
}

}  // namespace
