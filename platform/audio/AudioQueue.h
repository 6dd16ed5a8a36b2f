#pragma once
// Audio queues, the headless stand-in for the phone's recording and playback queues: linear
// PCM, 8000 samples a second, 16-bit signed, mono. A queue owns its buffers; the owner
// enqueues them, and each cycle the queue takes the oldest one, plays it (output) or fills it
// with captured sound (input), and hands it to the callback, which refills or reads it and
// enqueues it again. Where the sound goes and comes from is the audio system's endpoint
// (AudioSystem.h). When the system is paced, a started queue runs its cycles on its own
// thread, one buffer's duration apart; otherwise tests run them with step().
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/Mutex.h"

namespace platform {

inline constexpr double kAudioSampleRate = 8000.0;
inline constexpr size_t kAudioBytesPerFrame = 2;  // one 16-bit sample, one channel

struct AudioBuffer {
  std::vector<uint8_t> data;  // the capacity
  size_t byteSize = 0;        // bytes that hold sound
};

// Where sound goes (play) and comes from (record). Either may run on any queue's thread.
class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  // Output: the bytes a buffer played. The default drops them.
  virtual void play(const uint8_t* bytes, size_t count);
  // Input: fills up to `capacity` bytes and answers how many. The default is silence.
  virtual size_t record(uint8_t* bytes, size_t capacity);
};

class AudioQueue : public std::enable_shared_from_this<AudioQueue> {
 public:
  enum class Direction { Output, Input };
  // Called on the queue's thread (or the one calling step) with a buffer just played or
  // filled; not under any of the queue's locks, so it may enqueue.
  using Callback = std::function<void(AudioQueue& queue, AudioBuffer& buffer)>;

  AudioQueue(Direction direction, Callback callback, std::shared_ptr<AudioEndpoint> endpoint,
             bool paced);
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  Direction direction() const { return direction_; }
  // A buffer of that capacity, owned by the queue for its whole life.
  AudioBuffer* allocateBuffer(size_t capacity) EXCLUDES(mutex_);
  // Any thread. A buffer of another queue is ignored.
  void enqueueBuffer(AudioBuffer* buffer) EXCLUDES(mutex_);
  void start() EXCLUDES(mutex_);
  // Stops at once: what is enqueued is dropped, and a paced queue's thread has ended when
  // this returns (unless called on that thread, from the callback).
  void stop() EXCLUDES(mutex_);
  bool isRunning() const EXCLUDES(mutex_);
  void setVolume(float volume) EXCLUDES(mutex_);
  float volume() const EXCLUDES(mutex_);
  size_t enqueuedCount() const EXCLUDES(mutex_);

  // One cycle on the calling thread. Output: the oldest buffer's bytes go to the endpoint and
  // into `played` when given. Input: the oldest buffer is filled with `input` (at most its
  // capacity) when given, else from the endpoint. False when the queue is stopped or has
  // nothing enqueued.
  bool step(std::vector<uint8_t>* played = nullptr, const std::vector<uint8_t>* input = nullptr)
      EXCLUDES(mutex_);

 private:
  void run();

  const Direction direction_;
  const Callback callback_;
  const std::shared_ptr<AudioEndpoint> endpoint_;
  const bool paced_;
  mutable Mutex mutex_;
  ConditionVariable wake_;
  std::vector<std::unique_ptr<AudioBuffer>> buffers_ GUARDED_BY(mutex_);
  std::deque<AudioBuffer*> enqueued_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = false;
  float volume_ GUARDED_BY(mutex_) = 1.0f;
  // Serialises cycles, so a test's step and a paced thread never hand out one buffer twice.
  Mutex stepMutex_ ACQUIRED_BEFORE(mutex_);
  std::thread thread_;  // start/stop only, from one thread at a time
};

using AudioQueuePtr = std::shared_ptr<AudioQueue>;

}  // namespace platform
