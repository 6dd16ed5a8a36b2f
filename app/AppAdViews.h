#pragma once
// The application's ad views (Ads/) as the client core makes them: the Ardent banner takes
// the theme's colours.
#include "Ads/OMXAdWrapperView.h"

namespace ombrixapp {

class AppAdViews final : public ombrix::OMXAdViews {
 protected:
  std::shared_ptr<ombrix::AdWrapperView> newAdView(int32_t type) override;
};

}  // namespace ombrixapp
