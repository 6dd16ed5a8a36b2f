#include "platform/foundation/ProgramFiles.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

// Whether `path` lies in `folder`, by whole names: "/b/build2" is not in "/b/build".
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  const std::filesystem::path inner = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto folderPart = outer.begin();
  for (auto part = inner.begin(); folderPart != outer.end(); ++part, ++folderPart) {
    // A trailing separator is an empty last part.
    if (folderPart->empty() && std::next(folderPart) == outer.end()) return true;
    if (part == inner.end() || *part != *folderPart) return false;
  }
  return true;
}

}  // namespace

ProgramFile findProgramFile(std::string_view what, const std::filesystem::path& executable,
                            const std::filesystem::path& installed,
                            const std::filesystem::path& buildFolder,
                            const std::filesystem::path& built) {
  ProgramFile file;
  if (liesIn(executable, buildFolder))
    file.path = built;
  else if (!executable.empty())
    file.path = executable.parent_path().parent_path() / installed;
  std::error_code ec;
  file.found = !file.path.empty() && std::filesystem::is_regular_file(file.path, ec);
  if (!file.found) {
    file.missing = std::string(what) + " is missing: nothing at " +
                   (file.path.empty() ? std::string("(the program's own place is unknown)")
                                      : file.path.string());
  }
  return file;
}

std::filesystem::path runningProgram() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self;
}

}  // namespace platform
