/*
 * Limits how many users are awaiting an answer: take() moves them from the queue into a count per
 * packet, and answered() gives the counts back oldest first, so it relies on answers coming in
 * sending order.
 */
#include "messaging/StatusLineRequests.h"

#include <algorithm>
#include <utility>

#include "messaging/IMCommands.h"

namespace ombrix {

void StatusLineRequests::add(int32_t userId) {
  if (std::find(queue_.begin(), queue_.end(), userId) == queue_.end()) queue_.push_back(userId);
}

std::optional<platform::Value> StatusLineRequests::take() {
  if (outstanding_ >= kMaxRequests || queue_.empty()) return std::nullopt;
  platform::Array packet{platform::Value(ClientCmd::kCmdMiniblogRequest)};
  int32_t taken = 0;
  // With 45 out and 10 queued, 5 go now and 5 wait for a later call.
  while (taken + outstanding_ < kMaxRequests && !queue_.empty()) {
    packet.emplace_back(queue_.front());
    queue_.pop_front();
    ++taken;
  }
  outstanding_ += taken;
  counts_.push_back(taken);
  return platform::Value(std::move(packet));
}

void StatusLineRequests::answered() {
  // Without a packet out there is nothing to free, and outstanding_ stays at zero.
  if (counts_.empty()) return;
  outstanding_ -= counts_.front();
  counts_.pop_front();
}

}  // namespace ombrix
