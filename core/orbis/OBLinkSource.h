#pragma once
// The source Orbis Connect's dialog and its links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource orbisLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"orbis");
  return source;
}

}  // namespace ombrix
