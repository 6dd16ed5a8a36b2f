#pragma once
// Writes the web cache's fetched files on a thread of its own, so that the network thread
// goes on fetching while they are stored.
//
// Each file goes to a temporary file beside its target that is renamed over it (no fsync):
// a crash never leaves a truncated file under the target's name. Writes are held back and
// taken a batch at a time, kDelay after the first of a batch or as soon as kMaxQueued files
// or kMaxQueuedBytes wait: a page's resources arrive in a burst, and creating their files
// while the burst is fetched slowed the fetching down by as much as the writing cost (the
// thread's wake-ups and the file system's work compete with the network thread). Whoever is
// about to look at a path waits for its pending writes (waitFor), which starts them at
// once. Writes of one path land in the order they were handed over.
//
// The thread starts with the first write: a cache that stores nothing costs no thread.
//
// Threads: every operation is safe from any thread. The destructor writes what is left.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

class CacheFileWriter {
 public:
  static constexpr std::chrono::milliseconds kDelay{50};
  static constexpr size_t kMaxQueued = 64;
  static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;

  // Told, on the writer thread, of each write that failed (after its log line).
  using FailureHandler = std::function<void(const std::string& path, std::error_code error)>;

  explicit CacheFileWriter(FailureHandler failed = {});
  ~CacheFileWriter();
  CacheFileWriter(const CacheFileWriter&) = delete;
  CacheFileWriter& operator=(const CacheFileWriter&) = delete;

  // Queues the write of `data` to `path` (UTF-8).
  void write(std::string path, platform::Data data);
  // Returns once no write of `path` is queued or under way.
  void waitFor(const std::string& path);
  // Returns once nothing is queued or under way.
  void waitForAll();

  // The write itself, on the calling thread: false (and nothing under `path` changed) when
  // the temporary file cannot be made, written or renamed; the reason in `error` when given.
  static bool writeReplacing(const std::string& path, const platform::Data& data,
                             std::error_code* error = nullptr);

 private:
  void work(std::stop_token stop);
  bool batchReady() const REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  platform::ConditionVariable wake_;  // the thread: a batch is ready, or someone waits
  platform::ConditionVariable done_;  // the waiters: a write ended
  std::deque<std::pair<std::string, platform::Data>> queue_ GUARDED_BY(mutex_);
  size_t queuedBytes_ GUARDED_BY(mutex_) = 0;
  // Writes queued or under way, by path.
  std::unordered_map<std::string, size_t> pending_ GUARDED_BY(mutex_);
  size_t waiters_ GUARDED_BY(mutex_) = 0;
  bool closing_ GUARDED_BY(mutex_) = false;
  const FailureHandler failed_;
  std::unique_ptr<platform::Thread> thread_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
