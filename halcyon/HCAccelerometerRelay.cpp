/*
 * Stands in for the application's accelerometer delegate: capture() saves that delegate and its
 * interval and installs this object, readings go out as script text through the owner, and
 * release() puts the saved pair back. Setting an interval goes through capture(), so it also takes
 * the accelerometer when it is not held.
 */
#include "halcyon/HCAccelerometerRelay.h"

#include "platform/foundation/Format.h"

namespace ombrix {

HCAccelerometerRelay::~HCAccelerometerRelay() {
  release();
}

void HCAccelerometerRelay::capture() {
  platform::Accelerometer& accelerometer = platform::Accelerometer::shared();
  // Skipped when this object is already the delegate: a second capture() would otherwise save the
  // relay and the ad's interval as the application's own.
  if (accelerometer.delegate().get() != static_cast<platform::AccelerometerDelegate*>(this)) {
    appDelegate_ = accelerometer.delegate();
    appUpdateInterval_ = accelerometer.updateInterval();
  }
  holds_ = true;
  accelerometer.setDelegate(
      std::static_pointer_cast<platform::AccelerometerDelegate>(shared_from_this()));
  accelerometer.setUpdateInterval(updateInterval_);
}

void HCAccelerometerRelay::release() {
  // Only what was taken is given back: the application's delegate stays otherwise.
  if (!holds_) return;
  holds_ = false;
  platform::Accelerometer& accelerometer = platform::Accelerometer::shared();
  accelerometer.setDelegate(appDelegate_);
  accelerometer.setUpdateInterval(appUpdateInterval_);
}

void HCAccelerometerRelay::setUpdateInterval(double seconds) {
  updateInterval_ = seconds;
  capture();
}

void HCAccelerometerRelay::accelerometerDidAccelerate(platform::Accelerometer& /*accelerometer*/,
                                                      const platform::Acceleration& a) {
  owner_.relayToPage(platform::format("accelerometerDidAccelerate(%f, %f, %f);", a.x, a.y, a.z));
}

}  // namespace ombrix
