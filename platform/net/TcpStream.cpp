/*
 * Drives a non-blocking socket from connecting, through open, to its end, an error or closure.
 * open() gathers addresses and tries them until one connects or is pending; the loop then reports
 * readiness to onSourceEvents(), which finishes the connect or signals the handler. The two want
 * flags decide what the loop watches: signalling an event switches its flag off, and read() or
 * write() switches it on again. State changes come before delivery, since a handler may destroy
 * the stream.
 */
#include "platform/net/TcpStream.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void setKeepAlive(int fd) {
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

}  // namespace

TcpStream::TcpStream(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

TcpStream::TcpStream(const SocketAddress& address) {
  candidates_.push_back(address);
}

// A negative descriptor gives null. The socket is made non-blocking only in open(), which then
// skips resolving and connecting.
std::unique_ptr<TcpStream> TcpStream::adoptSocket(int fd) {
  if (fd < 0) return nullptr;
  std::unique_ptr<TcpStream> stream(new TcpStream());
  stream->fd_ = fd;
  stream->adopted_ = true;
  return stream;
}

TcpStream::~TcpStream() {
  close();
}

// The handler sits behind a shared pointer so that emit() can keep the running one alive while it
// replaces itself or destroys the stream.
void TcpStream::setHandler(Handler handler) {
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

bool TcpStream::open(RunLoop& loop) {
  if (status_ != Status::NotOpen) return false;
  loop_ = loop.shared_from_this();
  status_ = Status::Opening;
  bool ok = true;
  if (adopted_) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
      ok = false;
    } else {
      setKeepAlive(fd_);
      watch(0);
      connected(false);
    }
  } else {
    // A stream made from an address already has its candidate and skips the lookup, which
    // otherwise runs synchronously inside open().
    if (!host_.empty() || candidates_.empty()) {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const std::string service = std::to_string(port_);
      int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
      if (rc != 0) {
        fail(kErrorDomainNetDB, rc, true, Side::Read, false);
      } else {
        for (addrinfo* a = found; a; a = a->ai_next)
          if (auto address = SocketAddress::from(a->ai_addr, a->ai_addrlen))
            candidates_.push_back(*address);
        ::freeaddrinfo(found);
      }
    }
    // A failed lookup has already set Error and posted its event, so no connect is tried and
    // open() still answers true.
    if (status_ == Status::Opening) ok = startConnect(false);
  }
  if (!ok) close();
  return ok;
}

// Goes on from nextCandidate_, so a later call never retries an address. With three candidates, if
// the first is refused at once and the second is pending, this returns, and finishConnect() comes
// back for the third if the second fails. False means that no socket could be made for the first
// candidate inside open(); other failures go through fail().
bool TcpStream::startConnect(bool now) {
  int lastError = ECONNREFUSED;
  while (nextCandidate_ < candidates_.size()) {
    const SocketAddress& address = candidates_[nextCandidate_++];
    int fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // No socket at all is a failure to open the stream; later it is a connect failure.
      if (!now && nextCandidate_ == 1) return false;
      lastError = errno;
      continue;
    }
    setKeepAlive(fd);
    fd_ = fd;
    if (::connect(fd, address.get(), address.length) == 0) {
      watch(0);
      connected(now);
      return true;
    }
    // The connect is under way; writability will tell that it has finished, well or badly, and
    // finishConnect() reads which.
    if (errno == EINPROGRESS) {
      watch(RunLoop::kWritable);
      return true;
    }
    // Saved before closing the socket, which may overwrite errno.
    lastError = errno;
    ::close(fd);
    fd_ = -1;
  }
  fail(kErrorDomainPOSIX, lastError, true, Side::Read, now);
  return true;
}

void TcpStream::watch(uint32_t events) {
  if (source_) loop_->removeSource(source_);
  source_ =
      loop_->addSource(fd_, events, whileAlive(this, [this](uint32_t ev) { onSourceEvents(ev); }));
}

// The flags are recorded even without a source, so fail() can call this before a socket is
// watched.
void TcpStream::setInterest(bool read, bool write) {
  wantRead_ = read;
  wantWrite_ = write;
  if (!source_) return;
  uint32_t events = 0;
  if (read) events |= RunLoop::kReadable;
  if (write) events |= RunLoop::kWritable;
  loop_->setSourceEvents(source_, events);
}

// Writability alone does not mean success: SO_ERROR holds the outcome of the pending connect, 0
// when it is established.
void TcpStream::finishConnect() {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
  if (error == 0) {
    connected(true);
    return;
  }
  // The source goes before the descriptor is closed, because the next socket may receive the same
  // number.
  loop_->removeSource(source_);
  source_ = 0;
  ::close(fd_);
  fd_ = -1;
  if (nextCandidate_ < candidates_.size()) {
    startConnect(true);
  } else {
    fail(kErrorDomainPOSIX, error, true, Side::Read, true);
  }
}

void TcpStream::connected(bool now) {
  status_ = Status::Open;
  setInterest(false, false);
  deliver([this] { deliverOpenEvents(); }, now);
}

// Each emit() may run a handler that closes or destroys the stream, so a false answer must return
// without touching a member.
void TcpStream::deliverOpenEvents() {
  if (!emit(Side::Read, Event::OpenCompleted)) return;
  if (!emit(Side::Write, Event::OpenCompleted)) return;
  if (!emit(Side::Write, Event::CanAcceptBytes)) return;
  // Reading is watched only now, so that bytes are never announced before the opening.
  if (status_ == Status::Open) setInterest(true, wantWrite_);
}

// Delivery comes last: with `now` the handler runs inside deliver() and may destroy the stream, so
// no member may be used after it.
void TcpStream::fail(int32_t domain, int32_t code, bool bothSides, Side side, bool now) {
  status_ = Status::Error;
  error_ = {domain, code};
  setInterest(false, false);
  deliver(
      [this, bothSides, side] {
        if (bothSides) {
          if (emit(Side::Read, Event::ErrorOccurred)) emit(Side::Write, Event::ErrorOccurred);
        } else {
          emit(side, Event::ErrorOccurred);
        }
      },
      now);
}

void TcpStream::reachedEnd(bool now) {
  // Only the first sighting of the end passes, whether it came from the loop, read() or
  // hasBytesAvailable(); the status then leaves Open.
  if (status_ != Status::Open) return;
  status_ = Status::AtEnd;
  setInterest(false, false);
  deliver([this] { emit(Side::Read, Event::EndEncountered); }, now);
}

void TcpStream::deliver(std::function<void()> delivery, bool now) {
  if (now) {
    delivery();
    return;
  }
  loop_->post(whileAlive(this, std::move(delivery)));
}

bool TcpStream::emit(Side side, Event event) {
  // Also silences deliveries that were posted before close() and run after it.
  if (status_ == Status::Closed) return false;
  // Having no handler counts as delivered, so the opening still goes on to watch for reading.
  if (!handler_) return true;
  const WeakPtr<TcpStream> self = weakFactory_.weak();
  auto handler = handler_;
  (*handler)(side, event);
  // self is tested first, since status_ may be read only if the stream survived the call.
  return self && status_ != Status::Closed;
}

void TcpStream::onSourceEvents(uint32_t events) {
  if (status_ == Status::Opening) {
    finishConnect();
    return;
  }
  if (status_ != Status::Open) return;
  // An error or hang-up may come without the readable or writable bit; it wakes whichever side is
  // waiting, so that the next call there meets the condition.
  const bool trouble = events & (RunLoop::kError | RunLoop::kHangUp);
  if (wantWrite_ && ((events & RunLoop::kWritable) || trouble)) {
    // Switched off before the handler runs, so that a partial write inside it can switch it on
    // again without being undone here.
    setInterest(wantRead_, false);
    if (!emit(Side::Write, Event::CanAcceptBytes)) return;
    if (status_ != Status::Open) return;
  }
  if (wantRead_ && ((events & RunLoop::kReadable) || trouble)) {
    uint8_t byte;
    // Peeking one byte tells data, end of stream and error apart while leaving the byte for
    // read().
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      setInterest(false, wantWrite_);
      emit(Side::Read, Event::HasBytesAvailable);
    } else if (n == 0) {
      reachedEnd(true);
    } else if (!wouldBlock(errno)) {
      fail(kErrorDomainPOSIX, errno, false, Side::Read, true);
    }
  }
}

// May be called repeatedly or before open(). Closed is final, as open() accepts only NotOpen.
void TcpStream::close() {
  if (status_ == Status::Closed) return;
  if (source_ && loop_) loop_->removeSource(source_);
  source_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  wantRead_ = wantWrite_ = false;
  status_ = Status::Closed;
}

bool TcpStream::hasBytesAvailable() {
  if (status_ != Status::Open) return false;
  uint8_t byte;
  ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return true;
  if (n == 0) {
    // Posted rather than delivered, so that the caller is not called back from inside its own
    // query.
    reachedEnd(false);
    return false;
  }
  if (wouldBlock(errno)) {
    setInterest(true, wantWrite_);
    return false;
  }
  return true;  // the read reports the error
}

ssize_t TcpStream::read(uint8_t* buffer, size_t maxLength) {
  if (status_ == Status::AtEnd) return 0;
  if (status_ != Status::Open) return -1;
  if (maxLength == 0) return 0;
  ssize_t n = ::recv(fd_, buffer, maxLength, MSG_DONTWAIT);
  if (n > 0) {
    // If 10 bytes are waiting and the caller takes 4, watching again makes the loop signal the
    // other 6.
    setInterest(true, wantWrite_);
    return n;
  }
  if (n == 0) {
    reachedEnd(false);
    return 0;
  }
  if (wouldBlock(errno)) {
    setInterest(true, wantWrite_);
    return 0;
  }
  // The caller learns of it from -1 first, the handler from the loop.
  fail(kErrorDomainPOSIX, errno, false, Side::Read, false);
  return -1;
}

// Polls with a zero timeout, so it never waits. AtEnd counts too: the peer has stopped sending but
// may still receive.
bool TcpStream::canAcceptBytes() const {
  if (status_ != Status::Open && status_ != Status::AtEnd) return false;
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return p.revents & (POLLOUT | POLLERR | POLLHUP);
}

ssize_t TcpStream::write(const uint8_t* bytes, size_t length) {
  iovec piece{const_cast<uint8_t*>(bytes), length};
  return write(&piece, 1);
}

ssize_t TcpStream::write(const iovec* pieces, int count) {
  if (status_ != Status::Open && status_ != Status::AtEnd) return -1;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  if (total == 0) return 0;
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = static_cast<size_t>(count);
  // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a signal.
  ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) {
    // If 600 of 1000 bytes fit, 600 is returned and CanAcceptBytes follows once there is room; the
    // caller must offer the other 400 again.
    if (static_cast<size_t>(n) < total) setInterest(wantRead_, true);
    return n;
  }
  if (wouldBlock(errno)) {
    setInterest(wantRead_, true);
    return 0;
  }
  fail(kErrorDomainPOSIX, errno, false, Side::Write, false);
  return -1;
}

// `error` is written only on failure, with EBADF when there is no socket, so callers should look
// at it only after nullopt.
std::optional<SocketAddress> TcpStream::localAddress(int* error) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) < 0) {
    if (error) *error = fd_ < 0 ? EBADF : errno;
    return std::nullopt;
  }
  return SocketAddress::from(reinterpret_cast<sockaddr*>(&storage), length);
}

std::optional<SocketAddress> TcpStream::remoteAddress(int* error) const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) < 0) {
    if (error) *error = fd_ < 0 ? EBADF : errno;
    return std::nullopt;
  }
  return SocketAddress::from(reinterpret_cast<sockaddr*>(&storage), length);
}

}  // namespace platform
