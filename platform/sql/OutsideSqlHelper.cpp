#include "platform/sql/OutsideSqlHelper.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sql/AllocationMeter.h"
#include "platform/sql/OutsideSqlService.h"
#include "platform/sql/OutsideSqlWire.h"

namespace platform::sql {

namespace {

// The kernel's later Landlock rights, which the system's headers may predate: the values are
// the kernel's interface, and a kernel that does not know one is never asked for it.
constexpr uint64_t kLandlockTruncate = 1ull << 14;  // third version
constexpr uint64_t kLandlockBindTcp = 1ull << 0;    // fourth version, network rights
constexpr uint64_t kLandlockConnectTcp = 1ull << 1;
// The ruleset's attribute as the fourth version has it (the first three read the first field).
struct HelperRuleset {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
};

bool helperConfineFiles(const std::vector<std::string>& folders,
                        const std::vector<std::string>& files) {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  // Every right of the kernel's first version, and the later ones it knows: what is not
  // allowed below is refused everywhere.
  uint64_t handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) handled |= kLandlockTruncate;
  HelperRuleset attr;
  attr.handledAccessFs = handled;
  // No TCP socket bound or connected: with the rights handled and no rule, none is allowed.
  if (abi >= 4) attr.handledAccessNet = kLandlockBindTcp | kLandlockConnectTcp;
  const size_t size = abi >= 4 ? sizeof attr : sizeof attr.handledAccessFs;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return false;
  // A database, its journal beside it (made and removed) and the folder read to sync it.
  uint64_t allowed = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                     LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                     LANDLOCK_ACCESS_FS_MAKE_REG;
  if (abi >= 3) allowed |= kLandlockTruncate;
  // A single file: read and written in place, its log and shared memory (kept) likewise.
  uint64_t fileAllowed = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE;
  if (abi >= 3) fileAllowed |= kLandlockTruncate;
  bool ok = true;
  const auto allow = [&](const std::string& path, uint64_t access) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = access;
    beneath.parent_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (beneath.parent_fd < 0) return;  // not there: nothing to reach
    ok =
        ok && syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
    ::close(beneath.parent_fd);
  };
  for (const std::string& folder : folders) allow(folder, allowed);
  for (const std::string& file : files) {
    allow(file, fileAllowed);
    for (const char* kept : {"-wal", "-shm"}) allow(file + kept, fileAllowed);
  }
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  return ok;
}

bool helperRefuseNetwork() {
#if defined(__x86_64__)
  // The helper talks only on the socket it was given: it makes no socket and starts no program.
  constexpr int kRefused[] = {SYS_socket, SYS_socketpair, SYS_connect, SYS_bind,    SYS_listen,
                              SYS_accept, SYS_accept4,    SYS_execve,  SYS_execveat};
  constexpr uint32_t kErrno = SECCOMP_RET_ERRNO | EPERM;
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      // The x32 numbers are another way to the same calls.
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kErrno),
  };
  for (int nr : kRefused) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, kErrno));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

bool helperReadAll(int fd, char* into, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::read(fd, into, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool helperWriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

OutsideSqlConfinement confineOutsideSqlHelper(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& files) {
  OutsideSqlConfinement confinement;
  confinement.files = helperConfineFiles(folders, files);
  confinement.network = helperRefuseNetwork();
  return confinement;
}

int runOutsideSqlHelper(int argc, char** argv) {
  // Ends with the client, even in the middle of a statement.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 0;
  ::signal(SIGPIPE, SIG_IGN);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);

  std::vector<std::string> folders, files;
  sqlite3_int64 heap = 96ll * 1024 * 1024;
  OutsideSqlLimits limits;
  limits.seconds = 0.2;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--folder") folders.emplace_back(argv[i + 1]);
    if (flag == "--file") files.emplace_back(argv[i + 1]);
    if (flag == "--heap") heap = std::strtoll(argv[i + 1], nullptr, 10);
    if (flag == "--seconds") limits.seconds = std::strtod(argv[i + 1], nullptr);
    if (flag == "--max-length")
      limits.maxLength = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
  }
  // A single file's log and shared memory are there before the sandbox, which lets no file be
  // made beside it.
  for (const std::string& file : files)
    for (const char* kept : {"-wal", "-shm"}) {
      const int made = ::open((file + kept).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (made >= 0) ::close(made);
    }
  AllocationMeter::install();
  sqlite3_initialize();
  sqlite3_hard_heap_limit64(heap);
  // The engine seeds its randomness from /dev/urandom at first use: before the sandbox, which
  // leaves that file out.
  unsigned char seed[8];
  sqlite3_randomness(sizeof seed, seed);
  confineOutsideSqlHelper(folders, files);

  OutsideSqlService service(limits, {}, /*keepLogs=*/!files.empty());
  const int fd = kOutsideSqlHelperDescriptor;
  // Ready: the client counts the first call's time from here, not from the program's start.
  if (!helperWriteAll(fd, std::string_view("R", 1))) ::_exit(0);
  std::string payload;
  while (true) {
    char header[kOutsideSqlFrameHeader];
    if (!helperReadAll(fd, header, sizeof header)) break;
    const uint32_t length = outsideSqlFrameLength(header);
    if (length > kMaxOutsideSqlCallBytes) break;
    payload.resize(length);
    if (!helperReadAll(fd, payload.data(), length)) break;
    const std::optional<OutsideSqlCall> call = decodeOutsideSqlCall(payload);
    if (!call) break;
    payload.clear();
    payload.shrink_to_fit();
    std::string frame = encodeOutsideSqlAnswer(service.run(*call));
    if (frame.size() > kOutsideSqlFrameHeader + kMaxOutsideSqlAnswerBytes)
      frame = encodeOutsideSqlAnswer(OutsideSqlAnswer::failed("the answer is too long"));
    if (!helperWriteAll(fd, frame)) break;
  }
  // Nothing of the process outlives it: its end skips the exit handlers (a leak check would
  // read files the sandbox keeps out).
  ::_exit(0);
}

}  // namespace platform::sql
