#include "core/Tracer.h"

#include <charconv>
#include <iterator>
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
  // "LEVEL File.cpp:L12 function\n\tmessage", put together piece by piece: pages can log on
  // every call, and the general formatter costs several times the joining. Names are read as
  // UTF-8, so a malformed path only turns into replacement characters.
  char number[12];
  char* const numberEnd = std::to_chars(std::begin(number), std::end(number), lineNumber).ptr;
  platform::String line = platform::fromAscii(levelName(level));
  line += u' ';
  line += file ? platform::fromUtf8(lastPathComponent(file)) : platform::String(u"(null)");
  line += u":L";
  line.append(number, numberEnd);
  line += u' ';
  line += function ? platform::fromUtf8(function) : platform::String(u"(null)");
  line += u"\n\t";
  line += message;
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
