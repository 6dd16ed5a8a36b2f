/*
 * Forwards the static calls to one ChargedFolder shared by the whole process, made on first use.
 * Each call fetches it anew through hcFolder(), which first puts it on the allowance in force. The
 * mutex covers that lookup only: the folder's own work runs after the lock is let go, on a shared
 * pointer that keeps the folder alive.
 */
#include "halcyon/HCFolder.h"

#include <memory>

#include "halcyon/HCController.h"
#include "halcyon/HCLinkSource.h"
#include "platform/foundation/ChargedFolder.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

struct HCFolderState {
  platform::Mutex mutex;
  // Read only when the folder is first made; a limit set before then waits here.
  uint64_t files GUARDED_BY(mutex) = HCFolderBudget{}.files;
  std::shared_ptr<platform::ChargedFolder> folder GUARDED_BY(mutex);
  // The allowance `folder` was last put on, compared by pointer to notice a renewal.
  std::shared_ptr<platform::SourceAllowance> charged GUARDED_BY(mutex);
};

HCFolderState& hcFolderState() {
  // Never deleted, so calls made while statics are destroyed still find it.
  static auto* state = new HCFolderState;
  return *state;
}

// The folder on Halcyon's allowance. When a test has renewed the allowance, the count moves
// to the new one as it is.
std::shared_ptr<platform::ChargedFolder> hcFolder() {
  HCFolderState& state = hcFolderState();
  platform::MutexLock lock(state.mutex);
  std::shared_ptr<platform::SourceAllowance> allowance = halcyonSource().allowance();
  if (state.charged != allowance) {
    state.folder = state.folder ? state.folder->movedTo(allowance)
                                : std::make_shared<platform::ChargedFolder>(
                                      allowance, [] { return HCController::localFileBasePath(); },
                                      state.files);
    state.charged = std::move(allowance);
  }
  return state.folder;
}

HCFolderBudget hcBudget(const platform::FolderCount& count) {
  return {count.bytes, count.files};
}

}  // namespace

void HCFolder::setBudget(const HCFolderBudget& budget) {
  {
    // The lock ends with this block, since hcFolder() takes the same mutex.
    HCFolderState& state = hcFolderState();
    platform::MutexLock lock(state.mutex);
    state.files = budget.files;
  }
  // A folder already made does not read `state.files` again, so it is told directly.
  hcFolder()->setMaxFiles(budget.files);
  platform::AllowanceLimits limits = halcyonSource()->limits();
  // With the bytes unchanged, the allowance and its other charges stay as they are.
  if (limits.diskBytes == budget.bytes) return;
  limits.diskBytes = budget.bytes;
  halcyonSource().renewForTesting(limits);
  hcFolder()->held();  // counted on the new allowance
}

HCFolderBudget HCFolder::budget() {
  return {halcyonSource()->limits().diskBytes, hcFolder()->maxFiles()};
}

void HCFolder::measure() {
  hcFolder()->measure();
}

HCFolderBudget HCFolder::used() {
  return hcBudget(hcFolder()->count());
}

HCFolderBudget HCFolder::left() {
  return hcBudget(hcFolder()->left());
}

bool HCFolder::writeFile(const fs::path& path, const platform::Data& bytes) {
  return hcFolder()->writeFile(path, bytes);
}

bool HCFolder::moveInto(const fs::path& from, const fs::path& target, uint64_t charged) {
  return hcFolder()->moveInto(from, target, charged);
}

bool HCFolder::chargeStream(uint64_t bytes) {
  return hcFolder()->chargeStream(bytes);
}

void HCFolder::creditStream(uint64_t bytes) {
  hcFolder()->creditStream(bytes);
}

void HCFolder::remove(const fs::path& path) {
  hcFolder()->remove(path);
}

}  // namespace ombrix
