// ombrix: the client's own start-up on the platform layer, in a window on the display when
// there is one, else headless.
//
// The options are the rows of ShellOptionList.h, each with its help, which `ombrix --help`
// prints.
//
// The main thread runs the main run loop; SIGINT, SIGTERM or SIGHUP ends the run with the
// termination steps (the account is saved) and exit status 0; so does closing the window. A
// display that $DISPLAY names but that cannot be opened ends the run at once with exit
// status 1, unless --headless. Output that nobody reads any more (a closed pipe) is dropped. A line
// on standard input presses "Reconnect" when the retry alert is up.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/ClientRun.h"
#include "app/ShellOptions.h"
#include "platform/foundation/CommandLine.h"
#include "platform/sql/AllocationMeter.h"

int main(int argc, char** argv) {
  // Everything the client keeps (the account, the messenger's and the pages' databases, the
  // caches) is the user's alone: before anything is created, new folders are 0700 and new
  // files 0600.
  ::umask(077);
  // A reader that went away (`ombrix | head`) makes writes fail, not the process end.
  ::signal(SIGPIPE, SIG_IGN);
  // Before anything opens a database: the engine takes its allocator only before it starts.
  platform::sql::AllocationMeter::install();
  const auto [args, exitStatus] =
      platform::commandline::startProgram(argc, argv, "ombrix", ombrixapp::shellUsage());
  if (exitStatus) return *exitStatus;
  std::string error;
  std::optional<ombrixapp::ShellOptions> options = ombrixapp::parseShellOptions(args, &error);
  if (!options) return platform::commandline::refuse("ombrix", error);
  // Read once and taken out of the environment, so that no program the client starts sees it.
  if (const char* password = std::getenv("OMBRIX_PASSWORD")) {
    if (options->credentials.password.empty())
      options->credentials.password = platform::fromUtf8(password);
    ::unsetenv("OMBRIX_PASSWORD");
  }
  ombrixapp::ClientRun client(*options);
  if (const std::optional<int> failed = client.install()) return *failed;
  return client.run();
}
