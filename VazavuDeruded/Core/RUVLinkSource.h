#pragma once
// The source the Vazavu SDK's views and links carry (platform/ui/LinkSource.h).
#include "platform/ui/LinkSource.h"

namespace ombrix {

inline platform::LinkSource vazavuLinkSource() {
  static const platform::LinkSource source = platform::addLinkSource(u"vazavu");
  return source;
}

}  // namespace ombrix
