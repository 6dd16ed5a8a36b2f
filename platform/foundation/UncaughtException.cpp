/*
 * Hooks std::terminate so that an exception nothing caught reaches the installed handler before
 * the process ends. The handler sits in an atomic and can be replaced at any time, while the hook
 * itself is set once.
 */
#include "platform/foundation/UncaughtException.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace platform {

namespace {

std::atomic<UncaughtExceptionHandler> gHandler{nullptr};
std::once_flag gHooked;
std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void onTerminate() {
  // Runs once: a handler that throws again must not come back here.
  static std::atomic<bool> entered{false};
  if (!entered.exchange(true)) {
    // Null when terminate was called with no exception in flight; the handler is then skipped.
    if (std::exception_ptr current = std::current_exception()) {
      if (UncaughtExceptionHandler handler = gHandler.load()) {
        try {
          std::rethrow_exception(current);
        } catch (const Exception& e) {
          handler(e);
        } catch (const std::exception& e) {
          handler(Exception(u"NSGenericException", fromUtf8(e.what())));
        } catch (...) {
          handler(Exception(u"NSGenericException", u"unknown exception"));
        }
      }
    }
  }
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

}  // namespace

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  // Hooking twice would save onTerminate as its own predecessor, and it would then call itself
  // without end.
  std::call_once(gHooked, [] { gPreviousTerminate = std::set_terminate(onTerminate); });
  gHandler.store(handler);
}

UncaughtExceptionHandler uncaughtExceptionHandler() {
  return gHandler.load();
}

}  // namespace platform
