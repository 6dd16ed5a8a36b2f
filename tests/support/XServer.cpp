#include "tests/support/XServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

namespace {

pid_t gServer = -1;

void stopServer() {
  if (gServer > 0) {
    ::kill(gServer, SIGTERM);
    ::waitpid(gServer, nullptr, 0);
    gServer = -1;
  }
}

}  // namespace

bool ensureDisplay() {
  if (std::getenv("DISPLAY")) return true;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  gServer = ::fork();
  if (gServer < 0) return false;
  if (gServer == 0) {
    // The server goes with the process that started it, however that one ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string display;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(fds[0]);
  if (display.empty()) {
    stopServer();
    return false;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  std::atexit(stopServer);
  return true;
}

}  // namespace testsupport
