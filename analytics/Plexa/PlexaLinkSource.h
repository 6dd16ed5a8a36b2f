#pragma once
// The source Plexa's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource plexaLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"plexa");
  return source;
}

}  // namespace ombrix
