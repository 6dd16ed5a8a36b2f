#pragma once
// Burst control of a web API's requests: at most `maxBurst` requests start within `window`
// seconds of the first request of a burst. A request refused while enqueuing waits in the
// pacer's queue; a one-shot timer on the pacer's run loop, due when the burst's window has
// passed, starts the queue from its head (a request refused again stays at the head and the
// timer is set anew). Delays run on the loop clock's monotonic time.
//
// Threads: the pacer, its requests and the timer belong to the run loop it was made with.
// Ownership: a queued request is held by pointer only; its owner calls forget() before the
// request goes away.
#include <cstddef>
#include <deque>
#include <optional>

#include "platform/foundation/RunLoop.h"

namespace platform {

class PacedRequest {
 public:
  virtual ~PacedRequest() = default;
  // Starts the request now; called from perform() or from the flush timer.
  virtual void startPacedRequest() = 0;
};

class RequestPacer {
 public:
  RequestPacer(RunLoop& loop, double window, int maxBurst);
  ~RequestPacer();
  RequestPacer(const RequestPacer&) = delete;
  RequestPacer& operator=(const RequestPacer&) = delete;

  // Starts the request and answers true, or refuses it (queued when `enqueue`, to be started
  // by the flush timer) and answers false when `maxBurst` started in the current burst.
  bool perform(PacedRequest& request, bool enqueue);
  // The request leaves the queue (a request going away calls this).
  void forget(PacedRequest& request);
  size_t queuedCount() const { return queue_.size(); }

 private:
  void startFlushTimer();
  void flush();
  double monotonic() const;

  RunLoop& loop_;
  const double window_;
  const int maxBurst_;
  std::deque<PacedRequest*> queue_;
  std::optional<double> lastRequestTime_;  // monotonic start of the current burst
  int burstCount_ = 0;
  RunLoop::TimerId timer_ = 0;
};

}  // namespace platform
