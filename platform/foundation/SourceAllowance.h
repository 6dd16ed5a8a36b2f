#pragma once
// What one outside source (the game server, our pages, each SDK's views, Halcyon, the page
// store's updates) may spend of the client, in one place, whatever it spends it on. Budgets
// written one attack at a time each counted one thing and the next attack spent another; so
// every place that spends for a source charges this one allowance where it spends:
//
// - main-thread time: a bucket that fills at `timeShare` seconds a second up to `burstSeconds`.
//   Work starts only while the bucket is not overdrawn and charges what it measured when it
//   ends, so a source that ran long waits in proportion before its next work. A single piece of
//   work is never given more than `burstSeconds` (`timeForOneCall`): what needs more runs off the
//   main thread or is refused. The bucket does not fill while the source's own measured work
//   runs, so many small pieces in one turn spend `burstSeconds` in all, not that and the share
//   of their own length.
// - memory held: reserved before it is made and given back when let go; a reservation that
//   would pass `memoryBytes` is refused and nothing is reserved.
// - disk written: charged before it is written and given back when the file goes.
//
// Memory and disk are each a `LimitedCount`: taken up to a limit, given back.
//
// Work that finds the time overdrawn waits in order (`runInTurn`), at most `queueLength`
// pieces; the next is refused and the refusal logged once until the source has room again.
// Time comes from the shared clock (tests move a ManualClock), so a test charges and waits
// exactly.
//
// An allowance is found by no name: each source's owner makes it once (OutsideSource.h) and
// hands it out, and whatever spends for the source holds it (a folder, a view, a request, a
// cookie). So a misspelt source does not compile, where a name would make a second allowance.
//
// Threads: any; one lock, and the memory listeners' own. `runInTurn` runs its work on the main
// run loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Mutex.h"

namespace platform {

struct AllowanceLimits {
  // Seconds of main-thread time a second, on average, and the most a source may spend in one
  // go (also the most one piece of work is given): a fifth of a second keeps the main loop's
  // longest turn under a quarter of a second whatever one source does.
  double timeShare = 0.25;
  double burstSeconds = 0.2;
  uint64_t memoryBytes = 256ull * 1024 * 1024;
  uint64_t diskBytes = 256ull * 1024 * 1024;
  // Pieces of work that may wait for the time to come back before the next is refused.
  size_t queueLength = 64;
};

// What one part of an allowance holds of its limit. Not locked: its owner's lock guards it.
class LimitedCount {
 public:
  explicit LimitedCount(uint64_t limit) : limit_(limit) {}
  // False, taking nothing, when `amount` more would pass the limit.
  bool take(uint64_t amount) {
    if (amount > limit_ - std::min(limit_, held_)) return false;
    held_ += amount;
    return true;
  }
  // Counts what is already spent (found on the disk, say) whatever the limit: what is held may
  // then pass it, and nothing more is taken until enough is given back.
  void hold(uint64_t amount) { held_ = amount > UINT64_MAX - held_ ? UINT64_MAX : held_ + amount; }
  // Never below nothing.
  void giveBack(uint64_t amount) { held_ -= std::min(held_, amount); }
  uint64_t held() const { return held_; }
  uint64_t left() const { return limit_ - std::min(limit_, held_); }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t held_ = 0;
};

class SourceAllowance : public std::enable_shared_from_this<SourceAllowance> {
 public:
  SourceAllowance(std::string name, AllowanceLimits limits = {});
  SourceAllowance(const SourceAllowance&) = delete;
  SourceAllowance& operator=(const SourceAllowance&) = delete;

  const std::string& name() const { return name_; }
  const AllowanceLimits& limits() const { return limits_; }

  // --- main-thread time ---
  // Seconds the source may spend now: at most burstSeconds, negative while overdrawn.
  double timeLeft() const;
  bool mayRunNow() const { return timeLeft() > 0; }
  // Seconds until it may run again (0 when it may now).
  double secondsUntilRun() const;
  // The most one piece of work may be given now: what is left, never more than burstSeconds,
  // 0 while overdrawn.
  double timeForOneCall() const;
  void chargeTime(double seconds);

  // Measures a scope on the shared clock's monotonic time and charges it when it ends. One
  // made inside another of the same allowance on the same thread (a statement that charges
  // its own time, run by work that runInTurn measures) charges nothing: the outer one counts
  // the whole.
  class [[nodiscard]] TimeCharge {
   public:
    explicit TimeCharge(SourceAllowance& allowance);
    ~TimeCharge();
    TimeCharge(const TimeCharge&) = delete;
    TimeCharge& operator=(const TimeCharge&) = delete;
    double elapsed() const;

   private:
    SourceAllowance& allowance_;
    double start_;
    const TimeCharge* outer_;  // the thread's measure running before this one
    bool nested_ = false;
  };
  TimeCharge measure() { return TimeCharge(*this); }

  // --- memory held ---
  // False, reserving nothing, when `bytes` more would pass memoryBytes.
  bool reserveMemory(uint64_t bytes);
  void releaseMemory(uint64_t bytes);
  uint64_t memoryHeld() const;
  // Called after memory is given back, on the thread that gave it, outside the allowance's lock
  // (the giver may hold its own): what waits for room looks again then, and only then. The
  // number answered removes it; once removeMemoryListener returns it is not called again. A
  // listener neither adds nor removes one, and takes no lock its adder holds while it removes.
  using MemoryListener = std::function<void()>;
  uint64_t addMemoryListener(MemoryListener listener);
  void removeMemoryListener(uint64_t id);

  // --- disk written ---
  // False, charging nothing, when `bytes` more would pass diskBytes.
  bool chargeDisk(uint64_t bytes);
  // Counts files the source's writes left before they were charged (a folder measured when it
  // is first used), whatever the limit: past it, nothing more is written until files go.
  void holdDisk(uint64_t bytes);
  void creditDisk(uint64_t bytes);
  uint64_t diskUsed() const;
  uint64_t diskLeft() const;

  // Runs `work` on the main run loop, measured and charged: at once when called there, the time
  // allows and nothing waits before it; else in order after what waits, as soon as the time is
  // back. False when queueLength pieces already wait: the work is dropped and the refusal
  // logged (once until the source has room again) under `what`.
  bool runInTurn(std::function<void()> work, std::string_view what);
  size_t waiting() const;

  // Logs "<name>: <what> refused (<why>)" once until the source next has room (time back and
  // nothing waiting); answers whether it logged. Outside text in `what` is cut to a short prefix.
  bool noteRefused(std::string_view what, std::string_view why);

 private:
  void refill() const REQUIRES(mutex_);
  void beginWork();
  void endWork(double seconds);
  void scheduleWaiting() REQUIRES(mutex_);
  void runWaiting();

  const std::string name_;
  const AllowanceLimits limits_;
  mutable Mutex mutex_;
  mutable double bucket_ GUARDED_BY(mutex_);
  mutable double filledAt_ GUARDED_BY(mutex_);
  int working_ GUARDED_BY(mutex_) = 0;  // measures running (TimeCharge), which fill nothing
  LimitedCount memory_ GUARDED_BY(mutex_);
  LimitedCount disk_ GUARDED_BY(mutex_);
  std::deque<std::function<void()>> waiting_ GUARDED_BY(mutex_);
  bool scheduled_ GUARDED_BY(mutex_) = false;
  bool refusalLogged_ GUARDED_BY(mutex_) = false;
  // Called under their own lock (never under mutex_: a listener may look at the allowance), so
  // that a removal waits for a call under way.
  mutable Mutex listenersMutex_ ACQUIRED_BEFORE(mutex_);
  std::map<uint64_t, MemoryListener> memoryListeners_ GUARDED_BY(listenersMutex_);
  uint64_t nextListener_ GUARDED_BY(listenersMutex_) = 0;
};

}  // namespace platform
