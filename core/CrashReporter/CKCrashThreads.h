#pragma once
// Crash-time view of the process's other threads.
//
// Porting decision (Linux): there is no call that suspends another thread and fetches its
// registers. Instead the crashing thread lists /proc/self/task (open + getdents64, no
// allocation) and sends each sibling a real-time signal (tgkill). The sibling's handler
// stores its own registers in a slot that was allocated when the reporter was enabled, says
// so, and waits in the handler until the crashing thread releases it, so that its stack
// stays as recorded while the log is written. The crashing thread waits for the answers with
// a bounded wait; a thread that does not answer in time (the signal blocked, or stopped) is
// written without frames.
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "core/CrashReporter/CKCrashFrame.h"

namespace ombrix {

// Threads beyond this many are left out of the log.
inline constexpr int kCKCrashMaxThreads = 256;
// How long the crashing thread waits for all siblings to answer.
inline constexpr int kCKCrashThreadAnswerTimeoutMs = 1000;

struct ckcrash_thread_slot_t {
  std::atomic<pid_t> tid;
  std::atomic<int> answered;
  bool usable;  // answered before the wait ended: the set is fixed for both passes
  ckframe_thread_state_t state;
};

struct ckcrash_thread_list_t {
  ckcrash_thread_slot_t* slots;  // kCKCrashMaxThreads, allocated when enabling
  int count;
  int crashed;  // index of the calling thread, -1 when not listed
};

// Installs the handler of the capture signal and allocates the slots. Enabling calls it once.
bool ckcrash_threads_install();
// The signal the siblings are sent.
int ckcrash_threads_capture_signal();
// Lists the threads, signals every one but the caller and waits for their answers.
// Async-signal-safe; the list is process-wide.
ckcrash_thread_list_t* ckcrash_threads_suspend();
// Lets the siblings return from their handlers.
void ckcrash_threads_resume();
// The registers the thread stored, or null when it did not answer.
const ckframe_thread_state_t* ckcrash_threads_state(const ckcrash_thread_list_t* list, int index);

}  // namespace ombrix
