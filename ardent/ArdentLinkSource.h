#pragma once
// The source Ardent's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource ardentLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"ardent");
  return source;
}

}  // namespace ombrix
