/*
 * Confirms the purchase of one store item, sends the request and shows its outcome, swapping one
 * state view at a time inside a panel. Confirming shows the progress view, subscribes to the
 * purchase notifications and then sends the request. The answer comes back as a notification, and
 * its content is read from the shared model controller. A reply leads to the success or the
 * failure view, while a network error or an absent reply leads to a retry view that repeats the
 * same path.
 */
#include "VazavuDeruded/VirtualGood/RUVVGPurchaseBox.h"

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/VirtualGood/RUVStoreCommon.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

using platform::Color;
using platform::Rect;
using platform::String;

// The view itself has a fixed 320 by 480 frame; boxFrame only places the panel inside it and sizes
// the state views.
RUVVGPurchaseBox::RUVVGPurchaseBox(const Rect& boxFrame,
                                   std::shared_ptr<RUVAllVGStoreItemClass> item)
    : platform::View(Rect{0, 0, 320, 480}), boxFrame_(boxFrame), vgStoreItem_(std::move(item)) {}

// Works only once a shared_ptr owns the box, as initWithFrame arranges, so it must not be called
// from the constructor.
std::shared_ptr<RUVVGPurchaseBox> RUVVGPurchaseBox::self() {
  return std::static_pointer_cast<RUVVGPurchaseBox>(shared_from_this());
}

std::shared_ptr<RUVVGPurchaseBox> RUVVGPurchaseBox::initWithFrame(
    const Rect& boxFrame, std::shared_ptr<RUVAllVGStoreItemClass> item) {
  auto box = std::make_shared<RUVVGPurchaseBox>(boxFrame, std::move(item));
  box->setBackgroundColor(Color::grey(0, 2.0f / 3));
  box->backGroundImage_ = std::make_shared<platform::ImageView>(boxFrame);
  box->backGroundImage_->setImage(RUVSettings::getBackPanelImage280_300());
  // Image views ignore touches by default, and the state views with their buttons sit inside this
  // one, so without this line no button would respond.
  box->backGroundImage_->setUserInteractionEnabled(true);
  box->addSubview(box->backGroundImage_);
  // The five state views start empty and each is filled the first time it is shown. They must
  // exist before initFirstView, which fills and shows the first.
  box->firstView_ = box->stateView();
  box->progressView_ = box->stateView();
  box->serverNetErrorView_ = box->stateView();
  box->responseReturnView_ = box->stateView();
  box->responseReturnViewUnSuccess_ = box->stateView();
  box->initFirstView();
  return box;
}

// The origin is 0,0 because the view is placed in the panel's own coordinates, not in those of the
// box.
std::shared_ptr<platform::View> RUVVGPurchaseBox::stateView() {
  return std::make_shared<platform::View>(Rect{0, 0, boxFrame_.size.width, boxFrame_.size.height});
}

void RUVVGPurchaseBox::addPrompt(platform::View& view, int32_t y, const String& text) {
  auto prompt = ShowBoxLabel::initCenterPromptForView(view, y);
  prompt->setFont(platform::Font::boldSystemFont(14));
  prompt->setText(text);
  view.addSubview(prompt);
}

void RUVVGPurchaseBox::addButton(platform::View& view, Place place, const String& title,
                                 void (RUVVGPurchaseBox::*action)()) {
  const float w = boxFrame_.size.width, h = boxFrame_.size.height;
  // In a panel 280 wide and 300 high, the left button spans x 30 to 130, the right one 150 to 250
  // and a centred one 90 to 190, with y at 252, which leaves 8 points below.
  const float x = place == Place::kLeft    ? w / 2 - 110
                  : place == Place::kRight ? w / 2 + 10
                                           : w / 2 - 50;
  auto button = RUVGenericButtons::initBlackStandarBtnWithFrame(Rect{x, h - 48, 100, 40});
  button->setAutoresizingMask(place == Place::kLeft ? 12 : place == Place::kRight ? 9 : 8);
  button->setBtnTitle(title);
  // The handler holds a plain pointer to the box. The box owns the button through its state view,
  // so a shared pointer here would make a cycle that keeps the box alive.
  button->addTarget(
      this, [this, action](platform::Control&) { (this->*action)(); },
      platform::ControlEvents::TouchUpInside);
  view.addSubview(button);
}

// Takes the previous state view out before adding the new one, so the panel holds one state at a
// time. Showing the current view again removes it and fades it back in.
void RUVVGPurchaseBox::visibleCurrentSubView(const std::shared_ptr<platform::View>& view) {
  if (currentView_) currentView_->removeFromSuperview();
  RUVUtil::animateRUVView(*view, kRUVTransitionFadeIn, 0.4f);
  backGroundImage_->addSubview(view);
  currentView_ = view;
}

void RUVVGPurchaseBox::initFirstView() {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded())
    facade->startSubBeaconWithName(kBeacon, true);
  // Tag 1 marks a state view as already filled, here and in the other init methods, so showing it
  // again does not add a second set of labels and buttons.
  if (firstView_->tag() != 1) {
    firstView_->setTag(1);
    addPrompt(
        *firstView_, 20,
        platform::format(u"Are you sure you want %@ For %@ %@?", vgStoreItem_->Name,
                         RUVUtil::formatString(vgStoreItem_->Price), vgStoreItem_->currencyName));
    addButton(*firstView_, Place::kLeft, u"Cancel", &RUVVGPurchaseBox::cancelBtnAction);
    addButton(*firstView_, Place::kRight, u"OK", &RUVVGPurchaseBox::submitVGStorePurchaseAction);
  }
  visibleCurrentSubView(firstView_);
}

void RUVVGPurchaseBox::initProgressView() {
  if (progressView_->tag() != 1) {
    progressView_->setTag(1);
    addPrompt(*progressView_, 15, u"Processing your request...");
    progressIndicator_ = std::make_shared<platform::ActivityIndicatorView>();
    progressIndicator_->setFrame(
        Rect{boxFrame_.size.width / 2 - 10, boxFrame_.size.height / 2, 20, 20});
    progressView_->addSubview(progressIndicator_);
  }
  // Kept outside the tag check because a retry shows this view again without rebuilding it.
  progressIndicator_->startAnimating();
  visibleCurrentSubView(progressView_);
}

void RUVVGPurchaseBox::initServerNetErrorView() {
  if (serverNetErrorView_->tag() != 1) {
    serverNetErrorView_->setTag(1);
    addPrompt(*serverNetErrorView_, 18, u"Service is unreachable!\n Do you want to retry?");
    addButton(*serverNetErrorView_, Place::kLeft, u"Cancel", &RUVVGPurchaseBox::cancelBtnAction);
    addButton(*serverNetErrorView_, Place::kRight, u"Retry", &RUVVGPurchaseBox::retryAction);
  }
  visibleCurrentSubView(serverNetErrorView_);
}

void RUVVGPurchaseBox::initResponseReturnView() {
  if (responseReturnView_->tag() != 1) {
    responseReturnView_->setTag(1);
    messageLabel_ = ShowBoxLabel::initCenterPromptForView(*responseReturnView_, 18);
    messageLabel_->setFont(platform::Font::boldSystemFont(14));
    addButton(*responseReturnView_, Place::kCentre, u"OK", &RUVVGPurchaseBox::okBtnAction);
  }
  // The success and failure views share messageLabel_. A view has one parent, so adding the label
  // here moves it out of the other view if it was there.
  responseReturnView_->addSubview(messageLabel_);
  visibleCurrentSubView(responseReturnView_);
}

void RUVVGPurchaseBox::initResponseReturnViewUnsuccessful() {
  if (responseReturnViewUnSuccess_->tag() != 1) {
    responseReturnViewUnSuccess_->setTag(1);
    // Reuses the label if the success view has already made it; otherwise makes it here, so the
    // caller can set its text on either path.
    if (!messageLabel_) {
      messageLabel_ = ShowBoxLabel::initCenterPromptForView(*responseReturnViewUnSuccess_, 18);
      messageLabel_->setFont(platform::Font::boldSystemFont(14));
    }
    addButton(*responseReturnViewUnSuccess_, Place::kLeft, u"Get More",
              &RUVVGPurchaseBox::getMoreBtnAction);
    addButton(*responseReturnViewUnSuccess_, Place::kRight, u"OK", &RUVVGPurchaseBox::okBtnAction);
  }
  responseReturnViewUnSuccess_->addSubview(messageLabel_);
  visibleCurrentSubView(responseReturnViewUnSuccess_);
}

// Both error notifications lead to the same retry view; only the first one goes on to read a
// reply.
void RUVVGPurchaseBox::addObservers() {
  namespace names = RUVServiceNotificationNames;
  observeAllWhileAlive(observers_, *this,
                       {{names::kPurchaseOk, &RUVVGPurchaseBox::submitVGStorePurchaseReturn},
                        {names::kPurchaseServiceError, &RUVVGPurchaseBox::internetErrorCase},
                        {names::kPurchaseNetError, &RUVVGPurchaseBox::internetErrorCase}});
}

void RUVVGPurchaseBox::removeObservers() {
  observers_.clear();
}

void RUVVGPurchaseBox::sendRequest() {
  RUVWebServiceInterface::sharedInstance().sendVGPurchaseItemRequest(
      RUVShadow::sharedInstance().genericParameters(), vgStoreItem_->VGStoreItemID);
}

// The observers are registered before the request goes out, so an answer posted at once is not
// missed.
void RUVVGPurchaseBox::submitVGStorePurchaseAction() {
  initProgressView();
  addObservers();
  sendRequest();
}

void RUVVGPurchaseBox::submitVGStorePurchaseReturn() {
  removeObservers();
  const auto& reply = RUVModelController::sharedInstance().getVGPurchaseReturnObj();
  // A success notification without a stored reply is treated like a connection failure, so the
  // user can retry.
  if (!reply) {
    initServerNetErrorView();
    return;
  }
  if (reply->success)
    initResponseReturnView();
  else
    initResponseReturnViewUnsuccessful();
  // Has to follow the branch above, since the label may not exist until one of those methods
  // creates it. A message that is not a string shows as empty text.
  messageLabel_->setText(reply->message.isString() ? reply->message.string() : String());
}

void RUVVGPurchaseBox::internetErrorCase() {
  initServerNetErrorView();
}

void RUVVGPurchaseBox::retryAction() {
  initProgressView();
  addObservers();
  sendRequest();
}

void RUVVGPurchaseBox::cancelBtnAction() {
  removeObservers();
  removeFromSuperview();
}

// Listeners hear of the purchase only if the stored reply reports success; after a failed one, OK
// just closes the box.
void RUVVGPurchaseBox::okBtnAction() {
  // Removing the box from its parent may drop its last owner, so this reference keeps it alive
  // until the method returns.
  auto keep = self();
  const auto& reply = RUVModelController::sharedInstance().getVGPurchaseReturnObj();
  if (reply && reply->success)
    platform::NotificationCenter::defaultCenter().postNotification(kPurchaseSuccess);
  removeMeFromSuperView();
}

void RUVVGPurchaseBox::getMoreBtnAction() {
  auto keep = self();
  auto wall = ruvStoreOfferWall(true);
  // The wall goes two levels up, beside the box's parent rather than inside it. The lookup must
  // come before the box is removed, since afterwards it has no superview. If either level is
  // missing, the wall is not shown but the box still closes.
  if (platform::View* parent = superview())
    if (platform::View* holder = parent->superview()) holder->addSubview(wall);
  removeMeFromSuperView();
}

// Ends the beacon that initFirstView started, then drops the observers so that a late answer
// cannot change a closed box.
void RUVVGPurchaseBox::removeMeFromSuperView() {
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) facade->endSubBeaconWithName(kBeacon);
  removeObservers();
  removeFromSuperview();
}

}  // namespace ombrix
