#pragma once
// The messenger's requests for friends' status lines (70): users wait in a queue, each once;
// each tick of the messenger's timer sends as many as keep at most kMaxRequests unanswered,
// in one packet, and each answer (80) frees the count of the oldest packet still out.
// Threads: main thread.
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/foundation/Value.h"

namespace ombrix {

class StatusLineRequests {
 public:
  static constexpr int32_t kMaxRequests = 50;

  // Queues the user, unless queued already.
  void add(int32_t userId);
  // The next packet to send, counted as out; none when the queue is empty or kMaxRequests
  // are out.
  std::optional<platform::Value> take();
  // An answer came: the oldest packet's users no longer count.
  void answered();

  const std::deque<int32_t>& queue() const { return queue_; }
  // The number of users of each packet out, oldest first, and their sum.
  const std::deque<int32_t>& counts() const { return counts_; }
  int32_t outstanding() const { return outstanding_; }

 private:
  std::deque<int32_t> queue_;
  std::deque<int32_t> counts_;
  int32_t outstanding_ = 0;
};

}  // namespace ombrix
