#pragma once
// Halcyon's folder (HCController::localFileBasePath): a platform::ChargedFolder on Halcyon's
// allowance (halcyonSource(), whose disk, 256 MiB, is the folder's bytes) with a file limit
// (20 000). Everything the SDK writes there goes through it: every file written, every package
// entry unpacked and every download kept. The count is measured on the disk when the SDK's
// command set starts and kept by the writes and removals made here.
//
// Threads: any (the SDK itself calls from the main thread).
#include <cstdint>
#include <filesystem>

#include "platform/foundation/Data.h"

namespace ombrix {

// What Halcyon's folder may hold in all (every file in it counts): a file or an entry that
// would pass it is not written. The bytes are Halcyon's allowance's disk limit.
struct HCFolderBudget {
  uint64_t bytes = 256 * 1024 * 1024;
  uint64_t files = 20'000;
};

class HCFolder {
 public:
  // A test's budget: the bytes put a new allowance of that disk limit in Halcyon's place (its
  // other limits as the old one's), and the folder is counted on it anew.
  static void setBudget(const HCFolderBudget& budget);
  static HCFolderBudget budget();
  // Walks the folder and takes what it holds as the count.
  static void measure();
  // What the folder holds as far as the count knows, and what is left of the budget.
  static HCFolderBudget used();
  static HCFolderBudget left();

  // Writes the bytes as the file (atomically, its folders made) when the budget holds them,
  // charging what the file grows by before it is written; a file written again gives back
  // what it held. False, logged, when it would pass the budget or cannot be written.
  static bool writeFile(const std::filesystem::path& path, const platform::Data& bytes);
  // Renames a finished file (a package entry streamed beside its target) over the target and
  // counts it; the caller has held its bytes to what was left, and `charged` of them are
  // already on the allowance (chargeStream). False when the allowance no longer has room for
  // it or the rename fails: what was charged before stays for the caller to give back.
  static bool moveInto(const std::filesystem::path& from, const std::filesystem::path& target,
                       uint64_t charged = 0);
  // Bytes streamed into a file beside its target, charged to the disk as they are written (a
  // package's entry may be written over many turns) and given back when the file is not kept.
  static bool chargeStream(uint64_t bytes);
  static void creditStream(uint64_t bytes);
  // Removes the file or the folder with everything in it, and what it held from the count.
  static void remove(const std::filesystem::path& path);
};

}  // namespace ombrix
