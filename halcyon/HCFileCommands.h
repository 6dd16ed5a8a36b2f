#pragma once
// The file and package commands of Halcyon's command set: files written, read for an answer
// and removed, scripts loaded, and packages unpacked, all inside Halcyon's own folder
// (HCController::localFileBasePath). A name is relative to it; a name that would leave it
// (absolute, or with a ".." part, or through a link) is refused and answers failure.
//
// Folder work: a package unpacked and a folder removed may touch thousands of files, so they
// run a slice at a time (kFolderSlice...: entries, bytes and time of the loop's clock, which
// each slice stops at the first of), one job at a time in the order asked, each slice
// measured and charged to Halcyon's allowance, waiting while it is overdrawn. A command's job
// holds the page's later commands until it ends (they run in order after it, as after a
// command done at once), and its callback is answered when it ends. A folder removed is moved
// aside at once, under kRemovingFolder, and its files go (and are counted off the folder's
// disk) slice by slice.
//
// Threads: the main thread (checked at each entry and each slice; the static helpers on any).
// Ownership: a member of the command set (JavascriptBridgeDelegate); its slices posted for
// later run only while it lives.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class HCAnswers;
class HCContentController;

// What one package may unpack to: an archive of a few kilobytes can announce (or hold)
// gigabytes.
struct HCPackageBudget {
  uint64_t entryBytes = 32 * 1024 * 1024;
  uint64_t packageBytes = 128 * 1024 * 1024;
  size_t entries = 10'000;
};

class HCFileCommands {
 public:
  // What one slice of folder work may do before it gives the loop back: files made or removed
  // (each 30-80 us here), bytes unpacked (about 3 ms a MiB) and seconds of the loop's clock.
  static constexpr size_t kFolderSliceEntries = 100;
  static constexpr uint64_t kFolderSliceBytes = 2 * 1024 * 1024;
  static constexpr double kFolderSliceSeconds = JavascriptBridge::kPollTimeAllowance;
  // What a job holds while it waits and runs (the unpacking's buffer and inflater), reserved
  // on Halcyon's allowance for its life.
  static constexpr uint64_t kFolderJobBytes = 192 * 1024;
  // Where a removed folder waits, in Halcyon's folder, for its files to go.
  static constexpr char kRemovingFolder[] = ".removing";
  // The most a script the page loads may take, in bytes of its file.
  static constexpr uint64_t kMaxScriptBytes = 32 * 1024 * 1024;

  // Measures what Halcyon's folder holds, and goes on with a removal the client stopped
  // during.
  HCFileCommands(HCContentController& content, HCAnswers& answers);
  ~HCFileCommands();
  HCFileCommands(const HCFileCommands&) = delete;
  HCFileCommands& operator=(const HCFileCommands&) = delete;

  // Halcyon's folder, made once: it stays the same while the command set lives, and each
  // file command would otherwise make it again from the environment.
  const std::filesystem::path& folder() const { return folder_; }
  // The name inside Halcyon's folder; absent when it would leave it.
  static std::optional<std::filesystem::path> documentsPath(const platform::String& name);
  // The same inside the given folder (Halcyon's, as the caller made it).
  static std::optional<std::filesystem::path> documentsPath(const std::filesystem::path& folder,
                                                            platform::StringView name);
  // Unpacks the archive into the folder (made when missing). Entries whose name ends in "/"
  // are folders; every other entry is a file, streamed to disk and written whole or not at
  // all. Entries that would leave the folder, or cannot be read, are skipped. An entry or a
  // package past its budget ends the unpacking (the entry is not kept). False when the
  // archive cannot be opened, an entry was skipped or the budget ran out.
  // Runs whole, at once: the commands unpack through a job that runs in slices.
  static bool unzipPackage(const std::filesystem::path& zip, const std::filesystem::path& folder,
                           const HCPackageBudget& budget = {});

  // The commands, with their arguments as the page sent them.
  void fileWriteString(const platform::Array& a);
  void fileWriteBase64String(const platform::Array& a);
  void loadStringFromFile(const platform::Array& a);
  void loadBase64StringFromFile(const platform::Array& a);
  void loadScript(const platform::Array& a);
  void loadScriptWithBaseURL(const platform::Array& a);
  void deleteFile(const platform::Array& a);
  void unzipFileToFolder(const platform::Array& a);

  // A package a download wrote, unpacked into the folder in slices, without holding the
  // page's commands; told at the end whether it was unpacked whole.
  void unpackDownload(const std::filesystem::path& zip, const std::filesystem::path& folder,
                      std::function<void(bool whole)> done);

  // Folder jobs not yet over, and whether one of them holds the page's commands.
  size_t folderJobCount() const { return folderJobs_.size(); }
  bool holdsCommands() const;

 private:
  struct FolderJob;
  void addFolderJob(std::unique_ptr<FolderJob> job);
  void runFolderSlice();
  void scheduleFolderSlice();
  // Moves the folder aside and removes it in slices; a file goes at once.
  void removeInSlices(const std::filesystem::path& path);
  // Removes, in slices, the folders moved aside that are still there.
  void removeWhatRemovalsLeft();
  // The file's bytes when its answer (the file's size times `perByte`, in characters) could
  // fit the answer's cap; weighed before it is read. Absent with `tooLarge` set when it could
  // not.
  std::optional<platform::Data> readForAnswer(const platform::Array& a, double perByte,
                                              bool& tooLarge);
  // A script file's path in Halcyon's folder, unless it is larger than kMaxScriptBytes.
  std::optional<std::filesystem::path> scriptPath(platform::StringView name);

  HCContentController& content_;
  HCAnswers& answers_;
  const std::filesystem::path folder_;
  std::deque<std::unique_ptr<FolderJob>> folderJobs_;
  bool folderSliceScheduled_ = false;
  uint64_t removalSerial_ = 0;
  friend struct platform::WeakAccess;
  // Last: the slices posted for later run only while the file commands live.
  platform::WeakFactory<HCFileCommands> weakFactory_{this};
};

}  // namespace ombrix
