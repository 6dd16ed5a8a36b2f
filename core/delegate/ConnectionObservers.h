#pragma once
// The observers of the connection's state, in the order they were added, not kept alive:
// each removes itself before it goes away.
//
// Threads: any. Observers are called under the list's recursive lock, on the notifying
// thread; an observer may remove itself or others while it is called. A receiver must not
// add or remove observers from inside its handler (the routing lock would then be taken
// before this one, and notifications take them the other way round).
#include <cstdint>

#include "core/CmdDelegate.h"
#include "core/PWeakReferenceArray.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

// The operations of the connection observers, for notifiyConnectionDelegates.
enum class ConnectionSelector {
  ConnectionResumed,
  ConnectionLost,
  WebDBUpdated,
  SessionKeyUpdated
};
// The selector's name as the log shows it ("connectionLost", ...).
const char* connectionSelectorName(ConnectionSelector selector);

class ConnectionObservers {
 public:
  // Appends the observer unless it is listed ("duplicate delegate %@" at WARN).
  void add(OmbrixConnectionStateDelegate* observer) EXCLUDES(mutex_);
  void remove(OmbrixConnectionStateDelegate* observer) EXCLUDES(mutex_);
  int32_t count() const EXCLUDES(mutex_);
  // Calls the operation on every observer in list order; an exception from one is logged
  // (and reported as an error) and the next observer is served.
  void notify(ConnectionSelector selector) EXCLUDES(mutex_);

 private:
  mutable platform::RecursiveMutex mutex_;
  PWeakReferenceArray<OmbrixConnectionStateDelegate> observers_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
