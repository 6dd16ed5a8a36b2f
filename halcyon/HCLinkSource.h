#pragma once
// The source Halcyon's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what Halcyon spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource halcyonLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"halcyon");
  return source;
}

inline platform::OutsideSource& halcyonSource() {
  static auto* source = new platform::OutsideSource("halcyon");
  return *source;
}

}  // namespace ombrix
