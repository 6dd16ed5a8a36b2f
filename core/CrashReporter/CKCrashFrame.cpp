/*
 * Walks a stack from a set of saved registers by following the chain of frame records. A cursor is
 * first initialised from a signal context or from a stored register copy; each step then moves it
 * one frame outward, and the register getter answers for the frame it stands on. The first step
 * yields the registers themselves, and later ones read records through a checked memory read, so a
 * broken chain ends in an error code instead of a second fault.
 */
#include "core/CrashReporter/CKCrashFrame.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

#include "core/CrashReporter/CKCrashAsyncFile.h"

namespace ombrix {

namespace {

#if defined(__x86_64__)
// Indexed like regs, so the order must match kOrder below and the CKFRAME_REG_ constants: rbp is
// entry 6, rip entry 16.
constexpr const char* kRegisterNames[CKFRAME_REG_COUNT] = {
    "rax", "rbx", "rcx", "rdx", "rdi", "rsi", "rbp", "rsp", "r8",
    "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "rflags"};
#elif defined(__aarch64__)
constexpr const char* kRegisterNames[CKFRAME_REG_COUNT] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "fp",  "lr",  "sp",  "pc",  "cpsr"};
#endif

}  // namespace

void ckframe_thread_state_capture(ckframe_thread_state_t* state, const ucontext_t* context) {
#if defined(__x86_64__)
  const greg_t* g = context->uc_mcontext.gregs;
  // The context numbers its registers differently, so each slot of regs names the entry it takes;
  // slot 6 takes REG_RBP, where the walk expects the frame pointer.
  constexpr int kOrder[CKFRAME_REG_COUNT] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RDI, REG_RSI,
                                             REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                             REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
  for (int i = 0; i < CKFRAME_REG_COUNT; ++i) state->regs[i] = static_cast<uint64_t>(g[kOrder[i]]);
#elif defined(__aarch64__)
  const mcontext_t& m = context->uc_mcontext;
  // x0 to x30 are copied in order, which puts the frame pointer at 29 and the link register at 30.
  for (int i = 0; i < 31; ++i) state->regs[i] = m.regs[i];
  state->regs[31] = m.sp;
  state->regs[32] = m.pc;
  state->regs[33] = m.pstate;
#endif
}

int ckframe_cursor_init(ckframe_cursor_t* cursor, const ucontext_t* context) {
  if (context == nullptr) return CKFRAME_EINVAL;
  cursor->init_frame = true;
  ckframe_thread_state_capture(&cursor->state, context);
  cursor->frame[0] = cursor->frame[1] = 0;
  // Zero marks the first frame; both the step and the register getter test for it.
  cursor->frame_address = 0;
  return CKFRAME_ESUCCESS;
}

int ckframe_cursor_thread_init(ckframe_cursor_t* cursor, const ckframe_thread_state_t* state) {
  if (state == nullptr) return CKFRAME_EINTERNAL;
  cursor->init_frame = true;
  cursor->state = *state;
  cursor->frame[0] = cursor->frame[1] = 0;
  cursor->frame_address = 0;
  return CKFRAME_ESUCCESS;
}

int ckframe_cursor_next(ckframe_cursor_t* cursor) {
  // The first frame is the context itself.
  if (cursor->init_frame) {
    cursor->init_frame = false;
    return CKFRAME_ESUCCESS;
  }
  // The first record is found through the frame pointer register, each later one through the frame
  // pointer saved in the record before.
  const uint64_t address =
      cursor->frame_address == 0 ? cursor->state.regs[CKFRAME_REG_FP] : cursor->frame[0];
  if (address == 0) return CKFRAME_ENOFRAME;
  uint64_t record[2];
  if (ckframe_read_addr(address, record, sizeof record) != 0) return CKFRAME_EBADFRAME;
  // A zero saved frame pointer marks the end of the chain; the return address beside it is not
  // reported.
  if (record[0] == 0) return CKFRAME_ENOFRAME;
  // Callers' frames lie at higher addresses: a record that points down (or at itself) is
  // not a frame chain, and following it could loop.
  if (record[0] <= address) return CKFRAME_EBADFRAME;
  // The cursor changes only after all checks pass. If the record at 0x1000 holds 0x1040 and
  // 0x401234, this frame's pc is 0x401234 and the next record is read at 0x1040.
  cursor->frame[0] = record[0];
  cursor->frame[1] = record[1];
  cursor->frame_address = address;
  return CKFRAME_ESUCCESS;
}

int ckframe_get_reg(const ckframe_cursor_t* cursor, int regnum, uint64_t* value) {
  if (regnum < 0 || regnum >= CKFRAME_REG_COUNT) return CKFRAME_EBADREG;
  if (cursor->frame_address == 0) {
    *value = cursor->state.regs[regnum];
    return CKFRAME_ESUCCESS;
  }
  // A frame record holds no registers but the frame pointer and return address, so just the pc is
  // offered for callers.
  if (regnum != CKFRAME_REG_PC) return CKFRAME_ENOTSUP;
  *value = cursor->frame[1];
  return CKFRAME_ESUCCESS;
}

const char* ckframe_get_regname(int regnum) {
  if (regnum < 0 || regnum >= CKFRAME_REG_COUNT) {
    ckcrash_async_log("[CKCrashReport] Missing register name for register id: %d\n", regnum);
    std::abort();
  }
  return kRegisterNames[regnum];
}

const char* ckframe_strerror(int error) {
  switch (error) {
    case CKFRAME_ESUCCESS:
      return "No error";
    case CKFRAME_EUNKNOWN:
      return "Unknown error";
    case CKFRAME_ENOFRAME:
      return "No frames are available";
    case CKFRAME_EBADFRAME:
      return "Corrupted frame";
    case CKFRAME_ENOTSUP:
      return "Operation not supported";
    case CKFRAME_EINVAL:
      return "Invalid argument";
    case CKFRAME_EINTERNAL:
      return "Internal error";
    case CKFRAME_EBADREG:
      return "Invalid register";
    default:
      return "Unhandled error code";
  }
}

int ckframe_read_addr(uint64_t address, void* destination, size_t length) {
  iovec local{destination, length};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), length};
  // The kernel does the copy, so a bad address comes back as an error. A read cut short, as at the
  // end of a mapping, counts as EFAULT because half a record is of no use.
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n < 0) return errno;
  return static_cast<size_t>(n) == length ? 0 : EFAULT;
}

}  // namespace ombrix
