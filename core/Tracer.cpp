#include "core/Tracer.h"

#include <string_view>

#include "core/AnalyticsReporter.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

namespace {

// The last path component: what follows the last "/", trailing slashes ignored.
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Tracer& Tracer::sharedTracer() {
  static Tracer instance;  // created once, under the runtime's own lock
  return instance;
}

const char* Tracer::levelName(int32_t level) {
  switch (level) {
    case kTraceDebug:
      return "DEBUG";
    case kTraceInfo:
      return "INFO";
    case kTraceWarn:
      return "WARN";
    case kTraceError:
      return "ERROR";
    default:
      return "Unknown";
  }
}

void Tracer::outputMessage(const char* file, int32_t lineNumber, const char* function,
                           int32_t level, const platform::String& message) {
  if (level == kTraceDebug || level == kTraceInfo) return;
  // %s reads the name as UTF-8, so a malformed path only turns into replacement characters.
  const std::string fileName = file ? std::string(lastPathComponent(file)) : "(null)";
  platform::String functionName = function ? platform::fromUtf8(function) : u"(null)";
  platform::String line =
      platform::format("%@ %s:L%d %@\n\t%@", platform::fromAscii(levelName(level)),
                       fileName.c_str(), lineNumber, functionName, message);
  platform::consoleLog(line);
  if (level == kTraceError) AnalyticsReporter::shared()->logError(u"ERROR-LOG", line, nullptr);
}

void Tracer::logError(const platform::String& name, const platform::String& message,
                      const platform::Exception* exception) {
  platform::Value exceptionName, reason, userInfo;  // absent prints as "(null)"
  if (exception) {
    exceptionName = exception->name();
    reason = exception->reason();
    userInfo = exception->userInfo();
  }
  OMX_LOG_ERROR("%@, %@, %@, %@, %@", name, message, exceptionName, reason, userInfo);
  AnalyticsReporter::shared()->logError(name, message, exception);
}

void Tracer::checkUIThread(const platform::String& text) {
  if (platform::RunLoop::isMainThread()) return;
  // What the platform's assertion handler does: name the method and object on the console,
  // then raise.
  platform::consoleLog(platform::format(
      "*** Assertion failure in Tracer::checkUIThread, object <Tracer: %p>, %s:%d",
      static_cast<const void*>(this), std::string(lastPathComponent(__FILE__)).c_str(), __LINE__));
  throw platform::Exception(platform::kNSInternalInconsistencyException,
                            platform::format("%@ should only be invoked in UI thread", text));
}

}  // namespace ombrix
