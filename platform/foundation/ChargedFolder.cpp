/*
 * Keeps a source's disk allowance in step with the files of one folder. The first call that needs
 * the count walks the folder and holds its bytes; later writes, moves and removals adjust the
 * count and the allowance by differences. Growth is charged before the file is put in place and
 * credited back on failure, while shrinkage is credited only after success. Methods that use the
 * count take mutex_ first, and measureIfNeeded relies on its caller holding it.
 */
#include "platform/foundation/ChargedFolder.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/foundation/FileSystem.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The regular files under the path (the path itself when it is one) and their bytes; links
// are not followed.
FolderCount countUnder(const fs::path& path) {
  FolderCount found;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  // A path that does not exist counts as nothing, which is how a new file gets an old size of
  // zero.
  if (error) return found;
  if (fs::is_regular_file(status)) {
    const uintmax_t bytes = fs::file_size(path, error);
    if (!error) found = {static_cast<uint64_t>(bytes), 1};
    return found;
  }
  if (!fs::is_directory(status)) return found;
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    // Separate from the walk's own error, so one unreadable entry is skipped without ending the
    // loop.
    std::error_code entryError;
    if (!it->is_regular_file(entryError) || entryError) continue;
    const uintmax_t bytes = it->file_size(entryError);
    if (entryError) continue;
    found.bytes += static_cast<uint64_t>(bytes);
    ++found.files;
  }
  return found;
}

// Stops at zero: the files may have changed on disk since they were counted, and unsigned
// subtraction would wrap.
void subtract(FolderCount& count, const FolderCount& gone) {
  count.bytes -= std::min(count.bytes, gone.bytes);
  count.files -= std::min(count.files, gone.files);
}

// Whether the path names something inside the folder (by its components: callers name files
// by the folder's own path).
bool inFolder(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

constexpr std::string_view kPastDisk = "the file would pass the disk the source may write";

}  // namespace

ChargedFolder::ChargedFolder(std::shared_ptr<SourceAllowance> source,
                             std::function<fs::path()> folder, uint64_t maxFiles)
    : charged_(std::move(source)), folder_(std::move(folder)), maxFiles_(maxFiles) {}

std::shared_ptr<ChargedFolder> ChargedFolder::movedTo(std::shared_ptr<SourceAllowance> source) {
  MutexLock lock(mutex_);
  auto next = std::make_shared<ChargedFolder>(std::move(source), folder_, maxFiles_);
  if (!measured_) return next;
  // The bytes pass from one allowance to the other without a new walk.
  charged_->creditDisk(count_.bytes);
  next->charged_->holdDisk(count_.bytes);
  {
    MutexLock nextLock(next->mutex_);
    next->measured_ = std::move(measured_);
    next->count_ = count_;
  }
  // A moved-from optional still holds a value, hence the reset. Zeroing the count keeps the next
  // measure from crediting these bytes again.
  measured_.reset();
  count_ = {};
  return next;
}

void ChargedFolder::setMaxFiles(uint64_t maxFiles) {
  MutexLock lock(mutex_);
  maxFiles_ = maxFiles;
}

uint64_t ChargedFolder::maxFiles() {
  MutexLock lock(mutex_);
  return maxFiles_;
}

void ChargedFolder::measureIfNeeded() {
  const fs::path folder = folder_();
  // The folder is asked for on each call; when it names another path, the old count is credited
  // and the new folder walked. An unset measured_ equals no path.
  if (measured_ == folder) return;
  charged_->creditDisk(count_.bytes);
  count_ = countUnder(folder);
  charged_->holdDisk(count_.bytes);
  measured_ = folder;
}

bool ChargedFolder::writeFile(const fs::path& path, const Data& bytes) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  const FolderCount old = countUnder(path);
  // Replacing a single existing file needs no new place, so it is allowed even at the limit.
  if (old.files != 1 && count_.files >= maxFiles_) {
    charged_->noteRefused(path.filename().string(),
                          "the folder would pass the files the source may keep");
    return false;
  }
  const uint64_t now = bytes.size();
  // Only the difference is charged: 160 bytes over an old 100 charge 60, while 40 over 100 charge
  // nothing and credit 60 once written.
  if (now > old.bytes && !charged_->chargeDisk(now - old.bytes)) {
    charged_->noteRefused(path.filename().string(), kPastDisk);
    return false;
  }
  createDirectories(path.parent_path());
  if (!writeFileAtomically(path, bytes)) {
    if (now > old.bytes) charged_->creditDisk(now - old.bytes);
    return false;
  }
  if (old.bytes > now) charged_->creditDisk(old.bytes - now);
  subtract(count_, old);
  count_.bytes += now;
  ++count_.files;
  return true;
}

bool ChargedFolder::moveInto(const fs::path& from, const fs::path& target, uint64_t charged) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  // For a target outside the folder both counts stay zero, so a successful move just credits the
  // streamed bytes and leaves count_ alone.
  const bool counted = inFolder(target, *measured_);
  const FolderCount old = counted ? countUnder(target) : FolderCount{};
  const FolderCount moved = counted ? countUnder(from) : FolderCount{};
  // What the allowance holds for it already: the file it replaces and the bytes streamed.
  const uint64_t had = old.bytes + charged;
  // With 100 bytes replaced and 250 streamed, had is 350: a moved file of 300 charges nothing and
  // later credits 50, one of 400 charges 50 more.
  if (moved.bytes > had && !charged_->chargeDisk(moved.bytes - had)) {
    charged_->noteRefused(target.filename().string(), kPastDisk);
    return false;
  }
  std::error_code error;
  fs::rename(from, target, error);
  if (error) {
    // Returns only what this call charged; the streamed bytes stay charged until creditStream
    // gives them back.
    if (moved.bytes > had) charged_->creditDisk(moved.bytes - had);
    return false;
  }
  if (had > moved.bytes) charged_->creditDisk(had - moved.bytes);
  subtract(count_, old);
  count_.bytes += moved.bytes;
  count_.files += moved.files;
  return true;
}

bool ChargedFolder::chargeStream(uint64_t bytes) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  // Streamed bytes are charged but not added to count_; moveInto takes them over through its
  // charged argument.
  return charged_->chargeDisk(bytes);
}

void ChargedFolder::creditStream(uint64_t bytes) {
  MutexLock lock(mutex_);
  measureIfNeeded();
  charged_->creditDisk(bytes);
}

bool ChargedFolder::remove(const fs::path& path) {
  MutexLock lock(mutex_);
  std::error_code error;
  if (!measured_ || *measured_ != folder_() || !inFolder(path, *measured_)) {
    // Not counted (yet): a measure, when it comes, sees what is left.
    fs::remove_all(path, error);
    return !error;
  }
  // Only what goes is walked; what a failed removal leaves stays counted.
  const FolderCount before = countUnder(path);
  fs::remove_all(path, error);
  FolderCount gone = before;
  if (error) subtract(gone, countUnder(path));
  const uint64_t held = count_.bytes;
  subtract(count_, gone);
  // Credits what actually left the count, not what left the disk: with 50 bytes counted and 80
  // removed, 50 go back.
  charged_->creditDisk(held - count_.bytes);
  return !error;
}

void ChargedFolder::measure() {
  MutexLock lock(mutex_);
  // Forces a new walk of the same path; count_ is kept so that measureIfNeeded credits the old
  // bytes before holding the new.
  measured_.reset();
  measureIfNeeded();
}

uint64_t ChargedFolder::held() {
  MutexLock lock(mutex_);
  measureIfNeeded();
  return count_.bytes;
}

FolderCount ChargedFolder::count() {
  MutexLock lock(mutex_);
  measureIfNeeded();
  return count_;
}

FolderCount ChargedFolder::left() {
  MutexLock lock(mutex_);
  measureIfNeeded();
  // The limit may have been lowered below the count: 12 files against a limit of 10 leave 0 rather
  // than a wrapped number.
  return {charged_->diskLeft(), maxFiles_ - std::min(maxFiles_, count_.files)};
}

}  // namespace platform
