#include "core/delegate/SessionGate.h"

#include "core/Tracer.h"

namespace ombrix {

void SessionGate::sendPacket(const OmbrixPacket& packet) {
  // The key is read and the packet queued under one lock, so a packet cannot join the
  // list just after the sign-in has flushed it.
  platform::MutexLock lock(mutex_);
  if (key_.empty() && packet.requireLogin()) {
    if (waiting_.size() < kMaxWaiting)
      waiting_.push_back(packet);
    else
      OMX_LOG_WARN("too many packets wait for the sign-in, dropped: %@", packet.array());
    return;
  }
  queue_.send(packet.array());
}

void SessionGate::flush() {
  platform::MutexLock lock(mutex_);
  flushLocked();
}

void SessionGate::flushLocked() {
  for (const OmbrixPacket& packet : waiting_) queue_.send(packet.array());
  waiting_.clear();
}

void SessionGate::dropWaiting() {
  platform::MutexLock lock(mutex_);
  waiting_.clear();
}

int32_t SessionGate::waitingCount() const {
  platform::MutexLock lock(mutex_);
  return static_cast<int32_t>(waiting_.size());
}

platform::String SessionGate::sessionKey() const {
  platform::MutexLock lock(mutex_);
  return key_;
}

void SessionGate::setSessionKeyUnannounced(const platform::String& key) {
  platform::MutexLock lock(mutex_);
  key_ = key;
  // The sign-in flushes the list before it sets the key; a packet queued in between
  // would otherwise wait until the next sign-in.
  if (!key_.empty()) flushLocked();
}

}  // namespace ombrix
