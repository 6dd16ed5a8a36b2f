/*
 * Checks that callbacks and weak pointers made by a WeakFactory work while their owner lives and
 * turn into no-ops and nulls once it is destroyed or invalidates them.
 */
#include "platform/foundation/WeakFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Owner {
  int calls = 0;
  // Declared last, so it is destroyed first, before the fields that bound callbacks use.
  platform::WeakFactory<Owner> weakFactory_{this};
};

TEST(WeakFactoryTest, BoundCallbacksRunWhileTheOwnerLivesAndDoNothingAfter) {
  auto owner = std::make_unique<Owner>();
  Owner* raw = owner.get();
  int sum = 0;
  std::function<void(int)> add = owner->weakFactory_.bind([&, raw](int n) {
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
  auto before = owner.weakFactory_.bind([&] { ++owner.calls; });
  const platform::WeakPtr<Owner> weakBefore = owner.weakFactory_.weak();

  owner.weakFactory_.invalidate();
  // The owner is still alive here, so only the invalidation can have stopped this call.
  before();
  EXPECT_EQ(owner.calls, 0);
  EXPECT_FALSE(weakBefore);

  auto after = owner.weakFactory_.bind([&] { ++owner.calls; });
  after();
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(owner.weakFactory_.weak().get(), &owner);
}

}  // namespace
