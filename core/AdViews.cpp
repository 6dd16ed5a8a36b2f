#include "core/AdViews.h"

namespace ombrix {

// The ad views' own factory tells what an unknown type is.
std::shared_ptr<AdWrapperView> AdViews::newAdViewWithType(int32_t type) {
  return newAdView(type);
}

}  // namespace ombrix
