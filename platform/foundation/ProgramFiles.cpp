/*
 * Works out where a file or the resource folder should be, depending on whether the executable
 * runs from the build folder or from an installed prefix, and checks that it is there. Both
 * lookups choose the place through one helper and report a miss as a message instead of throwing
 * on a file system error. The executable's path is passed in, so the choice does not depend on
 * which program is running.
 */
#include "platform/foundation/ProgramFiles.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

// Whether `path` lies in `folder`, by whole names: "/b/build2" is not in "/b/build".
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  // Resolves links and dots as far as the path exists, so two spellings of one folder compare
  // equal and a missing tail is no error.
  const std::filesystem::path inner = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto folderPart = outer.begin();
  for (auto part = inner.begin(); folderPart != outer.end(); ++part, ++folderPart) {
    // A trailing separator is an empty last part.
    if (folderPart->empty() && std::next(folderPart) == outer.end()) return true;
    // Running out of parts means the path is shorter than the folder. For "/b/build2/x" against
    // "/b/build", the root and "b" agree, then "build2" differs from "build".
    if (part == inner.end() || *part != *folderPart) return false;
  }
  return true;
}

// Where the program takes the file from: the build's copy, the one under its prefix, or
// nowhere (empty) when its own place is unknown.
std::filesystem::path placeOf(const std::filesystem::path& executable,
                              const std::filesystem::path& installed,
                              const std::filesystem::path& buildFolder,
                              const std::filesystem::path& built) {
  if (liesIn(executable, buildFolder)) return built;
  if (executable.empty()) return {};
  // Going up twice drops the program's name and its folder: "/opt/x/bin/app" gives "/opt/x", to
  // which the installed path is joined.
  return executable.parent_path().parent_path() / installed;
}

std::string missingAt(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " missing: nothing at " +
         (path.empty() ? std::string("(the program's own place is unknown)") : path.string());
}

}  // namespace

ProgramFile findProgramFile(std::string_view what, const std::filesystem::path& executable,
                            const std::filesystem::path& installed,
                            const std::filesystem::path& buildFolder,
                            const std::filesystem::path& built) {
  ProgramFile file;
  file.path = placeOf(executable, installed, buildFolder, built);
  std::error_code ec;
  // The error_code form answers false when the file cannot be examined, so that case is reported
  // as missing too.
  file.found = !file.path.empty() && std::filesystem::is_regular_file(file.path, ec);
  if (!file.found) file.missing = missingAt(std::string(what) + " is", file.path);
  return file;
}

ProgramFile findResources(const std::filesystem::path& executable,
                          const std::filesystem::path& buildFolder,
                          const std::filesystem::path& treeResources) {
  constexpr const char* kMark = "Info.plist";
  const std::filesystem::path mark =
      placeOf(executable, std::filesystem::path("share/ombrix/resources") / kMark, buildFolder,
              treeResources / kMark);
  ProgramFile resources;
  // Info.plist stands for the whole folder: the file is what gets tested, but the caller receives
  // its parent, which is empty when the mark is.
  resources.path = mark.parent_path();
  std::error_code ec;
  resources.found = !mark.empty() && std::filesystem::is_regular_file(mark, ec);
  if (!resources.found) resources.missing = missingAt("the client's resources are", mark);
  return resources;
}

std::filesystem::path runningProgram() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path, handed on as the executable, makes placeOf answer with an empty place, and the
  // lookup then reports the file as missing.
  if (ec) return {};
  return self;
}

}  // namespace platform
