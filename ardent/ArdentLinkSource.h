#pragma once
// The source Ardent's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what Ardent spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource ardentLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"ardent");
  return source;
}

inline platform::OutsideSource& ardentSource() {
  static auto* source = new platform::OutsideSource("ardent");
  return *source;
}

}  // namespace ombrix
