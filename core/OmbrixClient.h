#pragma once
// What later subsystems need of the client core's messaging: sending packets, receiving
// routed commands, hearing of the connection's state, the session key, the kind of network
// and the hosts.
// Include this instead of the application delegate; ombrixClient() is the one instance (the
// application delegate behind it).
//
// Threads: every operation from any thread. Routed commands reach a receiver on the network
// thread with the routing lock held (CmdDelegate.h says what a receiver may do there).
#include <cstdint>
#include <memory>

#include "core/CmdDelegate.h"
#include "core/OmbrixCmd.h"
#include "core/OmbrixPacket.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The kind of network at the last resume (networkStatus).
enum NetworkStatus : int32_t { kNetworkUnknown = 0, kNetworkCellular = 1, kNetworkOther = 2 };

class OmbrixClient {
 public:
  // Queues the packet array; it leaves on the network thread's next slice. Sign-in and
  // connection state are not checked. An absent value is ignored.
  virtual void send(const platform::Value& packet) = 0;
  // While there is no session key, a packet that requires sign-in waits for it; otherwise
  // send() of its array.
  virtual void sendPacket(const OmbrixPacket& packet) = 0;

  // Registers the receiver for the number; a number that has a receiver keeps it (WARN).
  // The routing table keeps the receiver alive until it is removed.
  virtual void addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate) = 0;
  // Removes the number's route when this very receiver holds it (else WARN).
  virtual void removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate) = 0;
  // Removes every route of the receiver.
  virtual void removeCmdDelegate(const OmbrixCmdDelegate* delegate) = 0;

  // Connection observers are not kept alive: each removes itself before it goes away.
  virtual void addConnectionDelegate(OmbrixConnectionStateDelegate* observer) = 0;
  virtual void removeConnectionDelegate(OmbrixConnectionStateDelegate* observer) = 0;

  // Empty while signed out.
  virtual platform::String sessionKey() const = 0;
  // Kind of network at the last resume; unknown while there has been none.
  virtual NetworkStatus networkStatus() const { return kNetworkUnknown; }
  // The game host, the web host ("host:port") and the web prefix ("http://%@/").
  virtual platform::String ombrixHost() const = 0;
  virtual platform::String ombrixWebHost() const = 0;
  virtual platform::String ombrixWebPrefix() const = 0;

 protected:
  virtual ~OmbrixClient() = default;
};

// The client core's one instance (made on first use). Any thread.
OmbrixClient& ombrixClient();

}  // namespace ombrix
