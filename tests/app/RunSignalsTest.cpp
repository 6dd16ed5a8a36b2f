// ./run as a person stops it: Ctrl-C in its terminal (SIGINT to its whole process group) or
// SIGTERM to the script alone, at each of its steps. The run's own hook holds it at a named
// step (OMBRIX_RUN_PAUSE_AT), what it has started still running, so the signal lands there on
// purpose; each step must end with the signal's status, without a shell error, and leave
// nothing of what it started running.
#include "tests/support/TestPrelude.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Every process under `root`, followed through the parents /proc names (the programs that
// lead sessions of their own included).
std::vector<pid_t> processesUnder(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream after(line.substr(line.rfind(')') + 1));
    after >> state >> parent;
    children[parent].push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found, todo{root};
  while (!todo.empty()) {
    const pid_t at = todo.back();
    todo.pop_back();
    for (pid_t child : children[at]) {
      found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

// Whether the process runs (a zombie waiting for its parent does not).
bool stillRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
  const char state = line[line.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

std::string commandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

bool programOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const std::string folder = rest.substr(0, rest.find(':'));
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    rest.erase(0, folder.size() + 1);
  }
  return false;
}

TEST(RunSignalsTest, EveryStepEndsOnCtrlCAndOnSigtermLeavingNothingRunning) {
  std::vector<std::string> steps = {"install",    "configure", "build",   "game-server",
                                    "server-log", "web-host",  "display", "client"};
  // The display step is the Xvfb's, started only where there is one.
  if (!programOnPath("Xvfb")) std::erase(steps, "display");
  struct Stop {
    int signal;
    bool toGroup;
    int status;
  };
  const Stop stops[] = {{SIGINT, true, 130}, {SIGTERM, false, 143}};
  testsupport::TempDir home;
  for (const std::string& step : steps) {
    for (const Stop& stop : stops) {
      const std::string what = step + " " + strsignal(stop.signal);
      testsupport::ChildProcess run(
          OMBRIX_SOURCE_DIR "/run", {"--headless"},
          {{"OMBRIX_RUN_BUILD=" OMBRIX_BINARY_DIR, "OMBRIX_RUN_HOME=" + home.path().string(),
            "OMBRIX_RUN_PAUSE_AT=" + step, "DISPLAY"},
           /*ownSession=*/true,
           /*defaultSignals=*/true});
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(run.waitForOutput("run: paused at " + step + "\n", 120)) << what << "\n"
                                                                           << run.output();
      const std::vector<pid_t> started = processesUnder(run.pid());
      const int status = run.stop(stop.signal, 30, stop.toGroup);
      // The client, once it runs, ends with its own status: 0 after its termination steps, or
      // the signal's when it came before the client took it.
      if (step == "client")
        EXPECT_TRUE(status == 0 || status == stop.status) << what << ": " << status;
      else
        EXPECT_EQ(status, stop.status) << what << "\n" << run.output();
      // Bash's own complaints ("./run: line 9: ...", "command substitution: line 2: syntax
      // error ...") are faults of the script.
      for (const char* shellSaid : {"run: line ", "syntax error", "command substitution"})
        EXPECT_EQ(run.output().find(shellSaid), std::string::npos) << what << "\n" << run.output();
      // What the script waited for is gone; what the client's web engine started ends as its
      // connection to the client closes, a moment later.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (pid_t pid : started)
        while (stillRunning(pid) && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (pid_t pid : started)
        if (stillRunning(pid)) {
          ADD_FAILURE() << what << ": left running: " << commandLineOf(pid);
          ::kill(pid, SIGKILL);
        }
    }
  }
}

}  // namespace
