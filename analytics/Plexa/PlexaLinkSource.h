#pragma once
// The source Plexa's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what Plexa spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource plexaLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"plexa");
  return source;
}

inline platform::OutsideSource& plexaSource() {
  static auto* source = new platform::OutsideSource("plexa");
  return *source;
}

}  // namespace ombrix
