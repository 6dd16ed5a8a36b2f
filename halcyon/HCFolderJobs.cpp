#include "halcyon/HCFolderJobs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "halcyon/HCFolder.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/zip/ZipFileReader.h"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHCJobMaximumEntryName = 256;
constexpr size_t kHCJobUnzipChunk = 64 * 1024;

std::function<bool(const fs::path&)>& hcRemovalRefused() {
  static std::function<bool(const fs::path&)> refused;
  return refused;
}

// What one slice has left to do: the first of its entries, bytes or time spent ends it.
class HCFolderSlice {
 public:
  // A slice without bounds: the work runs whole.
  HCFolderSlice() = default;
  explicit HCFolderSlice(double seconds)
      : entries_(HCFolderJobs::kFolderSliceEntries),
        bytes_(HCFolderJobs::kFolderSliceBytes),
        deadline_(platform::Clock::shared().monotonic() + seconds) {}
  bool spent() const {
    return entries_ == 0 || bytes_ == 0 ||
           (deadline_ && platform::Clock::shared().monotonic() >= *deadline_);
  }
  void takeEntry() { entries_ -= std::min<size_t>(entries_, 1); }
  void takeBytes(uint64_t n) { bytes_ -= std::min(bytes_, n); }

 private:
  size_t entries_ = SIZE_MAX;
  uint64_t bytes_ = UINT64_MAX;
  std::optional<double> deadline_;
};

// A package unpacked into a folder a piece at a time: an entry's header, or a chunk of its
// bytes, at a time. Entries whose name ends in "/" are folders; every other entry is a file,
// streamed beside its target and put in place whole or not at all. Entries that would leave
// the folder, or cannot be read, are skipped; an entry or the package past its budget ends
// the unpacking (the entry is not kept).
class HCUnpacking {
 public:
  HCUnpacking(const fs::path& zip, fs::path folder, const HCPackageBudget& packageBudget)
      : zip_(zip), folder_(std::move(folder)) {
    // The package's own budget, within what the folder has left.
    const HCFolderBudget left = HCFolder::left();
    budget_ = packageBudget;
    budget_.packageBytes = std::min(budget_.packageBytes, left.bytes);
    budget_.entries = static_cast<size_t>(std::min<uint64_t>(budget_.entries, left.files));
    packageLeft_ = budget_.packageBytes;
    std::error_code error;
    fs::create_directories(folder_, error);
    archive_ = platform::openZipForReading(zip);
    if (!archive_) {
      HCLogOutside("Cannot open the package %@.", HCLogShort(platform::stringFromPath(zip)));
      whole_ = false;
      over_ = true;
    }
  }
  ~HCUnpacking() {
    if (inEntry_) endEntry(EntryOutcome::kDamaged);
    if (archive_) unzClose(archive_);
  }
  HCUnpacking(const HCUnpacking&) = delete;
  HCUnpacking& operator=(const HCUnpacking&) = delete;

  // Works until the slice is spent; true once the package is over.
  bool step(HCFolderSlice& slice) {
    while (!over_) {
      if (slice.spent()) return false;
      if (!inEntry_) {
        nextEntry(slice);
        continue;
      }
      const int read =
          unzReadCurrentFile(archive_, chunk_.data(), static_cast<unsigned>(chunk_.size()));
      if (read <= 0) {
        endEntry(read < 0 ? EntryOutcome::kDamaged : EntryOutcome::kWritten);
        continue;
      }
      // The size the entry announces is not trusted: the budget counts what comes out.
      const auto n = static_cast<uint64_t>(read);
      if (written_ + n > budget_.entryBytes || n > packageLeft_) {
        endEntry(EntryOutcome::kOverBudget);
        continue;
      }
      // Charged to the folder's disk as it is written: the entry may take many turns.
      if (!HCFolder::chargeStream(n)) {
        endEntry(EntryOutcome::kOverBudget);
        continue;
      }
      charged_ += n;
      written_ += n;
      packageLeft_ -= n;
      slice.takeBytes(n);
      if (std::fwrite(chunk_.data(), 1, n, file_) != n) endEntry(EntryOutcome::kDamaged);
    }
    return true;
  }
  // False when the archive could not be opened, an entry was skipped or the budget ran out.
  bool whole() const { return whole_; }

 private:
  enum class EntryOutcome { kWritten, kDamaged, kOverBudget };

  void nextEntry(HCFolderSlice& slice) {
    const int status = started_ ? unzGoToNextFile(archive_) : unzGoToFirstFile(archive_);
    started_ = true;
    if (status != UNZ_OK) {
      over_ = true;
      return;
    }
    slice.takeEntry();
    if (++entries_ > budget_.entries) {
      HCLogOutside("The package %@ has more than %zu entries; the rest is not unpacked.",
                   HCLogShort(platform::stringFromPath(zip_)), budget_.entries);
      whole_ = false;
      over_ = true;
      return;
    }
    char name[kHCJobMaximumEntryName + 1] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive_, &info, name, kHCJobMaximumEntryName, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      whole_ = false;
      return;
    }
    entry_ = name;
    const auto target = HCFolderJobs::inside(folder_, fs::path(entry_));
    if (!target) {
      HCLogOutside("Skipping the package entry '%@': it leaves the folder.",
                   HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
      return;
    }
    std::error_code error;
    if (!entry_.empty() && entry_.back() == '/') {
      fs::create_directories(*target, error);
      return;
    }
    target_ = *target;
    part_ = target_;
    part_ += ".part";
    written_ = 0;
    inEntry_ = true;
    opened_ = unzOpenCurrentFile(archive_) == UNZ_OK;
    if (!opened_) return endEntry(EntryOutcome::kDamaged);
    platform::createDirectories(target_.parent_path());
    file_ = std::fopen(part_.c_str(), "wbe");
    if (!file_) endEntry(EntryOutcome::kDamaged);
  }

  void endEntry(EntryOutcome outcome) {
    inEntry_ = false;
    if (opened_ && unzCloseCurrentFile(archive_) != UNZ_OK && outcome == EntryOutcome::kWritten)
      outcome = EntryOutcome::kDamaged;
    opened_ = false;
    if (file_ && std::fclose(file_) != 0 && outcome == EntryOutcome::kWritten)
      outcome = EntryOutcome::kDamaged;
    file_ = nullptr;
    if (outcome == EntryOutcome::kWritten && !HCFolder::moveInto(part_, target_, charged_))
      outcome = EntryOutcome::kDamaged;
    if (outcome != EntryOutcome::kWritten) {
      std::error_code error;
      fs::remove(part_, error);
      HCFolder::creditStream(charged_);
    }
    charged_ = 0;
    if (outcome == EntryOutcome::kOverBudget) {
      HCLogOutside(
          "The package entry '%@' unpacks past its budget; the package is not unpacked further.",
          HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
      over_ = true;
    } else if (outcome == EntryOutcome::kDamaged) {
      HCLogOutside("Skipping the damaged package entry '%@'.",
                   HCLogShort(platform::fromUtf8(entry_)));
      whole_ = false;
    }
  }

  const fs::path zip_;
  const fs::path folder_;
  HCPackageBudget budget_;
  uint64_t packageLeft_ = 0;
  unzFile archive_ = nullptr;
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(kHCJobUnzipChunk);
  size_t entries_ = 0;
  bool started_ = false, over_ = false, whole_ = true;
  // The entry under way: its name, where it goes, the file it is streamed to.
  bool inEntry_ = false, opened_ = false;
  std::string entry_;
  fs::path target_, part_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0, charged_ = 0;
};

// A folder's files removed a few at a time, deepest first, each counted off Halcyon's folder
// as it goes; each folder is removed once it is listed to its end. A folder's listing goes on
// from slice to slice; it starts again only when a folder inside it is done with, and then
// passes over what would not go: so every entry is met a bounded number of times, and what
// stays never holds the job up.
class HCRemoval {
 public:
  explicit HCRemoval(fs::path path) : folders_{std::move(path)} {}

  bool step(HCFolderSlice& slice) {
    const fs::directory_iterator end;
    while (!folders_.empty()) {
      if (slice.spent()) return false;
      std::error_code error;
      if (!listing_) {
        listing_.emplace(folders_.back(), error);
        if (error) listing_.emplace();  // cannot be listed: only the folder itself is tried
      }
      if (*listing_ != end) {
        const fs::path path = (*listing_)->path();
        std::error_code entryError;
        const fs::file_status status = (*listing_)->symlink_status(entryError);
        listing_->increment(error);
        if (error) listing_.emplace();
        if (stayed_.count(path)) continue;
        if (!entryError && fs::is_directory(status)) {
          folders_.push_back(path);
          listing_.reset();
          continue;
        }
        // A file, or a link (removed, never followed).
        if (!refused(path)) HCFolder::remove(path);
        slice.takeEntry();
        if (fs::exists(fs::symlink_status(path, entryError))) stayed_.insert(path);
        continue;
      }
      // Listed to its end: the folder goes, unless what would not go is still in it. Its
      // parent is listed again from the start.
      const fs::path folder = std::move(folders_.back());
      folders_.pop_back();
      listing_.reset();
      if (!refused(folder)) fs::remove(folder, error);
      slice.takeEntry();
      if (error || fs::exists(fs::symlink_status(folder, error))) stayed_.insert(folder);
    }
    return true;
  }
  // What would not go (files and folders).
  size_t stayed() const { return stayed_.size(); }

 private:
  static bool refused(const fs::path& path) {
    return hcRemovalRefused() && hcRemovalRefused()(path);
  }

  std::vector<fs::path> folders_;
  // The deepest folder's listing, while it goes on.
  std::optional<fs::directory_iterator> listing_;
  // What would not go: passed over when a listing meets it again.
  std::set<fs::path> stayed_;
};

}  // namespace

// One piece of folder work: an unpacking or a removal, and what it does once it is over.
struct HCFolderJobs::Job {
  std::unique_ptr<HCUnpacking> unpacking;
  std::unique_ptr<HCRemoval> removal;
  // Whether the page's later commands wait for it.
  bool holdsPage = false;
  Done done;
  uint64_t reserved = 0;

  ~Job() {
    if (reserved) halcyonAllowance().releaseMemory(reserved);
  }
  bool step(HCFolderSlice& slice) {
    return unpacking ? unpacking->step(slice) : !removal || removal->step(slice);
  }
  bool whole() const {
    if (unpacking) return unpacking->whole();
    return !removal || removal->stayed() == 0;
  }
};

HCFolderJobs::HCFolderJobs() {
  OMBRIX_CHECK_MAIN_THREAD();
}

HCFolderJobs::~HCFolderJobs() {
  OMBRIX_CHECK_MAIN_THREAD();
}

std::optional<fs::path> HCFolderJobs::inside(const fs::path& folder, const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  return folder / relative;
}

void HCFolderJobs::setRemovalRefusedForTesting(std::function<bool(const fs::path&)> refused) {
  hcRemovalRefused() = std::move(refused);
}

bool HCFolderJobs::holdsPage() const {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const auto& job : jobs_)
    if (job->holdsPage) return true;
  return false;
}

void HCFolderJobs::unpack(const fs::path& zip, const fs::path& folder, bool holdsPage, Done done) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto job = std::make_unique<Job>();
  job->unpacking = std::make_unique<HCUnpacking>(zip, folder, HCPackageBudget{});
  job->holdsPage = holdsPage;
  job->done = std::move(done);
  add(std::move(job));
}

bool HCFolderJobs::unpackWhole(const fs::path& zip, const fs::path& folder,
                               const HCPackageBudget& budget) {
  HCUnpacking unpacking(zip, folder, budget);
  HCFolderSlice whole;
  unpacking.step(whole);
  return unpacking.whole();
}

void HCFolderJobs::remove(const fs::path& folder, bool holdsPage, Done done) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto job = std::make_unique<Job>();
  job->removal = std::make_unique<HCRemoval>(folder);
  job->holdsPage = holdsPage;
  job->done = std::move(done);
  add(std::move(job));
}

void HCFolderJobs::add(std::unique_ptr<Job> job) {
  // What it holds while it waits and runs is reserved first; without room it does not start.
  if (!halcyonAllowance().reserveMemory(kFolderJobBytes)) {
    halcyonAllowance().noteRefused("folder work", "it passes the memory left");
    if (job->done) job->done(false);
    return;
  }
  job->reserved = kFolderJobBytes;
  jobs_.push_back(std::move(job));
  // The first slice runs now, in the command's own time: a small package is done at once.
  if (jobs_.size() == 1) runSlice();
}

void HCFolderJobs::scheduleSlice() {
  if (sliceScheduled_ || jobs_.empty()) return;
  sliceScheduled_ = true;
  platform::SourceAllowance& allowance = halcyonAllowance();
  platform::RunLoop& loop = platform::RunLoop::current();
  auto next = platform::whileAlive(this, [this] {
    sliceScheduled_ = false;
    runSlice();
  });
  // The next turn, or once Halcyon's time is back.
  if (allowance.mayRunNow())
    loop.post(std::move(next));
  else
    loop.addTimer(allowance.secondsUntilRun(), std::move(next));
}

void HCFolderJobs::runSlice() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (jobs_.empty()) return;
  platform::SourceAllowance& allowance = halcyonAllowance();
  if (!allowance.mayRunNow()) return scheduleSlice();
  bool over = false;
  {
    auto charge = allowance.measure();
    HCFolderSlice slice(std::min(kFolderSliceSeconds, allowance.timeForOneCall()));
    over = jobs_.front()->step(slice);
  }
  if (over) {
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool whole = job->whole();
    // The package is closed, and what the removal remembered let go, before the job's end is
    // told.
    job->unpacking.reset();
    job->removal.reset();
    if (job->done) job->done(whole);
  }
  scheduleSlice();
}

}  // namespace ombrix
