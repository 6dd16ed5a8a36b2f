// Framed packets: the frame reader alone on a buffer of many frames, and whole connections
// over loopback (client sending to a counting peer, and a round trip through an echoing
// peer).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "bench/BenchCommandLine.h"

#include <atomic>
#include <cstdlib>
#include <span>
#include <thread>

#include "core/NetworkingSupport/FrameReader.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace {

const Value kPacket = Value::array({6, -1, 12345, u"hello, how are you?"});

// Puts a four-byte length, high byte first, before the payload. The length leaves out its own four
// bytes: a payload of 300 bytes starts with 0, 0, 1, 44.
Data framed(const Data& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  Data out{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A loopback peer on its own thread: counts what arrives, and echoes it when asked.
class Peer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // port(). Listening starts before the thread does, so a client can connect even if accept has
  // not been reached yet.
  explicit Peer(bool echo) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) < 0 ||
        ::listen(listener_, 1) < 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) < 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, echo] {
      // One connection is accepted in the life of a Peer; when it ends, so does the thread.
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      uint8_t buffer[65536];
      for (;;) {
        // Zero means the client closed its side and a negative value is an error; either one ends
        // the loop.
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_ += static_cast<size_t>(n);
        // send may take fewer bytes than offered, so the echo continues from where the last call
        // stopped. Without echo the condition fails at once and the bytes are only counted.
        for (ssize_t at = 0; echo && at < n;) {
          ssize_t w = ::send(fd, buffer + at, static_cast<size_t>(n - at), MSG_NOSIGNAL);
          if (w <= 0) break;
          at += w;
        }
      }
      ::close(fd);
    });
  }
  // The join returns once the thread has seen its connection end, so the client must be closed
  // first. The benchmarks call invalidate() on the connection while the Peer is still in scope.
  ~Peer() {
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  size_t received() const { return received_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  // Written by the peer's thread and polled by the benchmark's, hence atomic. It is a running
  // total of raw bytes, length prefixes included, and is not reset between iterations.
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

struct CountingDelegate : ombrix::TCPConnectionDelegate {
  size_t frames = 0;
  void connectionDidReceiveData(ombrix::TCPConnection&, const Value&) override { ++frames; }
};

// Runs the current run loop in short spells until the connection reports itself valid, with no
// limit on the wait. The connection is given the delegate's address, so callers declare the
// delegate before the connection and it is destroyed after it.
std::shared_ptr<ombrix::TCPConnection> connectTo(const Peer& peer,
                                                 ombrix::TCPConnectionDelegate& delegate) {
  auto connection = ombrix::TCPConnection::create(u"127.0.0.1", peer.port());
  if (!connection) std::abort();
  connection->setDelegate(&delegate);
  while (!connection->isValid()) RunLoop::current().runFor(0.1);
  return connection;
}

}  // namespace

// Framing and decoding of a buffer of many small frames, appended as reads would bring it.
static void BM_FrameReader(benchmark::State& state) {
  // Argument 0 times the splitting into frames alone; 1 adds the decoding of each payload.
  const bool decode = state.range(0) != 0;
  constexpr int kFrames = 10000;
  const Data one = framed(ombrix::dumps(kPacket));
  Data stream;
  for (int i = 0; i < kFrames; ++i) stream.insert(stream.end(), one.begin(), one.end());
  for (auto _ : state) {
    ombrix::FrameReader reader;
    size_t frames = 0;
    // The stream goes in by pieces of 64 KiB, the last one shorter. Piece boundaries ignore frame
    // boundaries, so a frame can begin in one piece and be completed by the next.
    for (size_t at = 0; at < stream.size(); at += 64 * 1024) {
      reader.append(stream.data() + at, std::min<size_t>(64 * 1024, stream.size() - at));
      // A span owns no bytes, so each payload is used before the reader is touched again, and
      // compact() waits until next() has no more frames to give.
      std::span<const uint8_t> payload;
      while (reader.next(payload) == ombrix::FrameReader::Result::Frame) {
        ++frames;
        if (decode) benchmark::DoNotOptimize(ombrix::loads(payload.data(), payload.size()));
      }
      reader.compact();
    }
    // A lost or extra frame would make the rates meaningless, so the count is checked in each
    // iteration.
    if (frames != kFrames) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * int64_t(stream.size()));
}
BENCHMARK(BM_FrameReader)->ArgName("decode")->Arg(0)->Arg(1);

// Packets encoded, framed and written by a connection, until the peer has them all.
static void BM_LoopbackSendFrames(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Peer peer(false);
  CountingDelegate delegate;
  auto connection = connectTo(peer, delegate);
  // The peer counts bytes, not frames, so the target needs the full size on the wire: the
  // four-byte length plus the encoded packet.
  const size_t frameSize = 4 + ombrix::dumps(kPacket).size();
  size_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) connection->sendOmbrixData(kPacket);
    expected += kBatch * frameSize;
    // The iteration ends when the peer has read the whole batch, not when the last send returns.
    // Until then the loop keeps pushing buffered data and gives the run loop a turn without
    // waiting.
    while (peer.received() < expected) {
      connection->sendDataInBuffer();
      RunLoop::current().runFor(0);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  connection->invalidate();
}
// Part of the work happens on the peer's thread, which the CPU time of this one would miss, so
// wall-clock time is used.
BENCHMARK(BM_LoopbackSendFrames)->UseRealTime();

// Packets sent and received back through an echoing peer: both directions of the framing,
// decoding and delivery to the delegate.
static void BM_LoopbackEchoFrames(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Peer peer(true);
  CountingDelegate delegate;
  auto connection = connectTo(peer, delegate);
  size_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) connection->sendOmbrixData(kPacket);
    // Here the target is in frames given to the delegate. Both it and delegate.frames keep growing
    // over the iterations.
    expected += kBatch;
    while (delegate.frames < expected) {
      connection->sendDataInBuffer();
      // The answers have to come back from the other thread, so each turn may wait a little for
      // them instead of spinning as the send benchmark does.
      RunLoop::current().runFor(0.01);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  connection->invalidate();
}
BENCHMARK(BM_LoopbackEchoFrames)->UseRealTime();

OMBRIX_BENCHMARK_MAIN()
