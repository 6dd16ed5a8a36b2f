#pragma once
// A folder that an outside source's input fills (an SDK's cached creatives, its icons): every
// byte in it is that source's disk (the SourceAllowance it is made with, and holds). What the
// folder holds is measured once when it is first used (or when the folder changes, as between
// tests) and held on the allowance whatever its size; from then on a file is charged what it
// grows by before it is written (refused past what the source has left, logged once
// until the source has room) and what it held is given back when it goes. Files put there by
// anything else are seen at the next measure only.
//
// Threads: any; one lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace platform {

class ChargedFolder {
 public:
  // `folder` names the folder each time it is used (the sandbox's documents may move).
  ChargedFolder(std::shared_ptr<SourceAllowance> source,
                std::function<std::filesystem::path()> folder);
  ChargedFolder(const ChargedFolder&) = delete;
  ChargedFolder& operator=(const ChargedFolder&) = delete;

  // Writes the bytes as the file inside the folder (atomically, its folders made) when the
  // source has room for what the file grows by. False when it has not, or the write fails.
  bool writeFile(const std::filesystem::path& path, const Data& bytes);
  // Removes the file, or the folder and everything in it, and gives back what it held. False
  // when something stays.
  bool remove(const std::filesystem::path& path);
  // What the folder holds as far as the count knows (measured first when it must be).
  uint64_t held();

 private:
  void measureIfNeeded() REQUIRES(mutex_);

  const std::shared_ptr<SourceAllowance> charged_;
  const std::function<std::filesystem::path()> folder_;
  Mutex mutex_;
  std::optional<std::filesystem::path> measured_ GUARDED_BY(mutex_);
  uint64_t held_ GUARDED_BY(mutex_) = 0;  // exactly what is held on charged_ for the folder
};

}  // namespace platform
