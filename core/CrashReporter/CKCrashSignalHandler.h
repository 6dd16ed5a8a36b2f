#pragma once
// The fatal-signal registration of the crash reporter and its alternate signal stack.
//
// Porting decision (Linux): sigaction with SA_SIGINFO | SA_ONSTACK on a 64 KiB stack from
// sigaltstack(2). The alternate stack belongs to the thread that registers (the main thread
// at launch): a stack overflow there is still reported; on another thread the handler runs
// on that thread's own stack.
//
// The handler resets the six fatal signals to their default action, calls the callback
// once (a second thread that crashes meanwhile waits), then raises the signal again so that
// the process ends by it.
#include <signal.h>
#include <ucontext.h>

#include <array>
#include <memory>

#include "platform/foundation/Error.h"

namespace ombrix {

// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP.
inline constexpr std::array<int, 6> fatal_signals = {SIGABRT, SIGBUS,  SIGFPE,
                                                     SIGILL,  SIGSEGV, SIGTRAP};

// Runs inside the signal handler: async-signal-safe code only.
using CKCrashSignalHandlerCallback = void (*)(int signo, siginfo_t* info, ucontext_t* context,
                                              void* callbackContext);

class CKCrashSignalHandler {
 public:
  static constexpr size_t kAlternateStackSize = 64 * 1024;

  static CKCrashSignalHandler& sharedHandler();

  // Once per process: a second call raises CKCrashReporterException. False with the error
  // (CKCrashReporterErrorDomain, code 1, the POSIX error beneath) when the alternate stack
  // or a signal cannot be installed.
  bool registerHandlerWithCallback(CKCrashSignalHandlerCallback callback, void* context,
                                   platform::Error* error);

 private:
  CKCrashSignalHandler();
  std::unique_ptr<char[]> stackMemory_;
  stack_t sigstk_{};
};

}  // namespace ombrix
