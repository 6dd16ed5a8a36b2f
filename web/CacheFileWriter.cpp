#include "web/CacheFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/String.h"

namespace ombrix {

CacheFileWriter::CacheFileWriter(FailureHandler failed) : failed_(std::move(failed)) {}

CacheFileWriter::~CacheFileWriter() {
  std::unique_ptr<platform::Thread> thread;
  {
    platform::MutexLock lock(mutex_);
    closing_ = true;
    thread = std::move(thread_);
  }
  wake_.notifyOne();
  if (thread) thread->join();  // after writing what is queued
}

void CacheFileWriter::write(std::string path, platform::Data data) {
  bool wake = false;
  {
    platform::MutexLock lock(mutex_);
    ++pending_[path];
    const bool wasFull = batchReady();
    queuedBytes_ += data.size();
    queue_.emplace_back(std::move(path), std::move(data));
    // The first starts the delay; a full batch goes at once.
    wake = queue_.size() == 1 || (batchReady() && !wasFull);
    if (!thread_)  // it waits for this lock, then finds the queue
      thread_ = std::make_unique<platform::Thread>("web cache writer",
                                                   [this](std::stop_token stop) { work(stop); });
  }
  if (wake) wake_.notifyOne();
}

bool CacheFileWriter::batchReady() const {
  return queue_.size() >= kMaxQueued || queuedBytes_ >= kMaxQueuedBytes;
}

void CacheFileWriter::waitFor(const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (!pending_.contains(path)) return;
  ++waiters_;
  wake_.notifyOne();
  done_.wait(lock, [&]() REQUIRES(mutex_) { return !pending_.contains(path); });
  --waiters_;
}

void CacheFileWriter::waitForAll() {
  platform::MutexLock lock(mutex_);
  if (pending_.empty()) return;
  ++waiters_;
  wake_.notifyOne();
  done_.wait(lock, [&]() REQUIRES(mutex_) { return pending_.empty(); });
  --waiters_;
}

void CacheFileWriter::work(std::stop_token) {
  platform::MutexLock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&]() REQUIRES(mutex_) { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, nothing left
    // A full batch, a waiter, the end, or the delay: whichever comes first.
    wake_.waitFor(lock, kDelay,
                  [&]() REQUIRES(mutex_) { return batchReady() || waiters_ > 0 || closing_; });
    std::deque<std::pair<std::string, platform::Data>> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    lock.unlock();
    for (const auto& [path, data] : batch) {
      std::error_code error;
      if (writeReplacing(path, data, &error)) continue;
      OMX_LOG_WARN("failed to save cache file %@", platform::fromUtf8(path));
      if (failed_) failed_(path, error);
    }
    lock.lock();
    for (const auto& [path, data] : batch) {
      auto it = pending_.find(path);
      if (--it->second == 0) pending_.erase(it);
    }
    if (waiters_ > 0) done_.notifyAll();
  }
}

namespace {

bool writeAll(int fd, const platform::Data& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing says no more
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A file without a name in the target's folder, given the target's name once complete: one
// change of the folder instead of two (a temporary name, then the rename), which is most of
// what a small file costs. False, with nothing under `path` changed, when the target exists
// already or the file system cannot do it.
bool writeLinked(const std::string& path, const platform::Data& data) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool CacheFileWriter::writeReplacing(const std::string& path, const platform::Data& data,
                                     std::error_code* error) {
  if (writeLinked(path, data)) return true;
  static std::atomic<uint64_t> counter{0};
  static const std::string pid = std::to_string(::getpid());
  const std::string temporary = path + ".tmp" + pid + "-" + std::to_string(counter.fetch_add(1));
  auto fail = [error] {
    const int failure = errno;
    platform::noteWriteFailure(failure);
    if (error) *error = std::error_code(failure, std::generic_category());
    return false;
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail();
  // The first failing step gives the reason.
  bool ok = writeAll(fd, data) || fail();
  if (::close(fd) != 0 && ok) ok = fail();
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (ok) fail();
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace ombrix
