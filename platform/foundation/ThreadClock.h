#pragma once
// The processor time of a thread: what a piece of work cost it, whatever else the machine runs
// meanwhile. Limits that must hold on a busy machine (one script call's time, the calibrations'
// measures) read it rather than the wall or monotonic time.
#include <cstdint>

namespace platform {

// The calling thread's processor time, in seconds (CLOCK_THREAD_CPUTIME_ID).
double threadCpuSeconds();

// Where a metered piece of work reads its thread's processor time: the real clock of the thread
// that asks, or a manual one a test drives.
class ThreadClock {
 public:
  virtual ~ThreadClock() = default;
  virtual double cpuSeconds() = 0;
  // The real one (threadCpuSeconds), shared by every thread.
  static ThreadClock& real();
};

// A thread clock that moves only when told, or by `perRead` seconds each time it is read (so a
// test sees work end after so many reads, as if each stretch between them took that long).
// Not thread-safe: one test thread drives it.
class ManualThreadClock final : public ThreadClock {
 public:
  explicit ManualThreadClock(double perRead = 0) : perRead_(perRead) {}
  double cpuSeconds() override {
    ++reads_;
    now_ += perRead_;
    return now_;
  }
  void advance(double seconds) { now_ += seconds; }
  uint64_t reads() const { return reads_; }

 private:
  double perRead_;
  double now_ = 0;
  uint64_t reads_ = 0;
};

}  // namespace platform
