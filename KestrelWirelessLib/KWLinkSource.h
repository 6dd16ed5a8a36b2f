#pragma once
// The source the Kestrel SDK's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource kestrelLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"kestrel");
  return source;
}

}  // namespace ombrix
