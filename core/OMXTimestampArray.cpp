/*
 * Stores absolute clock readings as they come and works out the intervals only when the log is
 * printed.
 */
#include "core/OMXTimestampArray.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {
// Whole milliseconds, cut toward zero, narrowed as the device's int.
int32_t millis(double seconds) {
  // Through 64 bits first, since converting a double outside the int32_t range directly is
  // undefined.
  return static_cast<int32_t>(static_cast<int64_t>(seconds * 1000));
}
}  // namespace

OMXTimestampArray::OMXTimestampArray() : startTime_(platform::Clock::shared().now()) {}

void OMXTimestampArray::addTimestamp(const platform::String& name) {
  array_.push_back({name, platform::Clock::shared().now()});
}

void OMXTimestampArray::clear() {
  array_.clear();
}

platform::String OMXTimestampArray::description() const {
  platform::String out = u"Timestamps:";
  // Even after clear(), the first interval counts from construction.
  double previous = startTime_;
  for (const auto& stamp : array_) {
    out += platform::format("\n(%@, %dms)", stamp.name, millis(stamp.time - previous));
    previous = stamp.time;
  }
  // Cut separately, so it can exceed the intervals' sum: stamps at 1.6 and 3.2 ms print 1, 1,
  // total 3.
  if (!array_.empty())
    out += platform::format("\nTOTAL:%dms", millis(array_.back().time - startTime_));
  return out;
}

}  // namespace ombrix
