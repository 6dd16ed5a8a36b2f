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

// What of a program's output a run keeps.
enum class Kept { kOutput, kErrors, kBoth };

// One of the tree's programs run as the tests run them: `arguments` as a shell reads them
// (quoted by the caller where needed), standard input empty, ended after `capSeconds` (status
// 124) so that a program that hangs does not hold the test; the output `kept`, the rest
// dropped.
inline ProcessOutcome runProgram(const std::string& program, const std::string& arguments,
                                 double capSeconds = 60, Kept kept = Kept::kOutput) {
  const char* redirection = kept == Kept::kOutput   ? " 2>/dev/null"
                            : kept == Kept::kErrors ? " 2>&1 >/dev/null"
                                                    : " 2>&1";
  return runCommand("timeout " + std::to_string(static_cast<int>(capSeconds)) + " " + program +
                    " " + arguments + redirection + " </dev/null");
}

}  // namespace testsupport
