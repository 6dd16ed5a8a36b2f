#pragma once
// The SQL helper program's body (`ombrix-sql`, whose main is platform/sqlhelper/main.cpp): it
// bounds its own memory (the engine's heap limit for the whole process, prepare and temporary
// tables included), shuts itself in (OutsideSqlSandbox.h: the kernel's file sandbox to the
// folders it is given, no network, no other program or process, a system-call filter,
// resource limits), then answers the calls that come on descriptor 3 one at a time
// (OutsideSqlService) until the client closes it. Where it cannot be shut in whole it says so
// on standard error and ends (status 1) before its first call. It ends with the client (the
// parent's death signal).
//
// Arguments: --folder PATH (repeated: the folders whose files it may reach), --file PATH
// (repeated: single files it may read and write, each through its write-ahead log, whose log
// and shared-memory files are kept rather than deleted: in a folder it may not reach, files
// made anew would be out of its reach), --heap BYTES, --seconds S (the guard's time for one
// statement), --max-length BYTES (the longest value), --no-landlock (the file sandbox left
// out, as on a kernel without it: tests). --help and --version as every program of the tree;
// a bad argument is one line on standard error, status 2.
//
// Threads: the program's one thread.
#include <string>
#include <vector>

#include "platform/sql/OutsideSqlSandbox.h"

namespace platform::sql {

inline constexpr int kOutsideSqlHelperDescriptor = 3;

int runOutsideSqlHelper(int argc, char** argv);

}  // namespace platform::sql
