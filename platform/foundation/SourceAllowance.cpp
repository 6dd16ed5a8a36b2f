/*
 * Meters what one named source may use: running time, memory bytes and disk bytes, the counts
 * guarded by one mutex. Time is a bucket of seconds that fills while the source is idle and is
 * drained by measured work, below zero if the work overran. runInTurn runs work at once or queues
 * it, and runWaiting, started by a timer on the main loop, takes the queue in order whenever the
 * bucket is above zero. Memory and disk are plain counts that never touch the bucket.
 */
#include "platform/foundation/SourceAllowance.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

double monotonicNow() {
  return Clock::shared().monotonic();
}

// Outside text in a log line: a short prefix and the whole length, never the whole text.
std::string shortened(std::string_view text) {
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  // A 100-byte text becomes its first 64 bytes followed by "... (100 bytes)".
  return std::string(text.substr(0, kShown)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

SourceAllowance::SourceAllowance(std::string name, AllowanceLimits limits)
    : name_(std::move(name)),
      limits_(limits),
      memory_(limits.memoryBytes),
      disk_(limits.diskBytes) {
  MutexLock lock(mutex_);
  bucket_ = limits_.burstSeconds;
  filledAt_ = monotonicNow();
}

// Called with mutex_ held, before bucket_ is read or changed. With a share of 0.25 and a burst of
// 2, four idle seconds lift 0.5 to 1.5, and eight stop at 2. While work runs, only filledAt_
// moves, so that time is never credited later.
void SourceAllowance::refill() const {
  double now = monotonicNow();
  if (now > filledAt_) {
    if (working_ == 0)
      bucket_ = std::min(limits_.burstSeconds, bucket_ + (now - filledAt_) * limits_.timeShare);
    filledAt_ = now;
  }
}

double SourceAllowance::timeLeft() const {
  MutexLock lock(mutex_);
  refill();
  return bucket_;
}

double SourceAllowance::secondsUntilRun() const {
  MutexLock lock(mutex_);
  refill();
  if (bucket_ > 0) return 0;
  // A little past the moment the bucket reaches zero, so that the source then has room.
  return (-bucket_ + 1e-6) / limits_.timeShare;
}

// timeLeft() is negative after an overrun; a caller asking for a time limit gets 0 instead.
double SourceAllowance::timeForOneCall() const {
  return std::max(0.0, timeLeft());
}

void SourceAllowance::chargeTime(double seconds) {
  // Written this way round so that a NaN is turned away too.
  if (!(seconds > 0)) return;
  MutexLock lock(mutex_);
  refill();
  bucket_ -= seconds;
}

void SourceAllowance::beginWork() {
  MutexLock lock(mutex_);
  refill();
  ++working_;
}

void SourceAllowance::endWork(double seconds) {
  MutexLock lock(mutex_);
  // Must come before the decrement: working_ still counts this work, so its own duration earns no
  // credit.
  refill();
  --working_;
  if (seconds > 0) bucket_ -= seconds;
}

namespace {
// The thread's innermost running measure; each keeps the one it runs inside.
thread_local const SourceAllowance::TimeCharge* innermostCharge = nullptr;
}  // namespace

SourceAllowance::TimeCharge::TimeCharge(SourceAllowance& allowance)
    : allowance_(allowance), start_(monotonicNow()), outer_(innermostCharge) {
  // Looks through all the enclosing measures, not just the nearest: in A inside B inside A, the
  // inner A is already covered by the outer one and must not be charged twice, while B is charged
  // as well.
  for (const TimeCharge* outer = outer_; outer && !nested_; outer = outer->outer_)
    nested_ = &outer->allowance_ == &allowance_;
  innermostCharge = this;
  if (!nested_) allowance_.beginWork();
}

SourceAllowance::TimeCharge::~TimeCharge() {
  innermostCharge = outer_;
  if (!nested_) allowance_.endWork(elapsed());
}

double SourceAllowance::TimeCharge::elapsed() const {
  return monotonicNow() - start_;
}

bool SourceAllowance::reserveMemory(uint64_t bytes) {
  MutexLock lock(mutex_);
  return memory_.take(bytes);
}

void SourceAllowance::releaseMemory(uint64_t bytes) {
  {
    MutexLock lock(mutex_);
    memory_.giveBack(bytes);
  }
  // mutex_ is free again by now, so a listener may call reserveMemory. listenersMutex_ stays held,
  // so a removal on another thread returns only after the running listeners have finished.
  MutexLock lock(listenersMutex_);
  for (const auto& [id, listener] : memoryListeners_) listener();
}

uint64_t SourceAllowance::addMemoryListener(MemoryListener listener) {
  MutexLock lock(listenersMutex_);
  memoryListeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void SourceAllowance::removeMemoryListener(uint64_t id) {
  MutexLock lock(listenersMutex_);
  memoryListeners_.erase(id);
}

uint64_t SourceAllowance::memoryHeld() const {
  MutexLock lock(mutex_);
  return memory_.held();
}

bool SourceAllowance::chargeDisk(uint64_t bytes) {
  MutexLock lock(mutex_);
  return disk_.take(bytes);
}

void SourceAllowance::holdDisk(uint64_t bytes) {
  MutexLock lock(mutex_);
  disk_.hold(bytes);
}

void SourceAllowance::creditDisk(uint64_t bytes) {
  MutexLock lock(mutex_);
  disk_.giveBack(bytes);
}

uint64_t SourceAllowance::diskUsed() const {
  MutexLock lock(mutex_);
  return disk_.held();
}

uint64_t SourceAllowance::diskLeft() const {
  MutexLock lock(mutex_);
  return disk_.left();
}

bool SourceAllowance::runInTurn(std::function<void()> work, std::string_view what) {
  {
    MutexLock lock(mutex_);
    refill();
    // A non-empty queue sends new work to its end even when there is time left, which keeps the
    // order.
    bool now = waiting_.empty() && bucket_ > 0 && RunLoop::isMainThread();
    if (!now) {
      if (waiting_.size() >= limits_.queueLength) {
        bool log = !refusalLogged_;
        refusalLogged_ = true;
        if (log)
          consoleLog(fromUtf8(name_ + ": " + shortened(what) + " refused (over its allowance, " +
                              std::to_string(waiting_.size()) + " waiting)"));
        return false;
      }
      waiting_.push_back(std::move(work));
      scheduleWaiting();
      return true;
    }
  }
  // Outside the locked block, because the measure takes mutex_ itself.
  TimeCharge charge(*this);
  work();
  return true;
}

size_t SourceAllowance::waiting() const {
  MutexLock lock(mutex_);
  return waiting_.size();
}

bool SourceAllowance::noteRefused(std::string_view what, std::string_view why) {
  {
    MutexLock lock(mutex_);
    // Shares its flag with runInTurn: one line is logged for either kind of refusal until
    // runWaiting finds the queue empty.
    if (refusalLogged_) return false;
    refusalLogged_ = true;
  }
  consoleLog(fromUtf8(name_ + ": " + shortened(what) + " refused (" + std::string(why) + ")"));
  return true;
}

void SourceAllowance::scheduleWaiting() {
  if (scheduled_ || waiting_.empty()) return;
  scheduled_ = true;
  double delay = bucket_ > 0 ? 0 : (-bucket_ + 1e-6) / limits_.timeShare;
  // The timer does not keep the allowance alive; if it goes first, its waiting work is dropped
  // unrun.
  std::weak_ptr<SourceAllowance> weak = weak_from_this();
  auto run = [weak] {
    if (auto self = weak.lock()) self->runWaiting();
  };
  if (weak.expired()) {
    // Not held by a shared pointer (a test's own allowance): it must outlive its waiting work.
    RunLoop::main().addTimer(delay, [this] { runWaiting(); });
  } else {
    RunLoop::main().addTimer(delay, std::move(run));
  }
}

void SourceAllowance::runWaiting() {
  for (;;) {
    std::function<void()> work;
    {
      MutexLock lock(mutex_);
      // Cleared first, or scheduleWaiting below would return without adding a timer.
      scheduled_ = false;
      refill();
      if (waiting_.empty()) {
        refusalLogged_ = false;
        return;
      }
      if (bucket_ <= 0) {
        scheduleWaiting();
        return;
      }
      work = std::move(waiting_.front());
      waiting_.pop_front();
      scheduled_ = true;  // this turn runs the queue; no second timer meanwhile
    }
    // Ends with each pass, so the next look at the bucket already includes this work's cost.
    TimeCharge charge(*this);
    work();
  }
}

}  // namespace platform
