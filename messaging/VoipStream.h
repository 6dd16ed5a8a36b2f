#pragma once
// The audio side of a voice call, between the voice connection and the audio queues: received
// mu-law bytes wait in the playback buffer for the playback callback; captured PCM is encoded
// and, unless silent, waits in the send queue for the network thread. The hello opens every
// call's connection. Thread-safe: the network thread appends received bytes and drains the send
// queue; the audio threads run the two callbacks; each buffer has its own lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"

namespace ombrix {

class VoipStream {
 public:
  static constexpr size_t kBufferBytes = 2048;  // one audio buffer: 1024 samples of 16 bits
  static constexpr size_t kPlayChunk = 1024;    // mu-law bytes decoded per playback buffer
  // Two seconds of received audio at most: when the voice server sends faster than the
  // speaker plays, the oldest bytes go, so the delay cannot grow without bound.
  static constexpr size_t kMaxPlaybackBytes = 16000;

  // Key as UTF-8, the channel as 4 bytes big-endian, one zero byte.
  static platform::Data hello(const platform::String& sessionKey, int32_t channel);

  // A call starts: the playback buffer and the send queue are emptied (so the hello queued
  // next is the first thing written) and the codec tables are built.
  void startCall() EXCLUDES(playbackMutex_, sendMutex_);
  // A call ends: nothing more is sent; what waits for sending or playing is dropped.
  void stopCall() EXCLUDES(playbackMutex_, sendMutex_);

  // Network thread: bytes from the voice connection.
  void received(const uint8_t* bytes, size_t count) EXCLUDES(playbackMutex_);
  // Audio thread: fills `out` (kBufferBytes) and answers how many bytes it holds: silence
  // (kBufferBytes zeros) when nothing arrived, else up to kPlayChunk bytes decoded.
  size_t playbackCallback(uint8_t* out) EXCLUDES(playbackMutex_);
  // Audio thread: a captured buffer of `count` bytes (count / 2 native-order samples; an odd
  // last byte is ignored). Non-silent audio is queued while sending is allowed.
  void recordingCallback(const uint8_t* pcm, size_t count) EXCLUDES(sendMutex_);

  // Queues a buffer (the hello, or encoded audio) for the network thread.
  void sendData(platform::Data data) EXCLUDES(sendMutex_);
  // Network thread: the waiting buffers, oldest first, taken off the queue.
  std::vector<platform::Data> takeQueued() EXCLUDES(sendMutex_);
  void setReadyToSendVoice(bool ready) { readyToSendVoice_.store(ready); }
  bool readyToSendVoice() const { return readyToSendVoice_.load(); }
  size_t playbackBytes() const EXCLUDES(playbackMutex_);

 private:
  mutable platform::Mutex playbackMutex_;
  std::deque<uint8_t> playback_ GUARDED_BY(playbackMutex_);
  platform::Mutex sendMutex_;
  std::vector<platform::Data> sendQueue_ GUARDED_BY(sendMutex_);
  std::atomic<bool> readyToSendVoice_{false};
};

}  // namespace ombrix
