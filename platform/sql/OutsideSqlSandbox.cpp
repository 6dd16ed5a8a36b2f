#include "platform/sql/OutsideSqlSandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <vector>

namespace platform::sql {

namespace {

// The kernel's later Landlock rights and scopes, which the system's headers may predate: the
// values are the kernel's interface, and a kernel that does not know one is never asked for it.
constexpr uint64_t kLandlockTruncate = 1ull << 14;  // third version
constexpr uint64_t kLandlockBindTcp = 1ull << 0;    // fourth version, network rights
constexpr uint64_t kLandlockConnectTcp = 1ull << 1;
constexpr uint64_t kLandlockIoctlDevice = 1ull << 15;       // fifth version
constexpr uint64_t kLandlockScopeAbstractUnix = 1ull << 0;  // sixth version, scopes
constexpr uint64_t kLandlockScopeSignal = 1ull << 1;
// The ruleset's attribute as the sixth version has it (the first three read the first field,
// the fourth and fifth the first two).
struct HelperRuleset {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};

// Past the engine's heap: the program, its libraries, a call's bytes and its answer's, each
// held a few times over on their way (OutsideSqlWire's caps). A backstop: the heap limit is
// what fails a statement.
constexpr uint64_t kAddressSpaceBeyondHeap = 1024ull * 1024 * 1024;
// The largest file it may write: past every database a source may fill.
constexpr rlim_t kLargestFile = 1024ull * 1024 * 1024;
// Processor time over the helper's whole life (each call's own is the client's deadline): past
// it the kernel signals SIGXCPU (the helper ends between two calls, and the next call starts
// another), a minute later it ends the helper itself.
constexpr rlim_t kProcessorSeconds = 600;
constexpr rlim_t kProcessorSecondsEnded = 660;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long landlockAbi() {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

int confineFiles(const OutsideSqlSandbox& sandbox, bool& scoped) {
  const long abi = landlockAbi();
  if (abi < 1) return 0;
  // Every right of the kernel's first version, and the later ones it knows: what is not
  // allowed below is refused everywhere.
  uint64_t handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) handled |= kLandlockTruncate;
  if (abi >= 5) handled |= kLandlockIoctlDevice;
  HelperRuleset attr;
  attr.handledAccessFs = handled;
  // No TCP socket bound or connected: with the rights handled and no rule, none is allowed.
  if (abi >= 4) attr.handledAccessNet = kLandlockBindTcp | kLandlockConnectTcp;
  // No abstract unix socket of another sandbox or of none, no signal out of the process.
  if (abi >= 6) attr.scoped = kLandlockScopeAbstractUnix | kLandlockScopeSignal;
  const size_t size = abi >= 6   ? sizeof attr
                      : abi >= 4 ? offsetof(HelperRuleset, scoped)
                                 : sizeof attr.handledAccessFs;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return 0;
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
  for (const std::string& folder : sandbox.folders) allow(folder, allowed);
  for (const std::string& file : sandbox.files) {
    allow(file, fileAllowed);
    for (const char* kept : {"-wal", "-shm"}) allow(file + kept, fileAllowed);
  }
  ok = ok && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  scoped = ok && abi >= 6;
  return ok ? static_cast<int>(abi) : 0;
}

bool setLimits(const OutsideSqlSandbox& sandbox) {
  bool ok = true;
  const auto limit = [&](int resource, rlim_t value, rlim_t hard = 0) {
    const rlimit bound{value, hard ? hard : value};
    ok = ::setrlimit(resource, &bound) == 0 && ok;
  };
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_NPROC, 0);
  limit(RLIMIT_MEMLOCK, 0);
  limit(RLIMIT_MSGQUEUE, 0);
  limit(RLIMIT_FSIZE, kLargestFile);
  limit(RLIMIT_CPU, kProcessorSeconds, kProcessorSecondsEnded);
  // The sanitizers' shadow memory is terabytes of address space.
  if (!kSanitized) limit(RLIMIT_AS, sandbox.heapBytes + kAddressSpaceBeyondHeap);
  // A write past the largest file fails (the engine's error) instead of ending the helper.
  ::signal(SIGXFSZ, SIG_IGN);
  ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  ok = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ok;
  // A client run as root would otherwise give its helper every capability.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  ok = syscall(SYS_capset, &header, none) == 0 && ok;
  return ok;
}

// The filter's architecture: another's numbers (x86-64's 32-bit entry among them) are other
// calls, and end the process.
#if defined(__x86_64__)
constexpr uint32_t kFilterArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kFilterArch = AUDIT_ARCH_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint32_t kFilterArch = AUDIT_ARCH_RISCV64;
#else
constexpr uint32_t kFilterArch = 0;  // no filter: no helper
#endif

// What the engine, its allocator, the helper's loop and the sanitizers' runtimes call.
constexpr int kAllowed[] = {
    // Files, through descriptors (Landlock decides which open).
    __NR_pread64,
    __NR_pwrite64,
    __NR_read,
    __NR_write,
    __NR_readv,
    __NR_writev,
    __NR_preadv,
    __NR_pwritev,
    __NR_lseek,
    __NR_close,
    __NR_openat,
    __NR_faccessat,
    __NR_readlinkat,
    __NR_getcwd,
    __NR_fsync,
    __NR_fdatasync,
    __NR_ftruncate,
    __NR_fallocate,
    __NR_unlinkat,
    __NR_dup,
    __NR_dup3,
    __NR_statfs,
    __NR_fstatfs,
#ifdef __NR_open
    __NR_open,
    __NR_stat,
    __NR_lstat,
    __NR_access,
    __NR_readlink,
    __NR_unlink,
    __NR_dup2,
#endif
#ifdef __NR_newfstatat
    __NR_newfstatat,
#endif
#ifdef __NR_fstat
    __NR_fstat,
#endif
#ifdef __NR_statx
    __NR_statx,
#endif
#ifdef __NR_faccessat2
    __NR_faccessat2,
#endif
#ifdef __NR_preadv2
    __NR_preadv2,
    __NR_pwritev2,
#endif
#ifdef __NR_close_range
    __NR_close_range,
#endif
    // A pipe of its own, which the undefined-behaviour sanitizer writes memory into to learn
    // whether it may read it: it reaches nobody else.
    __NR_pipe2,
#ifdef __NR_pipe
    __NR_pipe,
#endif
    // Memory.
    __NR_brk,
    __NR_mmap,
    __NR_munmap,
    __NR_mremap,
    __NR_mprotect,
    __NR_madvise,
    // Time, and the busy handler's waits.
    __NR_clock_gettime,
    __NR_clock_getres,
    __NR_gettimeofday,
    __NR_nanosleep,
    __NR_clock_nanosleep,
#ifdef __NR_time
    __NR_time,
#endif
    // The process itself.
    __NR_getpid,
    __NR_gettid,
    __NR_getppid,
    __NR_getuid,
    __NR_geteuid,
    __NR_getgid,
    __NR_getegid,
    __NR_exit,
    __NR_exit_group,
    __NR_rt_sigreturn,
    __NR_rt_sigaction,
    __NR_rt_sigprocmask,
    __NR_sigaltstack,
    __NR_sched_yield,
    __NR_futex,
    __NR_restart_syscall,
    __NR_ppoll,
    __NR_set_robust_list,
    __NR_uname,
    __NR_sched_getaffinity,
    __NR_getrlimit,
    __NR_setrlimit,
    __NR_getrusage,
    __NR_sysinfo,
#ifdef __NR_poll
    __NR_poll,
#endif
#ifdef __NR_getrandom
    __NR_getrandom,
#endif
#ifdef __NR_rseq
    __NR_rseq,
#endif
#ifdef __NR_arch_prctl
    __NR_arch_prctl,
#endif
};

// The fcntl commands of the engine's locks and descriptor flags: not F_SETOWN, F_SETSIG,
// F_NOTIFY or a lease, each of which has the kernel signal a process of the caller's choosing.
constexpr uint32_t kAllowedFcntl[] = {F_DUPFD,  F_DUPFD_CLOEXEC, F_GETFD,     F_SETFD,
                                      F_GETFL,  F_SETFL,         F_GETLK,     F_SETLK,
                                      F_SETLKW, F_OFD_GETLK,     F_OFD_SETLK, F_OFD_SETLKW};

// An argument's low 32 bits, which are all the kernel reads of a pid or a command.
constexpr uint32_t argumentLow(int index) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * index) +
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
         4;
#else
         0;
#endif
}

class Filter {
 public:
  void load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void ret(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  void jumpIfEqual(uint32_t value, uint8_t ifEqual, uint8_t ifNot) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifEqual, ifNot));
  }
  void jumpIfAtLeast(uint32_t value, uint8_t ifAtLeast, uint8_t ifNot) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, ifAtLeast, ifNot));
  }
  // The call `nr` allowed when its argument `index` (low 32 bits) is one of `values`, else
  // refused; the number stays loaded for what follows when it is another call.
  void allowWhen(int nr, int index, const std::vector<uint32_t>& values) {
    const auto n = static_cast<uint8_t>(values.size());
    jumpIfEqual(static_cast<uint32_t>(nr), 0, static_cast<uint8_t>(n + 3));
    load(argumentLow(index));
    for (uint8_t i = 0; i < n; ++i) jumpIfEqual(values[i], static_cast<uint8_t>(n - i), 0);
    ret(SECCOMP_RET_ERRNO | EPERM);
    ret(SECCOMP_RET_ALLOW);
  }
  std::vector<sock_filter>& code() { return code_; }

 private:
  std::vector<sock_filter> code_;
};

bool refuseTheRest() {
  if constexpr (kFilterArch == 0) {
    return false;
  } else {
    const auto self = static_cast<uint32_t>(::getpid());
    Filter f;
    f.load(offsetof(seccomp_data, arch));
    f.jumpIfEqual(kFilterArch, 1, 0);
    f.ret(SECCOMP_RET_KILL_PROCESS);
    f.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    // The x32 numbers are another way to the same calls.
    f.jumpIfAtLeast(0x40000000, 0, 1);
    f.ret(SECCOMP_RET_KILL_PROCESS);
#endif
    for (int nr : kAllowed) {
      f.jumpIfEqual(static_cast<uint32_t>(nr), 0, 1);
      f.ret(SECCOMP_RET_ALLOW);
    }
    // Signals to itself alone (abort, a sanitizer's report); resource limits of itself alone.
    f.allowWhen(__NR_kill, 0, {self});
    f.allowWhen(__NR_tgkill, 0, {self});
    f.allowWhen(__NR_tkill, 0, {self});
    f.allowWhen(__NR_prlimit64, 0, {0, self});
    f.allowWhen(__NR_fcntl, 1,
                std::vector<uint32_t>(std::begin(kAllowedFcntl), std::end(kAllowedFcntl)));
    // No ioctl: the engine uses none, and a terminal's TIOCSTI types into its shell.
    f.jumpIfEqual(__NR_ioctl, 0, 1);
    f.ret(SECCOMP_RET_ERRNO | ENOTTY);
#ifdef __NR_clone3
    // What a kernel without it says, so that a thread's start fails as on one (clone is
    // refused below).
    f.jumpIfEqual(__NR_clone3, 0, 1);
    f.ret(SECCOMP_RET_ERRNO | ENOSYS);
#endif
    // Everything else: sockets, io_uring, processes, ptrace, namespaces, keys, modes, ...
    f.ret(SECCOMP_RET_ERRNO | EPERM);

    sock_fprog program{static_cast<unsigned short>(f.code().size()), f.code().data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // Every thread (a sanitizer's own among them), where the kernel can. Without the
    // speculation barriers the kernel would otherwise put around a filtered process: they slow
    // the engine's loops, and the helper holds nothing its statements may not read.
    constexpr unsigned long kSpeculationAllowed = 1ul << 2;  // SECCOMP_FILTER_FLAG_SPEC_ALLOW
    for (const unsigned long flags :
         {SECCOMP_FILTER_FLAG_TSYNC | kSpeculationAllowed, SECCOMP_FILTER_FLAG_TSYNC}) {
      if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program) == 0) return true;
      if (errno != EINVAL) break;
    }
    return errno == ENOSYS && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  }
}

bool filterOnOffer() {
  if constexpr (kFilterArch == 0) {
    return false;
  } else {
    uint32_t action = SECCOMP_RET_ERRNO;
    if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0) return true;
    return errno == ENOSYS && ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
  }
}

}  // namespace

std::string OutsideSqlConfinement::missing() const {
  std::string missing;
  const auto add = [&](const char* what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  if (landlockAbi == 0) add("no file sandbox (Landlock)");
  if (!filter) add("no system-call filter (seccomp)");
  if (!limits) add("no limits of its own");
  return missing;
}

std::string OutsideSqlConfinement::description() const {
  if (whole())
    return "the SQL helper runs confined by Landlock (ABI " + std::to_string(landlockAbi) +
           ") and a system-call filter";
  return "no SQL helper starts: it would have " + missing() + "; outside SQL is refused";
}

OutsideSqlConfinement confineOutsideSqlHelper(const OutsideSqlSandbox& sandbox) {
  OutsideSqlConfinement confinement;
  // The limits and flags first, the file sandbox next, the filter last: it refuses the calls
  // the other two make.
  confinement.limits = setLimits(sandbox);
  if (sandbox.landlock) confinement.landlockAbi = confineFiles(sandbox, confinement.scoped);
  confinement.filter = refuseTheRest();
  return confinement;
}

OutsideSqlConfinement outsideSqlConfinementOnOffer(bool landlock) {
  OutsideSqlConfinement offer;
  offer.landlockAbi = landlock ? static_cast<int>(landlockAbi()) : 0;
  offer.scoped = offer.landlockAbi >= 6;
  offer.filter = filterOnOffer();
  offer.limits = true;
  return offer;
}

}  // namespace platform::sql
