#pragma once
// The source Halcyon's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource halcyonLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"halcyon");
  return source;
}

}  // namespace ombrix
