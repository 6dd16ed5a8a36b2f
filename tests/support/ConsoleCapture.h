/*
 * Swaps in a sink that stores each line as UTF-8 under a lock, and puts the earlier sink back on
 * destruction, so overlapping captures must end in reverse order.
 */
#pragma once
// Collects what the code under test prints to the console, for the lifetime of the object.
#include <mutex>
#include <vector>

#include "platform/foundation/Console.h"

namespace testsupport {

class ConsoleCapture {
 public:
  ConsoleCapture() {
    previous_ = platform::setConsoleSink([this](const platform::String& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(platform::toUtf8(line));
    });
  }
  ~ConsoleCapture() { platform::setConsoleSink(std::move(previous_)); }
  // The installed sink holds this object's address, which a copy would not share.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(std::string_view text) const {
    // Searches a copy: lines() takes the lock itself, and mutex_ is not recursive.
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::ConsoleSink previous_;
};

}  // namespace testsupport
