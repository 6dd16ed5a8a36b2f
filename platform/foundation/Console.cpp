/*
 * Sends each line to the installed sink, or to stderr when none is set, with one lock over both
 * printing and swapping.
 */
#include "platform/foundation/Console.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
ConsoleSink& sink() {
  static ConsoleSink s;
  return s;
}
}  // namespace

void consoleLog(const String& line) {
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    String text = line;
    while (!text.empty() && text.back() == u'\n') text.pop_back();
    // The lock is still held here, so a sink must not call consoleLog or setConsoleSink itself.
    sink()(text);
    return;
  }
  std::string bytes = toUtf8(line);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

ConsoleSink setConsoleSink(ConsoleSink next) {
  std::lock_guard lock(sinkMutex());
  ConsoleSink previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

}  // namespace platform
