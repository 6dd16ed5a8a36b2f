#pragma once
// The source the StarPoints wall's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what the StarPoints wall spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource starPointsLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"starpoints");
  return source;
}

inline platform::OutsideSource& starPointsSource() {
  static auto* source = new platform::OutsideSource("starpoints");
  return *source;
}

}  // namespace ombrix
