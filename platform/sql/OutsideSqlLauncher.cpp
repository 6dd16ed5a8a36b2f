/*
 * Starts the SQL helper as a child process through posix_spawn, after asking whether it can be
 * confined whole. The argument list, the filtered environment, the descriptor actions and the
 * signal attributes are all built in the parent, and the child applies them before the program
 * runs. The only state kept between launches is the last confinement description logged, under a
 * mutex.
 */
#include "platform/sql/OutsideSqlLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/sql/OutsideSqlHelper.h"
#include "platform/sql/OutsideSqlSandbox.h"

extern char** environ;

namespace platform::sql {

namespace {

// Whether the helper can be shut in whole, logged when it is first asked and whenever the
// answer changes.
bool helperConfinable() {
  // Only the exact value "1" turns Landlock off; unset, empty or "0" leaves it on.
  const char* off = ::getenv("OMBRIX_SQL_NO_LANDLOCK");
  const OutsideSqlConfinement offer =
      outsideSqlConfinementOnOffer(/*landlock=*/!(off && std::string_view(off) == "1"));
  const std::string said = offer.description();
  static std::mutex mutex;
  static std::string logged;
  {
    // Comparing and storing under one lock keeps two threads from both logging the same change.
    std::lock_guard<std::mutex> lock(mutex);
    if (said != logged) {
      logged = said;
      consoleLogf("%s", said);
    }
  }
  return offer.whole();
}

// The sanitizers' settings (a sanitized build's helper reads them at its start): nothing else
// of the client's environment.
std::vector<char*> helperEnvironment() {
  std::vector<char*> kept;
  // The entries kept point into environ itself, so the list is good only while the environment
  // stays unchanged.
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string_view entry(*variable);
    for (std::string_view prefix : {"ASAN_", "UBSAN_", "TSAN_", "LSAN_", "MSAN_"})
      if (entry.substr(0, prefix.size()) == prefix) kept.push_back(*variable);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

OutsideSqlLaunch launchOutsideSqlHelper(const std::vector<std::string>& argv, int socket) {
  OutsideSqlLaunch launch;
  // Both fields stay 0 here, which tells a launch declined from one that failed.
  if (argv.empty() || !helperConfinable()) return launch;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment = helperEnvironment();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added. This open replaces descriptor 0, so a socket numbered 0
  // to 2 would be lost without the move below.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  // A no-op dup2 would leave it closed on exec: the socket is moved above the first three
  // before.
  const int moved = socket > kOutsideSqlHelperDescriptor
                        ? socket
                        : ::fcntl(socket, F_DUPFD_CLOEXEC, kOutsideSqlHelperDescriptor + 1);
  posix_spawn_file_actions_adddup2(&actions, moved, kOutsideSqlHelperDescriptor);
  // Must follow the dup2 onto 3, since it also closes `moved`, which is 4 or higher.
  posix_spawn_file_actions_addclosefrom_np(&actions, kOutsideSqlHelperDescriptor + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals would otherwise survive the exec.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = moved < 0 ? errno
                           : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(),
                                           environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Closes only the duplicate made here, never the caller's socket.
  if (moved >= 0 && moved != socket) ::close(moved);
  if (rc != 0) {
    launch.error = rc;
    return launch;
  }
  launch.pid = pid;
  return launch;
}

}  // namespace platform::sql
