// Audio queues: buffers cycle oldest first through the callback, tests pull output and push
// input, stopping drops what waits, the file endpoint pads with silence, and a paced queue
// runs its callback on its own thread and ends it on stop.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio/AudioSystem.h"
#include "tests/support/TempDir.h"

namespace {

using platform::AudioBuffer;
using platform::AudioQueue;
using platform::AudioSystem;
using Bytes = std::vector<uint8_t>;

// The audio system is shared by the whole process, so queues and settings must be cleared after
// each test.
class AudioTest : public ::testing::Test {
 protected:
  void TearDown() override { AudioSystem::resetForTesting(); }
};

TEST_F(AudioTest, OutputBuffersCycleThroughTheCallback) {
  uint8_t next = 1;
  auto queue = AudioSystem::shared().newOutputQueue([&](AudioQueue& q, AudioBuffer& buffer) {
    buffer.byteSize = 2;
    // Each refill carries the next number, which lets the pulled bytes show the order of the
    // callbacks.
    buffer.data[0] = buffer.data[1] = next++;
    q.enqueueBuffer(&buffer);
  });
  // Not started: nothing plays.
  AudioBuffer* first = queue->allocateBuffer(4);
  // byteSize says how much of the buffer plays, not its capacity of 4: this one gives four zero
  // bytes, the second just one.
  first->byteSize = 4;
  queue->enqueueBuffer(first);
  EXPECT_FALSE(AudioSystem::shared().pullOutput());

  AudioBuffer* second = queue->allocateBuffer(4);
  second->byteSize = 1;
  second->data[0] = 9;
  queue->enqueueBuffer(second);
  AudioBuffer stray;
  queue->enqueueBuffer(&stray);  // not the queue's own: ignored
  queue->start();
  EXPECT_EQ(AudioSystem::shared().pullOutput(), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(AudioSystem::shared().pullOutput(), (Bytes{9}));
  EXPECT_EQ(AudioSystem::shared().pullOutput(), (Bytes{1, 1}));  // refilled by the callback
  EXPECT_EQ(AudioSystem::shared().pullOutput(), (Bytes{2, 2}));
  // Both buffers are waiting again, because the callback puts back each one that was played.
  EXPECT_EQ(queue->enqueuedCount(), 2u);
  queue->stop();
  EXPECT_EQ(queue->enqueuedCount(), 0u);
  EXPECT_FALSE(AudioSystem::shared().pullOutput());
}

TEST_F(AudioTest, InputBuffersAreFilledAndClipped) {
  std::vector<Bytes> captured;
  auto queue = AudioSystem::shared().newInputQueue([&](AudioQueue& q, AudioBuffer& buffer) {
    // The bytes are copied before the buffer goes back to the queue, where the next input
    // overwrites them. byteSize holds the length that arrived.
    captured.emplace_back(buffer.data.begin(), buffer.data.begin() + ptrdiff_t(buffer.byteSize));
    q.enqueueBuffer(&buffer);
  });
  queue->enqueueBuffer(queue->allocateBuffer(4));
  EXPECT_FALSE(AudioSystem::shared().pushInput(Bytes{1}));
  queue->start();
  EXPECT_TRUE(AudioSystem::shared().pushInput(Bytes{1, 2, 3}));
  // Six bytes meet a buffer of four: 5 and 6 are dropped, not kept for the next callback, as the
  // empty capture after it shows.
  EXPECT_TRUE(AudioSystem::shared().pushInput(Bytes{1, 2, 3, 4, 5, 6}));
  // An empty push still uses a buffer and runs the callback, with a length of 0.
  EXPECT_TRUE(AudioSystem::shared().pushInput(Bytes{}));
  EXPECT_EQ(captured, (std::vector<Bytes>{{1, 2, 3}, {1, 2, 3, 4}, {}}));
}

TEST_F(AudioTest, FileEndpointPadsWithSilenceAndAppends) {
  testsupport::TempDir dir;
  const auto in = dir.path() / "in.raw", out = dir.path() / "out.raw";
  std::ofstream(in, std::ios::binary) << "abc";
  platform::FileAudioEndpoint files(in, out);
  ASSERT_TRUE(files.ok());
  uint8_t buffer[4] = {7, 7, 7, 7};
  // The result is the full 4 although the file holds 3 bytes; the rest is written as zeros, so the
  // old 7 must be gone.
  EXPECT_EQ(files.record(buffer, 4), 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(files.record(buffer, 4), 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 0, 0, 0}));
  files.play(reinterpret_cast<const uint8_t*>("xy"), 2);
  files.play(reinterpret_cast<const uint8_t*>("z"), 1);
  // The endpoint is still open here, so played bytes must reach the file without waiting for it to
  // close.
  std::ifstream written(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "xyz");
  EXPECT_FALSE(platform::FileAudioEndpoint(dir.path() / "missing.raw", {}).ok());
}

TEST_F(AudioTest, APacedQueueRunsOnItsOwnThreadUntilStopped) {
  AudioSystem::shared().setPaced(true);
  // The callback writes these from the queue's thread while the test reads them, hence the
  // atomics.
  std::atomic<int> calls{0};
  std::atomic<bool> otherThread{false};
  const auto testThread = std::this_thread::get_id();
  auto queue = AudioSystem::shared().newInputQueue([&](AudioQueue& q, AudioBuffer& buffer) {
    otherThread = std::this_thread::get_id() != testThread;
    ++calls;
    q.enqueueBuffer(&buffer);
  });
  queue->enqueueBuffer(queue->allocateBuffer(2048));
  queue->start();
  // The first cycle runs at once; wait for it without depending on the pace after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Stop has to end the callback thread before it returns, as the callback uses this test's
  // locals.
  queue->stop();
  const int seen = calls;
  EXPECT_GE(seen, 1);
  EXPECT_TRUE(otherThread);
  EXPECT_EQ(calls, seen);  // nothing runs after stop
  EXPECT_FALSE(queue->isRunning());
}

}  // namespace
