// How a run of the executable ends, in-process: signals, the window, --quit-after and
// --quit-when-home, alone and racing each other, on a manual clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/ClientRun.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Plays short sequences of quit events against QuitRules, turning the main run loop by hand
// instead of starting the executable. Each case builds the rules from its options, feeds in its
// events in order with a turn of the loop after each, then checks whether the run is ending, how
// often the termination callback ran and the exit status. The main run loop is shared by the whole
// process, so each test resets it before and after use.
enum class QuitEvent { kHomeShown, kSecond, kSignal, kWindowClosed };

// One sequence of events and its expected outcome. quitAfter counts seconds, and nullopt leaves
// that option out; exitStatus is compared even when ends is false, and is 0 in those rows.
struct QuitCase {
  const char* name;
  std::optional<int32_t> quitAfter;
  bool quitWhenHome;
  std::vector<QuitEvent> events;
  bool ends;
  int exitStatus;
};

TEST(QuitRulesTest, TheFirstReasonEndsTheRunOnceWithItsStatus) {
  using E = QuitEvent;
  const QuitCase cases[] = {
      {"a signal", std::nullopt, false, {E::kSignal}, true, 0},
      {"the window closed, then a signal",
       std::nullopt,
       false,
       {E::kWindowClosed, E::kSignal},
       true,
       0},
      {"the home page is no reason of its own", std::nullopt, false, {E::kHomeShown}, false, 0},
      {"quit-after, before its time", 2, false, {E::kSecond}, false, 0},
      {"quit-after, its time up", 2, false, {E::kSecond, E::kSecond}, true, 0},
      {"quit-when-home", std::nullopt, true, {E::kHomeShown}, true, 0},
      {"quit-when-home, the time up first",
       2,
       true,
       {E::kSecond, E::kSecond, E::kHomeShown},
       true,
       1},
      {"quit-when-home, the home page first",
       2,
       true,
       {E::kHomeShown, E::kSecond, E::kSecond},
       true,
       0},
      {"a signal before the time", 2, true, {E::kSignal, E::kSecond, E::kSecond}, true, 0},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RunLoop::resetMainForTesting();
    platform::RunLoop::setMainThisThread();
    platform::RunLoop& loop = platform::RunLoop::main();
    auto clock = std::make_shared<platform::ManualClock>();
    loop.setClock(clock);

    ombrixapp::ShellOptions options;
    options.quitAfterSeconds = c.quitAfter;
    options.quitWhenHome = c.quitWhenHome;
    int terminations = 0;
    ombrixapp::QuitRules rules(loop, options, [&] { ++terminations; });
    rules.start();
    for (QuitEvent e : c.events) {
      switch (e) {
        case E::kHomeShown:
          rules.homeShown();
          break;
        case E::kSecond:
          clock->advance(1);
          break;
        case E::kSignal:
          rules.signalled(15);
          break;
        case E::kWindowClosed:
          rules.windowClosed();
          break;
      }
      // homeShown() ends nothing until the loop turns, so a turn after each event keeps their
      // order. With a limit of 2, home and then two seconds gives status 0, while two seconds and
      // then home gives 1.
      loop.runFor(0);
    }
    EXPECT_EQ(rules.ending(), c.ends);
    // The callback must run once even if another reason follows, as when a signal comes after the
    // window closed.
    EXPECT_EQ(terminations, c.ends ? 1 : 0);
    EXPECT_EQ(rules.exitStatus(), c.exitStatus);
  }
  platform::RunLoop::resetMainForTesting();  // the clock and the stop request go too
}

TEST(QuitRulesTest, TheHomePageEndsTheRunOnTheNextTurnOfTheLoop) {
  platform::RunLoop::resetMainForTesting();
  platform::RunLoop::setMainThisThread();
  platform::RunLoop& loop = platform::RunLoop::main();
  ombrixapp::ShellOptions options;
  options.quitWhenHome = true;
  int terminations = 0;
  ombrixapp::QuitRules rules(loop, options, [&] { ++terminations; });
  rules.homeShown();
  // The page that told of it finishes its own call first.
  EXPECT_EQ(terminations, 0);
  EXPECT_FALSE(rules.ending());
  loop.runFor(0);
  EXPECT_EQ(terminations, 1);
  platform::RunLoop::resetMainForTesting();
}

}  // namespace
