/*
 * Holds the sibling threads still during a crash and records their registers. Suspending lists the
 * threads into preallocated slots, signals the siblings and waits on one futex word until they
 * have answered or time runs out. Each sibling that answers then sleeps on a second word until
 * resume releases it. The slots and both words are process-wide, and installation must come first,
 * since suspending allocates nothing.
 */
#include "core/CrashReporter/CKCrashThreads.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "core/CrashReporter/CKCrashAsyncFile.h"

namespace ombrix {

namespace {

ckcrash_thread_list_t gList{nullptr, 0, -1};
std::atomic<bool> gCapturing{false};
std::atomic<int> gAnswers{0};
std::atomic<int> gReleased{0};

// The futex call works on a plain 32-bit word, and the signal handler must not meet an atomic that
// takes a lock.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

int* futexWord(std::atomic<int>& word) {
  return reinterpret_cast<int*>(&word);
}

// Returns at once when the word no longer holds the expected value, and may also wake early, so
// callers loop and read the word again.
void futexWait(std::atomic<int>& word, int expected, const timespec* timeout) {
  ::syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<int>& word) {
  ::syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

pid_t currentTid() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Not affected by changes to the wall clock. For example, 12 s and 345678901 ns give 12345.
int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void captureHandler(int /*signo*/, siginfo_t* info, void* context) {
  // Only while a crash is being written, and only when this process asked.
  if (!gCapturing.load(std::memory_order_acquire) || info->si_pid != ::getpid()) return;
  // The interrupted code may be about to read errno, which the calls below can change.
  const int savedErrno = errno;
  const pid_t self = currentTid();
  for (int i = 0; i < gList.count; ++i) {
    ckcrash_thread_slot_t& slot = gList.slots[i];
    if (slot.tid.load(std::memory_order_acquire) != self) continue;
    ckframe_thread_state_capture(&slot.state, static_cast<const ucontext_t*>(context));
    // Stored after the registers with release order, so whoever sees the answer also sees the
    // complete state.
    slot.answered.store(1, std::memory_order_release);
    gAnswers.fetch_add(1, std::memory_order_acq_rel);
    futexWakeAll(gAnswers);
    while (gReleased.load(std::memory_order_acquire) == 0) futexWait(gReleased, 0, nullptr);
    break;
  }
  errno = savedErrno;
}

// Reads the thread ids of /proc/self/task into the slots.
void listThreads(pid_t self) {
  gList.count = 0;
  gList.crashed = -1;
  const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ckcrash_async_log("[CKCrashReport] Fetching thread list failed\n");
    return;
  }
  // On the stack, since opendir() would allocate. The alignment suits the 64-bit fields at the
  // start of each record.
  alignas(8) char buffer[2048];
  bool full = false;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0) ckcrash_async_log("[CKCrashReport] Fetching thread list failed\n");
      break;
    }
    for (long offset = 0; offset < n;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short reclen;
      std::memcpy(&reclen, buffer + offset + 16, sizeof reclen);
      const char* name = buffer + offset + 19;
      // Advanced before the checks below, so that a skipped entry cannot stall the loop.
      offset += reclen;
      // Skips "." and "..".
      if (name[0] < '0' || name[0] > '9') continue;
      pid_t tid = 0;
      // Builds the number digit by digit: "412" gives 4, 41, 412.
      for (const char* p = name; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
      if (gList.count == kCKCrashMaxThreads) {
        full = true;
        continue;
      }
      ckcrash_thread_slot_t& slot = gList.slots[gList.count];
      // Clears what an earlier capture left before the slot gets its new thread id, by which
      // captureHandler finds it.
      slot.answered.store(0, std::memory_order_relaxed);
      slot.usable = false;
      slot.tid.store(tid, std::memory_order_release);
      if (tid == self) gList.crashed = gList.count;
      ++gList.count;
    }
  }
  ::close(fd);
  if (full)
    ckcrash_async_log("[CKCrashReport] More than %d threads: the rest are left out\n",
                      kCKCrashMaxThreads);
}

}  // namespace

int ckcrash_threads_capture_signal() {
  // glibc keeps the lowest real-time signals for itself; SIGRTMIN is above them.
  return SIGRTMIN + 5;
}

bool ckcrash_threads_install() {
  // Slots from an earlier call are reused.
  if (gList.slots == nullptr)
    gList.slots = new (std::nothrow) ckcrash_thread_slot_t[kCKCrashMaxThreads];
  if (gList.slots == nullptr) return false;
  struct sigaction action {};
  action.sa_sigaction = captureHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return ::sigaction(ckcrash_threads_capture_signal(), &action, nullptr) == 0;
}

ckcrash_thread_list_t* ckcrash_threads_suspend() {
  if (gList.slots == nullptr) return nullptr;
  const pid_t self = currentTid();
  // Must precede the signals: a 1 left over from an earlier resume would let the siblings leave at
  // once.
  gReleased.store(0, std::memory_order_release);
  gAnswers.store(0, std::memory_order_release);
  listThreads(self);
  // Set once the list is complete, because captureHandler walks it.
  gCapturing.store(true, std::memory_order_release);
  const pid_t pid = ::getpid();
  int signalled = 0;
  for (int i = 0; i < gList.count; ++i) {
    // The caller must not signal itself; it would wait in the handler for its own release.
    if (i == gList.crashed) continue;
    const pid_t tid = gList.slots[i].tid.load(std::memory_order_relaxed);
    // Fails for a thread that ended after it was listed. Such threads are not counted, so the wait
    // below does not expect them.
    if (::syscall(SYS_tgkill, pid, tid, ckcrash_threads_capture_signal()) == 0) {
      ++signalled;
    } else {
      ckcrash_async_log("[CKCrashReport] Could not suspend thread %d\n", static_cast<int>(tid));
    }
  }
  // One deadline covers the whole wait; each answer shortens the time left instead of starting it
  // afresh.
  const int64_t deadline = monotonicMs() + kCKCrashThreadAnswerTimeoutMs;
  for (;;) {
    const int answers = gAnswers.load(std::memory_order_acquire);
    if (answers >= signalled) break;
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) break;
    // Splits milliseconds into seconds and nanoseconds: 250 becomes 0 s and 250000000 ns.
    const timespec timeout{static_cast<time_t>(left / 1000),
                           static_cast<long>(left % 1000) * 1000000};
    // Passing the count just read means an answer arriving in between makes the wait return at
    // once, so no wake-up is lost.
    futexWait(gAnswers, answers, &timeout);
  }
  // A late answer must not change what the sizing pass saw.
  for (int i = 0; i < gList.count; ++i)
    gList.slots[i].usable = gList.slots[i].answered.load(std::memory_order_acquire) != 0;
  return &gList;
}

void ckcrash_threads_resume() {
  // Cleared before the release, so that a sibling which takes the signal late returns without
  // waiting.
  gCapturing.store(false, std::memory_order_release);
  gReleased.store(1, std::memory_order_release);
  futexWakeAll(gReleased);
}

// The crashing thread's own slot gives null too, as it is never signalled; its registers come from
// the signal's context.
const ckframe_thread_state_t* ckcrash_threads_state(const ckcrash_thread_list_t* list, int index) {
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  const ckcrash_thread_slot_t& slot = list->slots[index];
  return slot.usable ? &slot.state : nullptr;
}

}  // namespace ombrix
