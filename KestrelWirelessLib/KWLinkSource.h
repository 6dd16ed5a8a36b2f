#pragma once
// The source the Kestrel SDK's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what the Kestrel SDK spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource kestrelLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"kestrel");
  return source;
}

inline platform::OutsideSource& kestrelSource() {
  static auto* source = new platform::OutsideSource("kestrel");
  return *source;
}

}  // namespace ombrix
