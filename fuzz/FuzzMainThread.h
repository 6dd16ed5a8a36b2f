#pragma once
// The calling thread as the main thread of a fuzz process that drives controllers and views:
// a quiet console, an in-memory home (FuzzHome.h), fixed text metrics (the font system's
// one-time caches would read as leaks) and, when asked, a manual clock on which a game's sleep
// returns at once and timers fire when settle() moves it.
//
// settle() ends what an input left for later turns, so that each input frees what it made:
// libFuzzer runs an input again and scans the whole heap whenever it leaves more blocks than
// it frees, which costs far more than the input itself.
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"

namespace fuzzmain {

// Null until setUp is asked for a manual clock. Never destroyed: exit handlers may read it.
inline std::shared_ptr<platform::ManualClock>& manualClock() {
  static auto* clock = new std::shared_ptr<platform::ManualClock>();
  return *clock;
}

struct Options {
  bool manualClock = false;
};

inline std::filesystem::path setUp(const std::string& name, Options options = {}) {
  // Before anything opens a database, as the client's main does.
  platform::sql::AllocationMeter::install();
  fuzzsetup::quietConsole();
  const std::filesystem::path home = fuzzhome::make(name);
  platform::RunLoop::setMainThisThread();
  if (options.manualClock) {
    manualClock() = std::make_shared<platform::ManualClock>();
    platform::RunLoop::current().setClock(manualClock());
  }
  platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
  return home;
}

// Runs the posted tasks until none is left (a bounded number of turns: a task that posts
// itself again ends here too).
inline void runPosted() {
  for (int turn = 0; turn < 64 && platform::RunLoop::main().runFor(0); ++turn) {
  }
}

// Ends what the input left: posted tasks; with the manual clock, the timers due within a
// few minutes (animations' ends and their completions, alerts' fades); alerts on screen and
// the animation log.
inline void settle() {
  runPosted();
  if (const auto& clock = manualClock()) {
    for (int minute = 0; minute < 4; ++minute) {
      clock->advance(60);
      runPosted();
    }
  }
  for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
  runPosted();
  platform::AnimationLog::clear();
}

}  // namespace fuzzmain
