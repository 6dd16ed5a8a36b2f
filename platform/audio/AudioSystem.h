#pragma once
// The process's audio: the session (category and activation), the endpoint every queue plays
// to and records from, and whether started queues run on their own paced threads. The
// executable installs a file endpoint (or keeps the default: silence in, output dropped);
// tests keep the system unpaced and drive the queues through pullOutput and pushInput, each
// on the thread that should act as the audio system's. Any thread.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Mutex.h"

namespace platform {

enum class AudioSessionCategory : int32_t { Ambient = 0, PlayAndRecord = 1 };

class AudioSystem {
 public:
  static AudioSystem& shared();
  // Tests: stops and forgets every queue, back to the unpaced default endpoint.
  static void resetForTesting();

  void setEndpoint(std::shared_ptr<AudioEndpoint> endpoint) EXCLUDES(mutex_);
  // Paced: each started queue cycles on its own thread in real time. Off by default.
  void setPaced(bool paced) EXCLUDES(mutex_);

  void setCategory(AudioSessionCategory category) EXCLUDES(mutex_);
  AudioSessionCategory category() const EXCLUDES(mutex_);
  void setActive(bool active) EXCLUDES(mutex_);
  bool isActive() const EXCLUDES(mutex_);

  AudioQueuePtr newOutputQueue(AudioQueue::Callback callback) EXCLUDES(mutex_);
  AudioQueuePtr newInputQueue(AudioQueue::Callback callback) EXCLUDES(mutex_);

  // One cycle of the newest running output queue: the bytes it played, or nothing when no
  // output queue runs or none has a buffer enqueued.
  std::optional<std::vector<uint8_t>> pullOutput() EXCLUDES(mutex_);
  // One cycle of the newest running input queue, captured as `pcm`; false when none ran.
  bool pushInput(const std::vector<uint8_t>& pcm) EXCLUDES(mutex_);

 private:
  AudioQueuePtr newQueue(AudioQueue::Direction direction, AudioQueue::Callback callback)
      EXCLUDES(mutex_);
  AudioQueuePtr newestRunning(AudioQueue::Direction direction) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  std::shared_ptr<AudioEndpoint> endpoint_ GUARDED_BY(mutex_);
  bool paced_ GUARDED_BY(mutex_) = false;
  AudioSessionCategory category_ GUARDED_BY(mutex_) = AudioSessionCategory::Ambient;
  bool active_ GUARDED_BY(mutex_) = false;
  std::vector<std::weak_ptr<AudioQueue>> queues_ GUARDED_BY(mutex_);
};

// Raw s16le 8000 Hz mono files: recording reads the input file (silence once it is used up,
// or without one); playing appends to the output file (dropped without one).
class FileAudioEndpoint : public AudioEndpoint {
 public:
  FileAudioEndpoint(const std::filesystem::path& input, const std::filesystem::path& output);
  // Whether each file that was named could be opened.
  bool ok() const { return ok_; }
  void play(const uint8_t* bytes, size_t count) override EXCLUDES(outMutex_);
  size_t record(uint8_t* bytes, size_t capacity) override EXCLUDES(inMutex_);

 private:
  Mutex inMutex_, outMutex_;
  std::ifstream in_ GUARDED_BY(inMutex_);
  std::ofstream out_ GUARDED_BY(outMutex_);
  bool ok_ = true;
};

}  // namespace platform
