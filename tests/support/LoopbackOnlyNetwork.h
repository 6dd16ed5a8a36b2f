#pragma once
// Runs tests of this test executable again in a child process whose only network is its own
// loopback interface (new user and network namespaces, loopback brought up): the machine as
// it is with every other interface down. Where the system does not let this user make the
// namespaces, the run is unavailable and the caller skips.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

enum class LoopbackOnlyRun { kPassed, kFailed, kUnavailable };

// `filter` is a --gtest_filter naming the tests to run there (never the caller itself).
inline LoopbackOnlyRun runInLoopbackOnlyNetwork(const std::string& filter) {
  constexpr int kNoNamespace = 77;
  std::string executable = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  char* argv[] = {executable.data(), filterArgument.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) return LoopbackOnlyRun::kUnavailable;
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the parent may have other threads.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(kNoNamespace);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::memcpy(loopback.ifr_name, "lo", 3);
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &loopback) != 0) ::_exit(kNoNamespace);
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (::ioctl(s, SIOCSIFFLAGS, &loopback) != 0) ::_exit(kNoNamespace);
    ::close(s);
    ::execv(argv[0], argv);
    ::_exit(kNoNamespace);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return LoopbackOnlyRun::kFailed;
  if (!WIFEXITED(status)) return LoopbackOnlyRun::kFailed;
  if (WEXITSTATUS(status) == kNoNamespace) return LoopbackOnlyRun::kUnavailable;
  return WEXITSTATUS(status) == 0 ? LoopbackOnlyRun::kPassed : LoopbackOnlyRun::kFailed;
}

}  // namespace testsupport
