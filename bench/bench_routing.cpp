// The messaging core: incoming frames decoded and routed to their receiver, and the send
// queue filled from several threads while the network thread drains it.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <atomic>
#include <memory>
#include <span>
#include <thread>

#include "core/DataCategories.h"
#include "core/NetworkingSupport/FrameReader.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"

namespace {

using ombrix::OmbrixAppDelegate;
using platform::Value;

class CountingReceiver : public ombrix::MessengerService {
 public:
  void handleServerResponse(const Value& packet) override {
    benchmark::DoNotOptimize(packet);
    ++count;
  }
  int64_t count = 0;
};

// Takes packets as the connection would, optionally encoding them.
class NullOutlet : public ombrix::PacketOutlet {
 public:
  explicit NullOutlet(bool encode) : encode_(encode) {}
  bool isValid() const override { return true; }
  bool sendOmbrixData(const Value& packet) override {
    if (encode_) benchmark::DoNotOptimize(ombrix::dumps(packet));
    ++count;
    return true;
  }
  bool sendDataInBuffer() override { return true; }
  int64_t count = 0;

 private:
  bool encode_;
};

platform::Data framed(const Value& packet) {
  const platform::Data payload = ombrix::dumps(packet);
  const auto n = static_cast<uint32_t>(payload.size());
  platform::Data bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A presence-like packet: a number, a few small fields and a status line.
Value chatPacket(int i) {
  return Value::array({Value(3), Value(100000 + i), Value(2), Value(u"Display name"),
                       Value(u"Out walking the dog, back at six"), Value(i % 7)});
}

// A larger list: 40 records of four fields, as the contact commands carry.
Value listPacket() {
  platform::Array items{Value(1)};
  for (int i = 0; i < 40; ++i) {
    items.emplace_back(100000 + i);
    items.emplace_back(u"Friend name");
    items.emplace_back(i % 3);
    items.emplace_back(u"status");
  }
  return Value(std::move(items));
}

// Frame bytes to receiver: the frame reader, the decoder and the routing, as one stream
// event of 64 frames delivers them.
void routeFrames(benchmark::State& state, const Value& sample) {
  OmbrixAppDelegate app;
  auto receiver = std::make_shared<CountingReceiver>();
  app.services().setIm(receiver);
  constexpr int kFrames = 64;
  platform::Data stream;
  for (int i = 0; i < kFrames; ++i) {
    const platform::Data one = framed(sample);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  ombrix::FrameReader reader;
  std::span<const uint8_t> payload;
  for (auto _ : state) {
    reader.append(stream.data(), stream.size());
    while (reader.next(payload) == ombrix::FrameReader::Result::Frame)
      app.routePacket(ombrix::loads(payload.data(), payload.size()));
    reader.compact();
  }
  state.SetItemsProcessed(receiver->count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
}

void BM_RouteSmallFrames(benchmark::State& state) {
  routeFrames(state, chatPacket(1));
}
BENCHMARK(BM_RouteSmallFrames);

void BM_RouteListFrames(benchmark::State& state) {
  routeFrames(state, listPacket());
}
BENCHMARK(BM_RouteListFrames);

void BM_RouteCompressedListFrames(benchmark::State& state) {
  const Value compressed = Value::array(
      {Value(1000), Value(1), Value(*ombrix::newZlibDeflate(ombrix::dumps(listPacket())))});
  routeFrames(state, compressed);
}
BENCHMARK(BM_RouteCompressedListFrames);

// send() from 1 to 8 threads while a network thread drains the queue without pause.
OmbrixAppDelegate* gSendApp = nullptr;
std::atomic<bool> gDraining{false};
std::thread gDrainer;

void BM_SendFromThreads(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gSendApp = new OmbrixAppDelegate();
    gDraining = true;
    gDrainer = std::thread([] {
      NullOutlet outlet(false);
      while (gDraining.load(std::memory_order_relaxed)) gSendApp->sendQueue().drainInto(outlet);
      gSendApp->sendQueue().drainInto(outlet);
    });
  }
  const Value packet = chatPacket(state.thread_index());
  for (auto _ : state) gSendApp->send(packet);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    gDraining = false;
    gDrainer.join();
    delete gSendApp;
    gSendApp = nullptr;
  }
}
BENCHMARK(BM_SendFromThreads)->Threads(1)->Threads(3)->Threads(8)->UseRealTime();

// One thread's whole outgoing path without the socket: queued, drained and encoded.
void BM_SendDrainEncode(benchmark::State& state) {
  OmbrixAppDelegate app;
  NullOutlet outlet(true);
  const Value packet = chatPacket(1);
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) app.send(packet);
    app.sendQueue().drainInto(outlet);
  }
  state.SetItemsProcessed(outlet.count);
}
BENCHMARK(BM_SendDrainEncode);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
