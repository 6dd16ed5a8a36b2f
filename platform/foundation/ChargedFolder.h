#pragma once
// A folder that an outside source's input fills (an SDK's cached creatives, its icons): every
// byte in it is that source's disk (the SourceAllowance it is made with, and holds), and it may
// hold at most so many files when its owner gives a file limit. What the folder holds is
// measured once when it is first used (or when the folder changes, as between tests, or on
// measure()) and held on the allowance whatever its size; from then on
// a file is charged what it grows by before it is written (refused past what the source has
// left, or as a new file past the file limit, logged once until the source has room) and what
// it held is given back when it goes. The count is kept by the writes and removals made here,
// so a write costs what it writes and not a walk of the folder. Files put there by anything
// else are seen at the next measure only.
//
// Threads: any; one lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace platform {

// What a folder holds (or may still take): bytes and regular files.
struct FolderCount {
  uint64_t bytes = 0;
  uint64_t files = 0;
  bool operator==(const FolderCount&) const = default;
};

class ChargedFolder {
 public:
  static constexpr uint64_t kNoFileLimit = std::numeric_limits<uint64_t>::max();

  // `folder` names the folder each time it is used (the sandbox's documents may move).
  // `maxFiles`: the most files it may hold; a new file past it is not written.
  ChargedFolder(std::shared_ptr<SourceAllowance> source,
                std::function<std::filesystem::path()> folder, uint64_t maxFiles = kNoFileLimit);
  ChargedFolder(const ChargedFolder&) = delete;
  ChargedFolder& operator=(const ChargedFolder&) = delete;

  // The same folder on another allowance (a test's, renewed): the count moves to it as it is,
  // given back to this one's, and this one starts over.
  std::shared_ptr<ChargedFolder> movedTo(std::shared_ptr<SourceAllowance> source);

  void setMaxFiles(uint64_t maxFiles);
  uint64_t maxFiles();

  // Writes the bytes as the file inside the folder (atomically, its folders made) when the
  // source has room for what the file grows by and, for a new file, the folder for one more.
  // False when it has not, or the write fails.
  bool writeFile(const std::filesystem::path& path, const Data& bytes);
  // Renames a finished file (written beside its target) over the target and counts it when the
  // target is in the folder; `charged` of its bytes are already on the allowance
  // (chargeStream), and the caller has held it to the files left. False when the source no
  // longer has room for it or the rename fails: what was charged before stays for the caller
  // to give back.
  bool moveInto(const std::filesystem::path& from, const std::filesystem::path& target,
                uint64_t charged = 0);
  // Bytes streamed into a file before it is moved in, charged to the source's disk as they
  // are written and given back when the file is not kept.
  bool chargeStream(uint64_t bytes);
  void creditStream(uint64_t bytes);
  // Removes the file, or the folder and everything in it, and gives back what it held when it
  // was counted (a path outside the folder, or before the first measure, is only removed).
  // False when something stays.
  bool remove(const std::filesystem::path& path);
  // Walks the folder again and takes what it holds as the count.
  void measure();
  // What the folder holds as far as the count knows (measured first when it must be), and
  // what it may still take: the source's disk left, and the files below the limit.
  uint64_t held();
  FolderCount count();
  FolderCount left();

 private:
  void measureIfNeeded() REQUIRES(mutex_);

  const std::shared_ptr<SourceAllowance> charged_;
  const std::function<std::filesystem::path()> folder_;
  Mutex mutex_;
  uint64_t maxFiles_ GUARDED_BY(mutex_);
  std::optional<std::filesystem::path> measured_ GUARDED_BY(mutex_);  // absent: not yet
  // Exactly count_.bytes is held on charged_ for the folder.
  FolderCount count_ GUARDED_BY(mutex_);
};

}  // namespace platform
