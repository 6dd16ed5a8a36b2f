#pragma once
// A TCP client connection seen as the device's pair of socket streams: one object with a
// read side and a write side, non-blocking, scheduled on one run loop.
//
// Threads: open() schedules the stream on a run loop; from then on the stream is used only
// on that loop's thread, and its handler is called there. The handler may close or destroy
// the stream from inside a call; nothing is delivered after close().
// Events follow the device's streams: OpenCompleted for each side once connected, then
// CanAcceptBytes on the write side; HasBytesAvailable is signalled once and signalled again
// only after a read() (so unread bytes never spin the loop); CanAcceptBytes is signalled
// again only after a write() that could not take everything; ErrorOccurred and
// EndEncountered come once. Writes never raise SIGPIPE.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/SocketAddress.h"

namespace platform {

class TcpStream {
 public:
  enum class Side : uint8_t { Read, Write };
  enum class Event : uint8_t {
    OpenCompleted,
    HasBytesAvailable,
    CanAcceptBytes,
    ErrorOccurred,
    EndEncountered,
  };
  enum class Status : uint8_t { NotOpen, Opening, Open, AtEnd, Error, Closed };

  // The device's error domains: system error numbers, and name-resolution errors
  // (getaddrinfo codes).
  static constexpr int32_t kErrorDomainPOSIX = 1;
  static constexpr int32_t kErrorDomainNetDB = 12;
  struct Error {
    int32_t domain = 0;
    int32_t code = 0;
  };

  using Handler = std::function<void(Side side, Event event)>;

  // Connects by name: the name is resolved when the stream opens, and each address is
  // tried in turn.
  TcpStream(std::string host, uint16_t port);
  // Connects to one address.
  explicit TcpStream(const SocketAddress& address);
  // Takes an already connected socket, which is closed with the stream.
  static std::unique_ptr<TcpStream> adoptSocket(int fd);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  void setHandler(Handler handler);

  // Schedules the stream on the loop and starts connecting. False only when no socket
  // could be made (or the stream was opened before); a failure to resolve or connect
  // arrives later as ErrorOccurred, always from the loop, never inside open().
  bool open(RunLoop& loop);
  // Closes the socket; no event is delivered afterwards.
  void close();

  Status status() const { return status_; }
  Error error() const { return error_; }
  int nativeHandle() const { return fd_; }

  // True when a read would return bytes now (or report an error).
  bool hasBytesAvailable();
  // Bytes read, 0 when there are none now or at the end, -1 on error.
  ssize_t read(uint8_t* buffer, size_t maxLength);

  // True when a write would take bytes now (or report an error).
  bool canAcceptBytes() const;
  // Bytes written (possibly fewer than asked, 0 when none fit now), -1 on error.
  ssize_t write(const uint8_t* bytes, size_t length);
  // The same, gathering several pieces in one call.
  ssize_t write(const iovec* pieces, int count);

  std::optional<SocketAddress> localAddress(int* error = nullptr) const;
  std::optional<SocketAddress> remoteAddress(int* error = nullptr) const;

 private:
  TcpStream() = default;

  // `now`: deliver the resulting events at once (inside a loop callback) or from the loop
  // (inside open(), read() or write(), whose caller must not be called back).
  bool startConnect(bool now);
  void watch(uint32_t events);
  void onSourceEvents(uint32_t events);
  void finishConnect();
  void connected(bool now);
  void deliverOpenEvents();
  void fail(int32_t domain, int32_t code, bool bothSides, Side side, bool now);
  void reachedEnd(bool now);
  void setInterest(bool read, bool write);
  // Delivers one event; false when the stream was closed or destroyed meanwhile.
  bool emit(Side side, Event event);
  void deliver(std::function<void()> delivery, bool now);

  std::string host_;
  uint16_t port_ = 0;
  std::vector<SocketAddress> candidates_;
  size_t nextCandidate_ = 0;

  std::shared_ptr<RunLoop> loop_;
  RunLoop::SourceId source_ = 0;
  int fd_ = -1;
  bool adopted_ = false;
  Status status_ = Status::NotOpen;
  Error error_;
  bool wantRead_ = false;
  bool wantWrite_ = false;
  std::shared_ptr<Handler> handler_;
  friend struct WeakAccess;
  // Last member: the loop callbacks and posted deliveries bound through it do nothing once
  // the stream is gone.
  WeakFactory<TcpStream> weakFactory_{this};
};

}  // namespace platform
