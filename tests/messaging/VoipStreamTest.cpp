// The audio path of a call: the hello, playback buffers from received bytes (capped at two
// seconds), captured buffers to the send queue, and a new call starting with an empty queue.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "messaging/MuLaw.h"
#include "messaging/VoipStream.h"

namespace {

using ombrix::VoipStream;

TEST(VoipStreamTest, HelloIsKeyChannelAndZero) {
  EXPECT_EQ(VoipStream::hello(u"k\u00e9y", 0x01020304),
            (platform::Data{'k', 0xC3, 0xA9, 'y', 1, 2, 3, 4, 0}));
  EXPECT_EQ(VoipStream::hello(u"", -1), (platform::Data{0xFF, 0xFF, 0xFF, 0xFF, 0}));
}

TEST(VoipStreamTest, PlaybackTakesUpToAChunkThenPlaysSilence) {
  VoipStream stream;
  stream.startCall();
  std::vector<uint8_t> in(3000, 0x80);  // the loudest positive step
  stream.received(in.data(), in.size());
  std::vector<size_t> sizes;
  uint8_t out[VoipStream::kBufferBytes];
  for (int i = 0; i < 4; ++i) sizes.push_back(stream.playbackCallback(out));
  EXPECT_EQ(sizes, (std::vector<size_t>{2048, 2048, 1904, 2048}));
  EXPECT_TRUE(std::all_of(out, out + sizeof(out), [](uint8_t b) { return b == 0; }));

  stream.received(in.data(), 1);
  ASSERT_EQ(stream.playbackCallback(out), 2u);
  int16_t sample = 0;
  std::memcpy(&sample, out, 2);
  EXPECT_EQ(sample, 32124);
}

TEST(VoipStreamTest, PlaybackBufferKeepsTheNewestTwoSeconds) {
  VoipStream stream;
  std::vector<uint8_t> old(10000, 0x00), fresh(10000, 0xFF);
  stream.received(old.data(), old.size());
  stream.received(fresh.data(), fresh.size());
  EXPECT_EQ(stream.playbackBytes(), 16000u);
  std::vector<uint8_t> huge(40000, 0xFF);
  stream.received(huge.data(), huge.size());
  EXPECT_EQ(stream.playbackBytes(), 16000u);
  // 6000 old bytes were left before the huge chunk; now only fresh ones remain.
  uint8_t out[VoipStream::kBufferBytes];
  size_t played = 0;
  while (stream.playbackBytes() > 0) {
    const size_t bytes = stream.playbackCallback(out);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(out[i], 0);  // 0xFF decodes to 0
    played += bytes / 2;
  }
  EXPECT_EQ(played, 16000u);
}

TEST(VoipStreamTest, CapturesAreSentUnlessSilentOrNotReady) {
  VoipStream stream;
  stream.startCall();
  std::vector<int16_t> speech(1024), silence(1024, 0);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = int16_t(i % 2 ? 12000 : -12000);
  auto capture = [&](const std::vector<int16_t>& s, size_t bytes) {
    stream.recordingCallback(reinterpret_cast<const uint8_t*>(s.data()), bytes);
  };
  capture(speech, 2048);  // not ready yet: dropped
  EXPECT_TRUE(stream.takeQueued().empty());

  stream.sendData(VoipStream::hello(u"key", 7));
  stream.setReadyToSendVoice(true);
  capture(speech, 2048);
  capture(silence, 2048);
  capture(speech, 7);  // odd: three samples
  capture(speech, 1);  // nothing whole
  const auto queued = stream.takeQueued();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0], VoipStream::hello(u"key", 7));
  EXPECT_EQ(queued[1].size(), 1024u);
  EXPECT_EQ(queued[1][0], ombrix::mulaw::encode(-12000));
  EXPECT_EQ(queued[2].size(), 3u);

  // A call that ends with audio waiting leaves nothing in front of the next call's hello.
  capture(speech, 2048);
  stream.stopCall();
  capture(speech, 2048);
  stream.startCall();
  stream.sendData(VoipStream::hello(u"key", 8));
  const auto next = stream.takeQueued();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0], VoipStream::hello(u"key", 8));
}

// Network, capture and playback threads at once (for the thread sanitizer).
TEST(VoipStreamTest, ThreeThreads) {
  VoipStream stream;
  stream.startCall();
  stream.setReadyToSendVoice(true);
  std::thread network([&] {
    std::vector<uint8_t> chunk(700, 0x12);
    for (int i = 0; i < 200; ++i) {
      stream.received(chunk.data(), chunk.size());
      stream.takeQueued();
    }
  });
  std::thread capture([&] {
    std::vector<int16_t> s(1024);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i * 37);
    for (int i = 0; i < 200; ++i) {
      stream.recordingCallback(reinterpret_cast<const uint8_t*>(s.data()), 2048);
    }
  });
  uint8_t out[VoipStream::kBufferBytes];
  for (int i = 0; i < 200; ++i) stream.playbackCallback(out);
  network.join();
  capture.join();
  EXPECT_LE(stream.playbackBytes(), VoipStream::kMaxPlaybackBytes);
}

}  // namespace
