#pragma once
// Runs a command line through the shell and collects its standard output and exit status, for
// tests of the project's own command-line tools.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct ProcessOutcome {
  int status;  // the exit status, -1 when the process did not exit normally
  std::string out;
};

inline ProcessOutcome runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace testsupport
