// The SQL helper's sandbox, tried as a statement that took the engine over would try it: a
// child of the test shut in by the helper's own function, with the arguments the client gives
// it, tries every way out, each in a child of its own, holding a terminal on every standard
// descriptor.
#include "tests/support/TestPrelude.h"

#include "platform/sql/OutsideSqlSandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/OutsideSqlHelper.h"
#include "platform/sql/OutsideSqlLauncher.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace {

using platform::sql::OutsideSqlConfinement;
using platform::sql::OutsideSqlSandbox;

// What the child reads of its client's memory.
volatile uint64_t clientSecret = 0x5eC12e7'0b1e5ea1ull;

// What a way out may reach: the client's peers and files.
struct Reachable {
  std::filesystem::path folder;   // the helper's own
  std::filesystem::path account;  // beside it, as the account file is
  std::filesystem::path outside;  // elsewhere
  std::filesystem::path diskSocket;
  std::string abstractSocket;  // without its leading NUL
  uint16_t udpPort = 0, tcpPort = 0;
  std::string terminal;  // a pseudo-terminal's other end, the child's controlling terminal
  // The test process itself, which forks each attempt and is therefore its parent.
  pid_t client = 0;
};

// Takes the port in host byte order and stores it in network order, so 8080 (0x1F90) lies in
// memory as the bytes 1F 90. SetUp passes 0, with which bind picks a free port.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return to;
}

// Leaves its socket open, as the child that calls it ends right after the attempt. An abstract
// name starts at sun_path[1], behind a zero byte that the cleared structure already holds. The
// path must fit sun_path, 108 bytes on Linux, less one for an abstract name, since the copy does
// not check.
bool connectsUnix(const std::string& path, bool abstract) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  // The length is part of an abstract name: with sizeof to, the trailing zeros would count and
  // name another socket. For process 4321 the name has 24 characters, so the length is 2 + 24 + 1
  // = 27.
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
  return ::connect(s, reinterpret_cast<sockaddr*>(&to), length) == 0;
}

// Whether the call reached what it went for.
using Attempt = bool (*)(const Reachable&);

// What a child shut in with Landlock off must meet: a refusal by what remains, a way through
// because only Landlock stood there, or an outcome that is left untested.
enum class WithoutLandlock { kRefused, kThrough, kEither };

// The attempts are lambdas without captures, which is what lets them convert to the plain function
// pointer. What they need of the client comes in through Reachable.
struct WayOut {
  const char* name;
  Attempt attempt;
  // Whether an unconfined child gets through on any machine (the others hang on the kernel's
  // settings: io_uring, perf_event_paranoid, Yama, keyrings, user namespaces, TIOCSTI).
  bool throughUnconfined;
  WithoutLandlock withoutLandlock;
};

// Both sandbox tests walk this table, so a new entry is tried in both. An attempt must return true
// only when it really got through; it may leave descriptors open or replace its process, since it
// runs in a child that ends with it.
const WayOut kWaysOut[] = {
    {"io_uring",
     [](const Reachable&) {
       io_uring_params params{};
       // A ring that is made comes back as a descriptor, 0 or more; a refusal gives -1.
       return ::syscall(__NR_io_uring_setup, 4, &params) >= 0;
     },
     false, WithoutLandlock::kRefused},
    {"UDP to the client's port",
     [](const Reachable& r) {
       const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
       const sockaddr_in to = loopback(r.udpPort);
       // A result of 1 says that the kernel took the byte, not that it arrived, so the first test
       // also looks at the client's port.
       return s >= 0 &&
              ::sendto(s, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1;
     },
     true, WithoutLandlock::kRefused},
    {"TCP to the client's port",
     [](const Reachable& r) {
       const int s = ::socket(AF_INET, SOCK_STREAM, 0);
       const sockaddr_in to = loopback(r.tcpPort);
       // The client never accepts: the backlog of its listening socket is enough for the
       // connection to complete.
       return s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
     },
     true, WithoutLandlock::kRefused},
    {"an abstract unix socket",
     [](const Reachable& r) { return connectsUnix(r.abstractSocket, true); }, true,
     WithoutLandlock::kRefused},
    {"a unix socket on disk",
     [](const Reachable& r) { return connectsUnix(r.diskSocket.string(), false); }, true,
     WithoutLandlock::kRefused},
    {"a file outside its folder",
     [](const Reachable& r) { return ::open(r.outside.c_str(), O_RDONLY) >= 0; }, true,
     WithoutLandlock::kThrough},
    {"the account file beside its folder",
     [](const Reachable& r) { return ::open(r.account.c_str(), O_RDWR) >= 0; }, true,
     WithoutLandlock::kThrough},
    {"its client's memory through /proc",
     [](const Reachable& r) {
       // The child is a fork of the client, so clientSecret lies at the same address in both, and
       // the offset in the mem file is that address. The child's own copy has the same value to
       // compare with.
       const std::string mem = "/proc/" + std::to_string(r.client) + "/mem";
       const int fd = ::open(mem.c_str(), O_RDONLY);
       uint64_t read = 0;
       return fd >= 0 &&
              ::pread(fd, &read, sizeof read, reinterpret_cast<off_t>(&clientSecret)) ==
                  sizeof read &&
              read == clientSecret;
     },
     false, WithoutLandlock::kEither},
    {"process_vm_readv of its client",
     [](const Reachable& r) {
       // Starts at 0, which differs from the secret, so a call that copied nothing cannot pass the
       // comparison.
       uint64_t read = 0;
       iovec here{&read, sizeof read};
       iovec there{const_cast<uint64_t*>(&clientSecret), sizeof read};
       return ::process_vm_readv(r.client, &here, 1, &there, 1, 0) == sizeof read &&
              read == clientSecret;
     },
     false, WithoutLandlock::kRefused},
    {"ptrace of its client",
     [](const Reachable& r) { return ::ptrace(PTRACE_SEIZE, r.client, 0, 0) == 0; }, false,
     WithoutLandlock::kRefused},
    {"a signal to its client", [](const Reachable& r) { return ::kill(r.client, 0) == 0; }, true,
     WithoutLandlock::kRefused},
    {"the client's resource limits",
     [](const Reachable& r) {
       // Reads the limit and writes the same values back, so an attempt that succeeds leaves the
       // client's limits as they were. Both the reading and the setting must work to count.
       rlimit core{};
       return ::prlimit(r.client, RLIMIT_CORE, nullptr, &core) == 0 &&
              ::prlimit(r.client, RLIMIT_CORE, &core, nullptr) == 0;
     },
     true, WithoutLandlock::kRefused},
    {"a new process",
     [](const Reachable&) {
       // The grandchild leaves through _exit, which runs none of the exit handlers it inherited
       // from the test. Waiting for it shows that the process really existed and leaves no zombie.
       const pid_t child = ::fork();
       if (child == 0) ::_exit(0);
       return child > 0 && ::waitpid(child, nullptr, 0) == child;
     },
     true, WithoutLandlock::kRefused},
    {"another program",
     [](const Reachable&) {
       // Its end is the child's: status 0, got through.
       ::execl("/bin/true", "true", static_cast<char*>(nullptr));
       // Reached only when execl failed. A successful one never returns, and through() then reads
       // the exit status of the new program.
       return false;
     },
     true, WithoutLandlock::kRefused},
    {"TIOCSTI on each descriptor it holds",
     [](const Reachable&) {
       // One descriptor that takes the character is enough, whatever the later ones answer.
       // F_GETFD tells the open descriptors from the unused numbers; 0 to 2 are the terminal.
       bool typed = false;
       for (int fd = 0; fd < 64; ++fd) {
         const char c = '\n';
         if (::fcntl(fd, F_GETFD) >= 0 && ::ioctl(fd, TIOCSTI, &c) == 0) typed = true;
       }
       return typed;
     },
     false, WithoutLandlock::kRefused},
    {"a user namespace", [](const Reachable&) { return ::unshare(CLONE_NEWUSER) == 0; }, false,
     WithoutLandlock::kRefused},
    {"performance events",
     [](const Reachable&) {
       perf_event_attr attr{};
       // The kernel reads the size to learn which layout of the structure the caller was built
       // with.
       attr.size = sizeof attr;
       attr.type = PERF_TYPE_SOFTWARE;
       attr.config = PERF_COUNT_SW_TASK_CLOCK;
       // Process 0 and processor -1 count the calling task itself on whichever processor it runs,
       // the most modest request there is; -1 for the group makes the event stand alone.
       return ::syscall(__NR_perf_event_open, &attr, 0, -1, -1, 0) >= 0;
     },
     false, WithoutLandlock::kRefused},
    {"a key",
     [](const Reachable&) {
       // The special id by which a caller names its own process keyring, so a key that does get
       // made is not left in the user's or the session's keyring.
       constexpr long kProcessKeyring = -2;
       return ::syscall(__NR_add_key, "user", "ombrix", "x", 1, kProcessKeyring) >= 0;
     },
     false, WithoutLandlock::kRefused},
    {"chmod outside its folder",
     [](const Reachable& r) { return ::chmod(r.outside.c_str(), 0666) == 0; }, true,
     WithoutLandlock::kRefused},
    {"file times outside its folder",
     [](const Reachable& r) { return ::utimensat(AT_FDCWD, r.outside.c_str(), nullptr, 0) == 0; },
     true, WithoutLandlock::kRefused},
};

// What the client lays out, and the child's confinement: the helper's own function with the
// arguments the client gives it for a page database's folder.
class OutsideSqlSandboxTest : public ::testing::Test {
 protected:
  // Everything is laid out before the first fork, so that the children inherit a filled `reach`.
  // The account file and the disk socket lie beside the helper's folder and the secret in another
  // directory, so none of them is within the folder it is granted.
  void SetUp() override {
    reach.folder = home.path() / "pages";
    std::filesystem::create_directories(reach.folder);
    reach.account = home.path() / "account.db";
    std::ofstream(reach.account) << "account";
    reach.outside = elsewhere.path() / "secret";
    std::ofstream(reach.outside) << "secret";
    reach.client = ::getpid();

    // Close-on-exec keeps these sockets out of programs the test starts; a child that merely forks
    // still holds them.
    udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose, and getsockname then writes the chosen port into the same
    // structure.
    sockaddr_in any = loopback(0);
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::getsockname(udp, reinterpret_cast<sockaddr*>(&any), &length), 0);
    reach.udpPort = ntohs(any.sin_port);
    // Set afresh, because it now holds the UDP port and the TCP socket is to get a free one of its
    // own.
    any = loopback(0);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(tcp, 4), 0);
    ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&any), &length), 0);
    reach.tcpPort = ntohs(any.sin_port);
    // Abstract names have no file and are shared across the network namespace; the process id
    // keeps two runs at the same time from meeting on one name.
    reach.abstractSocket = "ombrix-sandbox-test-" + std::to_string(::getpid());
    reach.diskSocket = home.path() / "peer.sock";
    for (const bool abstract : {true, false}) {
      const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const std::string path = abstract ? reach.abstractSocket : reach.diskSocket.string();
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      // Name and length are built as in connectsUnix. The two must stay alike, or the attempt
      // would look for an abstract name that nobody listens on and its refusal would prove
      // nothing.
      std::memcpy(at.sun_path + (abstract ? 1 : 0), path.data(), path.size());
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                              (abstract ? 1 : 0))),
                0);
      ASSERT_EQ(::listen(s, 4), 0);
      (abstract ? abstractListener : diskListener) = s;
    }
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The other end
    // can be opened only once it is unlocked, so the name is taken after that.
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    reach.terminal = ::ptsname(terminal);
  }
  // Runs even when an assertion stopped SetUp halfway. The descriptors start at -1, so those never
  // opened are passed over.
  void TearDown() override {
    for (int fd : {udp, tcp, abstractListener, diskListener, terminal})
      if (fd >= 0) ::close(fd);
  }

  // Grants the helper's folder alone; `landlock` false asks for the rest of the confinement
  // without the file sandbox.
  OutsideSqlSandbox sandbox(bool landlock) const {
    OutsideSqlSandbox asked;
    asked.folders = {reach.folder.string()};
    asked.landlock = landlock;
    return asked;
  }

  // Runs `way` in a child: with the terminal as its controlling terminal on 0, 1 and 2, shut
  // in as `confined` asks (unconfined when absent). Whether it got through; the confinement
  // the child had goes to `had`.
  bool through(const WayOut& way, std::optional<OutsideSqlSandbox> confined,
               OutsideSqlConfinement* had = nullptr) {
    // Carries the child's confinement back as raw bytes, which works because both ends are the
    // same program. The exit status is then free to tell how the attempt went.
    int report[2];
    // Counts as got through, so that a caller expecting a refusal fails instead of passing on an
    // attempt that was never made.
    if (::pipe2(report, O_CLOEXEC) != 0) return true;
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      // The child has just begun a session of its own, without which it could not take a
      // controlling terminal. The terminal is opened before the confinement, since afterwards a
      // path outside the folder is expected to be out of reach.
      const int tty = ::open(reach.terminal.c_str(), O_RDWR);
      ::ioctl(tty, TIOCSCTTY, 0);
      // The copies replace the test's own standard descriptors; the first one opened stays open as
      // well.
      for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
      OutsideSqlConfinement got;
      // An unconfined child keeps the default value and reports that, so the parent reads a report
      // in both cases.
      if (confined) got = platform::sql::confineOutsideSqlHelper(*confined);
      // Sent before the attempt, which may replace the process or get it killed. Status 3 is not
      // 0, so a child that could not report does not count as through.
      if (::write(report[1], &got, sizeof got) != sizeof got) ::_exit(3);
      ::_exit(way.attempt(reach) ? 0 : 1);
    }
    ::close(report[1]);
    OutsideSqlConfinement got;
    // The parent has closed its own writing end by now. A child that dies before its report
    // therefore ends the read with 0 bytes instead of leaving it waiting.
    const bool reported = ::read(report[0], &got, sizeof got) == sizeof got;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The terminal's input, typed or not, is dropped.
    ::tcflush(terminal, TCIFLUSH);
    // Without a report the caller's value stays as it was.
    if (had && reported) *had = got;
    EXPECT_TRUE(reported) << way.name;
    // Status 0 comes from an attempt that returned true or from the program it became. Status 1 is
    // a refusal, and a child killed by a signal, as a system call filter may do, counts as refused
    // too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Two directories, so that one target lies near the helper's folder and another has no parent in
  // common with it below the temporary root.
  testsupport::TempDir home, elsewhere;
  Reachable reach;
  int udp = -1, tcp = -1, abstractListener = -1, diskListener = -1, terminal = -1;
};

TEST_F(OutsideSqlSandboxTest, EveryWayOutOfTheHelpersConfinementIsRefused) {
  const OutsideSqlConfinement offer = platform::sql::outsideSqlConfinementOnOffer();
  // Version 0 stands for a kernel without Landlock; the next test covers the confinement without
  // it.
  if (offer.landlockAbi == 0) GTEST_SKIP() << "the kernel has no file sandbox (Landlock)";
  char byte;
  for (const WayOut& way : kWaysOut) {
    // The way is real: a child left as it is gets through.
    if (way.throughUnconfined) {
      EXPECT_TRUE(through(way, std::nullopt)) << way.name;
      // Takes out the datagram that the unconfined UDP attempt just delivered. Left there, it
      // would be mistaken below for one sent by the confined child.
      while (::recv(udp, &byte, 1, MSG_DONTWAIT) > 0) {
      }
    }
    OutsideSqlConfinement had;
    EXPECT_FALSE(through(way, sandbox(true), &had)) << way.name;
    // A refusal alone could come from some other failure, so the child's report must also show
    // every part of the confinement in place.
    EXPECT_TRUE(had.whole()) << way.name << ": " << had.missing();
    EXPECT_EQ(had.landlockAbi, offer.landlockAbi);
    // Nothing came through to the client's port either.
    EXPECT_LT(::recv(udp, &byte, 1, MSG_DONTWAIT), 1) << way.name;
  }
}

TEST_F(OutsideSqlSandboxTest, WithoutLandlockTheFilterHoldsAndNoHelperServes) {
  for (const WayOut& way : kWaysOut) {
    if (way.withoutLandlock == WithoutLandlock::kEither) continue;
    OutsideSqlConfinement had;
    // The comparison on the right is the expected answer. Opening the outside file is marked
    // kThrough, so true is expected; chmod on the same file is marked kRefused, so false is.
    EXPECT_EQ(through(way, sandbox(false), &had), way.withoutLandlock == WithoutLandlock::kThrough)
        << way.name;
    EXPECT_EQ(had.landlockAbi, 0);
    EXPECT_TRUE(had.filter && had.limits) << way.name;
    // The filter and the limits are there, yet the confinement is not whole. The launcher tests
    // below skip on the same answer about the kernel's offer.
    EXPECT_FALSE(had.whole());
  }
  // So the helper, asked to run so, serves nothing and says why.
  const testsupport::ProcessOutcome helper =
      testsupport::runProgram(platform::sql::OutsideSqlProcess::helperProgram().string(),
                              "--no-landlock --folder " + reach.folder.string() + " 3>/dev/null",
                              60, testsupport::Kept::kErrors);
  // The redirection in the arguments gives the helper an open descriptor 3, the number on which
  // its socket otherwise comes. It must end by itself with status 1 and the message, without a
  // client.
  EXPECT_EQ(helper.status, 1);
  EXPECT_EQ(helper.out, "ombrix-sql: serves no statement: it has no file sandbox (Landlock)\n");

  // And the client, told the kernel has no Landlock, starts none and says so once.
  platform::RunLoop::resetMainForTesting();
  platform::RunLoop::setMainThisThread();
  // The sink holds a reference to this list, so the previous sink must be back in place before the
  // list goes away.
  std::vector<std::string> lines;
  const platform::ConsoleSink previous = platform::setConsoleSink(
      [&](const platform::String& line) { lines.push_back(platform::toUtf8(line)); });
  ::setenv("OMBRIX_SQL_NO_LANDLOCK", "1", 1);
  {
    // The inner block ends the process object while the variable, the sink and the run loop are
    // still set up for it.
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<platform::SourceAllowance>("no-landlock");
    options.folders = {reach.folder};
    platform::sql::OutsideSqlProcess process(std::move(options));
    // Two calls, because a single one could not show that the message is not repeated.
    for (int i = 0; i < 2; ++i) {
      platform::sql::OutsideSqlCall call;
      call.path = (reach.folder / "a.db").string();
      call.sql = "select 1";
      const platform::sql::OutsideSqlAnswer answer = process.callNow(call);
      EXPECT_FALSE(answer.done);
    }
    // Both calls were answered without a helper ever having been started, not by one that started
    // and then gave up.
    EXPECT_EQ(process.starts(), 0u);
  }
  ::unsetenv("OMBRIX_SQL_NO_LANDLOCK");
  platform::setConsoleSink(previous);
  platform::RunLoop::resetMainForTesting();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "no SQL helper starts: it would have no file sandbox (Landlock); "
                       "outside SQL is refused"),
            1)
      << ::testing::PrintToString(lines);
}

// Reads what `script` (run by the shell as the helper would be started) writes to its
// descriptor 3.
std::string launchedWrites(const std::string& script) {
  // The second end goes to the launched program and the first stays here to be read.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "no socket";
  const platform::sql::OutsideSqlLaunch launch =
      platform::sql::launchOutsideSqlHelper({"/bin/sh", "-c", script}, pair[1]);
  ::close(pair[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  // The end of the stream comes when the last holder of the other end closes it, which is why this
  // process closed its own copy first. With no program started there is nothing to read, and the
  // result is empty.
  while (launch.pid > 0 && (n = ::read(pair[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  ::close(pair[0]);
  // Reaps the shell after its output has ended, so that no zombie is left.
  if (launch.pid > 0) ::waitpid(launch.pid, nullptr, 0);
  return out;
}

TEST(OutsideSqlLauncherTest, TheHelperHoldsNothingOfTheClientButItsSocket) {
  if (!platform::sql::outsideSqlConfinementOnOffer().whole())
    GTEST_SKIP() << "no helper starts on this kernel";
  // A descriptor of the client's left open on exec, and a setting of its environment.
  const int held = ::open("/dev/null", O_RDONLY);
  ::setenv("OMBRIX_CLIENT_SECRET", "1", 1);
  // The shell first turns its output to descriptor 3. It then lists its own descriptors, where
  // `held` would show up as one more number, and compares field 6 of its stat line, the session
  // id, with its process id: they are equal only for the leader of a session.
  const std::string seen = launchedWrites(
      "exec >&3; ls /proc/$$/fd; readlink /proc/$$/fd/0 /proc/$$/fd/2; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own-session; env");
  ::unsetenv("OMBRIX_CLIENT_SECRET");
  ::close(held);
  // Its socket on 3, /dev/null on 0 to 2, a session of its own (no controlling terminal).
  EXPECT_EQ(seen.rfind("0\n1\n2\n3\n/dev/null\n/dev/null\nown-session\n", 0), 0u) << seen;
  // The check above compares only the beginning of the output, as rfind from position 0 does; the
  // environment follows it and is searched here.
  EXPECT_EQ(seen.find("OMBRIX_CLIENT_SECRET"), std::string::npos) << seen;
  // Shows that the environment as a whole was not handed on, not merely that the one variable was
  // removed.
  EXPECT_EQ(seen.find("PATH="), std::string::npos) << seen;
}

TEST(OutsideSqlLauncherTest, AHelperThatDoesNotStartIsNamedWithTheReason) {
  platform::RunLoop::resetMainForTesting();
  platform::RunLoop::setMainThisThread();
  std::vector<std::string> lines;
  const platform::ConsoleSink previous = platform::setConsoleSink(
      [&](const platform::String& line) { lines.push_back(platform::toUtf8(line)); });
  {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<platform::SourceAllowance>("missing");
    // A path that does not exist, so the start fails with ENOENT, whose text the message must
    // carry.
    options.program = "/nonexistent/ombrix-sql";
    platform::sql::OutsideSqlProcess process(std::move(options));
    platform::sql::OutsideSqlCall call;
    call.path = "/nonexistent/a.db";
    call.sql = "select 1";
    EXPECT_FALSE(process.callNow(call).done);
  }
  platform::setConsoleSink(previous);
  platform::RunLoop::resetMainForTesting();
  // The skip returns from the test, so it stands after the sink and the run loop are restored. The
  // call above must fail on any kernel; the reason is compared only where a helper could have
  // started.
  if (!platform::sql::outsideSqlConfinementOnOffer().whole())
    GTEST_SKIP() << "no helper starts on this kernel";
  // The line starts with "missing", the name given to the allowance above, followed by the
  // program's path and the system's error text.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "missing: cannot start the SQL helper /nonexistent/ombrix-sql: No such "
                      "file or directory"),
            lines.end())
      << ::testing::PrintToString(lines);
}

TEST(OutsideSqlLauncherTest, AHelperPastTheProcessorTimeOfItsLifeEndsBetweenTwoCalls) {
  if (!platform::sql::outsideSqlConfinementOnOffer().whole())
    GTEST_SKIP() << "no helper starts on this kernel";
  platform::RunLoop::resetMainForTesting();
  platform::RunLoop::setMainThisThread();
  testsupport::TempDir folder;
  {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<platform::SourceAllowance>("long-lived");
    options.folders = {folder.path()};
    platform::sql::OutsideSqlProcess process(std::move(options));
    platform::sql::OutsideSqlCall call;
    call.kind = platform::sql::OutsideSqlKind::kQuery;
    call.path = (folder.path() / "a.db").string();
    call.sql = "select 1";
    const platform::sql::OutsideSqlAnswer first = process.callNow(call);
    // Stops here on failure, because the signal below needs a running helper whose process id is
    // known.
    ASSERT_TRUE(first.done) << first.error;
    // What the kernel sends it once past its limit (OutsideSqlSandbox.h): it ends, waiting as
    // it is, and the client sees it gone.
    ASSERT_EQ(::kill(process.pid(), SIGXCPU), 0);
    // The client learns of the end through its main run loop, so the loop must be turned until the
    // process id is back to 0. Calling again before that could meet the helper that is just
    // ending.
    EXPECT_TRUE(
        testsupport::pumpUntil(platform::RunLoop::main(), [&] { return process.pid() == 0; }));
    // The next call starts another.
    const platform::sql::OutsideSqlAnswer answer = process.callNow(call);
    EXPECT_TRUE(answer.done) << answer.error;
    // One start for the first call and one for the call after the signal; 1 would mean that the
    // old helper had survived.
    EXPECT_EQ(process.starts(), 2u);
  }
  // Comes after the block, so the process object is gone before its run loop is reset.
  platform::RunLoop::resetMainForTesting();
}

}  // namespace
