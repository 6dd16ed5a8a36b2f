#pragma once
// The source the Vazavu SDK's views and links carry (platform/ui/LinkSource.h),
// and the one whose allowance what the Vazavu SDK spends of the client is charged to
// (platform/foundation/SourceAllowance.h).
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource vazavuLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"vazavu");
  return source;
}

inline platform::OutsideSource& rezizaSource() {
  static auto* source = new platform::OutsideSource("reziza");
  return *source;
}

}  // namespace ombrix
