#pragma once
// The crash-time frame walker: lists the return addresses of a thread's stack by following
// frame records, from inside a fatal-signal handler (no allocation, no locks).
//
// Porting decisions (Linux):
// - Registers come from the host's ucontext_t: x86-64 (rbp is the frame pointer) and aarch64
//   (x29). On both, a frame record is two words at the frame pointer: the caller's frame
//   pointer, then the return address. Only the two words are read, not a wider area, so a
//   record at the very top of a mapping still reads. The build keeps frame pointers
//   (-fno-omit-frame-pointer) so that the chain exists.
// - Another thread's state is not fetched from the kernel: the crash handler signals each
//   thread, which stores its own registers in a preallocated ckframe_thread_state_t
//   (CKCrashThreads.h); the cursor is made from that copy.
// - Checked reads of the own memory go through process_vm_readv(2), which answers EFAULT for
//   an unmapped address instead of faulting.
#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace ombrix {

enum ckframe_error_t : int {
  CKFRAME_ESUCCESS = 0,
  CKFRAME_EUNKNOWN = 1,
  CKFRAME_ENOFRAME = 2,
  CKFRAME_EBADFRAME = 3,
  CKFRAME_ENOTSUP = 4,
  CKFRAME_EINVAL = 5,
  CKFRAME_EINTERNAL = 6,
  CKFRAME_EBADREG = 7,
};

// The general registers of the host, in the order of ckframe_get_regname.
#if defined(__x86_64__)
inline constexpr int CKFRAME_REG_COUNT = 18;
inline constexpr int CKFRAME_REG_FP = 6;   // rbp
inline constexpr int CKFRAME_REG_SP = 7;   // rsp
inline constexpr int CKFRAME_REG_PC = 16;  // rip
#elif defined(__aarch64__)
inline constexpr int CKFRAME_REG_COUNT = 34;
inline constexpr int CKFRAME_REG_FP = 29;  // x29
inline constexpr int CKFRAME_REG_SP = 31;
inline constexpr int CKFRAME_REG_PC = 32;
#else
#error "The frame walker knows the registers of x86-64 and aarch64 only"
#endif

// A thread's registers, copied out of a ucontext_t (whose floating-point area points into the
// signal frame and does not outlive it).
struct ckframe_thread_state_t {
  uint64_t regs[CKFRAME_REG_COUNT];
};

struct ckframe_cursor_t {
  bool init_frame;
  ckframe_thread_state_t state;
  // The current frame record: the saved frame pointer and the saved return address.
  uint64_t frame[2];
  // Where the current record was read from (0 before the first read).
  uint64_t frame_address;
};

// Copies the registers of a signal's user context.
void ckframe_thread_state_capture(ckframe_thread_state_t* state, const ucontext_t* context);

int ckframe_cursor_init(ckframe_cursor_t* cursor, const ucontext_t* context);
// A cursor on registers that another thread stored; CKFRAME_EINTERNAL when there are none
// (the thread did not answer).
int ckframe_cursor_thread_init(ckframe_cursor_t* cursor, const ckframe_thread_state_t* state);
int ckframe_cursor_next(ckframe_cursor_t* cursor);
// In the first frame every register; in later frames only the pc (CKFRAME_ENOTSUP otherwise).
int ckframe_get_reg(const ckframe_cursor_t* cursor, int regnum, uint64_t* value);
// Aborts on a number past the host's registers: that is a bug in the caller.
const char* ckframe_get_regname(int regnum);
const char* ckframe_strerror(int error);

// A checked read of the process's own memory: 0, or the errno of the failed read.
int ckframe_read_addr(uint64_t address, void* destination, size_t length);

}  // namespace ombrix
