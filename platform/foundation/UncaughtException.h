#pragma once
// The process's uncaught-exception handler: called with the exception that nothing caught,
// just before the process ends. Exceptions that are not the platform's own reach it as
// "NSGenericException" with their message as the reason.
//
// Threads: install at start-up; the handler runs on the thread whose exception escaped.
#include "platform/foundation/Exception.h"

namespace platform {

using UncaughtExceptionHandler = void (*)(const Exception& exception);

// Replaces the handler (nullptr: none). The first call hooks std::terminate.
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler uncaughtExceptionHandler();

}  // namespace platform
