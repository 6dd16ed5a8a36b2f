#pragma once
// The Kestrel SDK's run mode and its two log functions.
//
// The run mode picks the servers (see KWServers.h): 0 production, 1 test (production servers,
// and "&test=1" on ad requests), 2 quality assurance, 3 staging; any other value has no server.
// KWLog prints only while logging is on; KWLogError always prints and then keeps the line in
// the ad cache's error log.
//
// Threads: any thread. The switches are atomic words, so a worker thread reading them while
// the application sets them sees one value or the other.
#include <cstdint>

#include "platform/foundation/Format.h"
#include "platform/foundation/String.h"

namespace ombrix {

// 1 gives the test mode; every other value production.
void KWSetTestMode(int32_t flag);
int32_t KWRunMode();
// Any run mode, for tools and tests (modes 2 and 3 have no public switch).
void KWSetRunMode(int32_t mode);

void KWSetLogging(bool on);
bool KWIsLoggingOn();

// "<file name>:<line> <function>; <message>".
platform::String KWLogLineText(const char* file, const char* function, int32_t line,
                               const platform::String& message);
void KWLogMessage(const char* file, const char* function, int32_t line,
                  const platform::String& message);
void KWLogErrorMessage(const char* file, const char* function, int32_t line,
                       const platform::String& message);

template <class... Args>
void KWLog(const char* file, const char* function, int32_t line, const char* fmt,
           const Args&... args) {
  if (!KWIsLoggingOn()) return;
  KWLogMessage(file, function, line, platform::format(fmt, args...));
}

template <class... Args>
void KWLogError(const char* file, const char* function, int32_t line, const char* fmt,
                const Args&... args) {
  KWLogErrorMessage(file, function, line, platform::format(fmt, args...));
}

}  // namespace ombrix

// The call sites' form: the source position is filled in.
#define KW_LOG(...) ::ombrix::KWLog(__FILE__, __func__, __LINE__, __VA_ARGS__)
#define KW_LOG_ERROR(...) ::ombrix::KWLogError(__FILE__, __func__, __LINE__, __VA_ARGS__)
