/*
 * Shows the details of one offered app and leads the user to its store page. Creating the screen
 * registers for the details reply and sends the request at once; loadView and displayView build
 * the views, and the reply adds the company name and a screenshot. Pressing the store button first
 * reports the click, and the link is opened when the success reply arrives. Each of the two
 * requests has its own observer group, cleared when its reply comes, and lastFailed_ records which
 * of them the Retry button should repeat.
 */
#include "VazavuDeruded/Offers/AppDetailsController.h"

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::String;
namespace names = RUVServiceNotificationNames;

namespace {
// Gives the header labels and block headings one common look: a light grey shadow one point below
// the text.
void detailShadow(platform::Label& label) {
  label.setShadowColor(Color::grey(221.0f / 255));
  label.setShadowOffset({0, 1});
}
}  // namespace

AppDetailsController::AppDetailsController() : platform::View(Rect{0, 0, 320, 480}) {}

// The alerts were given this object as a plain pointer and may outlive it, so their delegate is
// cleared here; otherwise a later tap would call into a destroyed screen. The comparison leaves
// alone an alert that has since been given another delegate.
AppDetailsController::~AppDetailsController() {
  detailsGroup_.clear();
  clickGroup_.clear();
  for (const auto& weak : alerts_)
    if (auto alert = weak.lock(); alert && alert->delegate() == this) alert->setDelegate(nullptr);
}

std::shared_ptr<AppDetailsController> AppDetailsController::self() {
  // Works just while a shared_ptr owns the screen, so it must not be called from the constructor
  // or the destructor.
  return std::static_pointer_cast<AppDetailsController>(shared_from_this());
}

// The observers go in before the request is sent, so even a very quick reply is heard. Nothing is
// on screen at this point, which is why the reply handlers test their views for null. The
// advertiser's app id is kept in publisherUserId_ and goes out as the first argument of both the
// details request and the click report.
std::shared_ptr<AppDetailsController> AppDetailsController::initWithPublisherUserIdF(
    const String& advertiserAppId, const String& publisherUserRecordId) {
  auto screen = std::make_shared<AppDetailsController>();
  screen->publisherUserId_ = advertiserAppId;
  screen->publisherUserRecordId_ = publisherUserRecordId;
  screen->addObservers();
  screen->requestDetails();
  return screen;
}

void AppDetailsController::requestDetails() {
  // The reply names this screen without holding it: a screen gone by then hears nothing.
  RUVShadow::sharedInstance().getAppDetails(publisherUserId_,
                                            platform::Notification::unowned(this));
}

void AppDetailsController::addObservers() {
  // Clearing first keeps a repeated call, such as the one from Retry, from registering the
  // handlers twice.
  removeObservers();
  // Only the replies that name this screen.
  auto add = [this](const char16_t* name, void (AppDetailsController::*handler)()) {
    observeWhileAlive(detailsGroup_, name, *this, handler, this);
  };
  add(names::kAppInfoOk, &AppDetailsController::getAppDetailsSelector);
  add(names::kAppInfoError, &AppDetailsController::getAppDetailsSelectorError);
  add(names::kAppInfoNoData, &AppDetailsController::getAppDetailsSelectorInternetError);
}

void AppDetailsController::removeObservers() {
  detailsGroup_.clear();
}

// SubmitAppStoreClick is not told which screen asked, so these observers are added without naming
// one, unlike those for the details.
void AppDetailsController::addAppStoreClickObservers() {
  // This also releases clickReport_, so a hold for a new click has to be taken after this method
  // and not before it.
  RemoveAppStoreClickObservers();
  auto add = [this](const char16_t* name, void (AppDetailsController::*handler)()) {
    observeWhileAlive(clickGroup_, name, *this, handler);
  };
  add(names::kAppStoreClickOk, &AppDetailsController::getAppStoreResponse);
  add(names::kAppStoreClickError, &AppDetailsController::getAppStoreErrorResponse);
  add(names::kAppStoreClickNoData, &AppDetailsController::getAppStoreInternetErrorResponse);
}

void AppDetailsController::RemoveAppStoreClickObservers() {
  clickGroup_.clear();
  // Whatever ends the wait for the report ends the hold on the tap's grant.
  clickReport_.release();
}

// Builds the fixed frame of the screen: the bar on top and the scroll view that displayView fills.
void AppDetailsController::loadView() {
  setLinkSource(vazavuLinkSource());
  auto bar = RURIDAvirureverAvoZizu::initWithTitle(u"Detail", 0);
  bar->setNavBarLeftBtnWithTitle(u" Back ");
  bar->addLeftButtonTarget(
      this, [this](platform::BarButtonItem&) { backBtnAction(); },
      platform::ControlEvents::TouchUpInside);
  addSubview(bar);
  const float width = bounds().size.width, height = bounds().size.height;
  // The top 190 points stay still for the icon, labels and store button; on a 480 point screen the
  // scroll view gets the remaining 290.
  contentScrollView_ = std::make_shared<platform::ScrollView>(Rect{0, 190, width, height - 190});
  // A provisional height; displayView replaces it once the texts have been measured.
  contentScrollView_->setContentSize({width, 500});
  contentScrollView_->setBounces(false);
  addSubview(contentScrollView_);
}

// Needs loadView to have run, because the rows go into contentScrollView_ without a null test. The
// offer, the icon image and the view mode must be set beforehand, since their values are copied
// into the views here and later changes do not show. Without an offer the labels are built with
// empty text and the amount is 0.
void AppDetailsController::displayView() {
  const float width = bounds().size.width;
  setBackgroundColor(Color::white());
  auto icon = std::make_shared<platform::ImageView>(Rect{6, 50, 57, 57});
  // The image is brought to 80 by 80 before rounding, so the radius of 10 looks the same whatever
  // size the source had. Without an image the icon view stays empty.
  if (myImage_)
    icon->setImage(RUVUtil::makeRoundCornerImage(RUVUtil::scaleToSize({80, 80}, myImage_), 10, 10));
  addSubview(icon);
  auto reflection = std::make_shared<platform::ImageView>(Rect{6, 107, 57, 20});
  // The reflection is made from the icon view, so this must come after the icon has its image.
  reflection->setImage(RUVUtil::reflectedImage(*icon, 22));
  addSubview(reflection);
  const String name = offerObject_ ? offerObject_->offerName : String();
  appTitleLbl_ = std::make_shared<platform::Label>(Rect{68, 45, 250, 30});
  appTitleLbl_->setText(name);
  appTitleLbl_->setTextAlignment(platform::TextAlignment::Left);
  appTitleLbl_->setTextColor(Color::black());
  appTitleLbl_->setFont(Font::boldSystemFont(15));
  appTitleLbl_->setBackgroundColor(Color::clear());
  detailShadow(*appTitleLbl_);
  addSubview(appTitleLbl_);
  auto amount = std::make_shared<PanelLabel>(Rect{247, 73, 60, 20});
  amount->setBackgroundColor(Color::clear());
  amount->setNumberOfLines(1);
  // The amount arrives as text and is turned into a number before formatting.
  amount->setText(RUVUtil::formatString(offerObject_ ? ruvIntValue(offerObject_->amount) : 0));
  amount->setFont(Font::boldSystemFont(15));
  amount->setTextColor(Color::black());
  detailShadow(*amount);
  amount->setTextAlignment(platform::TextAlignment::Center);
  // In other view modes the amount label is built but not added; the currency below is shown in
  // each mode.
  if (offersViewMode_ == 0) addSubview(amount);
  auto currency = std::make_shared<platform::Label>(Rect{248, 91, 60, 40});
  currency->setFont(Font::boldSystemFont(15));
  currency->setBackgroundColor(Color::clear());
  currency->setNumberOfLines(2);
  currency->setText(offerObject_ ? offerObject_->currency : String());
  detailShadow(*currency);
  currency->setTextColor(Color::black());
  currency->setTextAlignment(platform::TextAlignment::Center);
  addSubview(currency);
  costLbl_ = std::make_shared<platform::Label>(Rect{68, 90, 200, 20});
  costLbl_->setTextColor(Color::black());
  costLbl_->setTextAlignment(platform::TextAlignment::Left);
  costLbl_->setBackgroundColor(Color::clear());
  costLbl_->setFont(Font::boldSystemFont(14));
  detailShadow(*costLbl_);
  costLbl_->setText(offerObject_ ? offerObject_->cost : String());
  addSubview(costLbl_);
  // Centred by half its width of 278: on a 320 point screen it runs from 21 to 299.
  openAppStoreBtn_ = std::make_shared<RUVGenericButtons>(Rect{width / 2 - 139, 135, 278, 40});
  openAppStoreBtn_->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(40, 278));
  openAppStoreBtn_->setFont(Font::boldSystemFont(15));
  openAppStoreBtn_->setTitle(u"Open App Store");
  openAppStoreBtn_->addTarget(
      this,
      [this](platform::Control& button) {
        // Off after the first press: only Retry sends the click again.
        if (button.isUserInteractionEnabled()) openAppStoreBtnAction();
      },
      platform::ControlEvents::TouchUpInside);
  addSubview(openAppStoreBtn_);
  bringSubviewToFront(openAppStoreBtn_.get());
  // Kept apart from the offer because the click reply later replaces it with the rewritten link.
  appURL_ = offerObject_ ? offerObject_->actionURL : String();

  // One row of text in the scroll view: its left edge, wrapping width, font and whether it gets
  // the heading's shadow.
  struct Block {
    String text;
    float x, width;
    platform::FontPtr font;
    bool shadow;
  };
  // Rows are laid out in this order, each below the one before. The description loses its unneeded
  // tags first, since a label would print them as text.
  const Block blocks[] = {
      {u"Instructions:", 20, 280, Font::boldSystemFont(13), true},
      {u"Install and run this application to receive your reward.", 110, 200, Font::systemFont(12),
       false},
      {u"Description:", 20, 280, Font::boldSystemFont(13), true},
      {RUVUtil::removeUnRequiredHTMLTags(offerObject_ ? offerObject_->description : String()), 20,
       280, Font::systemFont(12), false},
  };
  // Top of the next row. A row of height 16 placed at 5 puts the next one at 5 + 16 + 5 = 26.
  float y = 5;
  for (const Block& block : blocks) {
    auto label = PanelLabel::initAutoFitLabelWithWrappedText(
        block.text, block.width, Font::boldSystemFont(12), block.x, y, 0);
    label->setBackgroundColor(Color::clear());
    label->setFont(block.font);
    label->setTextColor(Color::black());
    if (block.shadow) detailShadow(*label);
    // The label was first fitted in bold 12, so it is measured again after its real font is set;
    // without this, the height added to y below could be wrong and rows could overlap or drift
    // apart.
    label->updateLabelSize();
    contentScrollView_->addSubview(label);
    y += label->frame().size.height + 5;
  }
  progressIndicator_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  const auto size = progressIndicator_->frame().size;
  // Placed 40 points left of centre to leave room for the text beside it. With a 20 point spinner
  // on a 320 point screen it starts at 160 - 10 - 40 = 110, and the text at 133.
  progressIndicator_->setFrame(Rect{width / 2 - size.width / 2 - 40, y, size.width, size.height});
  progressIndicator_->startAnimating();
  contentScrollView_->addSubview(progressIndicator_);
  loadingImage_ = std::make_shared<platform::Label>(
      Rect{progressIndicator_->frame().origin.x + size.width + 3, y, 280, size.height});
  loadingImage_->setFont(Font::boldSystemFont(12));
  loadingImage_->setText(u"Loading Image");
  loadingImage_->setBackgroundColor(Color::clear());
  contentScrollView_->addSubview(loadingImage_);
  // Ends 15 points below the spinner. getAppDetailsSelector adds the screenshot's room to this
  // height.
  contentScrollView_->setContentSize({width, y + size.height + 15});
}

// Can run before displayView, when the reply is quicker than the building of the views; the
// company label is then added but the screenshot is skipped.
void AppDetailsController::getAppDetailsSelector() {
  if (loadingImage_) loadingImage_->setHidden(true);
  if (progressIndicator_) progressIndicator_->stopAnimating();
  // One reply is expected per request, so listening stops here; otherwise another reply would add
  // a second label and screenshot.
  removeObservers();
  const auto& info = RUVModelController::sharedInstance().getAppInfoObj();
  appCompanyLbl_ = std::make_shared<platform::Label>(Rect{68, 72, 200, 20});
  appCompanyLbl_->setText(info ? info->company : String());
  appCompanyLbl_->setTextColor(Color::black());
  appCompanyLbl_->setFont(Font::systemFont(12));
  appCompanyLbl_->setBackgroundColor(Color::clear());
  addSubview(appCompanyLbl_);
  if (!info || !contentScrollView_ || !progressIndicator_) return;
  // The stopped spinner's frame still serves as the anchor for the screenshot.
  const Rect spinner = progressIndicator_->frame();
  auto shot = std::make_shared<platform::ImageView>(
      Rect{0, spinner.origin.y + spinner.size.height + 5, 320, 480});
  shot->setContentMode(platform::ContentMode(1));
  shot->setBackgroundColor(Color::clear());
  // The screenshot travels as Base64 text inside the reply. If it does not decode to an image, an
  // empty view is added and the scroll height stays as it was.
  const platform::Data bytes = RUVUtil::dataWithBase64EncodedString(info->screenShot);
  if (auto image = platform::Image::decode(bytes)) {
    shot->setImage(image);
    if (image->size().height > 0) {
      const auto content = contentScrollView_->contentSize();
      // Grows by the view's fixed 480 points and a margin, not by the image's own height. With the
      // spinner at 200 and 20 high, the content was 235 and becomes 235 + 480 + 8 = 723, while the
      // view ends at 705.
      contentScrollView_->setContentSize(
          {bounds().size.width, content.height + shot->frame().size.height + 8});
    }
  }
  contentScrollView_->addSubview(shot);
}

// Ends the wait without an alert; lastFailed_ is left as it was, so this outcome offers no Retry.
void AppDetailsController::getAppDetailsSelectorError() {
  if (progressIndicator_) progressIndicator_->stopAnimating();
  removeObservers();
}

void AppDetailsController::getAppDetailsSelectorInternetError() {
  removeObservers();
  if (progressIndicator_) progressIndicator_->stopAnimating();
  // Set before the alert is shown, because the tap handler picks the request to repeat from it.
  lastFailed_ = Failed::kDetails;
  showAlert(kRUVServiceAlertMessage, u"Cancel", {u"Retry"});
}

void AppDetailsController::showAlert(const String& message, const String& cancel,
                                     std::vector<String> others) {
  auto alert =
      std::make_shared<platform::AlertView>(String(), message, this, cancel, std::move(others));
  // Its Retry is a tap on the screen's own question.
  alert->setLinkSource(vazavuLinkSource());
  // The list holds weak pointers, so it does not keep alerts alive; dropping the expired ones here
  // stops it growing with each alert.
  std::erase_if(alerts_, [](const auto& weak) { return weak.expired(); });
  alerts_.push_back(alert);
  alert->show();
}

void AppDetailsController::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/,
                                                         int32_t buttonIndex) {
  // Index 1 is the first button after the cancel button, here Retry. The alert about a missing
  // link has no such button, so it ends at this line.
  if (buttonIndex != 1) return;
  // Holds the screen until the method returns, in case the work below lets go of its last other
  // owner.
  auto keep = self();
  if (lastFailed_ == Failed::kClick) {
    if (progressIndicator_) progressIndicator_->startAnimating();
    // Called directly, past the button's own test, because the button was switched off when the
    // failed click was sent.
    openAppStoreBtnAction();
  } else if (lastFailed_ == Failed::kDetails) {
    // The failed reply removed these observers, so they must be back before the request goes out
    // again.
    addObservers();
    if (progressIndicator_) progressIndicator_->startAnimating();
    requestDetails();
  }
}

void AppDetailsController::openAppStoreBtnAction() {
  // Without a link there is nothing to open, so no click is reported and the button stays usable.
  if (appURL_.empty()) {
    showAlert(u"No AppStore URL available", u"OK", {});
    return;
  }
  if (progressIndicator_) progressIndicator_->startAnimating();
  // The order of these steps matters. Adding the observers releases an earlier hold, so the new
  // hold comes after it, and both come before the report so that a quick reply finds them in
  // place.
  addAppStoreClickObservers();
  clickReport_ = platform::Application::shared().holdLinkGrant(vazavuLinkSource());
  RUVShadow::sharedInstance().SubmitAppStoreClick(publisherUserId_, publisherUserRecordId_);
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded()) {
    facade->endSubBeaconWithName(u"RUV Show Applications Detail");
    facade->endSubBeaconWithName(u"RUV Applications Tab");
  }
  if (openAppStoreBtn_) openAppStoreBtn_->setUserInteractionEnabled(false);
}

void AppDetailsController::getAppStoreResponse() {
  if (progressIndicator_) progressIndicator_->stopAnimating();
  appURL_ = RUVAppStoreLink::rewritten(appURL_);
  // Opened when the report's reply arrives, well after the tap, under the grant held since then.
  platform::Application::shared().openURL(appURL_, vazavuLinkSource());
  // After the opening: it is what the hold was kept for.
  RemoveAppStoreClickObservers();
}

void AppDetailsController::getAppStoreErrorResponse() {
  if (progressIndicator_) progressIndicator_->stopAnimating();
  RemoveAppStoreClickObservers();
}

void AppDetailsController::getAppStoreInternetErrorResponse() {
  if (progressIndicator_) progressIndicator_->stopAnimating();
  // This also gives up the hold on the grant; Retry goes through openAppStoreBtnAction again and
  // takes a new one.
  RemoveAppStoreClickObservers();
  lastFailed_ = Failed::kClick;
  showAlert(kRUVServiceAlertMessage, u"Cancel", {u"Retry"});
}

void AppDetailsController::backBtnAction() {
  // A details reply that comes while the screen is leaving no longer changes its views.
  removeObservers();
  // Gone back: the report no longer keeps the tap's grant.
  clickReport_.release();
  if (auto* facade = VazavuDeruded::sharedVazavuDeruded())
    facade->endSubBeaconWithName(u"RUV Show Applications Detail");
  RUVUtil::animateRUVView(*this, 7, 0.5f);
  auto keep = self();
  // The delay matches the half second of the animation, so a change to one needs the other. The
  // timer owns a reference to the screen, which keeps it alive until it has been removed.
  platform::RunLoop::main().addTimer(0.5, [keep] { keep->removeView(); });
}

void AppDetailsController::removeView() {
  removeFromSuperview();
}

}  // namespace ombrix
