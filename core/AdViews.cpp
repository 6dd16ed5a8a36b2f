#include "core/AdViews.h"

#include "core/Tracer.h"

namespace ombrix {

std::shared_ptr<AdWrapperView> AdViews::newAdViewWithType(int32_t type) {
  if (type < kAdArdent || type > kAdPlexa) {
    OMX_LOG_WARN("unknown ad type %d", type);
    return nullptr;
  }
  return newAdView(type);
}

}  // namespace ombrix
