/*
 * Formats durations as clock text and writes icon bytes to disk for the screen classes that derive
 * from RUVScreenUtilities.
 */
#include "VazavuDeruded/Offers/RUVScreenUtilities.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

// One field of the clock text: "00" below 1, one digit padded with "0".
platform::String ruvClockField(int32_t value) {
  if (value < 1) return u"00";
  if (value <= 9) return platform::format(u"0%d", value);
  return platform::format(u"%d", value);
}

}  // namespace

platform::String ruvFormatTime(int32_t seconds) {
  // Each unit is taken out before the next is computed: 3725 gives 1 hour, leaves 125, then 2
  // minutes and 5 seconds, "01:02:05". Negative input leaves each field below 1, hence "00".
  const int32_t hours = seconds / 3600;
  if (hours >= 1) seconds -= hours * 3600;
  const int32_t minutes = seconds / 60;
  if (minutes >= 1) seconds -= minutes * 60;
  return ruvClockField(hours) + u":" + ruvClockField(minutes) + u":" + ruvClockField(seconds);
}

bool ruvWriteImageFile(const platform::Data& data, const platform::String& path) {
  return platform::writeFileAtomically(platform::pathFromString(path), data);
}

}  // namespace ombrix
