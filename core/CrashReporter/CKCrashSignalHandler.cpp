/*
 * Routes the fatal signals of the process to one callback and then lets the default action end the
 * process. Registration stores the callback, sets up the alternate stack and installs the handler
 * for each signal, in that order. On a crash the first thread to enter claims the handling,
 * restores the default actions, runs the callback and raises the signal again.
 */
#include "core/CrashReporter/CKCrashSignalHandler.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/CrashReporter/CKCrashReporterErrors.h"
#include "core/Tracer.h"
#include "platform/foundation/Exception.h"

namespace ombrix {

namespace {

std::atomic<bool> gRegistered{false};
// Plain variables, written once before the first sigaction call, so the handler finds them filled.
CKCrashSignalHandlerCallback gCallback = nullptr;
void* gCallbackContext = nullptr;
std::atomic<bool> gHandling{false};

void fatalSignalHandler(int signo, siginfo_t* info, void* context) {
  // exchange() returns the earlier value: the first thread sees false and goes on, later ones see
  // true and wait. The flag is not cleared again, as the process is about to end.
  if (gHandling.exchange(true)) {
    // Another thread is writing the log; it ends the process when done.
    for (;;) ::pause();
  }
  // Done before the callback, so that a further fault while the log is written ends the process
  // instead of entering this handler again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int s : fatal_signals) ::sigaction(s, &fallback, nullptr);
  if (gCallback) gCallback(signo, info, static_cast<ucontext_t*>(context), gCallbackContext);
  // Pending until the handler returns (the signal is blocked while it runs); a fault
  // repeats anyway when its instruction runs again.
  ::raise(signo);
}

platform::Error posixError(int code, platform::String description) {
  auto underlying = std::make_shared<platform::Error>(u"NSPOSIXErrorDomain", code,
                                                      platform::fromUtf8(std::strerror(code)));
  return platform::Error(CKCrashReporterErrorDomain, CKCrashReporterErrorOperatingSystem,
                         std::move(description), std::move(underlying));
}

}  // namespace

CKCrashSignalHandler::CKCrashSignalHandler() : stackMemory_(new char[kAlternateStackSize]) {
  sigstk_.ss_sp = stackMemory_.get();
  sigstk_.ss_size = kAlternateStackSize;
  sigstk_.ss_flags = 0;
}

CKCrashSignalHandler& CKCrashSignalHandler::sharedHandler() {
  // Never destroyed: the alternate stack must outlive every thread that may crash.
  static CKCrashSignalHandler* handler = new CKCrashSignalHandler();
  return *handler;
}

bool CKCrashSignalHandler::registerHandlerWithCallback(CKCrashSignalHandlerCallback callback,
                                                       void* context, platform::Error* error) {
  // The flag is taken before any other step and stays set when one fails, so a call after a
  // failure raises too.
  if (gRegistered.exchange(true))
    throw platform::Exception(CKCrashReporterException,
                              u"Signal handler has already been registered");
  gCallback = callback;
  gCallbackContext = context;

  if (::sigaltstack(&sigstk_, nullptr) != 0) {
    // Saved at once, because the calls that build the error may change errno.
    const int code = errno;
    if (error) *error = posixError(code, u"Could not initialize alternative signal stack");
    return false;
  }
  struct sigaction action {};
  action.sa_sigaction = fatalSignalHandler;
  // SA_SIGINFO makes the kernel pass the signal details and register context that the callback
  // receives.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signo : fatal_signals) {
    if (::sigaction(signo, &action, nullptr) != 0) {
      const int code = errno;
      OMX_LOG_WARN("Signal registration for %@ failed: %@", platform::fromUtf8(strsignal(signo)),
                   platform::fromUtf8(std::strerror(code)));
      if (error) *error = posixError(code, platform::fromUtf8(std::strerror(code)));
      return false;
    }
  }
  return true;
}

}  // namespace ombrix
