/*
 * Builds the page of one store item from fixed frames on a 320 point wide screen and handles what
 * follows a purchase or Back. tabType_ decides what the page offers: 0 a buy button, 1 the
 * download row borrowed from the store's list, 2 a button to the offer wall. The purchase box
 * answers through a notification, which queues the download and sets updateOnBack_; Back then
 * passes the news on to the store. Call setTabType first and loadView next, because the actions
 * use the item, panels and views that loadView makes.
 */
#include "VazavuDeruded/VirtualGood/AllVirtualGoodsDetailView.h"

#include <cmath>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/VirtualGood/RUVStoreCommon.h"
#include "VazavuDeruded/VirtualGood/RUVVGPurchaseBox.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/AlertView.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::String;

namespace {

void detailShadow(platform::Label& label) {
  label.setBackgroundColor(Color::clear());
  ruvLabelShadow(label);
}

}  // namespace

void AllVirtualGoodsDetailView::addObserverForSuccessfullPurchasedItem() {
  purchaseObserver_ = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(), RUVVGPurchaseBox::kPurchaseSuccess,
      [this](const platform::Notification&) { purchasedItemSuccessfullyAction(); });
}

void AllVirtualGoodsDetailView::removeObserverForSuccessfullPurchasedItem() {
  purchaseObserver_.reset();
}

// Finds the progress row that the download handler keeps for the current item. With queue true the
// item is first handed over for download; with false this is a mere lookup. The result is null
// when there is no handler or no item yet, so callers test it before use.
std::shared_ptr<platform::View> AllVirtualGoodsDetailView::queueRow(bool queue) {
  auto handler = RUVFileDownloadHandler::shared();
  if (!handler || !currentVGStoreItemRef_) return nullptr;
  if (queue) handler->downloadItem(*currentVGStoreItemRef_);
  return handler->getVGPurchasedItemDownloadProgressView(currentVGStoreItemRef_->VGStoreItemID);
}

// The item must not be null, as it is read at once. The thumbnail may be null and is then replaced
// by an empty image view. The page is built afresh on top of what is there, so this is meant to
// run once per view.
void AllVirtualGoodsDetailView::loadView(std::shared_ptr<RUVAllVGStoreItemClass> item,
                                         std::shared_ptr<platform::ImageView> thumbImage) {
  addObserverForSuccessfullPurchasedItem();
  transparentViewForDisabling_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  transparentViewForDisabling_->setBackgroundColor(Color::clear());
  currentVGStoreItemRef_ = std::move(item);
  // The argument has been moved from by now, so the item is read through the member, which also
  // keeps this reference valid.
  const RUVAllVGStoreItemClass& it = *currentVGStoreItemRef_;
  if (!thumbImage) thumbImage = std::make_shared<platform::ImageView>(Rect{});

  headerView_ = RURIDAvirureverAvoZizu::initWithTitle(u"Detail", 0);
  headerView_->setNavBarLeftBtnWithTitle(u" Back ");
  headerView_->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backtoGameAction(); },
      platform::ControlEvents::TouchUpInside);
  addSubview(headerView_);

  auto backdrop = std::make_shared<platform::View>(Rect{0, 46, 320, 392});
  auto backdropImage = std::make_shared<platform::ImageView>(Rect{0, 0, 320, 390});
  backdropImage->setImage(RUVUtil::gradientButtonImage(1, 392, 0, 0));
  backdrop->addSubview(backdropImage);
  backdrop->setUserInteractionEnabled(true);
  addSubview(backdrop);

  const int32_t code = RUVUtil::getUserDefinedColorCode();
  panels_[0] = std::make_shared<platform::ImageView>(Rect{2, 54, 316, 120});
  panels_[0]->setImage(RUVUtil::userColorGradientButtonImage(120, code, 150, 180, 210));
  panels_[0]->setUserInteractionEnabled(true);
  panels_[1] = std::make_shared<platform::ImageView>(Rect{2, 181, 316, 245});
  panels_[1]->setImage(RUVUtil::userColorGradientButtonImage(245, code, 170, 200, 220));
  panels_[1]->setUserInteractionEnabled(true);

  // The upper panel.
  thumbImage->setFrame(Rect{2, 10, 57, 57});
  panels_[0]->addSubview(thumbImage);
  auto reflection = std::make_shared<platform::ImageView>(Rect{2, 64, 57, 22});
  reflection->setImage(RUVUtil::reflectedImage(*thumbImage, 22));
  panels_[0]->addSubview(reflection);
  auto name = PanelLabel::initAutoFitLabelWithWrappedText(
      it.Name, 200, Font::fontWithName(u"Helvetica-Bold", 17.5f), 62, 8, 0);
  detailShadow(*name);
  name->updateLabelSize();
  panels_[0]->addSubview(name);
  float h = name->getHeightWithoutMargin();
  auto type = PanelLabel::initAutoFitLabelWithWrappedText(it.VGStoreItemTypeName, 160,
                                                          Font::systemFont(13), 62, h + 3);
  type->setFont(Font::fontWithName(u"Helvetica-Bold", 12));
  type->setTextColor(Color::fromRGB24(0x2B2B2B));
  detailShadow(*type);
  panels_[0]->addSubview(type);
  h += type->getHeightWithoutMargin();
  // The bottom edge of the type label places a borrowed download row 12 points lower. A label that
  // ends at y 45 puts the row at y 57, so a wrapped type name pushes the row down.
  const float typeBottom = type->frame().origin.y + type->frame().size.height;
  auto price = std::make_shared<platform::Label>(Rect{252, 12, 60, 20});
  price->setFont(Font::boldSystemFont(13));
  detailShadow(*price);
  price->setTextAlignment(platform::TextAlignment::Center);
  price->setText(RUVUtil::formatString(it.Price));
  panels_[0]->addSubview(price);
  auto currency = std::make_shared<platform::Label>(Rect{253, 27, 60, 40});
  currency->setFont(Font::boldSystemFont(13));
  detailShadow(*currency);
  currency->setNumberOfLines(2);
  currency->setTextAlignment(platform::TextAlignment::Center);
  currency->setText(ruvStoreCurrencyName());
  panels_[0]->addSubview(currency);

  if (tabType_ == 0) {
    // The caption is a label of its own, laid 2 points lower than the button. Both use the
    // coordinates of the whole view, not those of the panel, and are added at the end of this
    // method.
    buyWithOfferBtnLabel_ = std::make_shared<platform::Label>(Rect{200, 133.5f, 115, 32});
    buyWithOfferBtnLabel_->setTextColor(Color::white());
    buyWithOfferBtnLabel_->setShadowColor(RUVUtil::getUserDefinedColor());
    buyWithOfferBtnLabel_->setShadowOffset({0, 1});
    buyWithOfferBtnLabel_->setTextAlignment(platform::TextAlignment::Center);
    buyWithOfferBtnLabel_->setFont(Font::boldSystemFont(14));
    buyWithOfferBtnLabel_->setBackgroundColor(Color::clear());
    buyWithOfferBtnLabel_->setText(u"Get this item");
    buyWithOfferBtn_ = std::make_shared<RUVGenericButtons>(Rect{200, 131.5f, 115, 32});
    buyWithOfferBtn_->titleLabel().setFont(Font::boldSystemFont(13));
    buyWithOfferBtn_->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(32, 95),
                                         platform::ControlState::Normal);
    buyWithOfferBtn_->addTarget(
        this, [this](platform::Control&) { buyWithOfferBtnAction(); },
        platform::ControlEvents::TouchUpInside);
  } else if (tabType_ == 1) {
    RUVLog::logWithLevel(4, "Download Pressed");
    if (auto row = queueRow(false)) {
      RUVLog::logWithLevel(4, "Progress View Returned");
      // The row's holder and frame must be noted before the row is moved, because adding it to the
      // panel takes it out of the list cell. backtoGameAction uses both to put it back where it
      // was.
      if (platform::View* holder = row->superview()) indicSuperView_ = holder->shared_from_this();
      prevIndicRect_ = row->frame();
      row->setFrame(Rect{row->frame().origin.x, typeBottom + 12, row->frame().size.width,
                         row->frame().size.height});
      panels_[0]->addSubview(row);
    }
  } else if (tabType_ == 2) {
    buyWithOfferBtn_ = std::make_shared<RUVGenericButtons>(Rect{216, 161.5f, 95, 32});
    buyWithOfferBtn_->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(32, 95),
                                         platform::ControlState::Normal);
    buyWithOfferBtn_->titleLabel().setFont(Font::boldSystemFont(13));
    buyWithOfferBtn_->addTarget(
        this, [this](platform::Control&) { viewStatusButtonAction(); },
        platform::ControlEvents::TouchUpInside);
    panels_[0]->addSubview(buyWithOfferBtn_);
  }

  // The lower panel.
  contentScrollView_ = std::make_shared<platform::ScrollView>(Rect{0, 0, 320, 245});
  contentScrollView_->setBackgroundColor(Color::clear());
  contentScrollView_->setBounces(true);
  // y runs 43 points ahead of where the next attribute line goes. The first line lands at 46 - 43
  // = 3; if it is 18.6 points high, y grows by the floored 18 to 64 and the second line lands at
  // 21.
  float y = 46;
  for (const auto& attribute : it.AttributeValues) {
    // Null entries leave no gap, since y does not move for them.
    if (!attribute) continue;
    auto line = PanelLabel::initAutoFitLabelWithWrappedText(
        platform::format(u"%@: %@", attribute->attributeType, attribute->attributeValue), 303,
        Font::systemFont(13), 5, y - 43);
    detailShadow(*line);
    line->updateLabelSize();
    contentScrollView_->addSubview(line);
    y += std::floor(line->getHeight());
  }
  auto heading = PanelLabel::initAutoFitLabelWithWrappedText(
      u"Description:", 300, Font::boldSystemFont(13), 5, y + 10 - 46, 0);
  detailShadow(*heading);
  // An empty description hides the heading, but the heading is still measured and its height still
  // counts in y.
  if (!it.Description.empty()) contentScrollView_->addSubview(heading);
  y += heading->getHeightWithoutMargin();
  auto description = PanelLabel::initAutoFitLabelWithWrappedText(
      it.Description, 300, Font::systemFont(13), 5, y + 10 - 46, 0);
  detailShadow(*description);
  contentScrollView_->addSubview(description);
  y += description->getHeightWithoutMargin();
  // The description sits at y + 10 - 46, so y ends 36 points below its last line. With the extra
  // point the content leaves 37 points free at the bottom.
  contentScrollView_->setContentSize({320, y + 1});
  panels_[1]->addSubview(contentScrollView_);

  addSubview(panels_[0]);
  addSubview(panels_[1]);
  // The button spans y 131.5 to 163.5 and the upper panel y 54 to 174, so the button has to be
  // added after the panel to lie over it. The caption follows the button for the same reason.
  if (buyWithOfferBtn_ && tabType_ == 0) {
    addSubview(buyWithOfferBtn_);
    addSubview(buyWithOfferBtnLabel_);
  }
}

void AllVirtualGoodsDetailView::buyWithOfferBtnAction() {
  // Nothing comes back from this call. The purchase box posts kPurchaseSuccess, and the observer
  // set up in loadView reacts to it.
  addSubview(RUVVGPurchaseBox::initWithFrame(Rect{20, 210, 280, 140}, currentVGStoreItemRef_));
}

void AllVirtualGoodsDetailView::purchasedItemSuccessfullyAction() {
  // The news is held back until Back is pressed, because the store answers it by replacing itself,
  // which would take this page away from under the user.
  updateOnBack_ = true;
  if (buyWithOfferBtn_) buyWithOfferBtn_->removeFromSuperview();
  if (buyWithOfferBtnLabel_) buyWithOfferBtnLabel_->removeFromSuperview();
  if (auto row = queueRow(true)) {
    RUVLog::logWithLevel(4, "Progress View Returned");
    // This is the place the row has in a cell of the store's "My Items" list.
    row->setFrame(Rect{62, 73, row->frame().size.width, row->frame().size.height});
    panels_[0]->addSubview(row);
  }
}

void AllVirtualGoodsDetailView::viewStatusButtonAction() {
  auto wall = GetOffersView::initWithFrame(Rect{0, 0, 320, 480}, currentVGStoreItemRef_, 2);
  wall->myLoadView();
  RUVUtil::animateRUVView(*wall, kRUVTransitionFromRight, 0.5f);
  addSubview(wall);
}

void AllVirtualGoodsDetailView::panelButtonAction() {
  addSubview(ruvStoreOfferWall(false));
}

void AllVirtualGoodsDetailView::backtoGameAction() {
  // The notification below makes the store start its own removal, so this reference keeps the view
  // alive to the end of the method.
  auto keep = shared_from_this();
  // A second tap while the view slides out does not tell the store again.
  if (updateOnBack_) {
    updateOnBack_ = false;
    platform::NotificationCenter::defaultCenter().postNotification(kPurchaseBack);
  }
  // Dropping the observer before the slide means a purchase reported during that half second no
  // longer changes a page that is leaving.
  removeObserverForSuccessfullPurchasedItem();
  // A list cell that is gone by now leaves the weak pointer empty, and the row is then not moved.
  // Otherwise the row is looked up again and gets back the frame it had before loadView shifted
  // it.
  if (auto holder = indicSuperView_.lock()) {
    if (auto row = queueRow(false)) {
      row->setFrame(prevIndicRect_);
      holder->addSubview(row);
    }
    // Cleared so that a second tap does not move the row again.
    indicSuperView_.reset();
  }
  RUVUtil::animateRUVView(*this, kRUVTransitionToLeft, 0.5f);
  // The delay equals the length of the slide; a shorter one would cut the animation off.
  // whileAlive drops the call if the view is destroyed first.
  platform::RunLoop::main().addTimer(0.5,
                                     platform::whileAlive(this, [this] { removeFromSuperview(); }));
}

void AllVirtualGoodsDetailView::removeView() {
  removeFromSuperview();
}

void AllVirtualGoodsDetailView::downloadFileAction() {
  RUVLog::logWithLevel(4, "Download Pressed");
  if (auto row = queueRow(true)) addSubview(row);
}

void AllVirtualGoodsDetailView::downloadSuccessSelector() {
  auto alert =
      std::make_shared<platform::AlertView>(String(), u"Download Successful", nullptr, u"OK");
  alert->show();
  transparentViewForDisabling_->removeFromSuperview();
  // The store listens for this and marks the item it last opened as downloaded. loadView must have
  // run before, as it makes the view removed just above.
  platform::NotificationCenter::defaultCenter().postNotification(kUpdateDownload);
}

void AllVirtualGoodsDetailView::downloadErrorSelector() {
  // No notification goes out on failure, so the store's status for the item stays as it was.
  transparentViewForDisabling_->removeFromSuperview();
}

void AllVirtualGoodsDetailView::removeVirtualGoodsView() {
  // The store hears this and closes itself one second later.
  platform::NotificationCenter::defaultCenter().postNotification(kRemoveStore);
}

}  // namespace ombrix
