#pragma once
// The session key and the packets that wait for it. A packet that requires sign-in waits
// here while there is no key and leaves, in order, when the sign-in flushes the list or sets
// the key.
//
// Threads: any. The key and the list share one lock, taken before the send queue's, so no
// packet slips between the check of the key and the list.
#include <cstdint>
#include <vector>

#include "core/OmbrixPacket.h"
#include "core/delegate/SendQueue.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"

namespace ombrix {

class SessionGate {
 public:
  // Waiting packets leave into this queue, which outlives the gate.
  explicit SessionGate(SendQueue& queue) : queue_(queue) {}

  // Packets past this many wait nowhere: they are dropped with a warning, so that a page that
  // sends without end before the sign-in cannot fill the memory.
  static constexpr size_t kMaxWaiting = 10000;

  // Without a key, a packet that requires sign-in joins the list (while it holds fewer than
  // kMaxWaiting); otherwise its array is queued.
  void sendPacket(const OmbrixPacket& packet) EXCLUDES(mutex_);
  // Queues every waiting packet, oldest first, and empties the list.
  void flush() EXCLUDES(mutex_);
  // Forgets the waiting packets (a lost connection).
  void dropWaiting() EXCLUDES(mutex_);
  int32_t waitingCount() const EXCLUDES(mutex_);

  // Empty while signed out.
  platform::String sessionKey() const EXCLUDES(mutex_);
  // A non-empty key also queues, in order, what joined the list after the sign-in flushed
  // it. Observers are not told here: OmbrixAppDelegate::setSessionKey does that once the
  // lock is released.
  void setSessionKeyUnannounced(const platform::String& key) EXCLUDES(mutex_);

 private:
  void flushLocked() REQUIRES(mutex_);

  SendQueue& queue_;
  mutable platform::Mutex mutex_;
  std::vector<OmbrixPacket> waiting_ GUARDED_BY(mutex_);
  platform::String key_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
