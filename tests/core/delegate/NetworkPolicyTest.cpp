// The reconnection counters on their own, and the network thread's ownership of the
// connection (checked in builds with thread checks).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/delegate/NetworkPolicy.h"
#include "platform/foundation/ThreadChecker.h"

namespace {

using ombrix::NetworkPolicy;

TEST(NetworkPolicyTest, EveryThirdLossBeginsAWaitAndTheAlertIsAskedForOncePerWait) {
  NetworkPolicy policy;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    policy.countLoss();
    policy.countLoss();
    EXPECT_EQ(policy.retryTimes(), 2);
    EXPECT_FALSE(policy.retryWait());
    policy.countLoss();
    EXPECT_EQ(policy.retryTimes(), 0);
    EXPECT_TRUE(policy.retryWait());

    EXPECT_TRUE(policy.takeRetryAlertRequest());
    EXPECT_FALSE(policy.takeRetryAlertRequest());  // once per wait
    policy.endWait();                              // "Reconnect"
    EXPECT_FALSE(policy.retryWait());
  }
}

TEST(NetworkPolicyDeathTest, TheConnectionBelongsToTheThreadThatTookTheNetworkOver) {
  if (!platform::kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NetworkPolicy policy;
  policy.bindToCurrentThread();
  EXPECT_EQ(policy.connection(), nullptr);
  EXPECT_DEATH(std::thread([&] { policy.connection(); }).join(), "wrong thread");

  // Once unbound, another thread may take the network over.
  policy.unbind();
  std::thread([&] { policy.bindToCurrentThread(); }).join();
  EXPECT_DEATH(policy.connection(), "wrong thread");
}

}  // namespace
