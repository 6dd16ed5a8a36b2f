#pragma once
// The source Vantage's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what Vantage spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource vantageLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"vantage");
  return source;
}

inline platform::OutsideSource& vantageSource() {
  static auto* source = new platform::OutsideSource("vantage");
  return *source;
}

}  // namespace ombrix
