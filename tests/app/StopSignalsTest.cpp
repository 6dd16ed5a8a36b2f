// SIGINT and SIGTERM reach the run loop once each, whichever thread the kernel hands them to,
// and the process's handling of them is as before once the watch ends.
#include "app/StopSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include "tests/support/RunLoopPump.h"

namespace {

enum class Target { kProcess, kThisThread, kEarlierThread };

struct Case {
  const char* name;
  Target target;
  int signal;
};

TEST(StopSignalsTest, EachSignalReachesTheLoopOnceFromAnyThread) {
  for (const Case& c : {Case{"the process", Target::kProcess, SIGTERM},
                        Case{"the watching thread", Target::kThisThread, SIGINT},
                        Case{"a thread started before", Target::kEarlierThread, SIGTERM}}) {
    SCOPED_TRACE(c.name);
    // Started before the watch, as a library's thread is: the signals are not blocked there.
    std::promise<void> release;
    std::thread earlier([done = release.get_future()] { done.wait(); });
    std::string error;
    std::unique_ptr<ombrixapp::StopSignals> signals = ombrixapp::StopSignals::install(error);
    ASSERT_TRUE(signals) << error;
    platform::RunLoop& loop = platform::RunLoop::current();
    std::vector<int32_t> heard;
    signals->watch(loop, [&](int32_t signal) { heard.push_back(signal); });

    if (c.target == Target::kProcess) ::kill(::getpid(), c.signal);
    if (c.target == Target::kThisThread) ::pthread_kill(::pthread_self(), c.signal);
    if (c.target == Target::kEarlierThread) ::pthread_kill(earlier.native_handle(), c.signal);
    EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return !heard.empty(); }));
    for (int i = 0; i < 5; ++i) loop.runFor(0);
    EXPECT_EQ(heard, std::vector<int32_t>{c.signal});

    signals.reset();
    release.set_value();
    earlier.join();
    sigset_t blocked;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGINT));
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    struct sigaction action {};
    ::sigaction(c.signal, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
  }
}

}  // namespace
