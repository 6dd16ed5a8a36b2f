/*
 * Keeps one process-wide handler behind a mutex and routes each failure message to it, or to the
 * console when none is set.
 */
#include "platform/foundation/Assertion.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Console.h"

namespace platform {
namespace {

std::mutex& assertionHandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

AssertionHandler& installedAssertionHandler() {
  static AssertionHandler handler;
  return handler;
}

}  // namespace

void assertionFailure(const String& message) {
  // Copied under the lock but called after its release, so a handler may itself call
  // setAssertionHandler without deadlocking.
  AssertionHandler handler;
  {
    std::lock_guard lock(assertionHandlerMutex());
    handler = installedAssertionHandler();
  }
  if (handler) {
    handler(message);
    return;
  }
  consoleLog(u"*** Assertion failure: " + message);
#ifndef NDEBUG
  std::abort();
#endif
}

AssertionHandler setAssertionHandler(AssertionHandler handler) {
  std::lock_guard lock(assertionHandlerMutex());
  AssertionHandler previous = std::move(installedAssertionHandler());
  installedAssertionHandler() = std::move(handler);
  return previous;
}

}  // namespace platform
