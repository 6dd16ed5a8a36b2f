#pragma once
// A timing log: named points in time while a page loads, printed as intervals.
#include <vector>

#include "platform/foundation/String.h"

namespace ombrix {

struct OMXTimestamp {
  platform::String name;
  double time;  // seconds, from the shared clock
};

class OMXTimestampArray {
 public:
  OMXTimestampArray();  // empty, started now

  double startTime() const { return startTime_; }
  void addTimestamp(const platform::String& name);
  void clear();  // the start time stays
  const std::vector<OMXTimestamp>& timestamps() const { return array_; }

  // "Timestamps:", then "\n(name, Nms)" per stamp (since the previous one), then
  // "\nTOTAL:Nms" from the start to the last stamp when there is one.
  platform::String description() const;

 private:
  std::vector<OMXTimestamp> array_;
  double startTime_;
};

}  // namespace ombrix
