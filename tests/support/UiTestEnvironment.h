#pragma once
// A clean main thread for view tests: a fresh main run loop on a manual clock, the fixed-width
// text measurer, and the view layer's process-wide state (animations, notification centre,
// application, device, keyboard) reset before and after. advance() moves the clock and runs
// whatever became due (animation ends, transitions, layout passes).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"

namespace testsupport {

class UiTestEnvironment {
 public:
  UiTestEnvironment() : measurer_(std::make_shared<platform::FixedTextMeasurer>()) {
    resetAll();
    platform::RunLoop::setMainThisThread();
    platform::RunLoop::main().setClock(clock);
  }
  ~UiTestEnvironment() { resetAll(); }
  UiTestEnvironment(const UiTestEnvironment&) = delete;
  UiTestEnvironment& operator=(const UiTestEnvironment&) = delete;

  platform::RunLoop& loop() { return platform::RunLoop::main(); }

  // Runs the loop until nothing more is due now.
  void runUntilIdle() {
    for (int i = 0; i < 1000 && loop().runFor(0); ++i) {
    }
  }
  // Moves the clock by `seconds` and runs what became due.
  void advance(double seconds) {
    clock->advance(seconds);
    runUntilIdle();
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();

 private:
  static void resetAll() {
    platform::AnimationLog::resetForTesting();
    platform::NotificationCenter::resetDefaultCenterForTesting();
    platform::Application::resetForTesting();
    platform::Device::resetForTesting();
    platform::Keyboard::resetForTesting();
    platform::Accelerometer::resetForTesting();
    platform::RunLoop::resetMainForTesting();
  }
  platform::ScopedTextMeasurer measurer_;
};

}  // namespace testsupport
