#pragma once
// A byte budget for one folder of cached files. The stores tell it what they write; when the
// folder passes the budget, the files written longest ago go until it holds three quarters of
// it, so a page, a peer or a server that sends without end fills a bounded part of the disk.
// What goes is only cached: its store fetches it again when it is asked for.
//
// Threads: any; one lock guards the running total.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/Mutex.h"

namespace platform {

class DiskBudget {
 public:
  DiskBudget(std::filesystem::path folder, uint64_t maxBytes)
      : folder_(std::move(folder)), maxBytes_(maxBytes) {}

  // A file of `bytes` was written at `written` (in the folder): when the folder is over the
  // budget, the oldest other files are removed. The first call measures the folder.
  void noteWritten(const std::filesystem::path& written, uint64_t bytes);
  // The bytes the folder holds as far as the budget knows (measured at the first note).
  uint64_t usedBytes() const;
  uint64_t maxBytes() const { return maxBytes_; }

 private:
  // Removes the oldest files but `keep` until the folder holds at most `target` bytes; the
  // folder's size afterwards.
  uint64_t trimTo(uint64_t target, const std::filesystem::path& keep) const;
  uint64_t measure() const;

  const std::filesystem::path folder_;
  const uint64_t maxBytes_;
  mutable Mutex mutex_;
  std::optional<uint64_t> used_ GUARDED_BY(mutex_);
};

}  // namespace platform
