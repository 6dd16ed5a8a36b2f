// ombrix: the client's own start-up on the platform layer, in a window on the display when
// there is one, else headless.
//
//   ombrix [--server HOST:PORT] [--web-host HOST:PORT] [--sdk-server HOST:PORT] [--home DIR]
//          [--phone NUMBER] [--screens DIR] [--web-engine auto|on|off]
//          [--audio-in FILE] [--audio-out FILE] [--headless] [--scale N] [--pictures DIR]
//          [--quit-after SECONDS] [--quit-when-home] [--opened-urls FILE]
//          [--orbis-host HOST:PORT] [--help] [--version]
//
// --server  the game server (default 127.0.0.1:1237)
// --web-host  the web server; the page prefix "http://HOST:PORT/" moves with it, as a server
//           redirect moves both (default "game.ombrix.net:80")
// --sdk-server  one plain-HTTP server for every SDK inside the client (analytics, ads), each
//           keeping its own paths; without it the SDKs' hosts are names under ".invalid"
// --home    the folder that stands for the application's home (its Documents/ holds the
//           storage folder); default $OMBRIX_HOME, else $XDG_DATA_HOME/ombrix or
//           ~/.local/share/ombrix. Made when missing; one client at a time uses it (a second
//           one exits 1); refused when another user holds it or could point its path elsewhere.
//           Everything the run stores goes there, the web engine's data and caches too.
// --phone   signed in with from the welcome screen when no account is stored, with the
//           password that the environment variable OMBRIX_PASSWORD holds (a command line is
//           seen by every user of the machine; --password TEXT is still taken, for tests)
// --screens  a folder where the window's picture (window.png) is written again after each
//            change the shell logs: the splash, an alert box or notice, and the screens it
//            presents or takes away (welcome, country picker, tab bar, web dialogs)
// --web-engine  pages on the real web engine: "auto" (default) when $DISPLAY is set, "on"
//            always (fails without a display), "off" never (the headless host)
// --audio-in, --audio-out  raw sound of voice calls (s16le, 8000 Hz, mono), paced at 128 ms
//            a buffer: the microphone reads the input file (silence after it), the speaker
//            writes the output file; without them the microphone hears silence and the
//            speaker's sound is dropped
// --headless  no window even when a display is there (the screens are then seen through
//            --screens and the log alone)
// --scale   pixels per point of the window, 1 to 4 (default 1), for screens of high density
// --pictures  a folder whose pictures the image picker's photo library offers after the
//            saved-photos album's (files that are no pictures are left out with a log line)
// --quit-after  ends the run after that many seconds, as SIGTERM does
// --quit-when-home  ends the run as SIGTERM does once the home page is shown; with
//            --quit-after, the time running out first ends it with exit status 1
// --orbis-host  Orbis's API host and the web host of its dialogs' pages (plain HTTP), when
//            another than --sdk-server's
// --opened-urls  URLs that leave the client (the desktop's handler opens them when there is
//            a window; headless they are only logged) are written to this file, one a line,
//            and nothing is opened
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
