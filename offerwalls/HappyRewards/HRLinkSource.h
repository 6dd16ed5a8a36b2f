#pragma once
// The source HappyRewards' views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource happyRewardsLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"happyrewards");
  return source;
}

}  // namespace ombrix
