// The application delegate's service slots: a service made on first use is made once, even
// when first uses race, and a factory that asks for its own service gets none.
#include "tests/support/TestPrelude.h"

#include "core/delegate/ServiceSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Service {};

}  // namespace

TEST(LazyServiceTest, RacingFirstUsesMakeOneServiceAndShareIt) {
  for (int round = 0; round < 20; ++round) {
    ombrix::LazyService<Service> slot(nullptr);
    std::atomic<int> made{0};
    slot.setFactory([&] {
      // The first maker gives a racing first use the time to ask (a bounded spin).
      if (made.fetch_add(1) == 0)
        for (int spin = 0; spin < 2000 && made.load() < 2; ++spin) std::this_thread::yield();
      return std::make_shared<Service>();
    });
    std::vector<std::shared_ptr<Service>> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = slot.get(); });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(made.load(), 1) << round;
    for (const auto& service : got) EXPECT_EQ(service, slot.existing());
  }
}

TEST(LazyServiceTest, AFactoryAskingForItsOwnServiceGetsNone) {
  ombrix::LazyService<Service> slot(nullptr);
  std::shared_ptr<Service> inner = std::make_shared<Service>();
  slot.setFactory([&] {
    inner = slot.get();
    return std::make_shared<Service>();
  });
  const std::shared_ptr<Service> made = slot.get();
  EXPECT_TRUE(made);
  EXPECT_FALSE(inner);
  EXPECT_EQ(slot.get(), made);
  slot.setFactory(nullptr);  // no factory: none, and nothing kept
  EXPECT_FALSE(slot.get());
}
