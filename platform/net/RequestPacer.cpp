/*
 * Gates starts by a count and the start time of the current burst. perform() starts a request or
 * refuses it; a refused one may wait in the queue, which flush() feeds back through perform() when
 * the one-shot timer fires.
 */
#include "platform/net/RequestPacer.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace platform {

RequestPacer::RequestPacer(RunLoop& loop, double window, int maxBurst)
    : loop_(loop), window_(window), maxBurst_(maxBurst) {}

RequestPacer::~RequestPacer() {
  if (timer_) loop_.cancelTimer(timer_);
}

double RequestPacer::monotonic() const {
  return loop_.clock().monotonic();
}

bool RequestPacer::perform(PacedRequest& request, bool enqueue) {
  const double now = monotonic();
  if (lastRequestTime_ && now - *lastRequestTime_ < window_) {
    // With maxBurst_ 2, the first start sets the count to 1, the second makes it 2, and a third
    // within the window makes it 3 and is refused.
    if (++burstCount_ > maxBurst_) {
      if (enqueue) {
        queue_.push_back(&request);
        startFlushTimer();
      }
      return false;
    }
    request.startPacedRequest();  // the burst keeps its start time
    return true;
  }
  burstCount_ = 1;
  lastRequestTime_ = now;
  request.startPacedRequest();
  return true;
}

void RequestPacer::startFlushTimer() {
  if (timer_) return;
  const double delay = std::max(0.0, *lastRequestTime_ + window_ - monotonic());
  timer_ = loop_.addTimer(delay, [this] {
    // Cleared before flush(), because startFlushTimer() does nothing while an id is held and the
    // rest of the queue would be stranded.
    timer_ = 0;
    flush();
  });
}

void RequestPacer::flush() {
  while (!queue_.empty()) {
    PacedRequest* request = queue_.front();
    // Not enqueued again: the request still sits at the head and would otherwise be queued twice.
    if (!perform(*request, false)) {
      startFlushTimer();
      return;
    }
    // Starting may have run a delegate that dropped the request (and so its queue entry).
    if (!queue_.empty() && queue_.front() == request) queue_.pop_front();
  }
}

void RequestPacer::forget(PacedRequest& request) {
  std::erase(queue_, &request);
}

}  // namespace platform
