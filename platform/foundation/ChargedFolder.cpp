#include "platform/foundation/ChargedFolder.h"

#include <system_error>

#include "platform/foundation/FileSystem.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The bytes of the regular files under the path (the path itself when it is one); links are
// not followed.
uint64_t bytesUnder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return 0;
  if (fs::is_regular_file(status)) {
    const uintmax_t bytes = fs::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(bytes);
  }
  if (!fs::is_directory(status)) return 0;
  uint64_t found = 0;
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError) || entryError) continue;
    const uintmax_t bytes = it->file_size(entryError);
    if (!entryError) found += static_cast<uint64_t>(bytes);
  }
  return found;
}

}  // namespace

ChargedFolder::ChargedFolder(std::shared_ptr<SourceAllowance> source,
                             std::function<fs::path()> folder)
    : charged_(std::move(source)), folder_(std::move(folder)) {}

void ChargedFolder::measureIfNeeded() {
  const fs::path folder = folder_();
  if (measured_ == folder) return;
  charged_->creditDisk(held_);
  held_ = bytesUnder(folder);
  charged_->holdDisk(held_);
  measured_ = folder;
}

bool ChargedFolder::writeFile(const fs::path& path, const Data& bytes) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  const uint64_t old = bytesUnder(path);
  const uint64_t now = bytes.size();
  if (now > old && !charged_->chargeDisk(now - old)) {
    charged_->noteRefused(path.filename().string(),
                          "the file would pass the disk the source may write");
    return false;
  }
  createDirectories(path.parent_path());
  if (!writeFileAtomically(path, bytes)) {
    if (now > old) charged_->creditDisk(now - old);
    return false;
  }
  if (old > now) charged_->creditDisk(old - now);
  held_ = held_ - std::min(held_, old) + now;
  return true;
}

bool ChargedFolder::remove(const fs::path& path) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  const uint64_t before = bytesUnder(path);
  std::error_code error;
  fs::remove_all(path, error);
  const uint64_t gone = before - std::min(before, error ? bytesUnder(path) : 0);
  const uint64_t given = std::min(held_, gone);
  held_ -= given;
  charged_->creditDisk(given);
  return !error;
}

uint64_t ChargedFolder::held() {
  MutexLock lock(mutex_);
  measureIfNeeded();
  return held_;
}

}  // namespace platform
