#pragma once
// Child processes for tests of the project's executables: started with posix_spawn, standard
// input from /dev/null, standard output and error read through one
// pipe; killed when the object goes. Waits are bounded by real time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// How a child starts besides its command line.
struct ChildStart {
  // Variables set ("NAME=value") or, as a bare "NAME", taken out of this process's environment.
  std::vector<std::string> environment;
  // A session (and process group) of its own, as a program started from a terminal has: a
  // signal to the group is the terminal's Ctrl-C, and it reaches nothing of the test's.
  bool ownSession = false;
  // Every signal at its default, as a terminal's program starts: a run of this test process in
  // the background (where the shell ignores SIGINT) or under nohup must not pass that on. Off,
  // the child inherits what this process ignores, as a program started from it would.
  bool defaultSignals = false;
};

// One run of an executable, its standard output and error read through a pipe.
class ChildProcess {
 public:
  ChildProcess(const std::string& executable, const std::vector<std::string>& args,
               const ChildStart& start = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    if (start.defaultSignals) {
      sigset_t all;
      sigfillset(&all);
      posix_spawnattr_setsigdefault(&attributes, &all);
      flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (start.ownSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<std::string> words{executable};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environmentWith(start.environment);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data()) !=
        0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads output until the text appears; false at the time limit or at the end of output.
  bool waitForOutput(const std::string& text, double seconds = 10) {
    const auto end = deadline(seconds);
    while (output_.find(text) == std::string::npos) {
      if (!readSome(end)) return false;
    }
    return true;
  }

  // Sends the signal (0: none, only waits) and waits for the process to end; its exit
  // status, or -1. With `toGroup`, the signal goes to the child's whole process group (a
  // child of its own session), as a terminal's Ctrl-C does.
  int stop(int signal, double seconds = 10, bool toGroup = false) {
    if (pid_ <= 0) return -1;
    ::kill(toGroup ? -pid_ : pid_, signal);
    const auto end = deadline(seconds);
    while (readSome(end)) {
    }
    if (!eof_) return -1;  // the output stays open only while the process runs
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  // This process's environment with the changes.
  static std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> variables;
    const auto nameOf = [](const std::string& v) { return v.substr(0, v.find('=')); };
    for (char** v = environ; *v; ++v) {
      const std::string variable = *v;
      bool changed = false;
      for (const std::string& change : changes) changed |= nameOf(change) == nameOf(variable);
      if (!changed) variables.push_back(variable);
    }
    for (const std::string& change : changes)
      if (change.find('=') != std::string::npos) variables.push_back(change);
    return variables;
  }
  static std::chrono::steady_clock::time_point deadline(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
  }
  bool readSome(std::chrono::steady_clock::time_point end) {
    if (eof_ || out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string output_;
};

}  // namespace testsupport
