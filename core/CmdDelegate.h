#pragma once
// The two protocols of the messaging core: receivers of routed server commands, and
// observers of the connection's state.
#include "platform/foundation/Value.h"

namespace ombrix {

// A receiver in the routing table. handleServerResponse runs on the network thread while
// the routing-table lock is held: a receiver either does its work there under its own lock
// (the caches) or hands the packet to the main thread without waiting. It may register or
// unregister routes from inside the call.
class OmbrixCmdDelegate {
 public:
  virtual ~OmbrixCmdDelegate() = default;
  // packet: an array whose element 0 is the command number.
  virtual void handleServerResponse(const platform::Value& packet) = 0;
};

// A connection observer. The application delegate does not keep observers alive: each one
// removes itself (removeConnectionDelegate) before it is destroyed.
class OmbrixConnectionStateDelegate {
 public:
  virtual ~OmbrixConnectionStateDelegate() = default;
  // The connection to the game server is open again (main thread).
  virtual void connectionResumed() = 0;
  // The connection was lost; the session key is already cleared (main thread).
  virtual void connectionLost() = 0;
  // Optional: a page database changed on the server's word.
  virtual void webDBUpdated() {}
  // Optional: the session key was set or cleared (on the thread that changed it).
  virtual void sessionKeyUpdated() {}
};

}  // namespace ombrix
