#include "halcyon/HCFolder.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "halcyon/HCController.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

struct HCFolderState {
  platform::Mutex mutex;
  uint64_t files GUARDED_BY(mutex) = HCFolderBudget{}.files;
  // The folder the count is of; absent before the first measure.
  std::optional<fs::path> measured GUARDED_BY(mutex);
  // The allowance the count's bytes are charged to: exactly used.bytes of its disk is ours.
  std::shared_ptr<platform::SourceAllowance> charged GUARDED_BY(mutex);
  HCFolderBudget used GUARDED_BY(mutex){0, 0};
};

HCFolderState& hcFolderState() {
  static HCFolderState state;
  return state;
}

// The regular files under the path (the path itself when it is one) and their bytes.
HCFolderBudget hcWalk(const fs::path& path) {
  HCFolderBudget found{0, 0};
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return found;
  if (fs::is_regular_file(status)) {
    const uint64_t bytes = fs::file_size(path, error);
    if (!error) found = {bytes, 1};
    return found;
  }
  if (!fs::is_directory(status)) return found;
  for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError) || entryError) continue;
    const uint64_t bytes = it->file_size(entryError);
    if (entryError) continue;
    found.bytes += bytes;
    ++found.files;
  }
  return found;
}

// The count, measured first when it is of no folder yet or of another one, and held on the
// allowance whatever its size (files an older run left are counted, and past the limit nothing
// more is written). A new allowance (a test's) takes the count over from the old one as it is.
HCFolderBudget& hcUsed(HCFolderState& state) REQUIRES(state.mutex) {
  const fs::path folder = HCController::localFileBasePath();
  std::shared_ptr<platform::SourceAllowance> allowance = halcyonSource().allowance();
  if (state.measured != folder || state.charged != allowance) {
    if (state.charged) state.charged->creditDisk(state.used.bytes);
    if (state.measured != folder) state.used = hcWalk(folder);
    allowance->holdDisk(state.used.bytes);
    state.charged = std::move(allowance);
    state.measured = folder;
  }
  return state.used;
}

// Charges what a file grows by (from `old` bytes to `now`) before it is written, or gives back
// what it shrinks by once it is; false, charging nothing and logged once, past the allowance.
bool hcChargeGrowth(HCFolderState& state, const fs::path& path, uint64_t old, uint64_t now)
    REQUIRES(state.mutex) {
  if (now <= old) return true;
  if (state.charged->chargeDisk(now - old)) return true;
  state.charged->noteRefused(path.string(),
                             "the file would pass the disk Halcyon's folder may hold");
  return false;
}

// Whether the path names something in the folder (by its components: callers name files by
// the folder's own path).
bool hcInFolder(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

void hcSubtract(HCFolderBudget& used, const HCFolderBudget& gone) {
  used.bytes -= std::min(used.bytes, gone.bytes);
  used.files -= std::min(used.files, gone.files);
}

}  // namespace

void HCFolder::setBudget(const HCFolderBudget& budget) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  state.files = budget.files;
  platform::AllowanceLimits limits = halcyonSource()->limits();
  if (limits.diskBytes == budget.bytes) return;
  limits.diskBytes = budget.bytes;
  halcyonSource().renewForTesting(limits);
  hcUsed(state);
}

HCFolderBudget HCFolder::budget() {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  return {halcyonSource()->limits().diskBytes, state.files};
}

void HCFolder::measure() {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  state.measured.reset();
  hcUsed(state);
}

HCFolderBudget HCFolder::used() {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  return hcUsed(state);
}

HCFolderBudget HCFolder::left() {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  const HCFolderBudget& used = hcUsed(state);
  return {state.charged->diskLeft(), state.files - std::min(state.files, used.files)};
}

bool HCFolder::writeFile(const fs::path& path, const platform::Data& bytes) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  HCFolderBudget& used = hcUsed(state);
  const HCFolderBudget old = hcWalk(path);
  const bool replaces = old.files == 1;
  if (!replaces && used.files >= state.files) {
    HCLogOutside("The file '%@' would pass the budget of Halcyon's folder; it is not written.",
                 HCLogShort(platform::stringFromPath(path)));
    return false;
  }
  if (!hcChargeGrowth(state, path, old.bytes, bytes.size())) return false;
  platform::createDirectories(path.parent_path());
  if (!platform::writeFileAtomically(path, bytes)) {
    if (bytes.size() > old.bytes) state.charged->creditDisk(bytes.size() - old.bytes);
    return false;
  }
  if (old.bytes > bytes.size()) state.charged->creditDisk(old.bytes - bytes.size());
  hcSubtract(used, old);
  used.bytes += bytes.size();
  ++used.files;
  return true;
}

bool HCFolder::moveInto(const fs::path& from, const fs::path& target, uint64_t charged) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  HCFolderBudget& used = hcUsed(state);
  const bool counted = hcInFolder(target, *state.measured);
  const HCFolderBudget old = counted ? hcWalk(target) : HCFolderBudget{0, 0};
  const HCFolderBudget moved = counted ? hcWalk(from) : HCFolderBudget{0, 0};
  // What the allowance holds for it already: the file it replaces and the bytes streamed.
  const uint64_t had = old.bytes + charged;
  if (!hcChargeGrowth(state, target, had, moved.bytes)) return false;
  std::error_code error;
  fs::rename(from, target, error);
  if (error) {
    if (moved.bytes > had) state.charged->creditDisk(moved.bytes - had);
    return false;
  }
  if (had > moved.bytes) state.charged->creditDisk(had - moved.bytes);
  hcSubtract(used, old);
  used.bytes += moved.bytes;
  used.files += moved.files;
  return true;
}

bool HCFolder::chargeStream(uint64_t bytes) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  hcUsed(state);
  return state.charged->chargeDisk(bytes);
}

void HCFolder::creditStream(uint64_t bytes) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  hcUsed(state);
  state.charged->creditDisk(bytes);
}

void HCFolder::remove(const fs::path& path) {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  std::error_code error;
  if (state.measured != HCController::localFileBasePath() || !hcInFolder(path, *state.measured)) {
    // Not counted (yet): a measure, when it comes, sees what is left.
    fs::remove_all(path, error);
    return;
  }
  // Only what goes is walked; what a failed removal leaves stays counted.
  const HCFolderBudget before = hcWalk(path);
  fs::remove_all(path, error);
  HCFolderBudget gone = before;
  if (error) hcSubtract(gone, hcWalk(path));
  const uint64_t held = state.used.bytes;
  hcSubtract(state.used, gone);
  state.charged->creditDisk(held - state.used.bytes);
}

}  // namespace ombrix
