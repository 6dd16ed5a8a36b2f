/*
 * Runs a TCP server on the loopback interface that serves one client at a time, for callers that
 * script or check the client's traffic. A background thread in serve() does the polling, reading,
 * writing and closing; the other methods change shared state under mutex_ and write to an eventfd
 * to wake it. Received bytes are split into frames, decoded and put in inbox_, and a matching
 * responder also gets a copy. Outgoing packets are framed into the connection's buffer and written
 * as the socket accepts them. Callers that wait sleep on changed_, which the thread signals after
 * each pass.
 */
#include "tools/gamepeer/GamePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "core/NetworkingSupport/TaggedEncoding.h"

namespace ombrix::gamepeer {

using platform::Data;
using platform::Value;

// One client's socket with its unread and unsent bytes. It owns the descriptor, so destroying or
// replacing current_ closes the socket. The fields are used under the peer's mutex_.
struct GamePeer::Connection {
  Connection(int socket, int number) : fd(socket), serial(number) {}
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  int serial;  // 1 for the first connection accepted, and so on
  FrameReader reader;
  Data out;  // bytes not yet written, from outIndex on
  size_t outIndex = 0;
  // Once set, queueBytes refuses new output, and the thread closes the connection when what was
  // already queued has been written.
  bool closeAfterFlush = false;
  // Acted on before writing, so output still queued at that moment is discarded.
  bool resetRequested = false;

  bool hasOutput() const { return outIndex < out.size(); }
};

namespace {

constexpr size_t kReadSlice = 64 * 1024;

}  // namespace

GamePeer::GamePeer(uint16_t port) : GamePeer(port, INADDR_LOOPBACK) {}

GamePeer::GamePeer(uint16_t port, uint32_t loopbackAddress) {
  port_ = port;
  // Loopback only: anything else stays on 127.0.0.1.
  address_ = (loopbackAddress >> 24) == 127 ? loopbackAddress : INADDR_LOOPBACK;
  // Non-blocking, so that the loop in serve() that drains it ends when the counter is empty.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Done before the thread starts, so the port is known when the constructor returns and can be
  // read without the lock. A port of 0 afterwards means that binding failed.
  if (!openListener(true)) port_ = 0;  // port_ stays fixed from here on
  thread_ = std::thread([this] { serve(); });
}

// The thread may be blocked in poll without a timeout, so the flag alone would not stop it; the
// wake-up makes it look. The descriptors are closed only after the join, when nothing can be
// polling them.
GamePeer::~GamePeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  current_.reset();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// An empty result means that the packet could not be encoded; sendPacket reports that as false.
Data GamePeer::frame(const Value& packet) {
  const Data payload = dumps(packet);
  if (payload.empty()) return {};
  return frameBytes(payload);
}

// Binds the loopback address at port_ (choosing one when it is 0), listening or only holding the
// port.
bool GamePeer::openListener(bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(address_);
  socklen_t length = sizeof address;
  // With listen false the socket is bound but does not listen, so the port stays taken while
  // connection attempts are refused. getsockname is needed to learn which port the system picked
  // for 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) < 0 ||
      (listen && ::listen(fd, 16) < 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    ::close(fd);
    return false;
  }
  // Remembering the chosen port lets a later reopening bind the same one.
  if (port_ == 0) port_ = ntohs(address.sin_port);
  listenFd_ = fd;
  return true;
}

void GamePeer::wake() {
  const uint64_t one = 1;
  // The result can be ignored: a write that fails because the counter is full finds the eventfd
  // already readable, so the thread wakes anyway.
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

template <class Condition>
bool GamePeer::waitUntil(std::unique_lock<std::mutex>& lock, double timeoutSeconds,
                         Condition condition) {
  // The deadline is fixed once, so repeated notifications do not prolong the wait. The condition
  // runs with the lock held, and its value at the deadline is returned. A zero or negative timeout
  // amounts to a single check.
  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
  return changed_.wait_until(lock, deadline, condition);
}

// --- Connections

bool GamePeer::waitForConnection(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return waitUntil(lock, timeoutSeconds, [&] { return current_ != nullptr; });
}

// Uses the running total, so it also counts connections that have already ended, which
// waitForConnection would miss.
bool GamePeer::waitForConnections(int count, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return waitUntil(lock, timeoutSeconds, [&] { return accepted_ >= count; });
}

// Also true at once when no client has connected yet.
bool GamePeer::waitForDisconnect(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return waitUntil(lock, timeoutSeconds, [&] { return current_ == nullptr; });
}

int GamePeer::connectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool GamePeer::isConnected() const {
  std::lock_guard lock(mutex_);
  return current_ != nullptr;
}

void GamePeer::dropConnection() {
  {
    std::lock_guard lock(mutex_);
    if (current_) current_->closeAfterFlush = true;
  }
  wake();
}

// Waits for the peer's thread to do the closing, so calling this from a responder, which runs on
// that thread, would only wait out the timeout.
void GamePeer::resetConnection() {
  std::unique_lock lock(mutex_);
  if (!current_) return;
  // Closed by the peer's thread, which may be polling the socket right now.
  const int serial = current_->serial;
  current_->resetRequested = true;
  lock.unlock();
  wake();
  lock.lock();
  waitUntil(lock, kDefaultTimeout,
            [&] { return !current_ || current_->serial != serial || stopping_; });
}

// Like resetConnection, it waits for the peer's thread and must not be called from a responder. An
// established connection is left alone.
void GamePeer::refuseConnections(bool refuse) {
  if (!listening()) return;
  std::unique_lock lock(mutex_);
  refuseWanted_ = refuse;
  lock.unlock();
  wake();
  lock.lock();
  waitUntil(lock, kDefaultTimeout, [&] { return refusing_ == refuse || stopping_; });
}

// --- Incoming packets

std::optional<Value> GamePeer::nextPacket(double timeoutSeconds) {
  return expectPacket([](const Value&) { return true; }, timeoutSeconds);
}

// Takes the oldest match and leaves the others in order: expecting command 6 from 109, 6, 71
// leaves 109 and 71. The predicate runs with mutex_ held, so it must not call the peer's locking
// methods.
std::optional<Value> GamePeer::expectPacket(const Predicate& predicate, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  std::optional<Value> found;
  waitUntil(lock, timeoutSeconds, [&] {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (predicate(*it)) {
        found = std::move(*it);
        inbox_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<Value> GamePeer::expectCommand(int32_t cmd, double timeoutSeconds) {
  return expectPacket(
      [cmd](const Value& packet) {
        return packet.isArray() && packet[0].isNumber() && packet[0].intValue() == cmd;
      },
      timeoutSeconds);
}

bool GamePeer::waitForPackets(size_t count, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return waitUntil(lock, timeoutSeconds, [&] { return inbox_.size() >= count; });
}

platform::Array GamePeer::takeReceived() {
  std::lock_guard lock(mutex_);
  platform::Array all(std::make_move_iterator(inbox_.begin()),
                      std::make_move_iterator(inbox_.end()));
  inbox_.clear();
  return all;
}

int GamePeer::badFrames() const {
  std::lock_guard lock(mutex_);
  return badFrames_;
}

// --- Answers

void GamePeer::onCommand(int32_t cmd, Responder responder) {
  std::lock_guard lock(mutex_);
  if (responder)
    responders_[cmd] = std::make_shared<Responder>(std::move(responder));
  else
    responders_.erase(cmd);
}

// True means queued, not delivered. False means that the packet could not be encoded, that there
// is no client, or that the connection is already closing.
bool GamePeer::sendPacket(const Value& packet) {
  Data bytes = frame(packet);
  if (bytes.empty()) return false;
  return queueBytes(std::move(bytes));
}

bool GamePeer::sendRaw(const Data& bytes) {
  return queueBytes(bytes);
}

bool GamePeer::queueBytes(Data bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!current_ || current_->closeAfterFlush) return false;
    Connection& connection = *current_;
    if (connection.outIndex > 0 && !connection.hasOutput()) {
      connection.out.clear();
      connection.outIndex = 0;
    }
    // The bytes are appended in one go under the lock, so frames queued from different threads do
    // not mix.
    connection.out.insert(connection.out.end(), bytes.begin(), bytes.end());
  }
  wake();
  return true;
}

// The packet is not tied to the present connection: it goes to whichever client is connected when
// it comes due, and is dropped if there is none.
void GamePeer::sendPacketAfter(double milliseconds, const Value& packet) {
  {
    std::lock_guard lock(mutex_);
    const auto due = SteadyClock::now() +
                     std::chrono::duration_cast<SteadyClock::duration>(
                         std::chrono::duration<double, std::milli>(std::max(0.0, milliseconds)));
    delayed_.push_back({due, packet});
  }
  wake();
}

// Covers delayed packets still to come as well as buffered bytes. Sent means handed to the system,
// not read by the client, and a lost connection counts as having no output left.
bool GamePeer::waitUntilSent(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return waitUntil(lock, timeoutSeconds,
                   [&] { return (!current_ || !current_->hasOutput()) && delayed_.empty(); });
}

// --- The peer's thread

void GamePeer::serve() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // What to wait for, decided under the lock and polled without it.
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakeFd_, POLLIN, 0};
    const bool listening = listenFd_ >= 0 && !refusing_;
    if (listening) fds[count++] = {listenFd_, POLLIN, 0};
    const int connectionFd = current_ ? current_->fd : -1;
    if (current_)
      fds[count++] = {connectionFd, short(POLLIN | (current_->hasOutput() ? POLLOUT : 0)), 0};
    // Blocks without limit when nothing is scheduled; changes made by other threads end the wait
    // through the eventfd.
    int timeoutMs = -1;
    if (!delayed_.empty()) {
      auto next =
          std::min_element(delayed_.begin(), delayed_.end(),
                           [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
      // Rounded up because 0.4 ms left would otherwise become a timeout of 0, and the loop would
      // spin until the packet was due. An overdue packet gives a negative count, raised to 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - SteadyClock::now());
      timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
    }

    lock.unlock();
    const int ready = ::poll(fds, count, timeoutMs);
    lock.lock();
    if (stopping_) break;
    if (ready < 0 && errno != EINTR) break;

    uint64_t drained;
    while (::read(wakeFd_, &drained, sizeof drained) > 0) {
    }
    // Comes before accepting, so a client that arrived just as refusal was requested is not let
    // in.
    if (refuseWanted_ != refusing_) applyRefusal();
    if (listening && listenFd_ >= 0 && !refusing_ && (fds[1].revents & POLLIN)) acceptPending();

    // Frames that arrived, with their scripted responders, run after the lock is let go.
    std::vector<std::pair<Value, std::shared_ptr<Responder>>> arrived;
    const size_t inboxBefore = inbox_.size();
    // The poll result describes connectionFd, so it is not applied when current_ is gone or has
    // another descriptor. The connection was added last, hence count - 1 below.
    if (current_ && current_->fd == connectionFd) {
      const pollfd& polled = fds[count - 1];
      if (polled.revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*current_);
    }
    for (size_t i = inboxBefore; i < inbox_.size(); ++i) {
      const Value& packet = inbox_[i];
      std::shared_ptr<Responder> responder;
      if (packet[0].isNumber()) {
        auto it = responders_.find(packet[0].intValue());
        if (it != responders_.end()) responder = it->second;
      }
      // The responder gets a copy. The packet itself stays in inbox_, so tests can still expect a
      // command that was answered automatically.
      if (responder) arrived.emplace_back(packet, std::move(responder));
    }

    const auto now = SteadyClock::now();
    // Packets that fall due in the same pass are queued in the order they were scheduled, whatever
    // their exact due times.
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      if (current_ && !current_->closeAfterFlush) {
        Data bytes = frame(it->packet);
        current_->out.insert(current_->out.end(), bytes.begin(), bytes.end());
      }
      it = delayed_.erase(it);
    }

    // The order matters: a reset comes before writing, and an orderly close only after the buffer
    // is empty. Each step tests current_ again because the one before may have destroyed it.
    if (current_ && current_->resetRequested) closeCurrent(true);
    if (current_) writeTo(*current_);
    if (current_ && current_->closeAfterFlush && !current_->hasOutput()) closeCurrent(false);
    changed_.notify_all();

    if (!arrived.empty()) {
      lock.unlock();
      // The mutex must be free here because responders call sendPacket, which locks it. What they
      // queue goes out in the next pass, and a slow responder holds up all traffic meanwhile.
      for (auto& [packet, responder] : arrived) (*responder)(*this, packet);
      lock.lock();
    }
  }
  changed_.notify_all();
}

void GamePeer::applyRefusal() {
  // The old socket has to go first, since the new one binds the same port. If reopening fails,
  // refusing_ keeps its old value and the next pass tries again.
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  // The same port either listens again or is only held, so that connecting is refused.
  if (openListener(!refuseWanted_)) refusing_ = refuseWanted_;
}

void GamePeer::acceptPending() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // The newest client wins. With three waiting, the first two are accepted and closed in turn,
    // the third stays, and accepted_ grows by three.
    closeCurrent(false);
    current_ = std::make_unique<Connection>(fd, ++accepted_);
  }
}

void GamePeer::readFrom(Connection& connection) {
  bool ended = false;
  uint8_t buffer[kReadSlice];
  for (;;) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      connection.reader.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Complete frames are handled even when the client has closed, so packets sent just before the
  // end still reach inbox_. A frame that does not decode is counted and skipped, while one that is
  // too long ends the connection.
  std::span<const uint8_t> payload;
  for (;;) {
    const FrameReader::Result result = connection.reader.next(payload);
    if (result == FrameReader::Result::NeedMore) break;
    if (result == FrameReader::Result::TooLong) {
      ++badFrames_;
      ended = true;
      break;
    }
    Value packet = loads(payload.data(), payload.size());
    if (packet.isAbsent())
      ++badFrames_;
    else
      inbox_.push_back(std::move(packet));
  }
  connection.reader.compact();
  // Destroys the connection that the parameter refers to, so nothing may use it afterwards.
  if (ended) closeCurrent(false);
}

void GamePeer::writeTo(Connection& connection) {
  while (connection.hasOutput()) {
    // MSG_NOSIGNAL makes a vanished client an error here instead of a SIGPIPE that would end the
    // process. If 65,536 of 100,000 bytes are taken, outIndex moves to 65,536; once the socket is
    // full the function returns, and serve() polls for POLLOUT to send the other 34,464.
    const ssize_t n =
        ::send(connection.fd, connection.out.data() + connection.outIndex,
               connection.out.size() - connection.outIndex, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      connection.outIndex += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closeCurrent(false);
    return;
  }
  connection.out.clear();
  connection.outIndex = 0;
}

// Called on the peer's thread with mutex_ held. Does nothing without a connection, so callers need
// not check first.
void GamePeer::closeCurrent(bool reset) {
  if (!current_) return;
  const int fd = current_->fd;
  if (reset) {
    // Lingering switched on with a time of zero makes close() send a reset and discard unsent
    // data.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  } else {
    // An orderly end: the client reads everything written, then the end of the stream.
    // Unread input would turn the close into a reset, so it is drained first.
    ::shutdown(fd, SHUT_WR);
    uint8_t buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }
  current_.reset();
  changed_.notify_all();
  wake();
}

}  // namespace ombrix::gamepeer
