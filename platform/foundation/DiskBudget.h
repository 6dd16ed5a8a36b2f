#pragma once
// A budget of bytes and of files for one folder of cached files. The stores tell it what they
// write; when the folder passes either, the files written longest ago go until it holds three
// quarters of both, so a page, a peer or a server that sends without end (large files, or a
// great many empty ones) fills a bounded part of the disk. What goes is only cached: its store
// fetches it again when it is asked for.
//
// Threads: any; one lock guards the running total.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/Mutex.h"

namespace platform {

class DiskBudget {
 public:
  static constexpr uint64_t kDefaultMaxFiles = 4096;

  DiskBudget(std::filesystem::path folder, uint64_t maxBytes, uint64_t maxFiles = kDefaultMaxFiles)
      : folder_(std::move(folder)), maxBytes_(maxBytes), maxFiles_(maxFiles) {}

  // A file of `bytes` was written at `written` (in the folder): when the folder is over the
  // budget, the oldest other files are removed. The first call measures the folder.
  void noteWritten(const std::filesystem::path& written, uint64_t bytes);
  // The bytes and the files the folder holds as far as the budget knows (measured at the
  // first note; a file written again counts again until the next trim measures).
  uint64_t usedBytes() const;
  uint64_t usedFiles() const;
  uint64_t maxBytes() const { return maxBytes_; }
  uint64_t maxFiles() const { return maxFiles_; }

 private:
  struct Usage {
    uint64_t bytes = 0;
    uint64_t files = 0;
  };
  // Removes the oldest files but `keep` until the folder holds at most `target`; what the
  // folder holds afterwards.
  Usage trimTo(Usage target, const std::filesystem::path& keep) const;
  Usage measure() const;
  Usage used() const REQUIRES(mutex_);

  const std::filesystem::path folder_;
  const uint64_t maxBytes_;
  const uint64_t maxFiles_;
  mutable Mutex mutex_;
  std::optional<Usage> used_ GUARDED_BY(mutex_);
};

}  // namespace platform
