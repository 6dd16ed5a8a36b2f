#pragma once
// A scriptable game server on loopback, speaking the client's own protocol: frames of a
// 4-byte big-endian length and one value of the tagged encoding, normally a packet array
// whose element 0 is the command number.
//
// The peer listens on 127.0.0.1 and serves on a thread of its own: it accepts connections
// (a new one replaces the current one), decodes every frame into its inbox, runs the
// responder scripted for a command, writes queued answers and fires delayed ones. Tests
// drive it from their own thread; every wait is capped in real time, so a broken client
// fails a test instead of hanging it.
//
//   ombrix::gamepeer::GamePeer peer;                    // port 0: the system picks one
//   peer.onCommand(0, [](GamePeer& p, const Value& signIn) {
//     p.sendPacket(Value::array({Value(0), Value(u"session"), ...}));
//   });
//   ... connect the client to 127.0.0.1:peer.port() ...
//   ASSERT_TRUE(peer.waitForConnection());
//   std::optional<Value> packet = peer.expectCommand(106);  // skips nothing, removes the match
//   peer.sendPacket(Value::array({Value(3), Value(7), Value(u"hi")}));
//   peer.dropConnection();                               // the client sees the close
//
// Delays (sendPacketAfter) run on the real clock, not on platform::Clock: they are for
// end-to-end runs, where the client's own time may be a manual clock.
//
// Threads: every public operation may be called from any thread; responders run on the
// peer's thread and may call any operation except the destructor.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/NetworkingSupport/FrameReader.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace ombrix::gamepeer {

class GamePeer {
 public:
  using Responder = std::function<void(GamePeer& peer, const platform::Value& packet)>;
  using Predicate = std::function<bool(const platform::Value& packet)>;

  static constexpr double kDefaultTimeout = 5;

  // Listens on 127.0.0.1:port; port 0 lets the system choose (see port()).
  explicit GamePeer(uint16_t port = 0);
  // Listens on another loopback address (127.x.y.z, host byte order), so that two peers
  // can share a port as two hosts do (a server redirect keeps the port).
  GamePeer(uint16_t port, uint32_t loopbackAddress);
  ~GamePeer();
  GamePeer(const GamePeer&) = delete;
  GamePeer& operator=(const GamePeer&) = delete;

  // False when the port could not be bound.
  bool listening() const { return port_ != 0; }
  uint16_t port() const { return port_; }

  // --- Connections

  // True once a connection is open (now or within the time limit).
  bool waitForConnection(double timeoutSeconds = kDefaultTimeout);
  // True once `count` connections have been accepted in all.
  bool waitForConnections(int count, double timeoutSeconds = kDefaultTimeout);
  // True once the current connection has ended (or when there is none).
  bool waitForDisconnect(double timeoutSeconds = kDefaultTimeout);
  int connectionsAccepted() const;
  bool isConnected() const;
  // Closes the current connection in order, after the queued answers are written.
  void dropConnection();
  // Closes it at once with a reset.
  void resetConnection();
  // While set, new connections are refused (the port stays held, not listening); the
  // current connection is left alone. Returns once the change has taken effect.
  void refuseConnections(bool refuse);

  // --- Incoming packets, in arrival order over all connections

  // The oldest packet in the inbox, removed.
  std::optional<platform::Value> nextPacket(double timeoutSeconds = kDefaultTimeout);
  // The oldest packet that matches, removed; the others stay in the inbox.
  std::optional<platform::Value> expectPacket(const Predicate& predicate,
                                              double timeoutSeconds = kDefaultTimeout);
  // The oldest packet whose element 0 is the number.
  std::optional<platform::Value> expectCommand(int32_t cmd,
                                               double timeoutSeconds = kDefaultTimeout);
  // Waits until the inbox holds `count` packets; false at the time limit.
  bool waitForPackets(size_t count, double timeoutSeconds = kDefaultTimeout);
  // Everything in the inbox now, emptying it.
  platform::Array takeReceived();
  // Frames that did not decode, or declared a length past the frame limit (the peer then
  // closes that connection).
  int badFrames() const;

  // --- Answers

  // Runs on the peer's thread for every packet of the number, after it joined the inbox.
  // An empty responder removes the script.
  void onCommand(int32_t cmd, Responder responder);
  // Queues one frame on the current connection; false when there is none or the value
  // cannot be encoded.
  bool sendPacket(const platform::Value& packet);
  // Queues bytes as they are, without framing.
  bool sendRaw(const platform::Data& bytes);
  // Sends the packet on whatever connection is current after the delay of real time.
  void sendPacketAfter(double milliseconds, const platform::Value& packet);
  // True once everything queued has been written to the socket.
  bool waitUntilSent(double timeoutSeconds = kDefaultTimeout);

  // One frame of the protocol.
  static platform::Data frame(const platform::Value& packet);

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Connection;
  struct Delayed {
    SteadyClock::time_point due;
    platform::Value packet;
  };

  void serve();
  void wake();
  bool openListener(bool listen);
  void acceptPending();
  void readFrom(Connection& connection);
  void writeTo(Connection& connection);
  void closeCurrent(bool reset);
  void applyRefusal();
  bool queueBytes(platform::Data bytes);
  template <class Condition>
  bool waitUntil(std::unique_lock<std::mutex>& lock, double timeoutSeconds, Condition condition);

  uint16_t port_ = 0;
  uint32_t address_ = 0x7F000001;  // 127.0.0.1
  int listenFd_ = -1;
  int wakeFd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Connection> current_;
  int accepted_ = 0;
  int badFrames_ = 0;
  bool refuseWanted_ = false;
  bool refusing_ = false;
  bool stopping_ = false;
  std::deque<platform::Value> inbox_;
  std::map<int32_t, std::shared_ptr<Responder>> responders_;
  std::vector<Delayed> delayed_;

  std::thread thread_;
};

}  // namespace ombrix::gamepeer
