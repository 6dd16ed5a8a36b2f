#pragma once
// The SQL helper program's body (`ombrix-sql`, whose main is platform/sqlhelper/main.cpp): it
// bounds its own memory (the engine's heap limit for the whole process, prepare and temporary
// tables included), shuts itself in (the kernel's file sandbox, Landlock, to the folders it is
// given, where the kernel has it; no network and no other program, by a system call filter),
// then answers the calls that come on descriptor 3 one at a time (OutsideSqlService) until the
// client closes it. It ends with the client (the parent's death signal).
//
// Arguments: --folder PATH (repeated: the folders whose files it may reach), --file PATH
// (repeated: single files it may read and write, each through its write-ahead log, whose log
// and shared-memory files are kept rather than deleted: in a folder it may not reach, files
// made anew would be out of its reach), --heap BYTES, --seconds S (the guard's time for one
// statement), --max-length BYTES (the longest value).
//
// Threads: the program's one thread.
#include <string>
#include <vector>

namespace platform::sql {

inline constexpr int kOutsideSqlHelperDescriptor = 3;

struct OutsideSqlConfinement {
  bool files = false;    // Landlock holds its files to its folders
  bool network = false;  // the system call filter refuses every new socket and program
};

// Shuts the calling process in as above; what it managed to set. Once; not undone.
OutsideSqlConfinement confineOutsideSqlHelper(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& files = {});

int runOutsideSqlHelper(int argc, char** argv);

}  // namespace platform::sql
