#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"

#include <atomic>

namespace ombrix {

namespace {
std::atomic<int32_t> ruvLogThreshold{RUVLog::kDefaultThreshold};
}  // namespace

void RUVLog::setLogThreshold(int32_t threshold) {
  ruvLogThreshold.store(threshold, std::memory_order_relaxed);
}

int32_t RUVLog::logThreshold() {
  return ruvLogThreshold.load(std::memory_order_relaxed);
}

void RUVLog::print(int32_t level, const platform::String& message) {
  // The prefix is formatted on its own: the message is finished text, never a format.
  platform::consoleLog(platform::format("[Log Level: %d]; ", level) + message + u"\n");
}

}  // namespace ombrix
