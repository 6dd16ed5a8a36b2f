#pragma once
// The platform's alert box that carries a value for its owner (what a confirmation
// concerns) and can be shown from any thread.
#include <utility>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

class PAlertView : public platform::AlertView {
 public:
  using platform::AlertView::AlertView;
  const char* className() const override { return "PAlertView"; }

  // Shows the alert on the main thread; from another thread without waiting.
  void safeShow() {
    platform::runOnMainThreadKeepingAlive(this, [this] { show(); });
  }

  // Any thread.
  platform::Value carryData() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return carryData_;
  }
  void setCarryData(platform::Value data) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    carryData_ = std::move(data);
  }

 private:
  mutable platform::Mutex mutex_;
  platform::Value carryData_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
