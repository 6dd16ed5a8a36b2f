#pragma once
// Halcyon's folder work that may touch thousands of files: a package unpacked and a folder
// removed. Each runs as a job, a slice at a time (kFolderSlice...: entries, bytes and time of
// the loop's clock, which each slice stops at the first of), one job at a time in the order
// asked, each slice measured and charged to Halcyon's allowance and waiting while it is
// overdrawn. The first slice runs when the job is added, so a small package is done at once.
// A job may hold the page's later commands until it ends; it is told at its end whether it
// did its work whole.
//
// A removal lists each folder once, deepest first, and passes over what would not go (a
// read-only disk, another user's files): it ends with those left where they are, never
// meeting them again.
//
// Threads: the main thread (checked at each entry and each slice). Ownership: a member of the
// file commands (HCFileCommands); its slices posted for later run only while it lives.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

// What one package may unpack to: an archive of a few kilobytes can announce (or hold)
// gigabytes.
struct HCPackageBudget {
  uint64_t entryBytes = 32 * 1024 * 1024;
  uint64_t packageBytes = 128 * 1024 * 1024;
  size_t entries = 10'000;
};

class HCFolderJobs {
 public:
  // What one slice may do before it gives the loop back: files made or removed (each 30-80 us
  // here), bytes unpacked (about 3 ms a MiB) and seconds of the loop's clock.
  static constexpr size_t kFolderSliceEntries = 100;
  static constexpr uint64_t kFolderSliceBytes = 2 * 1024 * 1024;
  static constexpr double kFolderSliceSeconds = JavascriptBridge::kPollTimeAllowance;
  // What a job holds while it waits and runs (the unpacking's buffer and inflater), reserved
  // on Halcyon's allowance for its life.
  static constexpr uint64_t kFolderJobBytes = 192 * 1024;

  // Told at a job's end whether it was done whole: every entry unpacked, every file removed.
  using Done = std::function<void(bool whole)>;

  HCFolderJobs();
  ~HCFolderJobs();
  HCFolderJobs(const HCFolderJobs&) = delete;
  HCFolderJobs& operator=(const HCFolderJobs&) = delete;

  // Unpacks the archive into the folder (made when missing). Entries whose name ends in "/"
  // are folders; every other entry is a file, streamed to disk and written whole or not at
  // all. Entries that would leave the folder, or cannot be read, are skipped. An entry or a
  // package past its budget ends the unpacking (the entry is not kept). Not whole when the
  // archive cannot be opened, an entry was skipped or the budget ran out.
  void unpack(const std::filesystem::path& zip, const std::filesystem::path& folder, bool holdsPage,
              Done done);
  // The same, whole, at once (false when not whole).
  static bool unpackWhole(const std::filesystem::path& zip, const std::filesystem::path& folder,
                          const HCPackageBudget& budget = {});
  // Removes the folder's files, each counted off Halcyon's folder as it goes, then each folder
  // once it is empty. Not whole when something would not go.
  void remove(const std::filesystem::path& folder, bool holdsPage, Done done);

  // The name inside the folder, read as written: absent when it is absolute or has a ".."
  // part (links are the caller's to follow).
  static std::optional<std::filesystem::path> inside(const std::filesystem::path& folder,
                                                     const std::filesystem::path& relative);

  // Jobs not yet over, and whether one of them holds the page's commands.
  size_t count() const { return jobs_.size(); }
  bool holdsPage() const;

  // Tests: a file or folder the predicate names stays where it is, as on a disk that refuses
  // to let it go (root removes whatever permissions say). Null: every removal is tried.
  static void setRemovalRefusedForTesting(std::function<bool(const std::filesystem::path&)> f);

 private:
  struct Job;
  void add(std::unique_ptr<Job> job);
  void runSlice();
  void scheduleSlice();

  std::deque<std::unique_ptr<Job>> jobs_;
  bool sliceScheduled_ = false;
  friend struct platform::WeakAccess;
  // Last: the slices posted for later run only while the jobs live.
  platform::WeakFactory<HCFolderJobs> weakFactory_{this};
};

}  // namespace ombrix
