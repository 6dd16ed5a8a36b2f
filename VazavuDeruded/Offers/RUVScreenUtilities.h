#pragma once
// The screen utilities the SDK's list and score screens carry as operations of their own
// classes: the number text, the clock text, the icon file cache and Base64 decoding. There is
// one implementation, the core's (RUVUtil): a screen class derives from
// RUVScreenUtilities<itself>, and the operations below forward there.
//
// saveImageData and dataWithBase64EncodedString go through the class they are called on
// (Self::imagePathForID, Self::initWithBase64EncodedString), so a screen class that declares
// its own path or decoder has both used. Ids are outside text: the core's imagePathForID keeps
// every id inside "<documents>/reziza".
// Threads: the caller's; nothing is kept between calls.
#include <cstdint>

#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

// "hh:mm:ss", each field at least two digits, the hours unbounded; 0 or less: "00:00:00".
platform::String ruvFormatTime(int32_t seconds);
// Writes the bytes to the path through a temporary file renamed into place: a failed write
// leaves the file that was there.
bool ruvWriteImageFile(const platform::Data& data, const platform::String& path);

template <class Self>
class RUVScreenUtilities {
 public:
  platform::String formatString(int32_t number) const { return RUVUtil::formatString(number); }
  platform::String formatTime(int32_t seconds) const { return ruvFormatTime(seconds); }

  static platform::String imagePathForID(platform::StringView imageID) {
    return RUVUtil::imagePathForID(imageID);
  }
  static bool saveImageData(const platform::Data& data, platform::StringView imageID) {
    return ruvWriteImageFile(data, Self::imagePathForID(imageID));
  }
  static platform::Data initWithBase64EncodedString(platform::StringView text) {
    return RUVUtil::initWithBase64EncodedString(text);
  }
  static platform::Data dataWithBase64EncodedString(platform::StringView text) {
    return Self::initWithBase64EncodedString(text);
  }

 protected:
  RUVScreenUtilities() = default;
  ~RUVScreenUtilities() = default;
};

}  // namespace ombrix
