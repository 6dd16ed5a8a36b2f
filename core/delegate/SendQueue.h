#pragma once
// The send queue: packet arrays that any thread hands over and the network thread drains
// into the connection, with the count of empty slices that makes the keep-alive.
//
// Threads: send, count and clear from any thread; drainInto from the network thread. Its
// lock is the innermost of the messaging core (the order is in OmbrixAppDelegate.h): it is
// held only to move packets in or out, never while encoding or writing.
#include <cstdint>
#include <deque>

#include "core/OmbrixCmd.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// Where the send queue drains to: the server connection, or a recorder in tests and
// benchmarks. The operations are those of TCPConnection.
class PacketOutlet {
 public:
  virtual ~PacketOutlet() = default;
  virtual bool isValid() const = 0;
  virtual bool sendOmbrixData(const platform::Value& packet) = 0;
  virtual bool sendDataInBuffer() = 0;
};

class SendQueue {
 public:
  // Empty drains after this many slices in a row queue a keep-alive [9999].
  static constexpr int32_t kKeepAliveIdleSlices = 600;

  // Appends the packet; an absent value is ignored.
  void send(const platform::Value& packet) EXCLUDES(mutex_);
  // Packets queued and not yet handed to an outlet.
  int32_t count() const EXCLUDES(mutex_);
  // Drops every queued packet.
  void clear() EXCLUDES(mutex_);

  // One network-thread slice: counts an empty queue (the 600th in a row queues [9999]),
  // hands every packet to the outlet while it stays valid, puts back in order what it did
  // not take, then lets the outlet write leftover bytes.
  void drainInto(PacketOutlet& outlet) EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  std::deque<platform::Value> packets_ GUARDED_BY(mutex_);
  int32_t idleCount_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ombrix
