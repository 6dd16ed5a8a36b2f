#pragma once
// The source HappyRewards' views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what HappyRewards spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource happyRewardsLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"happyrewards");
  return source;
}

inline platform::OutsideSource& happyRewardsSource() {
  static auto* source = new platform::OutsideSource("happyrewards");
  return *source;
}

}  // namespace ombrix
