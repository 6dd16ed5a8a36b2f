/*
 * Hands each reading to a weakly held delegate, through a single instance made on first use.
 */
#include "platform/ui/Accelerometer.h"

#include "platform/foundation/ThreadChecker.h"

namespace platform {

namespace {
Accelerometer& sharedAccelerometer() {
  static Accelerometer accelerometer;
  return accelerometer;
}
}  // namespace

Accelerometer& Accelerometer::shared() {
  return sharedAccelerometer();
}

void Accelerometer::resetForTesting() {
  // Assigning over the instance keeps references from shared() valid.
  sharedAccelerometer() = Accelerometer();
}

void Accelerometer::deliver(const Acceleration& acceleration) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto delegate = delegate_.lock()) delegate->accelerometerDidAccelerate(*this, acceleration);
}

}  // namespace platform
