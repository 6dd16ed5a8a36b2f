#pragma once
// The file and package commands of Halcyon's command set: files written, read for an answer
// and removed, scripts loaded, and packages unpacked, all inside Halcyon's own folder
// (HCController::localFileBasePath). A name is relative to it; a name that would leave it
// (absolute, or with a ".." part, or through a link) is refused and answers failure.
//
// Folder work: a package unpacked and a folder removed may touch thousands of files, so they
// run as jobs in slices (HCFolderJobs). A command's job holds the page's later commands until
// it ends (they run in order after it, as after a command done at once), and its callback is
// answered when it ends, to the page that asked only. A folder removed is moved aside at once,
// under kRemovingFolder, and its files go (and are counted off the folder's disk) slice by
// slice.
//
// Threads: the main thread (checked at each entry; the static helpers on any).
// Ownership: a member of the command set (JavascriptBridgeDelegate); it owns its jobs and
// reaches the content controller only through Owner.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "halcyon/HCFolderJobs.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class HCAnswers;

class HCFileCommands {
 public:
  // Where a removed folder waits, in Halcyon's folder, for its files to go.
  static constexpr char kRemovingFolder[] = ".removing";
  // The most a script the page loads may take, in bytes of its file.
  static constexpr uint64_t kMaxScriptBytes = 32 * 1024 * 1024;

  // What the file commands reach of the content controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The script runs in the page, loaded under Halcyon's base URL or the one given.
    virtual void loadScript(const std::filesystem::path& path, const platform::String& execute) = 0;
    virtual void loadScript(const std::filesystem::path& path, const platform::String& execute,
                            const std::optional<platform::URL>& baseURL) = 0;
  };

  // Measures what Halcyon's folder holds, and goes on with a removal the client stopped
  // during.
  HCFileCommands(Owner& owner, HCAnswers& answers);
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
                      HCFolderJobs::Done done);

  // Folder jobs not yet over, and whether one of them holds the page's commands.
  size_t folderJobCount() const { return jobs_.count(); }
  bool holdsCommands() const;

 private:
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

  Owner& owner_;
  HCAnswers& answers_;
  const std::filesystem::path folder_;
  uint64_t removalSerial_ = 0;
  // Last: its jobs' callbacks reach the members above.
  HCFolderJobs jobs_;
};

}  // namespace ombrix
