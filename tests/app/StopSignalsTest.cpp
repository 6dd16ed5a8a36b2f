// SIGINT, SIGTERM and SIGHUP reach the run loop once each, whichever thread the kernel hands them
// to (SIGHUP stays ignored when the process started ignoring it, as under nohup), and the
// process's handling of them is as before once the watch ends.
#include "tests/support/TestPrelude.h"

#include "app/StopSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/support/RunLoopPump.h"

// ThreadSanitizer runs a handler only when the thread it interrupted next enters the
// sanitizer's own code, which a thread of this test waiting in the kernel never does: there
// only the signal read on the loop's thread is checked.
#if defined(__SANITIZE_THREAD__)
#define STOP_SIGNALS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STOP_SIGNALS_TSAN 1
#endif
#endif
#ifndef STOP_SIGNALS_TSAN
#define STOP_SIGNALS_TSAN 0
#endif

namespace {

enum class Target { kProcess, kThisThread, kEarlierThread };

struct Case {
  const char* name;
  Target target;
  int signal;
};

// A thread that waits until it is ended, and is ended (joined) however the test leaves.
struct EarlierThread {
  EarlierThread() {
    if (::pipe(release) != 0) return;
    thread = std::thread([fd = release[0]] {
      char byte = 0;
      [[maybe_unused]] const ssize_t n = ::read(fd, &byte, 1);
    });
  }
  ~EarlierThread() { end(); }
  EarlierThread(const EarlierThread&) = delete;
  EarlierThread& operator=(const EarlierThread&) = delete;
  void end() {
    if (thread.joinable()) {
      [[maybe_unused]] const ssize_t n = ::write(release[1], "x", 1);
      thread.join();
    }
    for (int& fd : release) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  int release[2] = {-1, -1};
  std::thread thread;
};

TEST(StopSignalsTest, EachSignalReachesTheLoopOnceFromAnyThread) {
  for (const Case& c : {Case{"the process", Target::kProcess, SIGTERM},
                        Case{"the watching thread", Target::kThisThread, SIGINT},
                        Case{"a thread started before", Target::kEarlierThread, SIGTERM},
                        Case{"the terminal closing", Target::kEarlierThread, SIGHUP}}) {
    SCOPED_TRACE(c.name);
    if (STOP_SIGNALS_TSAN && c.target != Target::kThisThread) continue;
    // As the process found it: a background job of a shell starts with SIGINT ignored, and
    // one started by nohup (some CI runners) with SIGHUP ignored, which the run keeps.
    struct sigaction before {};
    ::sigaction(c.signal, nullptr, &before);
    const bool keptIgnored = c.signal == SIGHUP && before.sa_handler == SIG_IGN;
    // Started before the watch, as a library's thread is: the signals are not blocked there.
    EarlierThread earlier;
    ASSERT_TRUE(earlier.thread.joinable());
    std::string error;
    std::unique_ptr<ombrixapp::StopSignals> signals = ombrixapp::StopSignals::install(error);
    ASSERT_TRUE(signals) << error;
    platform::RunLoop& loop = platform::RunLoop::current();
    std::vector<int32_t> heard;
    signals->watch(loop, [&](int32_t signal) { heard.push_back(signal); });

    if (c.target == Target::kProcess) ::kill(::getpid(), c.signal);
    if (c.target == Target::kThisThread) ::pthread_kill(::pthread_self(), c.signal);
    if (c.target == Target::kEarlierThread)
      ::pthread_kill(earlier.thread.native_handle(), c.signal);
    if (keptIgnored) {
      // An ignored signal is dropped when it is sent: nothing can arrive later.
      for (int i = 0; i < 5; ++i) loop.runFor(0);
      EXPECT_TRUE(heard.empty());
      struct sigaction during {};
      ::sigaction(SIGHUP, nullptr, &during);
      EXPECT_EQ(during.sa_handler, SIG_IGN);
    } else {
      EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return !heard.empty(); }));
      for (int i = 0; i < 5; ++i) loop.runFor(0);
      EXPECT_EQ(heard, std::vector<int32_t>{c.signal});
    }

    signals.reset();
    earlier.end();
    sigset_t blocked;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGINT));
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_FALSE(sigismember(&blocked, SIGHUP));
    struct sigaction action {};
    ::sigaction(c.signal, nullptr, &action);
    EXPECT_EQ(action.sa_handler, before.sa_handler);
  }
}

}  // namespace
