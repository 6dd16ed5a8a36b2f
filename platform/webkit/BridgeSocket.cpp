#include "platform/webkit/BridgeSocket.h"

#include <glib-unix.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

namespace {

constexpr uint32_t kMaxBridgeMessage = 64 * 1024 * 1024;

// The key a connection gives before its first message: 32 random bytes, as 64 hex digits.
constexpr size_t kBridgeKeyBytes = 32;

// A body's code units converted in one turn: some milliseconds.
constexpr size_t kBridgeReplySlice = 1024 * 1024;

struct BridgeListener {
  BridgeAnswer answer;
  std::string key;
};

struct BridgeConnection {
  int fd;
  guint source = 0;
  std::string buffer;
  BridgeAnswer answer;
  std::string key;       // what the peer must give first; empty once it has
  pid_t peer = 0;        // for the log
  bool waiting = false;  // a message is being answered: the next waits
  bool serving = false;  // serveBridgeMessages is under way
  // The answer under way: its length, head and the body's UTF-8 as far as converted, and
  // what of it has been written; its next slice and its writing are GLib sources, which a
  // nested wait of the main thread dispatches too.
  std::string out;
  size_t written = 0;
  Value body;
  size_t converted = 0;  // of the body's code units
  guint replySource = 0;
};
using BridgeConnectionPtr = std::shared_ptr<BridgeConnection>;

void closeBridgeConnection(BridgeConnection& connection) {
  if (connection.fd < 0) return;
  // The source's holder of the connection goes with it; the caller holds its own.
  if (connection.source) g_source_remove(connection.source);
  connection.source = 0;
  if (connection.replySource) g_source_remove(connection.replySource);
  connection.replySource = 0;
  ::close(connection.fd);
  connection.fd = -1;
  connection.out = std::string();
  connection.body = Value();
}

void serveBridgeMessages(const BridgeConnectionPtr& connection);

// UTF-16 code units as UTF-8, a lone surrogate as U+FFFD (the page's UTF-8 could not carry it).
void appendBridgeUtf8(std::string& out, StringView units) {
  const auto lone = [&](size_t i) {
    const char16_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF)
      return !(i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF);
    return c >= 0xDC00 && c <= 0xDFFF &&
           !(i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF);
  };
  size_t first = 0;
  while (first < units.size() && !lone(first)) ++first;
  if (first == units.size()) return appendUtf8(units, out);
  String mended(units);
  for (size_t i = first; i < mended.size(); ++i)
    if (lone(i)) mended[i] = u'\uFFFD';
  appendUtf8(mended, out);
}

// Converts the next slice of the body, else writes what the socket takes: false once the
// answer is gone whole (or its connection has closed).
bool advanceBridgeReply(const BridgeConnectionPtr& connection) {
  BridgeConnection& c = *connection;
  if (c.fd < 0) return false;
  if (c.body.isString()) {
    const String& units = c.body.string();
    size_t end = std::min(units.size(), c.converted + kBridgeReplySlice);
    // A pair of surrogates is never cut.
    if (end < units.size() && end > c.converted && units[end - 1] >= 0xD800 &&
        units[end - 1] <= 0xDBFF)
      --end;
    appendBridgeUtf8(c.out, StringView(units).substr(c.converted, end - c.converted));
    c.converted = end;
    if (c.converted < units.size()) return true;
    c.body = Value();
    const uint32_t length = static_cast<uint32_t>(c.out.size() - 4);
    std::memcpy(c.out.data(), &length, 4);
  }
  while (c.written < c.out.size()) {
    const ssize_t n =
        ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
    if (n > 0) {
      c.written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    closeBridgeConnection(c);
    return false;
  }
  c.out = std::string();
  c.written = 0;
  c.waiting = false;
  return false;
}

gboolean onBridgeReplyTurn(gpointer data);

// The answer's writing waits for the socket to take more.
guint watchBridgeReplyWritable(const BridgeConnectionPtr& connection) {
  return g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, connection->fd, G_IO_OUT,
      [](gint, GIOCondition, gpointer held) { return onBridgeReplyTurn(held); },
      new BridgeConnectionPtr(connection),
      [](gpointer held) { delete static_cast<BridgeConnectionPtr*>(held); });
}

gboolean onBridgeReplyTurn(gpointer data) {
  OMBRIX_CHECK_MAIN_THREAD();
  const BridgeConnectionPtr connection = *static_cast<BridgeConnectionPtr*>(data);
  const bool converting = connection->body.isString();
  if (advanceBridgeReply(connection)) {
    if (!converting || connection->body.isString()) return G_SOURCE_CONTINUE;
    // Converted whole, the socket full: from now on as it takes more.
    connection->replySource = watchBridgeReplyWritable(connection);
    return G_SOURCE_REMOVE;
  }
  connection->replySource = 0;
  if (connection->fd >= 0) serveBridgeMessages(connection);
  return G_SOURCE_REMOVE;
}

void sendBridgeReply(const BridgeConnectionPtr& connection, std::string head, Value body) {
  if (connection->fd < 0) return;
  BridgeConnection& c = *connection;
  c.out.assign(4, '\0');
  c.out += head;
  c.written = 0;
  c.converted = 0;
  c.body = body.isString() ? std::move(body) : Value();
  // Room for a body of one byte a unit at once: grown by doubling it would be moved whole.
  if (c.body.isString()) c.out.reserve(c.out.size() + c.body.string().size());
  const uint32_t length = static_cast<uint32_t>(head.size());
  std::memcpy(c.out.data(), &length, 4);
  // A short answer goes at once, as it did; a long one over turns.
  const bool more = advanceBridgeReply(connection);
  if (!more) {
    // Answered later: what came meanwhile is served now; answered at once, by the loop below.
    if (c.fd >= 0 && !c.serving) serveBridgeMessages(connection);
    return;
  }
  c.replySource =
      c.body.isString()
          ? g_idle_add_full(G_PRIORITY_DEFAULT, onBridgeReplyTurn,
                            new BridgeConnectionPtr(connection),
                            [](gpointer held) { delete static_cast<BridgeConnectionPtr*>(held); })
          : watchBridgeReplyWritable(connection);
}

// Each message: its length (4 bytes, little-endian), then that many bytes of UTF-8; one at a
// time, in the order they came.
void serveBridgeMessages(const BridgeConnectionPtr& connection) {
  connection->serving = true;
  while (!connection->waiting && connection->fd >= 0 && connection->buffer.size() >= 4) {
    uint32_t length;
    std::memcpy(&length, connection->buffer.data(), 4);
    if (length > kMaxBridgeMessage) {
      consoleLogf("web bridge: a message of %u bytes is refused", length);
      closeBridgeConnection(*connection);
      break;
    }
    if (connection->buffer.size() < 4 + size_t{length}) break;
    const std::string payload = connection->buffer.substr(4, length);
    connection->buffer.erase(0, 4 + size_t{length});
    connection->waiting = true;
    connection->answer(payload, [weak = std::weak_ptr<BridgeConnection>(connection)](
                                    std::string head, Value body) {
      OMBRIX_CHECK_MAIN_THREAD();
      if (const BridgeConnectionPtr held = weak.lock())
        sendBridgeReply(held, std::move(head), std::move(body));
    });
  }
  connection->serving = false;
}

// Whether the connection has given the listener's key (taken off its bytes): false while its
// bytes fall short of it, and for one that gave another, which is closed. The key travels only to
// the engine's web processes, in the data the engine hands each as it starts: no other process of
// the user holds it, whatever it finds of the address.
bool keyGiven(BridgeConnection& connection) {
  const size_t size = connection.key.size();
  if (connection.buffer.size() < size) return false;
  unsigned char differs = 0;
  for (size_t i = 0; i < size; ++i)
    differs |= static_cast<unsigned char>(connection.buffer[i] ^ connection.key[i]);
  if (differs != 0) {
    consoleLogf("web bridge: a connection from process %d gave no key of ours and is refused",
                static_cast<int>(connection.peer));
    closeBridgeConnection(connection);
    return false;
  }
  connection.buffer.erase(0, size);
  connection.key.clear();
  return true;
}

gboolean onBridgeReadable(gint fd, GIOCondition condition, gpointer data) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Held here: closing the connection drops the source's holder.
  const BridgeConnectionPtr connection = *static_cast<BridgeConnectionPtr*>(data);
  char chunk[16384];
  const ssize_t n = (condition & G_IO_IN) ? ::recv(fd, chunk, sizeof chunk, 0) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    closeBridgeConnection(*connection);
    return G_SOURCE_REMOVE;
  }
  connection->buffer.append(chunk, static_cast<size_t>(n));
  if (!connection->key.empty() && !keyGiven(*connection))
    return connection->fd >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  serveBridgeMessages(connection);
  return connection->fd >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parentOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return 0;
  char line[512];
  const size_t n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
  const char* end = std::strrchr(line, ')');
  int parent = 0;
  if (!end || std::sscanf(end + 1, " %*c %d", &parent) != 1) return 0;
  return parent;
}

// A first gate, before the key: the same user, and a process this one started (the web process,
// or one under the engine's sandbox launcher). The SQL helpers pass it too, hence the key.
bool peerIsOurs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  if (peer.uid != ::geteuid()) return false;
  const pid_t self = ::getpid();
  pid_t pid = peer.pid;
  for (int depth = 0; depth < 8 && pid > 1; ++depth) {
    pid = parentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

gboolean onBridgeAccept(gint fd, GIOCondition, gpointer held) {
  OMBRIX_CHECK_MAIN_THREAD();
  const BridgeListener& listener = *static_cast<BridgeListener*>(held);
  const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ucred peer{};
  socklen_t size = sizeof peer;
  if (accepted >= 0) ::getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &peer, &size);
  if (accepted >= 0 && !peerIsOurs(accepted)) {
    consoleLogf("web bridge: a connection from process %d (user %u) is refused",
                static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
    ::close(accepted);
    return G_SOURCE_CONTINUE;
  }
  if (accepted >= 0) {
    auto connection = std::make_shared<BridgeConnection>();
    connection->fd = accepted;
    connection->answer = listener.answer;
    connection->key = listener.key;
    connection->peer = peer.pid;
    connection->source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, accepted, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        onBridgeReadable, new BridgeConnectionPtr(connection),
        [](gpointer held) { delete static_cast<BridgeConnectionPtr*>(held); });
  }
  return G_SOURCE_CONTINUE;
}

// `bytes` random bytes as hex digits.
bool randomHex(size_t bytes, std::string& hex) {
  uint8_t random[kBridgeKeyBytes];
  if (bytes > sizeof random || ::getrandom(random, bytes, 0) != static_cast<ssize_t>(bytes))
    return false;
  hex.clear();
  for (size_t i = 0; i < bytes; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[random[i] >> 4];
    hex += kHex[random[i] & 15];
  }
  return true;
}

}  // namespace

bool listenForBridge(std::string& bridgeAddress, std::string& bridgeKey, int& listenFd,
                     BridgeAnswer answer) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An abstract address: nothing on disk to clean up, gone with the process. Its name is
  // random, so that no one finds it by the process id; but the kernel lists every abstract
  // name (/proc/net/unix), so what keeps others out is the key and the peer check.
  std::string name;
  std::string key;
  if (!randomHex(16, name) || !randomHex(kBridgeKeyBytes, key)) {
    ::close(fd);
    return false;
  }
  bridgeAddress = "ombrix-webext-" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, bridgeAddress.data(), bridgeAddress.size());
  const socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + bridgeAddress.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  listenFd = fd;
  bridgeKey = key;
  // Held as long as the socket listens: the process's life.
  g_unix_fd_add(fd, G_IO_IN, onBridgeAccept, new BridgeListener{answer, std::move(key)});
  return true;
}

}  // namespace platform
