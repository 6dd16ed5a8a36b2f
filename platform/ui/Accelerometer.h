#pragma once
// The device's accelerometer as this headless platform has it: one shared instance with an
// update interval and a delegate. There is no sensor: readings come from whoever stands for
// it (tests, a desktop back-end) through deliver(), on the main thread.
// Ownership: the delegate is not owned; a gone delegate is simply not called.
#include <memory>

namespace platform {

class Accelerometer;

struct Acceleration {
  double x = 0, y = 0, z = 0;
  double timestamp = 0;  // seconds of the monotonic clock
};

class AccelerometerDelegate {
 public:
  virtual ~AccelerometerDelegate() = default;
  virtual void accelerometerDidAccelerate(Accelerometer& accelerometer,
                                          const Acceleration& acceleration) = 0;
};

class Accelerometer {
 public:
  static Accelerometer& shared();
  static void resetForTesting();

  // Seconds between readings the delegate wishes; 0 until someone sets it.
  double updateInterval() const { return updateInterval_; }
  void setUpdateInterval(double seconds) { updateInterval_ = seconds; }
  std::shared_ptr<AccelerometerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // One reading, handed to the delegate when there is one.
  void deliver(const Acceleration& acceleration);

 private:
  double updateInterval_ = 0;
  std::weak_ptr<AccelerometerDelegate> delegate_;
};

}  // namespace platform
