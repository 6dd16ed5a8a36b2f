#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/Console.h"

namespace platform {

struct RunLoop::Source {
  int fd;
  uint32_t events;
  std::shared_ptr<FdCallback> callback;
};

struct RunLoop::Timer {
  double fireAt;  // monotonic time
  double setAt;   // monotonic time of addTimer
  double interval;
  std::shared_ptr<Task> task;
  SourceLocation from;
};

namespace {

// The thread's loop, owned by tOwned until the thread ends; tCurrent, which nothing destroys,
// names it for the thread's whole life, the destructors at its end included.
thread_local std::shared_ptr<RunLoop> tOwned;
thread_local RunLoop* tCurrent = nullptr;

Mutex gMainMutex;
// The main thread's loop outlives the static destructors at exit, which run after the thread's
// own hold has gone: what they end (the client's views and timers, its SQL helpers) still uses
// it. Never destroyed (a union's member is not), and there before any code runs.
union MainLoopHold {
  constexpr MainLoopHold() : loop() {}
  ~MainLoopHold() {}
  std::shared_ptr<RunLoop> loop;
};
constinit MainLoopHold gMain GUARDED_BY(gMainMutex);
std::thread::id gMainThread GUARDED_BY(gMainMutex);

// When a manual clock drives run(), nothing in real time can tell the loop that the clock
// moved; it then looks again this often instead of spinning.
constexpr int kManualClockWaitMs = 10;

// What the exception being handled says of itself.
std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

// Called from a catch block: the console names the poster of the work that threw, which a
// backtrace taken on the loop's thread could not.
void reportThrow(const char* what, const SourceLocation& from) {
  consoleLogf("RunLoop: %s from %s:%u (%s) threw: %s", what, from.file_name(),
              static_cast<unsigned>(from.line()), from.function_name(), describeCurrentException());
}

}  // namespace

RunLoop::RunLoop() : owner_(std::this_thread::get_id()) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

RunLoop::~RunLoop() {
  // What a task, timer or source owns may cancel timers or remove sources as it goes (at
  // exit, a view that stops its timer): the tables are emptied first, their contents
  // destroyed after, while this loop still stands.
  std::deque<Posted> tasks;
  std::map<SourceId, std::shared_ptr<Source>> sources;
  std::map<TimerId, Timer> timers;
  {
    MutexLock lock(mutex_);
    tasks.swap(tasks_);
    sources.swap(sources_);
    timers.swap(timers_);
  }
  timers.clear();
  sources.clear();
  tasks.clear();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

RunLoop& RunLoop::current() {
  if (!tCurrent) {
    tOwned = std::shared_ptr<RunLoop>(new RunLoop());
    tCurrent = tOwned.get();
  }
  return *tCurrent;
}

RunLoop& RunLoop::main() {
  MutexLock lock(gMainMutex);
  if (!gMain.loop) {
    current();
    gMain.loop = tOwned;
    gMainThread = std::this_thread::get_id();
  }
  return *gMain.loop;
}

void RunLoop::setMainThisThread() {
  MutexLock lock(gMainMutex);
  current();
  gMain.loop = tOwned;
  gMainThread = std::this_thread::get_id();
}

bool RunLoop::isMainThread() {
  MutexLock lock(gMainMutex);
  return gMain.loop && gMainThread == std::this_thread::get_id();
}

bool RunLoop::hasMain() {
  MutexLock lock(gMainMutex);
  return gMain.loop != nullptr;
}

void RunLoop::resetMainForTesting() {
  std::shared_ptr<RunLoop> former;
  {
    MutexLock lock(gMainMutex);
    former = gMain.loop;
  }
  // The callbacks go while this is still the main thread: what they own (views,
  // controllers) may check for it as it is destroyed, and may post once more.
  if (former)
    for (int round = 0; round < 4 && former->clearForTesting(); ++round) {
    }
  MutexLock lock(gMainMutex);
  gMain.loop.reset();
  gMainThread = {};
}

bool RunLoop::clearForTesting() {
  std::deque<Posted> tasks;
  std::map<SourceId, std::shared_ptr<Source>> sources;
  std::map<TimerId, Timer> timers;
  std::shared_ptr<Clock> clock;
  {
    MutexLock lock(mutex_);
    tasks.swap(tasks_);
    sources.swap(sources_);
    timers.swap(timers_);
    clock.swap(clock_);
    clockObject_.store(nullptr, std::memory_order_release);
    if (clock) retiredClocks_.push_back(clock);
  }
  stopRequested_ = false;
  // The callbacks are destroyed here, outside the lock: they may own objects whose
  // destructors talk to this loop.
  return !tasks.empty() || !sources.empty() || !timers.empty();
}

bool RunLoop::isCurrent() const {
  return std::this_thread::get_id() == owner_;
}

Clock& RunLoop::clock() const {
  Clock* const own = clockObject_.load(std::memory_order_acquire);
  return own ? *own : Clock::shared();
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
  {
    MutexLock lock(mutex_);
    if (clock_) retiredClocks_.push_back(std::move(clock_));
    clock_ = std::move(clock);
    clockObject_.store(clock_.get(), std::memory_order_release);
  }
  wake();
}

RunLoop::SourceId RunLoop::addSource(int fd, uint32_t events, FdCallback callback) {
  SourceId id;
  {
    MutexLock lock(mutex_);
    id = nextId_++;
    sources_.emplace(
        id, std::make_shared<Source>(Source{fd, events & (kReadable | kWritable),
                                            std::make_shared<FdCallback>(std::move(callback))}));
  }
  if (!isCurrent()) wake();
  return id;
}

void RunLoop::setSourceEvents(SourceId id, uint32_t events) {
  {
    MutexLock lock(mutex_);
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    it->second->events = events & (kReadable | kWritable);
  }
  if (!isCurrent()) wake();
}

void RunLoop::removeSource(SourceId id) {
  std::shared_ptr<Source> removed;
  {
    MutexLock lock(mutex_);
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    removed = std::move(it->second);
    sources_.erase(it);
  }
  if (!isCurrent()) wake();
}

RunLoop::TimerId RunLoop::addTimer(double delay, Task task, double repeatInterval,
                                   SourceLocation from) {
  const double now = clock().monotonic();
  TimerId id;
  {
    MutexLock lock(mutex_);
    id = nextId_++;
    timers_.emplace(id,
                    Timer{now + std::max(0.0, delay), now, repeatInterval > 0 ? repeatInterval : 0,
                          std::make_shared<Task>(std::move(task)), from});
  }
  if (!isCurrent()) wake();
  return id;
}

void RunLoop::cancelTimer(TimerId id) {
  std::shared_ptr<Task> task;
  {
    MutexLock lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    task = std::move(it->second.task);
    timers_.erase(it);
  }
}

void RunLoop::post(Task task, SourceLocation from) {
  {
    MutexLock lock(mutex_);
    tasks_.push_back(Posted{std::move(task), from});
  }
  wake();
}

void RunLoop::wake() {
  if (wakePending_.exchange(true)) return;
  const uint64_t one = 1;
  // The counter cannot overflow in practice; EAGAIN would only mean it is already set.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void RunLoop::stop() {
  stopRequested_ = true;
  wake();
}

bool RunLoop::runPostedTasks() {
  // Made only when there is something to run: an empty deque already allocates, and most
  // slices find no task.
  std::optional<std::deque<Posted>> taken;
  {
    MutexLock lock(mutex_);
    if (tasks_.empty()) return false;
    taken.emplace().swap(tasks_);
  }
  std::deque<Posted>& batch = *taken;
  while (!batch.empty()) {
    Posted posted = std::move(batch.front());
    batch.pop_front();
    try {
      posted.task();
    } catch (...) {
      reportThrow("a task posted", posted.from);
      // Keep the order of what is left for the next slice, then let the caller see it.
      MutexLock lock(mutex_);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) tasks_.push_front(std::move(*it));
      throw;
    }
  }
  return true;
}

bool RunLoop::fireDueTimers() {
  const double now = clock().monotonic();
  std::vector<std::pair<double, TimerId>> due;
  {
    MutexLock lock(mutex_);
    for (const auto& [id, timer] : timers_)
      if (timer.fireAt <= now) due.emplace_back(timer.fireAt, id);
  }
  if (due.empty()) return false;
  std::sort(due.begin(), due.end());
  bool fired = false;
  for (const auto& [fireAt, id] : due) {
    std::shared_ptr<Task> task;
    SourceLocation from;
    double setAt = 0;
    {
      MutexLock lock(mutex_);
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // cancelled by an earlier callback
      task = it->second.task;
      from = it->second.from;
      setAt = it->second.setAt;
      if (it->second.interval > 0) {
        const double interval = it->second.interval;
        double next = it->second.fireAt + interval;
        if (next <= now) next += interval * std::floor((now - next) / interval + 1);
        it->second.fireAt = next;
      } else {
        timers_.erase(it);
      }
    }
    fired = true;
    // Restored after, as a timer's task may run a nested slice of this loop.
    const std::optional<double> outer = std::exchange(firingTimerSetAt_, setAt);
    try {
      (*task)();
    } catch (...) {
      firingTimerSetAt_ = outer;
      reportThrow("a timer added", from);
      throw;
    }
    firingTimerSetAt_ = outer;
  }
  return fired;
}

bool RunLoop::pollOnce(int timeoutMs) {
  // A look that may not wait, with no descriptor armed and nobody else polling, has nothing to
  // learn from the system: posted tasks run from their queue, and a wake-up left unread only
  // makes the next waiting poll return at once. Spares a system call per zero-length slice.
  if (timeoutMs == 0 && participant_ == nullptr) {
    MutexLock lock(mutex_);
    if (std::none_of(sources_.begin(), sources_.end(),
                     [](const auto& entry) { return entry.second->events != 0; }))
      return false;
  }
  std::vector<pollfd> fds;
  std::vector<SourceId> ids;
  {
    MutexLock lock(mutex_);
    fds.reserve(sources_.size() + 1);
    ids.reserve(sources_.size());
    fds.push_back({wakeFd_, POLLIN, 0});
    for (const auto& [id, source] : sources_) {
      if (!source->events) continue;
      short wanted = 0;
      if (source->events & kReadable) wanted |= POLLIN;
      if (source->events & kWritable) wanted |= POLLOUT;
      fds.push_back({source->fd, wanted, 0});
      ids.push_back(id);
    }
  }
  PollParticipant* const participant = participant_;
  const size_t ownCount = fds.size();
  if (participant) {
    const int allowed = participant->preparePoll(fds);
    if (allowed >= 0 && (timeoutMs < 0 || allowed < timeoutMs)) timeoutMs = allowed;
  }
  int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  const std::optional<double> start = turnStart();
  bool handled = false;
  if (participant) {
    if (ready < 0)  // EINTR: nothing is known to be ready
      for (size_t i = ownCount; i < fds.size(); ++i) fds[i].revents = 0;
    handled = participant->dispatchPoll(std::span<pollfd>(fds).subspan(ownCount));
    fds.resize(ownCount);
  }
  if (ready <= 0) {  // timeout, or EINTR: the caller simply looks again
    if (handled) turnEnded(start);
    return handled;
  }

  if (fds[0].revents) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    wakePending_ = false;
  }

  for (size_t i = 1; i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (!revents) continue;
    uint32_t events = 0;
    if (revents & POLLIN) events |= kReadable;
    if (revents & POLLOUT) events |= kWritable;
    if (revents & (POLLERR | POLLNVAL)) events |= kError;
    if (revents & POLLHUP) events |= kHangUp;

    std::shared_ptr<FdCallback> callback;
    {
      MutexLock lock(mutex_);
      auto it = sources_.find(ids[i - 1]);
      if (it == sources_.end() || !it->second->events) continue;  // removed or disarmed meanwhile
      events &= it->second->events | kError | kHangUp;
      if (!events) continue;
      callback = it->second->callback;
    }
    handled = true;
    (*callback)(events);
  }
  if (handled) turnEnded(start);
  return handled;
}

void RunLoop::setTurnObserver(TurnObserver observer) {
  turnObserver_ = std::move(observer);
}

std::optional<double> RunLoop::turnStart() const {
  if (!turnObserver_) return std::nullopt;
  return clock().monotonic();
}

void RunLoop::turnEnded(std::optional<double> start) const {
  if (start && turnObserver_) turnObserver_(clock().monotonic() - *start);
}

void RunLoop::setPollParticipant(PollParticipant* participant) {
  participant_ = participant;
}

bool RunLoop::slice(double seconds, bool waitOnManualClock) {
  Clock& clk = clock();
  const bool manual = clk.isManual();
  const double deadline = clk.monotonic() + std::max(0.0, seconds);
  for (;;) {
    std::optional<double> start = turnStart();
    bool handled = runPostedTasks();
    handled = fireDueTimers() || handled;
    if (handled) {
      turnEnded(start);
      return true;
    }
    if (stopRequested_) return false;

    int timeoutMs = 0;
    bool last = false;
    if (manual) {
      timeoutMs = waitOnManualClock ? kManualClockWaitMs : 0;
      last = true;
    } else {
      const double now = clk.monotonic();
      double until = deadline;
      {
        MutexLock lock(mutex_);
        for (const auto& [id, timer] : timers_) until = std::min(until, timer.fireAt);
      }
      const double wait = until - now;
      if (now >= deadline) last = true;
      if (wait > 0)
        timeoutMs = static_cast<int>(std::min(std::ceil(wait * 1000.0), double(INT_MAX)));
    }
    if (pollOnce(timeoutMs)) return true;
    if (last) {
      // Whatever a wake-up brought in during the final poll still belongs to this slice.
      start = turnStart();
      handled = runPostedTasks();
      handled = fireDueTimers() || handled;
      if (handled) turnEnded(start);
      return handled;
    }
  }
}

bool RunLoop::runFor(double seconds) {
  return slice(seconds, false);
}

void RunLoop::run() {
  while (!stopRequested_.exchange(false)) slice(3600.0, true);
}

void postToMainThread(std::function<void()> task, SourceLocation from) {
  RunLoop::main().post(std::move(task), from);
}

void runOnMainThreadAndWait(std::function<void()> task, SourceLocation from) {
  RunLoop& loop = RunLoop::main();
  if (RunLoop::isMainThread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  loop.post(
      [task = std::move(task), done] {
        try {
          task();
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      },
      from);
  finished.get();
}

void runOnMainThread(std::function<void()> task, SourceLocation from) {
  if (RunLoop::isMainThread())
    task();
  else
    postToMainThread(std::move(task), from);
}

// --- Thread

Thread::Thread(std::string name) : Thread(std::move(name), [] { RunLoop::current().run(); }) {}

Thread::Thread(std::string name, std::function<void()> body)
    : Thread(std::move(name), [body = std::move(body)](std::stop_token) { body(); }) {}

Thread::Thread(std::string name, std::function<void(std::stop_token)> body)
    : name_(std::move(name)) {
  std::promise<std::shared_ptr<RunLoop>> ready;
  auto loopReady = ready.get_future();
  thread_ = std::jthread([name = name_, ready = std::move(ready),
                          body = std::move(body)](std::stop_token stop) mutable {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    ready.set_value(RunLoop::current().shared_from_this());
    body(stop);
  });
  loop_ = loopReady.get();
}

Thread::~Thread() {
  stop();
  join();
}

void Thread::stop() {
  thread_.request_stop();
  loop_->stop();
}

void Thread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
