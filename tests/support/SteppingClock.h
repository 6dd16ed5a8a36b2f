#pragma once
// A manual clock on which every reading of monotonic time is `step` seconds after the one
// before: what a piece of work that looks at the clock as it goes costs in time, measured
// without a sleep.
#include <memory>
#include <utility>

#include "platform/foundation/Clock.h"

namespace testsupport {

class SteppingClock final : public platform::Clock {
 public:
  SteppingClock(std::shared_ptr<platform::ManualClock> base, double step)
      : base_(std::move(base)), step_(step) {}
  double now() const override { return base_->now(); }
  double monotonic() const override {
    base_->advance(step_);
    return base_->monotonic();
  }
  void sleepFor(double seconds) override { base_->advance(seconds); }
  bool isManual() const override { return true; }

 private:
  std::shared_ptr<platform::ManualClock> base_;
  double step_;
};

}  // namespace testsupport
