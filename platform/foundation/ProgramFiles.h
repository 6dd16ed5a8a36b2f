#pragma once
// Where the client finds the files it runs beside it (the SQL helper, the web engine's module,
// its resources).
// An installed client (PREFIX/bin/ombrix) takes only what was installed with it, under PREFIX; a
// client run from its build folder (its executable inside that folder) only the build's copies.
// Neither falls back on the other's place: an installed client would otherwise run whatever lies
// at the build folder's path compiled into it. A file missing is said in one line, naming it and
// where it was looked for.
//
// Threads: any.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct ProgramFile {
  std::filesystem::path path;  // where it is, or where it was looked for
  bool found = false;
  std::string missing;  // when not found: "<what> is missing: nothing at <path>"
};

// `what` names the file for the line ("the SQL helper"); `executable` is the running program's
// file; `installed` the file's place under the prefix (relative: "lib/ombrix/ombrix-sql", found
// from PREFIX/bin/<program>); `buildFolder` the build's folder and `built` the file's place in it.
ProgramFile findProgramFile(std::string_view what, const std::filesystem::path& executable,
                            const std::filesystem::path& installed,
                            const std::filesystem::path& buildFolder,
                            const std::filesystem::path& built);

// The client's resources folder (`path`), known by its Info.plist: for a program run from the
// build folder the source tree's (`treeResources`; the build copies none of its own), for any
// other only PREFIX/share/ombrix/resources. Missing: "the client's resources are missing:
// nothing at <folder>/Info.plist".
ProgramFile findResources(const std::filesystem::path& executable,
                          const std::filesystem::path& buildFolder,
                          const std::filesystem::path& treeResources);

// The running program's file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path runningProgram();

}  // namespace platform
