#pragma once
// One run loop per thread, on poll(2): file-descriptor sources, timers and posted tasks.
//
// Threads: a loop belongs to the thread that created it (RunLoop::current()) and only that
// thread runs it. post(), stop() and the add/remove/cancel calls are safe from any thread;
// callbacks always run on the loop's own thread, without any of the loop's locks held, so a
// callback may add or remove sources and timers (its own included) or post more tasks.
// Ownership: every thread's loop lives as long as the thread, and as long as someone holds
// a shared_ptr to it (shared_from_this()); the main loop is also held by the main designation.
// Time: timers and slices run on the clock's monotonic time, so setting the wall clock moves
// no timer. Posted tasks and timers keep their poster's source location; when one throws,
// the console names that poster before the exception leaves runFor().
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

#include "platform/foundation/SourceLocation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"

namespace platform {

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // Readiness of a descriptor: kReadable and kWritable are asked for and reported,
  // kError and kHangUp are only reported.
  enum : uint32_t { kReadable = 1, kWritable = 2, kError = 4, kHangUp = 8 };

  using SourceId = uint64_t;  // 0 is never a valid id
  using TimerId = uint64_t;   // 0 is never a valid id
  using Task = std::function<void()>;
  using FdCallback = std::function<void(uint32_t events)>;

  // The calling thread's loop, created on first use.
  static RunLoop& current();
  // The main thread's loop. The main thread is the first one that calls main() or
  // setMainThisThread().
  static RunLoop& main();
  static void setMainThisThread();
  static bool isMainThread();
  // Whether a main thread has been designated yet (asking does not designate one).
  static bool hasMain();
  // Forgets the main designation and empties the former main loop (tasks, timers,
  // sources, stop request, clock), so that each test starts from a clean main thread.
  static void resetMainForTesting();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // True when called on the thread that owns this loop.
  bool isCurrent() const;

  // The clock that drives this loop's timers and slices (Clock::shared() unless set).
  // Set it on the loop's own thread while the loop is not running.
  Clock& clock() const;
  void setClock(std::shared_ptr<Clock> clock);

  // Watches fd for the wanted events; the callback receives the ready ones. The loop
  // never closes the descriptor. A source that wants nothing is not polled at all.
  SourceId addSource(int fd, uint32_t events, FdCallback callback);
  void setSourceEvents(SourceId id, uint32_t events);
  // Safe from inside any callback; a removed source is not called again, not even for
  // readiness found by the poll that is being dispatched.
  void removeSource(SourceId id);

  // Fires after `delay` seconds of this loop's clock, then every `repeatInterval` seconds
  // when that is positive (missed intervals are skipped, not caught up).
  TimerId addTimer(double delay, Task task, double repeatInterval = 0,
                   SourceLocation from = SourceLocation::current());
  void cancelTimer(TimerId id);
  // While a timer's task runs on this loop: when that timer was added (monotonic seconds of
  // this loop's clock); absent in any other callout. Lets what a person's input grants tell
  // work the input started from work set up before it. The owner thread's alone.
  std::optional<double> firingTimerSetAt() const { return firingTimerSetAt_; }

  // Another event loop run inside this one's poll (a library's main context), so that one
  // thread serves both without nesting either. Before each poll it adds its descriptors and
  // may shorten the wait; after the poll it sees their readiness and dispatches its own work.
  class PollParticipant {
   public:
    virtual ~PollParticipant() = default;
    // Appends the descriptors to watch; returns the longest wait it allows in milliseconds
    // (negative: no limit of its own).
    virtual int preparePoll(std::vector<pollfd>& fds) = 0;
    // After every poll that followed a preparePoll: its own descriptors with their readiness.
    // True when it dispatched work.
    virtual bool dispatchPoll(std::span<pollfd> fds) = 0;
  };
  // Not owned; null removes it. On the loop's own thread, outside its callbacks' polls.
  void setPollParticipant(PollParticipant* participant);
  PollParticipant* pollParticipant() const { return participant_; }

  // Told the length of each turn of this loop, in seconds of its clock: a turn is the work done
  // between two waits (a batch of posted tasks with the timers then due, or the descriptors and
  // the participant's dispatch after a poll), the wait itself not counted. What a person sees
  // as the screen standing still is the longest of them; benchmarks and watchdogs listen here.
  // Set on the loop's own thread; empty removes it. While none is set a turn costs nothing more.
  using TurnObserver = std::function<void(double seconds)>;
  void setTurnObserver(TurnObserver observer);

  // Runs the task on this loop's thread, after the tasks posted before it.
  void post(Task task, SourceLocation from = SourceLocation::current());

  // One slice: runs the posted tasks and due timers and dispatches ready descriptors,
  // returning true as soon as a slice handled anything; otherwise waits for work up to
  // `seconds` and returns false at the deadline. With a manual clock it never waits:
  // one pass, then return.
  bool runFor(double seconds);
  // Runs until stop(). A stop() that came before run() makes it return at once.
  void run();
  // Makes run() return and wakes a waiting runFor(). Any thread.
  void stop();

 private:
  RunLoop();
  struct Source;
  struct Timer;
  struct Posted {
    Task task;
    SourceLocation from;
  };

  bool slice(double seconds, bool waitOnManualClock);
  bool runPostedTasks();
  bool fireDueTimers();
  bool pollOnce(int timeoutMs);
  // The observer told of a turn that started at `start` (absent while no observer is set).
  std::optional<double> turnStart() const;
  void turnEnded(std::optional<double> start) const;
  void wake();
  bool clearForTesting();  // whether anything was there

  std::thread::id owner_;
  PollParticipant* participant_ = nullptr;  // the owner thread's alone
  std::optional<double> firingTimerSetAt_;  // the owner thread's alone
  TurnObserver turnObserver_;               // the owner thread's alone
  int wakeFd_ = -1;
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> stopRequested_{false};

  mutable Mutex mutex_;
  std::shared_ptr<Clock> clock_ GUARDED_BY(mutex_);
  // clock_'s object, read without the lock (timers, slices and idle checks ask for it all
  // the time); replaced clocks stay alive, as a caller may still hold the reference.
  std::atomic<Clock*> clockObject_{nullptr};
  std::vector<std::shared_ptr<Clock>> retiredClocks_ GUARDED_BY(mutex_);
  std::deque<Posted> tasks_ GUARDED_BY(mutex_);
  std::map<SourceId, std::shared_ptr<Source>> sources_ GUARDED_BY(mutex_);
  std::map<TimerId, Timer> timers_ GUARDED_BY(mutex_);
  uint64_t nextId_ GUARDED_BY(mutex_) = 1;
};

// The two ways to the main thread, from any thread:
// - postToMainThread: the task runs on one of the main loop's later turns, after what was
//   posted before it, even when posted from the main thread itself;
// - runOnMainThread: at once when called on the main thread, else posted as above.
void postToMainThread(std::function<void()> task, SourceLocation from = SourceLocation::current());
void runOnMainThread(std::function<void()> task, SourceLocation from = SourceLocation::current());
// And the one that waits: at once on the main thread; from another thread the caller blocks
// until the main loop has run it (an exception it throws is rethrown to the caller).
void runOnMainThreadAndWait(std::function<void()> task,
                            SourceLocation from = SourceLocation::current());

// runOnMainThread for a call on `owner` that needs it alive: at once on the main thread as a
// plain call (no shared pointer need hold the owner there); from another thread posted with a
// shared pointer to it, which keeps the owner alive until the task has run or been dropped.
template <class Owner, class F>
void runOnMainThreadKeepingAlive(Owner* owner, F fn,
                                 SourceLocation from = SourceLocation::current()) {
  if (RunLoop::isMainThread()) {
    fn();
    return;
  }
  postToMainThread([kept = owner->shared_from_this(), fn = std::move(fn)]() mutable { fn(); },
                   from);
}

// A named thread with its own run loop. The thread starts in the constructor; runLoop() is
// valid as soon as the constructor returns. Destruction stops and joins it.
class Thread {
 public:
  // The body runs the thread's loop until stop().
  explicit Thread(std::string name);
  // The body runs once; it should return soon after its stop token is triggered.
  Thread(std::string name, std::function<void(std::stop_token)> body);
  Thread(std::string name, std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  const std::string& name() const { return name_; }
  RunLoop& runLoop() const { return *loop_; }
  // Requests the stop (stop token and the thread's loop); does not wait.
  void stop();
  void join();
  bool joinable() const { return thread_.joinable(); }

 private:
  std::string name_;
  std::shared_ptr<RunLoop> loop_;
  std::jthread thread_;
};

}  // namespace platform
