#pragma once
// The client's one logger. Every part reports warnings and errors through it with the source
// file, line, function, a level and a formatted message; errors also go to analytics. Any
// thread may log at any time.
//
// Call sites use the macros at the end:  OMX_LOG_WARN("failed to open %@", path);
#include <cstdint>

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

namespace ombrix {

// Log levels; any other value is printed as "Unknown".
enum TraceLevel : int32_t { kTraceDebug = 0, kTraceInfo = 1, kTraceWarn = 2, kTraceError = 3 };

class Tracer {
 public:
  static Tracer& sharedTracer();

  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Writes one log line. DEBUG and INFO lines are dropped before anything is formatted.
  // file: a source path (only its last component is printed); function: the function name.
  template <class Fmt, class... Args>
  void output(const char* file, int32_t lineNumber, const char* function, int32_t level,
              const Fmt& fmt, const Args&... args) {
    if (level == kTraceDebug || level == kTraceInfo) return;
    outputMessage(file, lineNumber, function, level, platform::format(fmt, args...));
  }

  // The same with the message already formatted.
  void outputMessage(const char* file, int32_t lineNumber, const char* function, int32_t level,
                     const platform::String& message);

  // Logs an error with the exception's fields at ERROR and reports it to analytics as it is.
  // exception may be null.
  static void logError(const platform::String& name, const platform::String& message,
                       const platform::Exception* exception);

  // Does nothing on the main thread; anywhere else it is an assertion failure: raises
  // NSInternalInconsistencyException "<text> should only be invoked in UI thread".
  void checkUIThread(const platform::String& text);

  // The printed name of a level.
  static const char* levelName(int32_t level);

 private:
  Tracer() = default;
};

}  // namespace ombrix

#define OMX_LOG(level, ...) \
  ::ombrix::Tracer::sharedTracer().output(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)
#define OMX_LOG_DEBUG(...) OMX_LOG(::ombrix::kTraceDebug, __VA_ARGS__)
#define OMX_LOG_INFO(...) OMX_LOG(::ombrix::kTraceInfo, __VA_ARGS__)
#define OMX_LOG_WARN(...) OMX_LOG(::ombrix::kTraceWarn, __VA_ARGS__)
#define OMX_LOG_ERROR(...) OMX_LOG(::ombrix::kTraceError, __VA_ARGS__)
