#pragma once
// The source Vantage's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource vantageLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"vantage");
  return source;
}

}  // namespace ombrix
