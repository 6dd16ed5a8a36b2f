/*
 * Ties a banner container to the controller behind it and supplies the mediation with controllers
 * that share one adapter table. The container's delegate hears of custom ads through that
 * controller, so without one a new delegate is simply stored.
 */
#include "Ads/RUVAdModel.h"

#include "Ads/RUVAdController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

RUVAdView::RUVAdView(const platform::Rect& frame) {
  setFrame(frame);
  setBackgroundColor(platform::Color::clear());
  setCanRotateFlagAndReturn();
}

void RUVAdView::drawRect(platform::GraphicsContext& /*context*/, const platform::Rect& /*rect*/) {}

void RUVAdView::didMoveToSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVBannerView::didMoveToSuperview();
  // Gives back the rotation flag taken in the constructor; a move to another superview keeps it.
  if (!superview()) removeCanRotateFlagAndReturn();
}

void RUVAdView::setDelegate(std::shared_ptr<RUVAdViewDelegate> delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(4, "setting users delecate");
  delegate_ = std::move(delegate);
  if (auto controller = adController()) {
    // Held here too: the host may let the container's delegate go from inside the calls.
    auto held = delegate_;
    // End comes before start, so a custom ad already showing is closed and then shown again
    // through the new delegate.
    controller->handleCustomAdEndSelector(held);
    controller->handleCustomAdStartSelector(held);
  }
}

std::shared_ptr<RUVAdModel> RUVAdModel::install(const RUVAdAdapterTable& table) {
  auto model = std::make_shared<RUVAdModel>(table);
  RUVAdMediation::install(model);
  return model;
}

std::shared_ptr<RUVAdController> RUVAdModel::getRUVAdController(int32_t eventID) {
  // The base registry returns the general banner type, and the cast turns any other kind into
  // null.
  OMBRIX_CHECK_MAIN_THREAD();
  return std::dynamic_pointer_cast<RUVAdController>(getAdController(eventID));
}

std::shared_ptr<RUVBannerController> RUVAdModel::newAdController() {
  OMBRIX_CHECK_MAIN_THREAD();
  return RUVAdController::create(table_);
}

}  // namespace ombrix
