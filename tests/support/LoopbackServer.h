#pragma once
// A small TCP server on 127.0.0.1 for tests, driven from the test itself: accept, send bytes
// in chosen pieces, read, close or reset. All waits are bounded by real time, so a broken
// client fails a test instead of hanging it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/NetworkingSupport/FrameReader.h"
#include "platform/foundation/Data.h"

namespace testsupport {

// One accepted connection.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int fd);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int fd() const { return fd_; }

  // Sends every byte (waiting for room up to the time limit); false on failure.
  bool send(const platform::Data& bytes, double timeoutSeconds = 5);
  bool send(std::string_view bytes, double timeoutSeconds = 5);
  // Sends in pieces of `chunk` bytes and calls `between` after each piece, e.g. to let the
  // client read it before the next one arrives.
  bool sendInChunks(const platform::Data& bytes, size_t chunk,
                    const std::function<void()>& between);

  // What has arrived by now, without waiting.
  platform::Data readAvailable();
  // Waits for exactly n bytes; returns fewer when the time limit passes or the client
  // closes first.
  platform::Data readExactly(size_t n, double timeoutSeconds = 5);
  // True when the client closed the connection within the time limit; bytes that arrive
  // first are kept for readAvailable().
  bool waitForEof(double timeoutSeconds = 5);

  // Orderly close.
  void close();
  // Abortive close: the client sees a reset.
  void reset();

 private:
  int fd_;
  platform::Data pending_;
};

class LoopbackServer {
 public:
  // Listens on 127.0.0.1 at a port chosen by the system. receiveBuffer > 0 sets the
  // accepted sockets' receive buffer before listening, so the window they offer is small
  // from the start (with a client send buffer made small too, writes then stop early).
  explicit LoopbackServer(int receiveBuffer = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // The next connection, or nullptr when none comes within the time limit.
  std::unique_ptr<LoopbackPeer> accept(double timeoutSeconds = 5);
  void close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A loopback port that refuses connections: bound, never listening, held for the object's
// lifetime so that no one else takes it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Makes a socket's send buffer as small as the system allows, so that writes to a peer that
// does not read are taken only in part.
void shrinkSendBuffer(int fd, int bytes = 1);

// The server framing: 4-byte big-endian length, then the payload.
using ombrix::frameBytes;

}  // namespace testsupport
