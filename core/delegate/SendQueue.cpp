#include "core/delegate/SendQueue.h"

#include <iterator>

namespace ombrix {

void SendQueue::send(const platform::Value& packet) {
  if (packet.isAbsent()) return;
  platform::MutexLock lock(mutex_);
  packets_.push_back(packet);
}

int32_t SendQueue::count() const {
  platform::MutexLock lock(mutex_);
  return static_cast<int32_t>(packets_.size());
}

void SendQueue::clear() {
  std::deque<platform::Value> dropped;  // released after the lock
  platform::MutexLock lock(mutex_);
  dropped.swap(packets_);
}

void SendQueue::drainInto(PacketOutlet& outlet) {
  // The packets are taken out under the lock and encoded outside it, so that senders on
  // other threads never wait for the encoder or the socket.
  std::deque<platform::Value> packets;
  {
    platform::MutexLock lock(mutex_);
    if (!packets_.empty()) {
      idleCount_ = 0;
    } else if (++idleCount_ >= kKeepAliveIdleSlices) {
      packets_.push_back(platform::Value::array({platform::Value(ClientCmd::kCmdKeepAlive)}));
      idleCount_ = 0;
    }
    packets.swap(packets_);
  }
  while (!packets.empty() && outlet.isValid()) {
    outlet.sendOmbrixData(packets.front());
    packets.pop_front();
  }
  if (!packets.empty()) {
    // The connection ended: what it did not take stays first in the queue, in order.
    platform::MutexLock lock(mutex_);
    packets_.insert(packets_.begin(), std::make_move_iterator(packets.begin()),
                    std::make_move_iterator(packets.end()));
  }
  outlet.sendDataInBuffer();
}

}  // namespace ombrix
