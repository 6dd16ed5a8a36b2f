/*
 * Runs one TCP stream as a packet connection, from opening to a single final close. A successful
 * create call ends in start(), which opens the stream on the calling thread's run loop. From there
 * handleStreamEvent() counts the opening steps, passes readable input to the parser of the packet
 * format, and turns an error or the end of the stream into invalidation. Sending goes through
 * writeData(), which queues pieces in sendBuf_ and writes at once what the socket takes. Both
 * directions check invalidating_, which is never reset once set.
 */
#include "core/NetworkingSupport/TCPConnection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/Tracer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"

namespace ombrix {

using platform::TcpStream;

namespace {

// Pieces handed to the socket in one gathered write.
constexpr int kMaxPiecesPerWrite = 64;

void logLine(const char* where, const platform::String& what) {
  platform::consoleLog(platform::format("%s: %s\n", where, platform::toUtf8(what).c_str()));
}

// Turns a missing text into an absent Value, so that description() can pass both cases to the same
// %@.
platform::Value optionalText(const std::optional<platform::String>& text) {
  return text ? platform::Value(*text) : platform::Value();
}

}  // namespace

TCPConnection::TCPConnection(int32_t format) : packetFormat_(format) {}

// When the connection is still live, the delegate hears of the end from inside this destructor. No
// shared_ptr to the connection can be obtained any more at that point.
TCPConnection::~TCPConnection() {
  invalidateConnection();
}

std::shared_ptr<TCPConnection> TCPConnection::create(const platform::String& host, uint16_t port) {
  return createInMode(host, port, kFramedPackets);
}

std::shared_ptr<TCPConnection> TCPConnection::createInMode(const platform::String& host,
                                                           uint16_t port, int32_t format) {
  return start(std::make_unique<TcpStream>(platform::toUtf8(host), port), format);
}

std::shared_ptr<TCPConnection> TCPConnection::createWithSocketHandle(int fd) {
  auto stream = TcpStream::adoptSocket(fd);
  if (!stream) return nullptr;
  return start(std::move(stream), kFramedPackets);  // a failed open closes the socket
}

std::shared_ptr<TCPConnection> TCPConnection::createWithRemoteAddress(
    const platform::SocketAddress& address) {
  return start(std::make_unique<TcpStream>(address), kFramedPackets);
}

std::shared_ptr<TCPConnection> TCPConnection::createWithRemoteIPv4Address(uint32_t address,
                                                                          uint16_t port) {
  return createWithRemoteAddress(platform::SocketAddress::fromIPv4(address, port));
}

namespace {

platform::Mutex gNetServiceResolverMutex;
// Both users of the slot hold gNetServiceResolverMutex while they touch it.
NetServiceResolver& netServiceResolverSlot() {
  static NetServiceResolver resolver;
  return resolver;
}

}  // namespace

void TCPConnection::setNetServiceResolver(NetServiceResolver resolver) {
  platform::MutexLock lock(gNetServiceResolverMutex);
  netServiceResolverSlot() = std::move(resolver);
}

// The service is taken by value, so the resolver fills in this call's own copy. Its bool result is
// not looked at: whether there is an address afterwards decides.
std::shared_ptr<TCPConnection> TCPConnection::createWithNetService(NetService service,
                                                                   double timeOut) {
  if (service.addresses.empty() && timeOut >= 0) {
    NetServiceResolver resolver;
    {
      // The resolver is copied under the lock and run outside it, so a resolution that waits for
      // its whole time-out does not hold up setNetServiceResolver().
      platform::MutexLock lock(gNetServiceResolverMutex);
      resolver = netServiceResolverSlot();
    }
    if (resolver) resolver(service, timeOut);
  }
  if (service.addresses.empty()) return nullptr;
  return createWithRemoteAddress(service.addresses.front());
}

std::shared_ptr<TCPConnection> TCPConnection::createWithServiceDomain(
    const platform::String& domain, const platform::String& type, const platform::String& name,
    double timeOut) {
  if (type.empty() || name.empty()) return nullptr;
  // A type of "chat" becomes "_chat._tcp." here, so callers pass the bare word without underscores
  // or dots.
  return createWithNetService(
      {domain, platform::format(u"_%@._%@.", type, platform::String(u"tcp")), name, {}}, timeOut);
}

// The common set-up: the stream is scheduled on the calling thread's loop and opened.
std::shared_ptr<TCPConnection> TCPConnection::start(std::unique_ptr<TcpStream> stream,
                                                    int32_t format) {
  std::shared_ptr<TCPConnection> connection(new TCPConnection(format));
  connection->runLoop_ = platform::RunLoop::current().shared_from_this();
  TCPConnection* self = connection.get();
  // The handler holds a plain pointer: a shared_ptr would form a cycle, as the connection owns the
  // stream and the stream its handler. invalidateConnection() removes the handler before the
  // stream goes, so the pointer is not used after the connection's end.
  stream->setHandler([self](TcpStream::Side side, TcpStream::Event event) {
    self->handleStreamEvent(side, event);
  });
  if (!stream->open(*connection->runLoop_)) {
    // Nobody has seen the connection yet: leave without telling a delegate.
    connection->invalidating_ = true;
    return nullptr;
  }
  connection->stream_ = std::move(stream);
  return connection;
}

void TCPConnection::setDelegate(TCPConnectionDelegate* delegate) {
  delegate_ = delegate;
  // The mask is read once, here. A delegate whose answer changes later has to be set again before
  // the connection notices.
  delegateMethods_ = delegate ? delegate->implementedOperations() : 0;
}

void TCPConnection::handleStreamEvent(TcpStream::Side, TcpStream::Event event) {
  OMBRIX_CHECK_THREAD(streamThread_);
  // The delegate may drop the last reference to the connection while an event is handled.
  auto self = weak_from_this().lock();
  if (!self) return;
  // The lock is declared after self and therefore released first. The other order could destroy
  // the mutex while it is still held.
  platform::RecursiveMutexLock lock(mutex_);
  switch (event) {
    case TcpStream::Event::OpenCompleted:
    case TcpStream::Event::CanAcceptBytes:
      // Two open-completed events and the first can-accept-bytes event bring the count to 3, and
      // initializeConnection() runs exactly then. Later can-accept-bytes events do nothing here:
      // bytes still queued wait for the next send or a call of sendDataInBuffer().
      if (opened_ < kOpened) {
        ++opened_;
        if (opened_ == kOpened) initializeConnection();
      }
      break;
    case TcpStream::Event::HasBytesAvailable:
      // Paused, nothing is read: the stream asks again once reading goes on.
      if (opened_ >= kOpened && !readingPaused_) parseReadData();
      break;
    case TcpStream::Event::ErrorOccurred: {
      // The error is fetched before invalidate(), which destroys the stream that holds it.
      const TcpStream::Error error = stream_ ? stream_->error() : TcpStream::Error{};
      logLine("-[TCPConnection _handleStreamEvent:forStream:]",
              platform::format("Error (%i), domain (%i) occured in CF stream", error.code,
                               error.domain));
      invalidate();
      break;
    }
    case TcpStream::Event::EndEncountered:
      invalidate();
      break;
  }
}

void TCPConnection::initializeConnection() {
  const int fd = stream_ ? stream_->nativeHandle() : -1;
  if (fd < 0) throw std::logic_error("Unable to retrieve socket from CF stream");

  int keepAlive = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive);
  int lowWater = 4;  // not adjustable on Linux; the call fails harmlessly there
  ::setsockopt(fd, SOL_SOCKET, SO_SNDLOWAT, &lowWater, sizeof lowWater);

  int error = 0;
  // A missing address is only logged. The connection still opens, and the address and port getters
  // then answer nullopt or 0.
  localAddress_ = stream_->localAddress(&error);
  if (!localAddress_)
    logLine("-[TCPConnection _initializeConnection:]",
            platform::format("Unable to retrieve local address (%i)", error));
  remoteAddress_ = stream_->remoteAddress(&error);
  if (!remoteAddress_)
    logLine("-[TCPConnection _initializeConnection:]",
            platform::format("Unable to retrieve remote address (%i)", error));

  if (delegate_ && (delegateMethods_ & TCPConnectionDelegate::kConnectionDidOpen))
    delegate_->connectionDidOpen(*this);
}

void TCPConnection::setReadingPaused(bool paused) {
  OMBRIX_CHECK_THREAD(streamThread_);
  auto self = weak_from_this().lock();
  if (!self) return;
  platform::RecursiveMutexLock lock(mutex_);
  // Setting the same state again returns here, so only a real change from paused to reading starts
  // a parse.
  if (readingPaused_ == paused) return;
  readingPaused_ = paused;
  // Going on: the frames read before the pause, then what the socket holds.
  if (!paused && opened_ >= kOpened && !invalidating_) parseReadData();
}

void TCPConnection::parseReadData() {
  // The format is fixed at creation; a value other than these two leaves the input unread.
  if (packetFormat_ == kFramedPackets)
    parseOmbrixPacket();
  else if (packetFormat_ == kRawBytes)
    parseRawPacket();
}

// Works in two steps: first it moves socket bytes into reader_, then it delivers the complete
// frames found there. With full reads of 1024 bytes, the first step stops after 256 rounds (262144
// bytes), so one busy peer cannot keep the run loop in this call. The pause flag is tested in both
// loops because a delivery may set it; the frames left over stay in reader_ until reading goes on.
void TCPConnection::parseOmbrixPacket() {
  bool readFailed = false;
  size_t readThisEvent = 0;
  uint8_t buffer[kFrameReadSize];
  while (!readingPaused_ && stream_ && stream_->hasBytesAvailable()) {
    const ssize_t n = stream_->read(buffer, sizeof buffer);
    if (n < 0) {
      readFailed = true;
      break;
    }
    if (n == 0) break;
    reader_.append(buffer, static_cast<size_t>(n));
    readThisEvent += static_cast<size_t>(n);
    if (readThisEvent >= kMaxReadPerEvent) break;
  }

  // Each frame is taken off the buffer before it is delivered, and nothing of the buffer is
  // touched after a delivery that invalidated the connection (which empties it).
  std::span<const uint8_t> payload;
  while (!invalidating_ && !readingPaused_) {
    const FrameReader::Result result = reader_.next(payload);
    if (result == FrameReader::Result::NeedMore) break;
    if (result == FrameReader::Result::TooLong) {
      logLine("-[TCPConnection _parseOmbrixPacket]",
              platform::format("Frame length (%u) exceeds the limit (%u)", reader_.refusedLength(),
                               FrameReader::kMaxFrameLength));
      invalidate();
      return;
    }
    const platform::Value value = loads(payload.data(), payload.size());
    if (!invalidating_ && delegate_ &&
        (delegateMethods_ & TCPConnectionDelegate::kConnectionDidReceiveData))
      delegate_->connectionDidReceiveData(*this, value);
  }
  // After an invalidation the reader has been cleared already, so there is nothing to compact.
  if (invalidating_) return;
  reader_.compact();
  // A read error is acted on only now, so that complete frames which arrived before it are still
  // delivered.
  if (readFailed) invalidate();
}

// Hands over each slice straight from the stack buffer, so the delegate must copy what it wants to
// keep beyond the call. The loop tests the flags again each round because the delegate may pause
// or invalidate the connection.
void TCPConnection::parseRawPacket() {
  uint8_t buffer[kRawReadSize];
  size_t readThisEvent = 0;
  while (!invalidating_ && !readingPaused_ && stream_ && stream_->hasBytesAvailable()) {
    const ssize_t n = stream_->read(buffer, sizeof buffer);
    if (n < 0) {
      invalidate();
      return;
    }
    if (n == 0) break;
    // This operation has no bit in the mask, so it is called on whichever delegate is set.
    if (delegate_) delegate_->connectionDidReceiveRawData(*this, buffer, static_cast<size_t>(n));
    readThisEvent += static_cast<size_t>(n);
    if (readThisEvent >= kMaxReadPerEvent) break;
  }
}

bool TCPConnection::sendOmbrixData(const platform::Value& value) {
  platform::String why;
  platform::Data bytes = dumps(value, why);
  // The encoder answers a value it refuses with no bytes; sending that as an empty frame
  // would report success for a packet that never leaves.
  if (bytes.empty()) {
    // For the log only: the first element of a packet array, or an absent value for anything else.
    const platform::Value command = value.isArray() && !value.arrayValue().empty()
                                        ? value.arrayValue().front()
                                        : platform::Value();
    OMX_LOG_ERROR("packet %@ not sent: %@", command, why);
    return false;
  }
  return sendData(std::move(bytes));
}

bool TCPConnection::sendData(platform::Data data) {
  return writeData(std::move(data), true);
}

bool TCPConnection::sendRawData(platform::Data data) {
  return writeData(std::move(data), false);
}

// The length travels as a piece of its own, which lets the payload be moved into the queue instead
// of copied behind a header. Both pieces are queued before any write, so a frame cannot be split
// by another one. A true result means accepted, not sent: part of the data may still be queued.
bool TCPConnection::writeData(platform::Data data, bool withLength) {
  OMBRIX_CHECK_THREAD(streamThread_);
  if (!isValid()) return false;
  if (withLength) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    sendBuf_.push_back(frameLength(static_cast<uint32_t>(data.size())));
  }
  sendBuf_.push_back(std::move(data));
  return sendDataInBuffer();
}

bool TCPConnection::sendDataInBuffer() {
  OMBRIX_CHECK_THREAD(streamThread_);
  if (invalidating_ || !stream_) return false;
  iovec pieces[kMaxPiecesPerWrite];
  while (!sendBuf_.empty()) {
    int count = 0;
    // sendIndex_ applies to the first piece only, so the offset falls to 0 after it.
    size_t offset = sendIndex_;
    for (const platform::Data& piece : sendBuf_) {
      if (count == kMaxPiecesPerWrite) break;
      if (piece.size() > offset)
        pieces[count++] = {const_cast<uint8_t*>(piece.data()) + offset, piece.size() - offset};
      offset = 0;
    }
    // The cap counts only pieces with bytes left, so a count of 0 proves that the whole queue is
    // empty pieces, such as a raw send of no data.
    if (count == 0) {  // only empty pieces are left
      sendBuf_.clear();
      sendIndex_ = 0;
      break;
    }
    const ssize_t n = stream_->write(pieces, count);
    if (n < 0) {
      invalidate();
      return false;
    }
    if (n == 0) break;  // the socket takes nothing more now
    // Advance through the queue by the bytes written; a piece written only in part stays
    // first, with sendIndex_ at its first unwritten byte.
    size_t written = static_cast<size_t>(n);
    // With pieces of 4 and 10 bytes and 9 written, the first is popped, 5 remain, and sendIndex_
    // becomes 5 in the second. An empty piece has nothing left and is popped as well.
    while (!sendBuf_.empty()) {
      const size_t left = sendBuf_.front().size() - sendIndex_;
      if (written < left) {
        sendIndex_ += written;
        break;
      }
      written -= left;
      sendBuf_.pop_front();
      sendIndex_ = 0;
    }
  }
  return true;
}

size_t TCPConnection::queuedBytes() const {
  OMBRIX_CHECK_THREAD(streamThread_);
  size_t total = 0;
  for (const platform::Data& piece : sendBuf_) total += piece.size();
  // Only the first piece can be partly written, so taking off sendIndex_ once is enough: a single
  // piece of 10 with 5 written gives 5.
  return total - sendIndex_;
}

bool TCPConnection::hasDataAvailable() {
  OMBRIX_CHECK_THREAD(streamThread_);
  return isValid() && stream_->hasBytesAvailable();
}

void TCPConnection::invalidate() {
  OMBRIX_CHECK_THREAD(streamThread_);
  invalidateConnection();
}

void TCPConnection::invalidateConnection() {
  if (invalidating_) return;
  // Set before anything else, so that a delegate calling invalidate() from its callback returns at
  // once and isValid() is already false for it.
  invalidating_ = true;
  if (stream_) {
    // Closing from inside one of the stream's own events is safe: it delivers nothing more.
    stream_->setHandler(nullptr);
    stream_->close();
    stream_.reset();
  }
  runLoop_.reset();
  // Before opening, nothing has been parsed or queued, since both need opened_ at kOpened, so this
  // path has no buffers to empty.
  if (opened_ < kOpened) {
    if (delegate_ && (delegateMethods_ & TCPConnectionDelegate::kConnectionDidFailOpening))
      delegate_->connectionDidFailOpening(*this);
    return;
  }
  if (delegate_ && (delegateMethods_ & TCPConnectionDelegate::kConnectionDidClose))
    delegate_->connectionDidClose(*this);
  reader_.clear();
  sendBuf_.clear();
  sendIndex_ = 0;
  opened_ = 0;
}

// The address is stored when the connection opens and is not dropped on invalidation, so it can
// still be logged after the close.
std::optional<platform::String> TCPConnection::localAddress() const {
  if (!localAddress_) return std::nullopt;
  return IPAddressToString(*localAddress_);
}

std::optional<platform::String> TCPConnection::remoteAddress() const {
  if (!remoteAddress_) return std::nullopt;
  return IPAddressToString(*remoteAddress_);
}

platform::String TCPConnection::description() const {
  // The pointer is cut to its low 32 bits to fit %08X, so it is a label for logs and not a usable
  // address.
  return platform::format(
      "<%@ = 0x%08X | valid = %i | local address = %@ | remote address = %@>",
      platform::String(u"TCPConnection"), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
      static_cast<int>(isValid()), optionalText(localAddress()), optionalText(remoteAddress()));
}

std::optional<platform::String> IPAddressToString(const platform::SocketAddress& address,
                                                  int flags) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // Without numeric flags this may wait on a name lookup, and a well-known port comes back as its
  // service name: port 80 usually gives "host:http".
  if (::getnameinfo(address.get(), address.length, host, sizeof host, service, sizeof service,
                    flags | NI_NOFQDN) != 0)
    return std::nullopt;
  if (std::strcmp(service, "0") == 0) return platform::fromUtf8(host);
  return platform::format("%s:%s", host, service);
}

}  // namespace ombrix
