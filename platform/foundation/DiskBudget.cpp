/*
 * Keeps one folder within limits of bytes and files by deleting the files written longest ago.
 * Each noted write adds to a running total; passing either limit starts a fresh walk of the
 * folder, which sorts what it finds by age, deletes from the old end and replaces the total with
 * the result. Until the first note there is no total, and each query walks the folder.
 */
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
  // A folder that is missing or cannot be opened gives an empty list, and an error while advancing
  // ends the walk with what was found so far.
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

DiskBudget::Usage DiskBudget::measure() const {
  Usage usage;
  for (const CachedFile& file : filesUnder(folder_)) {
    usage.bytes += file.bytes;
    ++usage.files;
  }
  return usage;
}

DiskBudget::Usage DiskBudget::trimTo(Usage target, const fs::path& keep) const {
  std::vector<CachedFile> files = filesUnder(folder_);
  Usage usage;
  for (const CachedFile& file : files) usage.bytes += file.bytes;
  usage.files = files.size();
  // Oldest first; the path settles equal times, so the order does not depend on how the folder was
  // walked.
  std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) {
    return std::tie(a.written, a.path) < std::tie(b.written, b.path);
  });
  std::error_code ec;
  for (const CachedFile& file : files) {
    if (usage.bytes <= target.bytes && usage.files <= target.files) break;
    if (file.path == keep) continue;
    // A file that could not be removed stays in the total, and the loop goes on to the next
    // oldest.
    if (fs::remove(file.path, ec)) {
      usage.bytes -= file.bytes;
      --usage.files;
    }
  }
  return usage;
}

void DiskBudget::noteWritten(const fs::path& written, uint64_t bytes) {
  MutexLock lock(mutex_);
  // The first note measures the folder, the new file included.
  if (used_) {
    used_->bytes += bytes;
    ++used_->files;
  } else {
    used_ = measure();
  }
  // Trimming to three quarters leaves room, so that the next write does not start another walk: a
  // limit of 4096 files trims to 3072. Dividing first keeps the product from overflowing.
  if (used_->bytes > maxBytes_ || used_->files > maxFiles_)
    used_ = trimTo({maxBytes_ / 4 * 3, maxFiles_ / 4 * 3}, written);
}

DiskBudget::Usage DiskBudget::used() const {
  return used_ ? *used_ : measure();
}

uint64_t DiskBudget::usedBytes() const {
  MutexLock lock(mutex_);
  return used().bytes;
}

uint64_t DiskBudget::usedFiles() const {
  MutexLock lock(mutex_);
  return used().files;
}

}  // namespace platform
