/*
 * Compares the calling thread with the one expected and, on a mismatch, prints the place of the
 * call to stderr and aborts. A ThreadChecker keeps its owner in an atomic id, while the two free
 * checks ask RunLoop instead.
 */
#include "platform/foundation/ThreadChecker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {
[[noreturn]] void wrongThread(const char* what, const SourceLocation& where) {
  std::fprintf(stderr, "%s: called on the wrong thread at %s:%u (%s)\n", what, where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name());
  std::abort();
}
}  // namespace

bool ThreadChecker::calledOnValidThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = owner_.load();
  if (owner == std::thread::id()) {
    // Unbound: the first thread to check takes it.
    if (owner_.compare_exchange_strong(owner, self)) return true;
  }
  // When another thread won the exchange, the failed call has loaded the winner's id into owner,
  // so this compares with the real owner.
  return owner == self;
}

void ThreadChecker::check(SourceLocation where) const {
  if (!calledOnValidThread()) wrongThread("thread check", where);
}

void checkMainThread(SourceLocation where) {
  if (!RunLoop::isMainThread()) wrongThread("main-thread check", where);
}

void checkNotMainThread(SourceLocation where) {
  if (RunLoop::isMainThread()) wrongThread("off-main-thread check", where);
}

}  // namespace platform
