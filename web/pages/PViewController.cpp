/*
 * Passes the view life cycle on to a content controller whose view is placed inside this
 * controller's own, and answers rotation requests from a stored setting.
 */
#include "web/pages/PViewController.h"

#include "platform/ui/View.h"

namespace ombrix {

void PViewController::viewDidLoad() {
  // Set the content controller before the view loads: the setter just stores it, and its view is
  // added nowhere else.
  if (contentController_) view()->addSubview(contentController_->view());
}

void PViewController::viewWillAppear(bool animated) {
  if (contentController_) contentController_->viewWillAppear(animated);
}

void PViewController::viewDidAppear(bool animated) {
  if (contentController_) contentController_->viewDidAppear(animated);
}

void PViewController::viewWillDisappear(bool animated) {
  if (contentController_) contentController_->viewWillDisappear(animated);
}

void PViewController::viewDidDisappear(bool animated) {
  if (contentController_) contentController_->viewDidDisappear(animated);
}

bool PViewController::shouldAutorotateToInterfaceOrientation(
    platform::InterfaceOrientation orientation) {
  if (allowArbitraryOrientation_ == kOrientationLandscape)
    return platform::isLandscape(orientation);
  return orientation == platform::InterfaceOrientation::Portrait;
}

void PViewController::updateFrame(const platform::Rect&) {
  // Call before the view is resized, since restoreFrame applies whatever was last stored here.
  oldFrame_ = view()->frame();
}

void PViewController::restoreFrame() {
  view()->setFrame(oldFrame_);
}

}  // namespace ombrix
