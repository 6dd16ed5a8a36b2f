/*
 * Runs an HTTP server on one background thread that waits in poll() and moves bytes for all its
 * connections. Received bytes gather in a connection's `in`, takeRequest() cuts whole requests off
 * the front, a handler chosen by path gives an HttpReply, and its bytes() go through `out` to the
 * socket. The thread and the test share one State: routes, recorded requests and counters are
 * guarded by its mutex, while the connection list belongs to the thread until it is joined. The
 * constructor starts the thread last, and the destructor stops and joins it before closing any
 * descriptor.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace testsupport {

namespace {

// A request head longer than this is not from the client under test; the connection closes.
constexpr size_t kMaxRequestBytes = 16 * 1024 * 1024;

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string hex(size_t n) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n, 16);
  return std::string(buffer, end);
}

// Parses one whole request from the front of `in`; absent while more bytes are needed.
// Sets `bad` when the bytes cannot be a request.
std::optional<RecordedRequest> takeRequest(std::string& in, bool& bad) {
  // Nothing is removed from `in` until the whole request is there, so a partial request is parsed
  // again from its start when more bytes arrive.
  const size_t headEnd = in.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    bad = in.size() > kMaxRequestBytes;
    return std::nullopt;
  }
  RecordedRequest request;
  std::string_view head(in.data(), headEnd);
  const size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  const size_t s1 = requestLine.find(' ');
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 bytes "/a?x=1"
  // and the path becomes "/a". A request line with fewer than two spaces is bad.
  const size_t s2 = requestLine.find(' ', s1 == std::string_view::npos ? s1 : s1 + 1);
  if (s1 == std::string_view::npos || s2 == std::string_view::npos) {
    bad = true;
    return std::nullopt;
  }
  request.method = requestLine.substr(0, s1);
  request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  request.path = request.target.substr(0, request.target.find('?'));
  std::string_view rest =
      lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const size_t colon = line.find(':');
    // A header line without a colon is skipped and does not make the request bad.
    if (colon != std::string_view::npos)
      request.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Stays 0 when there is no Content-Length, so such a request ends at its blank line.
  size_t length = 0;
  if (auto value = request.headers.get("Content-Length")) {
    auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (ec != std::errc() || length > kMaxRequestBytes) {
      bad = true;
      return std::nullopt;
    }
  }
  // The 4 is the blank line's "\r\n\r\n": with headEnd 50 and a 5-byte body the request is 59
  // bytes long.
  const size_t total = headEnd + 4 + length;
  if (in.size() < total) return std::nullopt;
  request.body = in.substr(headEnd + 4, length);
  request.raw = in.substr(0, total);
  // Bytes after this request stay in the buffer, so a second request sent without waiting for the
  // first reply is found by the next call.
  in.erase(0, total);
  return request;
}

}  // namespace

// --- HttpReply

HttpReply HttpReply::ok(std::string body, std::string_view contentType) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.headers.add("Content-Type", contentType);
  return reply;
}

HttpReply HttpReply::withStatus(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::redirect(int status, std::string_view location) {
  HttpReply reply;
  reply.status = status;
  reply.headers.add("Location", location);
  reply.body = "moved";
  return reply;
}

HttpReply HttpReply::chunked(std::vector<std::string> chunks) {
  HttpReply reply;
  reply.chunks = std::move(chunks);
  return reply;
}

HttpReply HttpReply::rawBytes(std::string bytes, Then then) {
  HttpReply reply;
  reply.raw = std::move(bytes);
  reply.then = then;
  return reply;
}

// An empty raw reply that holds: no byte is sent, and later input on the connection is read and
// dropped.
HttpReply HttpReply::silence() {
  return rawBytes("", Then::kHold);
}

HttpReply& HttpReply::header(std::string_view name, std::string_view value) {
  headers.add(name, value);
  return *this;
}

HttpReply& HttpReply::stopAfter(size_t bytes) {
  cutAfter = bytes;
  then = Then::kHold;
  return *this;
}

HttpReply& HttpReply::closeAfter(size_t bytes) {
  cutAfter = bytes;
  then = Then::kClose;
  return *this;
}

// Forms the whole reply in memory first and cuts it last, so a cut can fall in the status line, a
// header or the body.
std::string HttpReply::bytes(std::string_view method) const {
  std::string out;
  if (raw) {
    out = *raw;
  } else {
    out = "HTTP/1.1 " + std::to_string(status) + " " +
          (reason.empty() ? std::string(reasonPhrase(status)) : reason) + "\r\n";
    for (const auto& [name, value] : headers.fields()) out += name + ": " + value + "\r\n";
    // A framing header given by the test suppresses the automatic one, which lets a test announce
    // a length that differs from the body it sends.
    const bool framed = headers.has("Content-Length") || headers.has("Transfer-Encoding");
    if (!framed && !chunks.empty()) out += "Transfer-Encoding: chunked\r\n";
    if (!framed && chunks.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Only a reply sent whole announces the close; one cut by closeAfter() ends without warning.
    if (then == Then::kClose && !cutAfter) out += "Connection: close\r\n";
    out += "\r\n";
    // The headers above are still written in these cases, so a HEAD reply carries the
    // Content-Length of the body it leaves out.
    if (method != "HEAD" && status != 204 && status != 304) {
      if (chunks.empty()) {
        out += body;
      } else {
        // Sizes are in hex: a 26-byte chunk starts with "1a". An empty string among the chunks
        // comes out as "0" and a blank line, which a client reads as the end of the body.
        for (const std::string& chunk : chunks) out += hex(chunk.size()) + "\r\n" + chunk + "\r\n";
        out += "0\r\n\r\n";
      }
    }
  }
  // The count starts at the first byte of the status line, not of the body. A limit at or above
  // the reply's size cuts nothing, but `then` still applies.
  if (cutAfter && *cutAfter < out.size()) out.resize(*cutAfter);
  return out;
}

// --- HttpTestServer

struct HttpTestServer::State {
  int listenFd = -1;
  // An eventfd that is in every poll set, so the destructor can end a wait that has no time limit.
  int wakeFd = -1;
  uint16_t port = 0;
  // Atomic because the loop reads it without taking the mutex.
  std::atomic<bool> stopping{false};

  // Guards routes, requests, accepted, open and busy. `changed` is signalled when a request is
  // recorded or a connection closes, the two events the wait methods look for.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Handler> routes;
  std::vector<RecordedRequest> requests;
  size_t accepted = 0;
  size_t open = 0;
  size_t busy = 0;

  // One client's socket with its unparsed input and unsent output. `number` is the value of
  // `accepted` when it came in, so the first connection is 1.
  struct Connection {
    int fd;
    int number;
    std::string in;
    std::string out;
    HttpReply::Then then = HttpReply::Then::kKeepAlive;
    // Set once a kHold reply has gone out. From then on input is discarded and no request is
    // answered, but the socket is still read so that the client's close is noticed.
    bool holding = false;
  };
  std::list<Connection> connections;  // the server thread's only

  std::thread thread;

  void serve();
  // Reads what arrived; false when the connection is to be closed.
  bool readFrom(Connection& c);
  // Sends what the socket takes now, and carries out `then` once `out` is empty; false when the
  // connection is to be closed.
  bool writeTo(Connection& c);
  // Answers the requests in the buffer while the connection may go on.
  bool answer(Connection& c);
};

HttpTestServer::HttpTestServer() : state_(std::make_shared<State>()) {
  State& s = *state_;
  // Non-blocking, because serve() accepts in a loop until accept4() fails; a blocking socket would
  // stop the whole server there.
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.listenFd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int on = 1;
  ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays 0, so the system picks a free one and getsockname() below writes it back into
  // `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(s.listenFd, 64) < 0 ||
      ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    throw std::system_error(errno, std::generic_category(), "bind/listen");
  s.port = ntohs(address.sin_port);
  s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Started last, since the loop uses both descriptors at once. The thread holds its own reference
  // to the state.
  s.thread = std::thread([state = state_] { state->serve(); });
}

HttpTestServer::~HttpTestServer() {
  State& s = *state_;
  // The flag is set before the write, so the loop that wakes up finds it true. After the join no
  // other thread touches the connection list, and it can be walked without a lock.
  s.stopping = true;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
  s.thread.join();
  for (auto& c : s.connections) ::close(c.fd);
  ::close(s.listenFd);
  ::close(s.wakeFd);
}

uint16_t HttpTestServer::port() const {
  return state_->port;
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void HttpTestServer::route(std::string path, HttpReply reply) {
  // Wraps the fixed reply in a handler that returns a copy, so the same reply serves any number of
  // requests.
  route(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpTestServer::route(std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // A second route for the same path replaces the first. A request whose handler has already been
  // looked up still gets the old one.
  state_->routes.insert_or_assign(std::move(path), std::move(handler));
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

size_t HttpTestServer::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

bool HttpTestServer::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(state_->mutex);
  // The condition is tested before waiting, so a count already reached returns at once. True means
  // the requests are recorded; their replies may still be on the way.
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->requests.size() >= count; });
}

size_t HttpTestServer::connectionsAccepted() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

size_t HttpTestServer::openConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

size_t HttpTestServer::busyConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->busy;
}

bool HttpTestServer::waitForNoOpenConnections(double timeoutSeconds) const {
  // Also true at once when no connection has been accepted yet, so a test that means "opened and
  // then closed" has to see the connection first.
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->open == 0; });
}

void HttpTestServer::State::serve() {
  std::vector<pollfd> fds;
  while (!stopping) {
    // Rebuilt each round, as connections come and go and the events wanted for each change. Slots
    // 0 and 1 are the wake and listening descriptors; the connections follow in list order.
    fds.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    for (const Connection& c : connections)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    // No time limit: only a socket event or the destructor's write ends the wait. An interrupted
    // wait goes on with every revents still 0.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex);
        connections.push_back(Connection{fd, static_cast<int>(++accepted), {}, {}});
        ++open;
      }
    }
    size_t index = 2;
    for (auto it = connections.begin(); it != connections.end();) {
      // Connections accepted in this round were not polled yet.
      const short revents = index < fds.size() && fds[index].fd == it->fd ? fds[index].revents : 0;
      // Advanced before a possible erase, so list and slots stay in step: if the connection of
      // slot 3 is removed, the next one is still matched with slot 4.
      ++index;
      bool keep = true;
      // Pending output goes first; if that ends the connection, its input is no longer read.
      if (revents & POLLOUT) keep = writeTo(*it);
      if (keep && (revents & (POLLIN | POLLHUP | POLLERR))) keep = readFrom(*it) && answer(*it);
      if (keep) {
        ++it;
        continue;
      }
      ::close(it->fd);
      it = connections.erase(it);
      // Counted down after the socket is closed, so a test woken by waitForNoOpenConnections()
      // finds the descriptors already gone.
      std::lock_guard lock(mutex);
      --open;
      changed.notify_all();
    }
    // Worked out once per round from the thread's own buffers and then published under the lock,
    // so busyConnections() shows the state at the end of the last round.
    size_t unanswered = 0;
    for (const Connection& c : connections) unanswered += !c.in.empty() || !c.out.empty();
    std::lock_guard lock(mutex);
    busy = unanswered;
  }
}

bool HttpTestServer::State::readFrom(Connection& c) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      // While holding, the bytes are still taken from the socket but dropped; otherwise poll()
      // would report them again and again.
      if (!c.holding) c.in.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

bool HttpTestServer::State::writeTo(Connection& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; a SIGPIPE would
    // end the test process.
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    // A full socket keeps the rest in `out`, and serve() then asks for POLLOUT to continue from
    // there.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.out.erase(0, static_cast<size_t>(n));
  }
  // Reached only with `out` empty. A raw reply of no bytes also gets here at once, so with kClose
  // the client sees a close without an answer.
  switch (c.then) {
    case HttpReply::Then::kClose:
      return false;
    case HttpReply::Then::kHold:
      c.holding = true;
      return true;
    case HttpReply::Then::kKeepAlive:
      // A further request may already be waiting in `in`, and no new POLLIN would come for bytes
      // that were read earlier.
      return answer(c);
  }
  return true;
}

bool HttpTestServer::State::answer(Connection& c) {
  // Stops while a reply is unsent, so replies leave in the order of their requests.
  while (!c.holding && c.out.empty()) {
    bool bad = false;
    std::optional<RecordedRequest> request = takeRequest(c.in, bad);
    if (bad) return false;
    if (!request) return true;
    request->connection = c.number;
    // Copied under the lock, so a route() call from the test cannot replace the function while it
    // runs.
    Handler handler;
    {
      std::lock_guard lock(mutex);
      auto route = routes.find(request->path);
      if (route != routes.end()) handler = route->second;
    }
    // The handler runs unlocked: it may look at the server (requests(), ...).
    const HttpReply reply = handler ? handler(*request) : HttpReply::withStatus(404, "not found");
    {
      // Recorded after the handler, which therefore sees only earlier requests in requests(), and
      // before the first reply byte, so a client that has its answer finds its request in the
      // list.
      std::lock_guard lock(mutex);
      requests.push_back(*request);
      changed.notify_all();
    }
    c.out = reply.bytes(request->method);
    c.then = reply.then;
    if (c.out.empty() && c.then == HttpReply::Then::kHold) c.holding = true;
    if (!writeTo(c)) return false;
  }
  return true;
}

}  // namespace testsupport
