/*
 * Carries call audio along two separate paths. Received bytes go through playback_ to
 * playbackCallback(), which decodes them; captured samples are encoded in recordingCallback() and
 * wait in sendQueue_ until takeQueued(). No method holds both locks at once, so the paths cannot
 * deadlock each other. startCall() must come before the audio callbacks, since it prepares the
 * codec.
 */
#include "messaging/VoipStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "messaging/MuLaw.h"

namespace ombrix {

platform::Data VoipStream::hello(const platform::String& sessionKey, int32_t channel) {
  const std::string key = platform::toUtf8(sessionKey);
  platform::Data data(key.begin(), key.end());
  const auto c = static_cast<uint32_t>(channel);
  // Highest byte first: channel 258 becomes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(c >> shift));
  data.push_back(0);
  return data;
}

void VoipStream::startCall() {
  mulaw::init();
  {
    platform::MutexLock lock(playbackMutex_);
    playback_.clear();
  }
  platform::MutexLock lock(sendMutex_);
  sendQueue_.clear();
}

void VoipStream::stopCall() {
  // Lowered before the queues are emptied, so a capture that checks it from here on adds nothing.
  // startCall() does not raise it again; setReadyToSendVoice() does.
  readyToSendVoice_.store(false);
  {
    platform::MutexLock lock(playbackMutex_);
    playback_.clear();
  }
  platform::MutexLock lock(sendMutex_);
  sendQueue_.clear();
}

void VoipStream::received(const uint8_t* bytes, size_t count) {
  // Only the newest 16000 bytes of a large block can be kept. The cut also keeps the overflow
  // below from exceeding what is in the buffer.
  if (count >= kMaxPlaybackBytes) {
    bytes += count - kMaxPlaybackBytes;
    count = kMaxPlaybackBytes;
  }
  platform::MutexLock lock(playbackMutex_);
  // With 15500 bytes waiting and 1000 arriving, the 500 oldest are dropped.
  const size_t overflow = playback_.size() + count > kMaxPlaybackBytes
                              ? playback_.size() + count - kMaxPlaybackBytes
                              : 0;
  playback_.erase(playback_.begin(), playback_.begin() + std::ptrdiff_t(overflow));
  playback_.insert(playback_.end(), bytes, bytes + count);
}

size_t VoipStream::playbackCallback(uint8_t* out) {
  uint8_t chunk[kPlayChunk];
  size_t n = 0;
  {
    // The bytes are copied out under the lock and decoded after it, so the network thread does not
    // wait for the decoding.
    platform::MutexLock lock(playbackMutex_);
    n = std::min(playback_.size(), kPlayChunk);
    std::copy_n(playback_.begin(), n, chunk);
    playback_.erase(playback_.begin(), playback_.begin() + std::ptrdiff_t(n));
  }
  if (n == 0) {
    std::memset(out, 0, kBufferBytes);
    return kBufferBytes;
  }
  int16_t samples[kPlayChunk];
  mulaw::decodedata(samples, chunk, n);
  std::memcpy(out, samples, n * sizeof(int16_t));
  // Each mu-law byte becomes a 16-bit sample: 300 waiting bytes give 600, and a full chunk of 1024
  // fills exactly kBufferBytes.
  return n * sizeof(int16_t);
}

void VoipStream::recordingCallback(const uint8_t* pcm, size_t count) {
  const size_t n = count / 2;
  if (n == 0) return;
  std::vector<int16_t> samples(n);
  std::memcpy(samples.data(), pcm, n * sizeof(int16_t));  // the bytes may be unaligned
  platform::Data encoded(n);
  // A nonzero result drops the buffer; this is how silence is left out.
  if (mulaw::encodedata(encoded.data(), samples.data(), n) != 0) return;
  if (readyToSendVoice()) sendData(std::move(encoded));
}

void VoipStream::sendData(platform::Data data) {
  // The ready flag is not looked at here, so the hello can be queued before voice may be sent.
  platform::MutexLock lock(sendMutex_);
  sendQueue_.push_back(std::move(data));
}

std::vector<platform::Data> VoipStream::takeQueued() {
  platform::MutexLock lock(sendMutex_);
  return std::exchange(sendQueue_, {});
}

size_t VoipStream::playbackBytes() const {
  platform::MutexLock lock(playbackMutex_);
  return playback_.size();
}

}  // namespace ombrix
