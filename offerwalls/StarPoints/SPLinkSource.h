#pragma once
// The source the StarPoints wall's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource starPointsLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"starpoints");
  return source;
}

}  // namespace ombrix
