/*
 * Checks that a callback wrapped by whileAlive runs its body while the owner lives, and afterwards
 * skips it and returns a fallback. The owners get their liveness from a WeakFactory member, from
 * shared ownership, or have both. The bodies capture raw pointers or references to the owner, so a
 * body that ran too late would touch a dead object.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/WeakFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct Owner {
  int calls = 0;
  // Declared last, so it is destroyed first, before the owner's other members.
  platform::WeakFactory<Owner> weakFactory_{this};
};

TEST(WeakFactoryTest, CallbacksOfAFactoryOwnerRunWhileItLivesAndDoNothingAfter) {
  auto owner = std::make_unique<Owner>();
  Owner* raw = owner.get();
  int sum = 0;
  std::function<void(int)> add = platform::whileAlive(raw, [&, raw](int n) {
    ++raw->calls;
    sum += n;
  });
  const platform::WeakPtr<Owner> weak = owner->weakFactory_.weak();

  add(2);
  add(3);
  EXPECT_EQ(owner->calls, 2);
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(weak.get(), raw);

  owner.reset();
  add(7);  // would write into freed memory if it ran
  EXPECT_EQ(sum, 5);
  EXPECT_FALSE(weak);
  EXPECT_EQ(weak.get(), nullptr);
}

TEST(WeakFactoryTest, InvalidateKillsWhatWasHandedOutAndKeepsNewOnesLive) {
  Owner owner;
  auto before = platform::whileAlive(&owner, [&] { ++owner.calls; });
  const platform::WeakPtr<Owner> weakBefore = owner.weakFactory_.weak();

  // The owner itself stays alive here, so only the invalidation can be what stops the earlier
  // callback.
  owner.weakFactory_.invalidate();
  before();
  EXPECT_EQ(owner.calls, 0);
  EXPECT_FALSE(weakBefore);

  auto after = platform::whileAlive(&owner, [&] { ++owner.calls; });
  after();
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(owner.weakFactory_.weak().get(), &owner);
}

struct SharedOwner : std::enable_shared_from_this<SharedOwner> {
  int calls = 0;
};

// Shared and with a factory, as a view with a factory is.
struct BothOwner : std::enable_shared_from_this<BothOwner> {
  int calls = 0;
  platform::WeakFactory<BothOwner> weakFactory_{this};
};

TEST(WeakFactoryTest, CallbacksOfASharedOwnerRunWhileItLivesAndReturnTheFallbackAfter) {
  auto owner = std::make_shared<SharedOwner>();
  SharedOwner* raw = owner.get();
  // Copyable for std::function; a mutable body keeps its state between calls; arguments
  // are forwarded (a move-only one included).
  std::function<int(std::unique_ptr<int>)> count =
      platform::whileAlive(raw, [raw, seen = 0](std::unique_ptr<int> n) mutable {
        ++raw->calls;
        return seen += *n;
      });
  // The last argument is what the call returns once the owner is gone; count above passes none and
  // so falls back to 0.
  std::function<std::string()> name = platform::whileAlive(
      raw, [] { return std::string("alive"); }, std::string("gone"));
  // The body's seen goes from 0 to 2, then to 5 on the next call.
  EXPECT_EQ(count(std::make_unique<int>(2)), 2);
  EXPECT_EQ(count(std::make_unique<int>(3)), 5);
  EXPECT_EQ(raw->calls, 2);
  EXPECT_EQ(name(), "alive");

  owner.reset();
  EXPECT_EQ(count(std::make_unique<int>(7)), 0);  // the result type's default
  EXPECT_EQ(name(), "gone");
}

TEST(WeakFactoryTest, ACallKeepsASharedOwnerAliveWhenItDropsTheLastOutsideReference) {
  for (const bool withFactory : {false, true}) {
    SCOPED_TRACE(withFactory);
    std::shared_ptr<void> holder;
    std::weak_ptr<void> watched;
    std::function<void()> call;
    int after = -1;
    // Leaves after at -1 if the body never ran, 0 if the owner died during the reset, and 1 if it
    // was still alive.
    auto body = [&](auto* self) {
      holder.reset();  // the last outside reference
      after = watched.expired() ? 0 : ++self->calls;
    };
    if (withFactory) {
      auto owner = std::make_shared<BothOwner>();
      call = platform::whileAlive(owner.get(), [&, self = owner.get()] { body(self); });
      // The local owner ends with this block, which leaves holder as the last outside reference
      // when call runs.
      holder = owner;
    } else {
      auto owner = std::make_shared<SharedOwner>();
      call = platform::whileAlive(owner.get(), [&, self = owner.get()] { body(self); });
      holder = owner;
    }
    watched = holder;
    call();
    EXPECT_EQ(after, 1);  // still alive to the end of the call
    // The call's own hold on the owner ended with it; the stored callback does not keep the owner
    // alive.
    EXPECT_TRUE(watched.expired());
    after = -1;
    call();
    EXPECT_EQ(after, -1);
  }
}

TEST(WeakFactoryTest, AnOwnerNotYetSharedNeverRunsButOneWithAFactoryDoes) {
  // No shared_ptr owns this object, so there is no shared ownership to watch and the callback
  // counts the owner as gone, although it lives.
  SharedOwner plain;
  auto plainCall = platform::whileAlive(&plain, [&] { ++plain.calls; });
  plainCall();
  EXPECT_EQ(plain.calls, 0);

  // Not shared either, but the factory vouches for it until it is invalidated.
  BothOwner both;
  auto bothCall = platform::whileAlive(&both, [&] { ++both.calls; });
  bothCall();
  EXPECT_EQ(both.calls, 1);
  both.weakFactory_.invalidate();
  bothCall();
  EXPECT_EQ(both.calls, 1);
}

}  // namespace
