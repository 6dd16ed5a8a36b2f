/*
 * Passes theme colours to the Ardent view class, then leaves making the view to the base class.
 */
#include "app/AppAdViews.h"

#include "uikit/OmbrixStyle.h"

namespace ombrixapp {

std::shared_ptr<ombrix::AdWrapperView> AppAdViews::newAdView(int32_t type) {
  if (type == kAdArdent) {
    // Read anew for each Ardent view, before it is made.
    const ombrix::OmbrixStyle& style = ombrix::OmbrixStyle::sharedInstance();
    ombrix::OMXAdArdentView::setThemeColors(style.navigationBarTintColor(),
                                            style.viewBackgroundColor());
  }
  return OMXAdViews::newAdView(type);
}

}  // namespace ombrixapp
