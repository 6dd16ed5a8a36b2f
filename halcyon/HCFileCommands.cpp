#include "halcyon/HCFileCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "halcyon/Base64.h"
#include "halcyon/HCAnswers.h"
#include "halcyon/HCCommandArguments.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/zip/ZipFileReader.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr size_t kHCMaximumEntryName = 256;
constexpr size_t kHCUnzipChunk = 64 * 1024;

platform::Data hcBytesOf(const String& text) {
  const std::string utf8 = platform::toUtf8(text);
  return platform::Data(utf8.begin(), utf8.end());
}

// The name (read as `relative`) inside the folder; absent when it would leave it.
std::optional<fs::path> hcInside(const fs::path& folder, const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  return folder / relative;
}

std::optional<fs::path> hcInside(const fs::path& folder, const std::string& name) {
  return hcInside(folder, fs::path(name));
}

// Whether `path`, the folder's path followed by the name (`relative`, no ".." nor root in it),
// stays in the folder once links are followed. Only a link among the name's own parts could lead
// out: when none of those that exist is one (each looked at without following it), it stays, known
// without resolving every part of the folder's own path twice; on a link, or any other doubt, every
// link is followed.
bool hcStaysInFolder(const fs::path& folder, const fs::path& relative, const fs::path& path) {
  if (!folder.empty() && path.is_absolute()) {
    fs::path at = folder;
    bool known = true;
    for (const fs::path& part : relative) {
      at /= part;
      struct stat info {};
      if (::lstat(at.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) continue;
        known = false;
      } else if (errno != ENOENT) {
        known = false;
      }
      break;  // a part that is not there: nor is anything below it
    }
    if (known) return true;
  }
  return platform::isInsideFolder(path, folder);
}

}  // namespace

std::optional<fs::path> HCFileCommands::documentsPath(const String& name) {
  return documentsPath(HCController::localFileBasePath(), name);
}

std::optional<fs::path> HCFileCommands::documentsPath(const fs::path& folder,
                                                      platform::StringView name) {
  // The name is read as a path once, for both checks.
  const fs::path relative(platform::toUtf8(name));
  auto path = hcInside(folder, relative);
  // Links are followed too: a name may not lead out of the folder by any of them.
  if (path && !hcStaysInFolder(folder, relative, *path)) path.reset();
  if (!path) HCLogOutside("Refusing the name '%@': it leaves Halcyon's folder.", HCLogShort(name));
  return path;
}

HCFileCommands::HCFileCommands(HCContentController& content, HCAnswers& answers)
    : content_(content), answers_(answers), folder_(HCController::localFileBasePath()) {
  OMBRIX_CHECK_MAIN_THREAD();
  // What the folder holds is read from the disk here, once; the writes keep it from then on.
  HCFolder::measure();
  // A removal the client stopped during goes on.
  removeWhatRemovalsLeft();
}

HCFileCommands::~HCFileCommands() {
  OMBRIX_CHECK_MAIN_THREAD();
}

// ---------------------------------------------------------------------------------------------
// Files and scripts

void HCFileCommands::fileWriteString(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, hcBytesOf(hcText(a, 1)));
}

void HCFileCommands::fileWriteBase64String(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, Base64::dataWithBase64String(hcText(a, 1)));
}

std::optional<platform::Data> HCFileCommands::readForAnswer(const Array& a, double perByte,
                                                            bool& tooLarge) {
  tooLarge = false;
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path) return std::nullopt;
  std::error_code error;
  const uintmax_t size = fs::file_size(*path, error);
  if (!error && double(size) * perByte > double(HCAnswers::answerUnitsLeft(hcArg(a, 1)))) {
    tooLarge = true;
    return std::nullopt;
  }
  return platform::readFileContents(*path);
}

void HCFileCommands::loadStringFromFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  bool tooLarge = false;
  // UTF-8 gives at most a character a byte.
  const std::optional<platform::Data> bytes = readForAnswer(a, 1, tooLarge);
  if (tooLarge) return answers_.answerTooLarge(hcArg(a, 1), hcText(a, 0));
  const String text = bytes ? platform::fromUtf8(std::string_view(
                                  reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                            : String(u"(null)");
  answers_.answerText(hcArg(a, 1), text, hcText(a, 0));
}

void HCFileCommands::loadBase64StringFromFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  bool tooLarge = false;
  const std::optional<platform::Data> bytes = readForAnswer(a, 4.0 / 3, tooLarge);
  if (tooLarge) return answers_.answerTooLarge(hcArg(a, 1), hcText(a, 0));
  answers_.answerText(hcArg(a, 1), bytes ? Base64::base64StringWithData(*bytes) : String(),
                      hcText(a, 0));
}

std::optional<fs::path> HCFileCommands::scriptPath(platform::StringView name) {
  auto path = documentsPath(folder_, name);
  std::error_code error;
  if (path && fs::file_size(*path, error) > kMaxScriptBytes && !error) {
    HCLogOutside("The script '%@' is larger than a script may be; it is not loaded.",
                 HCLogShort(name));
    return std::nullopt;
  }
  return path;
}

void HCFileCommands::loadScript(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = scriptPath(hcText(a, 0))) content_.loadScript(*path, hcText(a, 1));
}

void HCFileCommands::loadScriptWithBaseURL(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto path = scriptPath(hcText(a, 0));
  if (!path) return;
  // A local base is Halcyon's own folder or none: a script's page may not take the origin of
  // another folder of local files.
  std::optional<platform::URL> base = platform::URL::parse(hcText(a, 2));
  if (base && base->scheme() != u"http" && base->scheme() != u"https" &&
      !base->absoluteString().starts_with(HCController::localFileBaseURL())) {
    HCLogOutside("Refusing the base '%@': it is not Halcyon's.",
                 HCLogShort(base->absoluteString()));
    content_.loadScript(*path, hcText(a, 1));
    return;
  }
  content_.loadScript(*path, hcText(a, 1), base);
}

void HCFileCommands::deleteFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path || *path == folder_) return;
  removeInSlices(*path);
}

// ---------------------------------------------------------------------------------------------
// Folder work in slices

namespace {

// What one slice has left to do: the first of its entries, bytes or time spent ends it.
class HCFolderSlice {
 public:
  // A slice without bounds: the work runs whole.
  HCFolderSlice() = default;
  explicit HCFolderSlice(double seconds)
      : entries_(HCFileCommands::kFolderSliceEntries),
        bytes_(HCFileCommands::kFolderSliceBytes),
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
    char name[kHCMaximumEntryName + 1] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive_, &info, name, kHCMaximumEntryName, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      whole_ = false;
      return;
    }
    entry_ = name;
    const auto target = hcInside(folder_, entry_);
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
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(kHCUnzipChunk);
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
// as it goes; each folder is removed once empty.
class HCRemoval {
 public:
  explicit HCRemoval(fs::path path) : folders_{std::move(path)} {}

  bool step(HCFolderSlice& slice) {
    while (!folders_.empty()) {
      if (slice.spent()) return false;
      const fs::path folder = folders_.back();
      std::error_code error;
      fs::directory_iterator it(folder, error);
      const fs::directory_iterator end;
      bool descended = false, removed = false, listed = false;
      for (;; it.increment(error)) {
        if (error) break;
        if (it == end) {
          listed = true;
          break;
        }
        if (slice.spent()) break;
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        if (!entryError && fs::is_directory(status)) {
          if (stuck_.count(it->path())) continue;
          folders_.push_back(it->path());
          descended = true;
          break;
        }
        // A file, or a link (removed, never followed).
        HCFolder::remove(it->path());
        slice.takeEntry();
        removed = removed || !fs::exists(fs::symlink_status(it->path(), entryError));
      }
      if (descended) continue;
      if (!listed && !error) return false;  // the slice is spent: on from here next time
      if (removed) continue;                // listed again: empty now, or what cannot go
      // Empty (or what is left cannot go): the folder goes, or stays counted as it is.
      fs::remove(folder, error);
      slice.takeEntry();
      if (error) stuck_.insert(folder);
      folders_.pop_back();
    }
    return true;
  }

 private:
  std::vector<fs::path> folders_;
  // Folders that would not go: not gone into again.
  std::set<fs::path> stuck_;
};

}  // namespace

// One piece of folder work: an unpacking or a removal, and what it does once it is over.
struct HCFileCommands::FolderJob {
  std::unique_ptr<HCUnpacking> unpacking;
  std::unique_ptr<HCRemoval> removal;
  // Whether the page's later commands wait for it.
  bool holdsPage = false;
  // Told whether the package was unpacked whole.
  std::function<void(bool whole)> done;
  uint64_t reserved = 0;

  ~FolderJob() {
    if (reserved) halcyonAllowance().releaseMemory(reserved);
  }
  bool step(HCFolderSlice& slice) {
    return unpacking ? unpacking->step(slice) : !removal || removal->step(slice);
  }
};

bool HCFileCommands::holdsCommands() const {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const auto& job : folderJobs_)
    if (job->holdsPage) return true;
  return false;
}

void HCFileCommands::addFolderJob(std::unique_ptr<FolderJob> job) {
  // What it holds while it waits and runs is reserved first; without room it does not start.
  if (!halcyonAllowance().reserveMemory(kFolderJobBytes)) {
    halcyonAllowance().noteRefused("folder work", "it passes the memory left");
    if (job->done) job->done(false);
    return;
  }
  job->reserved = kFolderJobBytes;
  folderJobs_.push_back(std::move(job));
  // The first slice runs now, in the command's own time: a small package is done at once.
  if (folderJobs_.size() == 1) runFolderSlice();
}

void HCFileCommands::scheduleFolderSlice() {
  if (folderSliceScheduled_ || folderJobs_.empty()) return;
  folderSliceScheduled_ = true;
  platform::SourceAllowance& allowance = halcyonAllowance();
  platform::RunLoop& loop = platform::RunLoop::current();
  auto next = platform::whileAlive(this, [this] {
    folderSliceScheduled_ = false;
    runFolderSlice();
  });
  // The next turn, or once Halcyon's time is back.
  if (allowance.mayRunNow())
    loop.post(std::move(next));
  else
    loop.addTimer(allowance.secondsUntilRun(), std::move(next));
}

void HCFileCommands::runFolderSlice() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (folderJobs_.empty()) return;
  platform::SourceAllowance& allowance = halcyonAllowance();
  if (!allowance.mayRunNow()) return scheduleFolderSlice();
  bool over = false;
  {
    auto charge = allowance.measure();
    HCFolderSlice slice(std::min(kFolderSliceSeconds, allowance.timeForOneCall()));
    over = folderJobs_.front()->step(slice);
  }
  if (over) {
    std::unique_ptr<FolderJob> job = std::move(folderJobs_.front());
    folderJobs_.pop_front();
    const bool whole = !job->unpacking || job->unpacking->whole();
    job->unpacking.reset();
    if (job->done) job->done(whole);
  }
  scheduleFolderSlice();
}

void HCFileCommands::removeInSlices(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_directory(status)) {
    HCFolder::remove(path);  // one file, or nothing
    return;
  }
  // Moved aside at once: the name is free for the page's next command, and the files go in
  // slices under a name of our own.
  fs::path aside;
  do {
    aside = folder_ / kRemovingFolder / std::to_string(++removalSerial_);
  } while (fs::exists(fs::symlink_status(aside, error)));
  fs::create_directories(aside.parent_path(), error);
  fs::rename(path, aside, error);
  auto job = std::make_unique<FolderJob>();
  job->removal = std::make_unique<HCRemoval>(error ? path : aside);
  job->holdsPage = true;
  addFolderJob(std::move(job));
}

void HCFileCommands::unzipFileToFolder(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto zip = documentsPath(folder_, hcText(a, 0));
  const auto folder = documentsPath(folder_, hcText(a, 1));
  if (!zip || !folder) return answers_.statement(hcArg(a, 2));
  // Unpacked in slices; the page's later commands wait, and the callback comes at the end.
  auto job = std::make_unique<FolderJob>();
  job->unpacking = std::make_unique<HCUnpacking>(*zip, *folder, HCPackageBudget{});
  job->holdsPage = true;
  job->done = [this, callback = hcArg(a, 2)](bool) { answers_.statement(callback); };
  addFolderJob(std::move(job));
}

void HCFileCommands::unpackDownload(const fs::path& zip, const fs::path& folder,
                                    std::function<void(bool whole)> done) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto job = std::make_unique<FolderJob>();
  job->unpacking = std::make_unique<HCUnpacking>(zip, folder, HCPackageBudget{});
  job->done = std::move(done);
  addFolderJob(std::move(job));
}

void HCFileCommands::removeWhatRemovalsLeft() {
  std::error_code error;
  const fs::path aside = folder_ / kRemovingFolder;
  if (!fs::is_directory(fs::symlink_status(aside, error))) return;
  auto job = std::make_unique<FolderJob>();
  job->removal = std::make_unique<HCRemoval>(aside);
  addFolderJob(std::move(job));
}

bool HCFileCommands::unzipPackage(const fs::path& zip, const fs::path& folder,
                                  const HCPackageBudget& packageBudget) {
  HCUnpacking unpacking(zip, folder, packageBudget);
  HCFolderSlice whole;
  unpacking.step(whole);
  return unpacking.whole();
}

}  // namespace ombrix
