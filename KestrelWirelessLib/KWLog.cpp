/*
 * Keeps two process-wide atomic switches and builds the SDK's log lines. Plain messages and errors
 * both go through KWLogLineText, so they have one form; an error is printed first and then kept in
 * the ad cache's store. The functions here do not look at the logging switch: the KWLog template
 * tests it before it calls them.
 */
#include "KestrelWirelessLib/KWLog.h"

#include <atomic>
#include <string_view>

#include "KestrelWirelessLib/KWCacheManager.h"
#include "platform/foundation/Console.h"

namespace ombrix {
namespace {

std::atomic<int32_t> kwRunMode{0};
std::atomic<bool> kwVerboseLog{false};

}  // namespace

void KWSetTestMode(int32_t flag) {
  kwRunMode.store(flag == 1 ? 1 : 0);
}

int32_t KWRunMode() {
  return kwRunMode.load();
}

void KWSetRunMode(int32_t mode) {
  kwRunMode.store(mode);
}

void KWSetLogging(bool on) {
  kwVerboseLog.store(on);
}

bool KWIsLoggingOn() {
  return kwVerboseLog.load();
}

platform::String KWLogLineText(const char* file, const char* function, int32_t line,
                               const platform::String& message) {
  // A null file or function reads as empty text. Only what follows the last slash is kept:
  // "lib/KWLog.cpp" gives "KWLog.cpp", and a path without a slash stays whole.
  std::string_view path(file ? file : "");
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return platform::format(u"%@:%d %@; %@", platform::fromUtf8(path), line,
                          platform::fromUtf8(function ? function : ""), message);
}

void KWLogMessage(const char* file, const char* function, int32_t line,
                  const platform::String& message) {
  platform::consoleLog(KWLogLineText(file, function, line, message));
}

void KWLogErrorMessage(const char* file, const char* function, int32_t line,
                       const platform::String& message) {
  const platform::String text = KWLogLineText(file, function, line, message);
  platform::consoleLog(text);
  KWCacheManager::sharedKWCacheManager().logErrorMessage(text);
}

}  // namespace ombrix
