#include "platform/foundation/DiskBudget.h"

#include <algorithm>
#include <system_error>
#include <tuple>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

struct CachedFile {
  fs::file_time_type written;
  uint64_t bytes;
  fs::path path;
};

// Every regular file under the folder; unreadable entries are skipped.
std::vector<CachedFile> filesUnder(const fs::path& folder) {
  std::vector<CachedFile> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statError;
    if (!it->is_regular_file(statError) || statError) continue;
    const uint64_t bytes = it->file_size(statError);
    if (statError) continue;
    const fs::file_time_type written = it->last_write_time(statError);
    if (statError) continue;
    files.push_back({written, bytes, it->path()});
  }
  return files;
}

}  // namespace

uint64_t DiskBudget::measure() const {
  uint64_t total = 0;
  for (const CachedFile& file : filesUnder(folder_)) total += file.bytes;
  return total;
}

uint64_t DiskBudget::trimTo(uint64_t target, const fs::path& keep) const {
  std::vector<CachedFile> files = filesUnder(folder_);
  uint64_t total = 0;
  for (const CachedFile& file : files) total += file.bytes;
  std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) {
    return std::tie(a.written, a.path) < std::tie(b.written, b.path);
  });
  std::error_code ec;
  for (const CachedFile& file : files) {
    if (total <= target) break;
    if (file.path == keep) continue;
    if (fs::remove(file.path, ec)) total -= file.bytes;
  }
  return total;
}

void DiskBudget::noteWritten(const fs::path& written, uint64_t bytes) {
  MutexLock lock(mutex_);
  // The first note measures the folder, the new file included.
  used_ = used_ ? *used_ + bytes : measure();
  if (*used_ > maxBytes_) used_ = trimTo(maxBytes_ / 4 * 3, written);
}

uint64_t DiskBudget::usedBytes() const {
  MutexLock lock(mutex_);
  return used_ ? *used_ : measure();
}

}  // namespace platform
