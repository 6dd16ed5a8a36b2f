#pragma once
// All time comes from a Clock. Production code uses the shared clock; tests install a
// ManualClock and move time themselves, so a 60-second timeout is tested in microseconds.
#include <atomic>
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual double now() const = 0;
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
  void sleepFor(double seconds) override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1'700'000'000.0) : now_(start) {}
  double now() const override { return now_.load(); }
  void sleepFor(double seconds) override { advance(seconds); }
  bool isManual() const override { return true; }

  void advance(double seconds) {
    double t = now_.load();
    while (!now_.compare_exchange_weak(t, t + seconds)) {
    }
  }
  void set(double t) { now_.store(t); }

 private:
  std::atomic<double> now_;
};

}  // namespace platform
