/*
 * Creates audio queues and gives each the endpoint and pacing set at that moment; later changes
 * reach only queues made afterwards. It remembers queues by weak pointer, so whoever asked for one
 * must keep it alive. pullOutput() and pushInput() use that list to run one cycle by hand on the
 * newest running queue of their direction. FileAudioEndpoint lets queues play into one file and
 * record from another, with a separate mutex for each side.
 */
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
AudioSystem*& audioSystemInstance() {
  static AudioSystem* instance = new AudioSystem();
  return instance;
}
}  // namespace

AudioSystem& AudioSystem::shared() {
  return *audioSystemInstance();
}

void AudioSystem::resetForTesting() {
  AudioSystem*& instance = audioSystemInstance();
  std::vector<std::weak_ptr<AudioQueue>> queues;
  {
    MutexLock lock(instance->mutex_);
    // Copied so the queues are stopped without mutex_ held: stop() waits for a queue's thread,
    // whose callback may be calling into this system.
    queues = instance->queues_;
  }
  for (const auto& weak : queues)
    if (AudioQueuePtr queue = weak.lock()) queue->stop();
  // References from an earlier shared() call dangle from here on, so callers must fetch it again.
  delete instance;
  instance = new AudioSystem();
}

void AudioSystem::setEndpoint(std::shared_ptr<AudioEndpoint> endpoint) {
  MutexLock lock(mutex_);
  endpoint_ = std::move(endpoint);
}

void AudioSystem::setPaced(bool paced) {
  MutexLock lock(mutex_);
  paced_ = paced;
}

void AudioSystem::setCategory(AudioSessionCategory category) {
  MutexLock lock(mutex_);
  category_ = category;
}

AudioSessionCategory AudioSystem::category() const {
  MutexLock lock(mutex_);
  return category_;
}

void AudioSystem::setActive(bool active) {
  MutexLock lock(mutex_);
  active_ = active;
}

bool AudioSystem::isActive() const {
  MutexLock lock(mutex_);
  return active_;
}

AudioQueuePtr AudioSystem::newOutputQueue(AudioQueue::Callback callback) {
  return newQueue(AudioQueue::Direction::Output, std::move(callback));
}

AudioQueuePtr AudioSystem::newInputQueue(AudioQueue::Callback callback) {
  return newQueue(AudioQueue::Direction::Input, std::move(callback));
}

AudioQueuePtr AudioSystem::newQueue(AudioQueue::Direction direction,
                                    AudioQueue::Callback callback) {
  MutexLock lock(mutex_);
  auto queue = std::make_shared<AudioQueue>(direction, std::move(callback), endpoint_, paced_);
  std::erase_if(queues_, [](const std::weak_ptr<AudioQueue>& q) { return q.expired(); });
  queues_.push_back(queue);
  return queue;
}

AudioQueuePtr AudioSystem::newestRunning(AudioQueue::Direction direction) {
  MutexLock lock(mutex_);
  // Newest means created last, not started last: if the second of two is stopped, the first is
  // chosen.
  for (auto it = queues_.rbegin(); it != queues_.rend(); ++it) {
    AudioQueuePtr queue = it->lock();
    if (queue && queue->direction() == direction && queue->isRunning()) return queue;
  }
  return nullptr;
}

std::optional<std::vector<uint8_t>> AudioSystem::pullOutput() {
  AudioQueuePtr queue = newestRunning(AudioQueue::Direction::Output);
  std::vector<uint8_t> played;
  // A cycle that played zero bytes still gives an empty vector; nullopt means no cycle ran.
  if (!queue || !queue->step(&played)) return std::nullopt;
  return played;
}

bool AudioSystem::pushInput(const std::vector<uint8_t>& pcm) {
  AudioQueuePtr queue = newestRunning(AudioQueue::Direction::Input);
  return queue && queue->step(nullptr, &pcm);
}

FileAudioEndpoint::FileAudioEndpoint(const std::filesystem::path& input,
                                     const std::filesystem::path& output) {
  if (!input.empty()) {
    MutexLock lock(inMutex_);
    in_.open(input, std::ios::binary);
    // Once one file fails to open, ok_ stays false even if the other opens. An empty path is
    // skipped and does not count as a failure.
    ok_ = ok_ && in_.is_open();
  }
  if (!output.empty()) {
    MutexLock lock(outMutex_);
    out_.open(output, std::ios::binary | std::ios::trunc);
    ok_ = ok_ && out_.is_open();
  }
}

void FileAudioEndpoint::play(const uint8_t* bytes, size_t count) {
  MutexLock lock(outMutex_);
  if (!out_.is_open()) return;
  out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(count));
  out_.flush();
}

size_t FileAudioEndpoint::record(uint8_t* bytes, size_t capacity) {
  size_t got = 0;
  {
    MutexLock lock(inMutex_);
    if (in_.is_open() && in_.good()) {
      in_.read(reinterpret_cast<char*>(bytes), std::streamsize(capacity));
      // A short read keeps what it got: with 500 bytes of file and 320-byte buffers, the second
      // read gives 180 and 140 zero bytes follow.
      got = size_t(std::max<std::streamsize>(in_.gcount(), 0));
    }
  }
  // Past the end of the file the microphone hears silence; a buffer is always whole.
  std::memset(bytes + got, 0, capacity - got);
  return capacity;
}

}  // namespace platform
