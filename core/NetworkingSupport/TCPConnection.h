#pragma once
// The client's socket connection: a TCP stream scheduled on the run loop of the thread that
// creates it, carrying either framed values of the tagged encoding (format 0) or raw bytes
// (format 1).
//
// Threads: a connection belongs to the thread that creates it (its stream thread; checked in
// Debug builds). Stream events arrive on that thread's run loop and are handled under the
// connection's own recursive lock, so the delegate is called with the lock held (and may
// call back into the connection). The sending calls and invalidate() take no lock: the
// thread check is what keeps them apart from the events. The last reference may be dropped
// on another thread once the stream thread no longer uses the connection.
// Ownership: created as a shared_ptr by the create… factories; it owns its stream and holds
// its run loop until invalidated. The delegate link does not own: a delegate clears it
// (setDelegate(nullptr)) before it goes away. Destruction invalidates.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/NetworkingSupport/FrameReader.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "platform/net/SocketAddress.h"
#include "platform/net/TcpStream.h"

namespace ombrix {

class TCPConnection;

// Every operation is optional and does nothing by default. implementedOperations() says
// which of the probed ones a delegate implements; the connection calls only those.
// connectionDidReceiveRawData is never probed.
class TCPConnectionDelegate {
 public:
  enum Operation : uint32_t {
    kConnectionDidFailOpening = 1,
    kConnectionDidOpen = 2,
    kConnectionDidClose = 4,
    kConnectionDidReceiveData = 8,
    kAllOperations = 15,
  };

  virtual ~TCPConnectionDelegate() = default;
  virtual uint32_t implementedOperations() const { return kAllOperations; }

  // Raw bytes (format 1).
  virtual void connectionDidReceiveRawData(TCPConnection&, const uint8_t*, size_t) {}
  // One decoded frame (format 0), normally a packet array.
  virtual void connectionDidReceiveData(TCPConnection&, const platform::Value&) {}
  // An open connection ended.
  virtual void connectionDidClose(TCPConnection&) {}
  virtual void connectionDidOpen(TCPConnection&) {}
  // The connection ended before it was open.
  virtual void connectionDidFailOpening(TCPConnection&) {}
};

// A network service as discovery names it (domain, type such as "_name._tcp.", name) and,
// once resolved, its addresses.
struct NetService {
  platform::String domain;
  platform::String type;
  platform::String name;
  std::vector<platform::SocketAddress> addresses;
};

// Fills in a service's addresses, waiting at most `timeOut` seconds; false when it cannot.
// The platform has no service discovery of its own: without an installed resolver every
// resolution fails.
using NetServiceResolver = std::function<bool(NetService& service, double timeOut)>;

class TCPConnection : public std::enable_shared_from_this<TCPConnection> {
 public:
  enum PacketFormat : int32_t { kFramedPackets = 0, kRawBytes = 1 };

  // Input is read in slices of these sizes.
  static constexpr size_t kFrameReadSize = 1024;
  static constexpr size_t kRawReadSize = 8192;
  // One stream event reads at most this much before parsing; the rest is announced again.
  static constexpr size_t kMaxReadPerEvent = 256 * 1024;

  // Connects on the calling thread's run loop. nullptr when the stream cannot be created or
  // opened; a host that cannot be resolved or reached is reported to the delegate instead.
  static std::shared_ptr<TCPConnection> create(const platform::String& host, uint16_t port);
  static std::shared_ptr<TCPConnection> createInMode(const platform::String& host, uint16_t port,
                                                     int32_t format);
  // An already connected socket (closed on failure), a socket address, or an IPv4 address
  // and port in host order. Format 0.
  static std::shared_ptr<TCPConnection> createWithSocketHandle(int fd);
  static std::shared_ptr<TCPConnection> createWithRemoteAddress(
      const platform::SocketAddress& address);
  static std::shared_ptr<TCPConnection> createWithRemoteIPv4Address(uint32_t address,
                                                                    uint16_t port);
  // A network service: resolved first when it has no addresses and the time-out is not
  // negative, then connected at its first address. nullptr when it has no address.
  static std::shared_ptr<TCPConnection> createWithNetService(NetService service, double timeOut);
  // The service of that domain, type (written "_<type>._tcp.") and name, as above; nullptr
  // for an empty type or name.
  static std::shared_ptr<TCPConnection> createWithServiceDomain(const platform::String& domain,
                                                                const platform::String& type,
                                                                const platform::String& name,
                                                                double timeOut);
  // Replaces the resolver (null: none, every resolution fails). Tests install a fake.
  static void setNetServiceResolver(NetServiceResolver resolver);
  ~TCPConnection();
  TCPConnection(const TCPConnection&) = delete;
  TCPConnection& operator=(const TCPConnection&) = delete;

  void setDelegate(TCPConnectionDelegate* delegate);
  TCPConnectionDelegate* delegate() const { return delegate_; }

  // Encodes the value and sends it as one frame; false, with nothing queued and the reason
  // logged as an error, when the value cannot be encoded.
  bool sendOmbrixData(const platform::Value& value);
  // Queues a length piece and the data and writes what the socket accepts. False, with
  // nothing queued, unless the connection is valid; false after a failed write, which
  // invalidates the connection.
  bool sendData(platform::Data data);
  // The same without the length piece.
  bool sendRawData(platform::Data data);
  // Writes queued pieces while the socket accepts bytes; a partial write resumes at the
  // same byte next time. False after a failed write, or on an invalidated connection.
  bool sendDataInBuffer();
  // Bytes queued and not yet written.
  size_t queuedBytes() const;

  // Stops delivering and reading incoming frames (the socket holds the rest, and the peer's
  // writes wait on it), or goes on: frames already read are delivered first, in order. A
  // delivery that pauses is the last until the connection goes on. Stream thread.
  void setReadingPaused(bool paused);
  bool readingPaused() const { return readingPaused_; }

  bool hasDataAvailable();
  // Ends the connection once, telling the delegate connectionDidFailOpening or
  // connectionDidClose; later calls do nothing.
  void invalidate();

  bool isValid() const { return opened_ >= kOpened && !invalidating_; }
  int32_t packetFormat() const { return packetFormat_; }
  // The run loop the streams are scheduled on; nullptr once invalidated.
  platform::RunLoop* runLoop() const { return runLoop_.get(); }
  // The socket, -1 once invalidated.
  int nativeSocket() const { return stream_ ? stream_->nativeHandle() : -1; }

  const std::optional<platform::SocketAddress>& remoteSocketAddress() const {
    return remoteAddress_;
  }
  std::optional<platform::String> localAddress() const;
  std::optional<platform::String> remoteAddress() const;
  uint16_t localPort() const { return localAddress_ ? localAddress_->port() : 0; }
  uint16_t remotePort() const { return remoteAddress_ ? remoteAddress_->port() : 0; }
  uint32_t localIPv4Address() const { return localAddress_ ? localAddress_->ipv4() : 0; }
  uint32_t remoteIPv4Address() const { return remoteAddress_ ? remoteAddress_->ipv4() : 0; }

  platform::String description() const;

 private:
  // Opening progress (opened_): each side's open-completed and the first can-accept-bytes
  // count one; at this value both sides are open and the write side is ready.
  static constexpr uint32_t kOpened = 3;

  explicit TCPConnection(int32_t format);
  static std::shared_ptr<TCPConnection> start(std::unique_ptr<platform::TcpStream> stream,
                                              int32_t format);

  void handleStreamEvent(platform::TcpStream::Side side, platform::TcpStream::Event event)
      EXCLUDES(mutex_);
  void initializeConnection() REQUIRES(mutex_);
  void parseReadData() REQUIRES(mutex_);
  void parseOmbrixPacket() REQUIRES(mutex_);
  void parseRawPacket() REQUIRES(mutex_);
  bool writeData(platform::Data data, bool withLength);
  // invalidate() without the thread check (destruction).
  void invalidateConnection();

  std::unique_ptr<platform::TcpStream> stream_;  // both directions; absent once invalidated
  std::shared_ptr<platform::RunLoop> runLoop_;
  TCPConnectionDelegate* delegate_ = nullptr;
  uint32_t delegateMethods_ = 0;
  uint32_t opened_ = 0;  // kOpened when open
  std::optional<platform::SocketAddress> localAddress_;
  std::optional<platform::SocketAddress> remoteAddress_;
  bool invalidating_ = false;
  FrameReader reader_;
  size_t sendIndex_ = 0;
  std::deque<platform::Data> sendBuf_;
  int32_t packetFormat_ = kFramedPackets;
  bool readingPaused_ = false;
  platform::RecursiveMutex mutex_;
  platform::ThreadChecker streamThread_;
};

// "host:port", or "host" when the port is 0; the host by name lookup without the domain
// part. flags are getnameinfo flags (NI_NUMERICHOST, NI_NUMERICSERV). nullopt when the
// lookup fails.
std::optional<platform::String> IPAddressToString(const platform::SocketAddress& address,
                                                  int flags = 0);

}  // namespace ombrix
