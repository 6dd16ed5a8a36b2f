/*
 * Wraps blocking TCP sockets on loopback so that a test can drive the server side step by step
 * without hanging. Peer calls use MSG_DONTWAIT and, when the socket is not ready, wait in poll()
 * against one deadline fixed at the start of the call. Bytes that waitForEof() meets go into
 * `pending_`, and both read methods take from there before the socket, which keeps the stream in
 * order. Setup errors throw, while failures on a running connection come back as false, a null
 * pointer or short data.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The cast is needed because a count of seconds in a double does not convert to the clock's
// integer ticks by itself.
SteadyClock::time_point deadlineAfter(double seconds) {
  return SteadyClock::now() +
         std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

int millisecondsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  // Never below 0, because poll() takes a negative time as "wait for ever". A deadline already
  // passed thus becomes a single check without waiting.
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, millisecondsLeft(deadline));
    // Also true when poll() reports only an error or hang-up; the caller's next send or recv then
    // shows which.
    if (rc > 0) return true;
    if (rc == 0) return false;
    // After a signal the loop polls again with the time that is left, so interruptions do not
    // lengthen the wait.
    if (errno != EINTR) return false;
  }
}

// Reads errno, so it has to be called directly after the failed system call.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Port 0 lets the system choose at bind time; boundPort() then tells which one it took.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) fail("getsockname");
  return ntohs(address.sin_port);
}

}  // namespace

// --- LoopbackPeer

LoopbackPeer::LoopbackPeer(int fd) : fd_(fd) {}

LoopbackPeer::~LoopbackPeer() {
  close();
}

bool LoopbackPeer::send(const platform::Data& bytes, double timeoutSeconds) {
  return send(platform::bytesOf(bytes), timeoutSeconds);
}

bool LoopbackPeer::send(std::string_view bytes, double timeoutSeconds) {
  // One deadline for the whole text, not one per piece. After a false return the bytes already
  // taken by the socket stay sent.
  const auto deadline = deadlineAfter(timeoutSeconds);
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (fd_ < 0) return false;
    // MSG_DONTWAIT is needed because the accepted socket is a blocking one: a full buffer would
    // otherwise stop the call past its deadline.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!waitFor(fd_, POLLOUT, deadline)) return false;
  }
  return true;
}

bool LoopbackPeer::sendInChunks(const platform::Data& bytes, size_t chunk,
                                const std::function<void()>& between) {
  // A chunk of 0 would never advance `at`, so it counts as 1.
  chunk = std::max<size_t>(chunk, 1);
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    // The last piece may be shorter: 10 bytes in chunks of 4 go as 4, 4 and 2, with `between`
    // called after each, the last included. Each piece has its own default time limit.
    const size_t n = std::min(chunk, bytes.size() - at);
    if (!send(std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, n))) return false;
    if (between) between();
  }
  return true;
}

platform::Data LoopbackPeer::readAvailable() {
  platform::Data out;
  // Takes the kept bytes first and leaves `pending_` empty, so they come out once and ahead of
  // newer ones.
  out.swap(pending_);
  uint8_t buffer[65536];
  while (fd_ >= 0) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    // Nothing more to read, a closed connection and an error all end the loop alike; waitForEof()
    // is the call that tells a close apart.
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

platform::Data LoopbackPeer::readExactly(size_t n, double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  platform::Data out;
  // With 3 bytes kept and n = 10, these 3 are taken first and 7 are left to come from the socket.
  const size_t fromPending = std::min(n, pending_.size());
  out.assign(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(fromPending));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(fromPending));
  while (out.size() < n && fd_ >= 0) {
    uint8_t buffer[65536];
    // Asks for no more than is missing, so later bytes stay in the socket for the next read.
    ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), MSG_DONTWAIT);
    if (got > 0) {
      out.insert(out.end(), buffer, buffer + got);
      continue;
    }
    if (got == 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    // What was gathered so far is returned and not put back, so callers check the size.
    if (!waitFor(fd_, POLLIN, deadline)) break;
  }
  return out;
}

bool LoopbackPeer::waitForEof(double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  while (fd_ >= 0) {
    uint8_t buffer[65536];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      pending_.insert(pending_.end(), buffer, buffer + got);
      continue;
    }
    if (got == 0) return true;
    // A reset by the client counts as closed too.
    if (errno == ECONNRESET) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!waitFor(fd_, POLLIN, deadline)) return false;
  }
  // Reached when this side has closed its own socket, which says nothing about the client.
  return false;
}

void LoopbackPeer::close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the peer closed, so a second close() or the destructor does not close a descriptor
  // number that may since belong to another socket.
  fd_ = -1;
}

void LoopbackPeer::reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of 0 makes the close drop unsent data and send a reset in
  // place of the orderly end.
  linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

// --- LoopbackServer

LoopbackServer::LoopbackServer(int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Has to come before listen(), since accepted sockets take their buffer size from the listening
  // one. With 0 the system's default stays.
  if (receiveBuffer > 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = loopback(0);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) fail("bind");
  if (::listen(fd_, 16) < 0) fail("listen");
  port_ = boundPort(fd_);
}

LoopbackServer::~LoopbackServer() {
  close();
}

std::unique_ptr<LoopbackPeer> LoopbackServer::accept(double timeoutSeconds) {
  // A closed server and a wait that runs out both give nullptr, without touching accept4().
  if (fd_ < 0 || !waitFor(fd_, POLLIN, deadlineAfter(timeoutSeconds))) return nullptr;
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<LoopbackPeer>(fd);
}

// Ends listening only; peers already accepted have their own descriptors and go on working.
void LoopbackServer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- RefusingPort

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  sockaddr_in address = loopback(0);
  // Bound but never passed to listen(), so the system itself refuses each connection attempt to
  // this port.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) fail("bind");
  port_ = boundPort(fd_);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

// --- helpers

void shrinkSendBuffer(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace testsupport
