#pragma once
// All time comes from a Clock. Production code uses the shared clock; tests install a
// ManualClock and move time themselves, so a 60-second timeout is tested in microseconds.
#include <atomic>
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time: seconds since 1970-01-01 UTC. For what is stored or shown (timestamps,
  // expiry dates); it can jump when the system's time is changed.
  virtual double now() const = 0;
  // Monotonic time: seconds since an arbitrary fixed origin, never going back. Every delay,
  // deadline, timer and frame period is measured on it, so a change of wall time moves none.
  virtual double monotonic() const = 0;
  // Blocks the calling thread for the interval (a manual clock moves itself instead).
  virtual void sleepFor(double seconds) = 0;
  // A manual clock never advances while a thread waits; run loops then poll instead of blocking.
  virtual bool isManual() const { return false; }

  // The process-wide clock (a RealClock unless a test installed another). The reference
  // stays valid for the life of the process, even after another clock is installed.
  static Clock& shared();
  // Installs a clock for the whole process; nullptr restores the real one.
  static void setShared(std::shared_ptr<Clock> clock);
};

class RealClock final : public Clock {
 public:
  double now() const override;
  double monotonic() const override;
  void sleepFor(double seconds) override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1'700'000'000.0) : now_(start) {}
  double now() const override { return now_.load(); }
  double monotonic() const override { return monotonic_.load(); }
  void sleepFor(double seconds) override { advance(seconds); }
  bool isManual() const override { return true; }

  // Time passes: both the wall and the monotonic time move forward.
  void advance(double seconds) {
    add(now_, seconds);
    add(monotonic_, seconds);
  }
  // The wall time is set (a user or the network changed it); monotonic time stays.
  void set(double t) { now_.store(t); }

 private:
  static void add(std::atomic<double>& value, double seconds) {
    double t = value.load();
    while (!value.compare_exchange_weak(t, t + seconds)) {
    }
  }

  std::atomic<double> now_;
  std::atomic<double> monotonic_{0};
};

}  // namespace platform
