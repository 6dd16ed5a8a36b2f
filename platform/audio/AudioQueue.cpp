/*
 * Moves sound buffers between an owner's callback and an endpoint, one buffer per step(). Buffers
 * live in buffers_ for the queue's whole life, while enqueued_ only points at those waiting,
 * oldest first; a buffer must be enqueued again to be used again. step() does one cycle, and run()
 * repeats it on a paced queue's thread, spacing cycles by sound duration. mutex_ guards the
 * changing state and is released before the endpoint or callback runs, and stepMutex_ keeps cycles
 * from overlapping.
 */
#include "platform/audio/AudioQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

void AudioEndpoint::play(const uint8_t*, size_t) {}

size_t AudioEndpoint::record(uint8_t* bytes, size_t capacity) {
  std::memset(bytes, 0, capacity);
  return capacity;
}

AudioQueue::AudioQueue(Direction direction, Callback callback,
                       std::shared_ptr<AudioEndpoint> endpoint, bool paced)
    : direction_(direction),
      callback_(std::move(callback)),
      endpoint_(endpoint ? std::move(endpoint) : std::make_shared<AudioEndpoint>()),
      paced_(paced) {}

AudioQueue::~AudioQueue() {
  stop();
  // Destroying a joinable std::thread terminates the program, and stop() cannot join the thread it
  // runs on.
  if (thread_.joinable()) thread_.detach();  // only when the last owner was its own callback
}

AudioBuffer* AudioQueue::allocateBuffer(size_t capacity) {
  auto buffer = std::make_unique<AudioBuffer>();
  buffer->data.assign(capacity, 0);
  MutexLock lock(mutex_);
  // The vector may move its pointers as it grows, but the buffers stay put, so addresses handed
  // out earlier remain valid.
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void AudioQueue::enqueueBuffer(AudioBuffer* buffer) {
  MutexLock lock(mutex_);
  const bool ours =
      std::any_of(buffers_.begin(), buffers_.end(),
                  [&](const std::unique_ptr<AudioBuffer>& b) { return b.get() == buffer; });
  if (!ours) return;
  enqueued_.push_back(buffer);
  wake_.notifyAll();
}

void AudioQueue::start() {
  {
    MutexLock lock(mutex_);
    if (running_) return;
    running_ = true;
  }
  if (paced_ && !thread_.joinable()) {
    // The thread holds the queue alive while it runs; stop() ends it.
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
  }
}

void AudioQueue::stop() {
  {
    MutexLock lock(mutex_);
    running_ = false;
    enqueued_.clear();
    wake_.notifyAll();
  }
  // mutex_ is released by now: run() needs it to see running_ turn false, so joining under it
  // would deadlock.
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // the callback stops its own queue
  thread_.join();
}

bool AudioQueue::isRunning() const {
  MutexLock lock(mutex_);
  return running_;
}

void AudioQueue::setVolume(float volume) {
  MutexLock lock(mutex_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

float AudioQueue::volume() const {
  MutexLock lock(mutex_);
  return volume_;
}

size_t AudioQueue::enqueuedCount() const {
  MutexLock lock(mutex_);
  return enqueued_.size();
}

bool AudioQueue::step(std::vector<uint8_t>* played, const std::vector<uint8_t>* input) {
  // Keeps the queue alive if the callback drops the last owner. Declared before the lock, so
  // stepMutex_ is unlocked before the queue can be destroyed.
  auto keep = weak_from_this().lock();
  MutexLock cycle(stepMutex_);
  AudioBuffer* buffer = nullptr;
  {
    MutexLock lock(mutex_);
    if (!running_ || enqueued_.empty()) return false;
    buffer = enqueued_.front();
    enqueued_.pop_front();
  }
  const size_t capacity = buffer->data.size();
  if (direction_ == Direction::Output) {
    const size_t size = std::min(buffer->byteSize, capacity);
    endpoint_->play(buffer->data.data(), size);
    if (played) played->assign(buffer->data.begin(), buffer->data.begin() + ptrdiff_t(size));
  } else if (input) {
    const size_t size = std::min(input->size(), capacity);
    std::copy_n(input->begin(), size, buffer->data.begin());
    buffer->byteSize = size;
  } else {
    buffer->byteSize = std::min(endpoint_->record(buffer->data.data(), capacity), capacity);
  }
  if (callback_) callback_(*this, *buffer);
  return true;
}

void AudioQueue::run() {
  using Clock = std::chrono::steady_clock;
  // A buffer's duration at 8000 two-byte frames a second; 1024 samples take 128 ms.
  constexpr double kBytesPerSecond = kAudioSampleRate * double(kAudioBytesPerFrame);
  auto next = Clock::now();
  for (;;) {
    size_t bytes = 0;
    {
      MutexLock lock(mutex_);
      wake_.wait(lock, [&]() REQUIRES(mutex_) { return !running_ || !enqueued_.empty(); });
      if (!running_) return;
      // Read before step(), since the callback may refill the buffer and change byteSize.
      bytes = direction_ == Direction::Output ? enqueued_.front()->byteSize
                                              : enqueued_.front()->data.size();
    }
    step();
    // Adds to the planned time, not the current one, so callback time does not pile up: 2048 bytes
    // give 128 ms, and after 8 ms of work the wait is 120 ms.
    next += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / kBytesPerSecond));
    // Behind by more than a buffer (a stall): start counting afresh instead of rushing.
    if (next < Clock::now() - std::chrono::milliseconds(200)) next = Clock::now();
    MutexLock lock(mutex_);
    wake_.waitFor(lock, next - Clock::now(), [&]() REQUIRES(mutex_) { return !running_; });
    if (!running_) return;
  }
}

}  // namespace platform
