#pragma once
// How the client starts a source's SQL helper (OutsideSqlProcess, the program OutsideSqlHelper.h):
// with nothing of the client's but the socket it talks on, and only where the helper can be
// shut in whole (OutsideSqlSandbox.h).
//
// The helper gets the socket as its descriptor 3 and nothing else: standard input, output and
// error on /dev/null (never the client's terminal), every other descriptor closed, an empty
// environment (but the sanitizers' settings of a sanitized build), a session of its own (no
// controlling terminal), every signal at its default and none blocked. What the kernel offers
// the helper is asked before each start: the client's log says once which confinement the
// helper has ("the SQL helper runs confined by Landlock (ABI 6) and a system-call filter"),
// and where it would fall short, that no helper starts, and none is. OMBRIX_SQL_NO_LANDLOCK=1
// in the client's environment has it take the kernel for one without Landlock (tests).
//
// Threads: any; the log line is written once for all of them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::sql {

struct OutsideSqlLaunch {
  pid_t pid = 0;  // 0: none started
  int error = 0;  // why the program did not start (errno); 0 when it was not to
};

// Starts `argv` (the program first) with `socket` as its descriptor 3, as above. The caller
// closes its own `socket` after.
OutsideSqlLaunch launchOutsideSqlHelper(const std::vector<std::string>& argv, int socket);

}  // namespace platform::sql
