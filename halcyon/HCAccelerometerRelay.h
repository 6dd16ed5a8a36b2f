#pragma once
// The accelerometer lent to the ad while it shows: its readings go to the page's script
// (accelerometerDidAccelerate(x, y, z)) at the interval the client asks, and the
// application's own delegate and interval are given back when the ad lets go of it (or goes).
//
// Threads: the main thread. Ownership: shared, made and held by the content controller, which
// it never outlives and reaches only through Owner (the accelerometer holds it weakly while
// lent).
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/Accelerometer.h"

namespace ombrix {

class HCAccelerometerRelay final : public platform::AccelerometerDelegate,
                                   public std::enable_shared_from_this<HCAccelerometerRelay> {
 public:
  // What the relay reaches of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Runs the script in the page's client, when its bridge is there.
    virtual void relayToPage(const platform::String& script) = 0;
  };

  explicit HCAccelerometerRelay(Owner& owner) : owner_(owner) {}
  ~HCAccelerometerRelay() override;
  HCAccelerometerRelay(const HCAccelerometerRelay&) = delete;
  HCAccelerometerRelay& operator=(const HCAccelerometerRelay&) = delete;

  // Takes the accelerometer at the ad's interval, keeping the application's delegate and
  // interval to give back.
  void capture();
  // Gives back what capture() took; nothing when it holds nothing.
  void release();
  // The ad's interval, taken at once.
  void setUpdateInterval(double seconds);
  double updateInterval() const { return updateInterval_; }

  void accelerometerDidAccelerate(platform::Accelerometer& accelerometer,
                                  const platform::Acceleration& acceleration) override;

 private:
  Owner& owner_;
  double updateInterval_ = 1000.0;
  double appUpdateInterval_ = 0;
  std::weak_ptr<platform::AccelerometerDelegate> appDelegate_;
  bool holds_ = false;
};

}  // namespace ombrix
