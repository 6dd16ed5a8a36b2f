/*
 * Shows one offer in a scrolling page and carries out its three actions. The controller creates
 * the view in viewDidLoad and passes the record on; the view fills its labels, starts the icon's
 * download and stacks everything by measured text height. Completing an offer goes through the
 * delegate back to the controller, which presents the browser screen modally. The view handles the
 * other two itself: it opens the link through the application, or asks for an address in an alert
 * and gives record and address to HappyRewards.
 */
#include "offerwalls/HappyRewards/HROfferViewController.h"

#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/HappyRewards/HRPaymentController.h"
#include "offerwalls/HappyRewards/HRResources.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace ombrix {

using platform::String;
using platform::Value;

HROfferView::HROfferView(const platform::Rect& frame) : platform::View(frame) {
  setLinkSource(happyRewardsLinkSource());
  // The background goes in before the scroll view, so it lies beneath it and stays put while the
  // offer scrolls.
  auto background = std::make_shared<platform::View>(bounds());
  background->setBackgroundColor(platform::Color::white());
  background->addSubview(
      std::make_shared<platform::ImageView>(hrImageNamed("HROfferBackground.png")));
  addSubview(background);
  scrollView_ = std::make_shared<platform::ScrollView>(bounds());
  addSubview(scrollView_);
  titleLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 16), 0);
  subtitleLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica", 12), 0);
  payoutLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Bold", 24), 0);
  payoutLabel_->setTextAlignment(platform::TextAlignment::Center);
  payoutLabel_->setTextColor(HappyRewards::shared().currencyColor());
  requirementsLabel_ = hrLabel(platform::Font::fontWithName(u"Helvetica-Oblique", 12), 0);
  requirementsLabel_->setTextAlignment(platform::TextAlignment::Center);
  offerImage_ = std::make_shared<platform::ImageView>(hrImageNamed("HROfferPlaceholder.png"));
  completeButton_ = hrBigButton(u"Complete Offer");
  emailButton_ = hrBigButton(u"Email Offer Link");
  safariButton_ = hrBigButton(u"Open In Safari");
  // The three handlers capture a plain this, so they rely on the view being alive whenever a
  // button fires.
  completeButton_->addTarget(
      this, [this](platform::Control&) { completeOffer(); },
      platform::ControlEvents::TouchUpInside);
  emailButton_->addTarget(
      this, [this](platform::Control&) { emailOffer(); }, platform::ControlEvents::TouchUpInside);
  safariButton_->addTarget(
      this, [this](platform::Control&) { openInSafari(); }, platform::ControlEvents::TouchUpInside);
  for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
           titleLabel_, subtitleLabel_, offerImage_, payoutLabel_, requirementsLabel_,
           completeButton_, emailButton_, safariButton_}) {
    scrollView_->addSubview(view);
  }
}

// The alert and its field point back here as their delegate without owning the view. They are
// shared objects and may outlive it, so both pointers are cleared.
HROfferView::~HROfferView() {
  if (download_) download_->cancel();
  if (emailAlert_) emailAlert_->setDelegate(nullptr);
  if (emailTextField_) emailTextField_->setDelegate(nullptr);
}

// Stores the record first, because layoutSubviews and the button actions read offer_ later.
// Without a string under "image_url" no download starts, and the next layout pass takes the icon
// out.
void HROfferView::setOffer(const Value& offer) {
  offer_ = offer;
  titleLabel_->setText(hrText(offer, u"title"));
  subtitleLabel_->setText(hrText(offer, u"body"));
  payoutLabel_->setText(platform::format(u"%@ %@!", hrText(offer, u"currency"),
                                         HappyRewards::shared().currencyName()));
  requirementsLabel_->setText(hrText(offer, u"fineprint"));
  const Value& imageURL = offer[Value(u"image_url")];
  if (imageURL.isString()) {
    std::weak_ptr<platform::ImageView> view = offerImage_;
    download_ = HRImageDownload::start(
        imageURL.string(), 0,
        [](const platform::Data& bytes) { return platform::Image::decode(bytes); },
        [view](platform::ImagePtr image) {
          if (auto target = view.lock()) target->setImage(std::move(image));
        });
  }
  setNeedsLayout();
}

// Stacks the parts from the measured heights of title (t), body (s) and requirements (r); b
// carries the offset of whatever follows the body. With t = 20, s = 40, r = 30 and an icon, b is
// 60: icon at 90, payout at 200, requirements at 237, buttons at 280, 330 and 380.
void HROfferView::layoutSubviews() {
  platform::View::layoutSubviews();
  const float t = hrTextHeight(*titleLabel_, 280);
  const float s = hrTextHeight(*subtitleLabel_, 280);
  const float r = hrTextHeight(*requirementsLabel_, 280);
  const bool hasImage = offer_[Value(u"image_url")].isString();
  // Without an icon the rest moves up by 120. In the same example b is -60, so the payout sits at
  // 80, just under the body, which ends at 35 + 40 = 75.
  const float b = t + s - (hasImage ? 0 : 120);
  titleLabel_->setFrame(platform::Rect(20, 10, 280, t));
  subtitleLabel_->setFrame(platform::Rect(20, t + 15, 280, s));
  offerImage_->setFrame(platform::Rect(110, b + 30, 100, 100));
  // Layout can run many times, so the icon is added or removed just when its presence has to
  // change.
  if (hasImage && !offerImage_->superview()) scrollView_->addSubview(offerImage_);
  if (!hasImage && offerImage_->superview()) offerImage_->removeFromSuperview();
  payoutLabel_->setFrame(platform::Rect(20, b + 140, 280, 30));
  requirementsLabel_->setFrame(platform::Rect(20, b + 177, 280, r));
  completeButton_->setFrame(platform::Rect(26, b + r + 190, 268, 43));
  emailButton_->setFrame(platform::Rect(26, b + r + 240, 268, 43));
  safariButton_->setFrame(platform::Rect(26, b + r + 290, 268, 43));
  // The content is at least 2 taller than the scroll view, so a short offer can still be dragged.
  const float height = std::max(b + r + 360, scrollView_->frame().size.height + 2);
  scrollView_->setContentSize(platform::Size{320, height});
}

// Does nothing without a delegate: presenting the browser is a view controller's task.
void HROfferView::completeOffer() {
  if (delegate_) delegate_->completeOffer(offer_);
}

void HROfferView::openInSafari() {
  const String url = hrText(offer_, u"url");
  platform::consoleLog(platform::format(u"HappyRewards: Opening URL: %@", url));
  platform::Application::shared().openURL(url, happyRewardsLinkSource());
}

// Builds a new alert and field on each call. The earlier alert loses its delegate first, so a late
// tap on it no longer arrives here.
void HROfferView::emailOffer() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (emailAlert_) emailAlert_->setDelegate(nullptr);
  // The line breaks ending the message make room for the text field, which is placed over the box
  // at y = 100.
  emailAlert_ = std::make_shared<platform::AlertView>(
      u"Email Required", u"Please enter an email address so we can send the link.\n\n\n", this,
      u"Cancel", std::vector<String>{u"Send"});
  emailTextField_ = std::make_shared<platform::TextField>(platform::Rect(12, 100, 260, 25));
  emailTextField_->setBackgroundColor(platform::Color::white());
  emailTextField_->setBorderStyle(platform::TextBorderStyle::None);
  emailTextField_->setPlaceholder(u"Enter Your Email");
  emailTextField_->setFont(platform::Font::systemFont(20));
  emailTextField_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  platform::TextInputTraits& traits = emailTextField_->traits();
  traits.keyboardType = platform::KeyboardType::EmailAddress;
  traits.keyboardAppearance = platform::KeyboardAppearance::Alert;
  traits.autocorrectionType = platform::TextAutocorrectionType::No;
  traits.autocapitalizationType = platform::TextAutocapitalizationType::None;
  emailTextField_->setTag(1);
  emailTextField_->setDelegate(this);
  // Starts with the address stored for this app's key, which the user can change before sending.
  emailTextField_->setText(platform::UserDefaults::standardUserDefaults().stringForKey(
      HappyRewards::appEmailKey(HappyRewards::shared().key())));
  emailAlert_->show();
  // Showing lays the alert over the window; the box and its field then take their own place.
  emailAlert_->setFrame(platform::Rect(0, 0, 300, 260));
  // Moves the box down to y = 110 to 370; the field, 100 down inside it, then sits at 210.
  emailAlert_->setTransform(platform::AffineTransform::translation(0, 110));
  emailAlert_->addSubview(emailTextField_);
  // Focus is asked for last, once the field is part of the alert on screen.
  emailTextField_->becomeFirstResponder();
}

// Index 0 is Cancel and 1 is Send. Comparing the alert's address drops answers from one that a
// later emailOffer has replaced.
void HROfferView::alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) {
  if (&alert != emailAlert_.get() || buttonIndex != 1 || !emailTextField_) return;
  HappyRewards::shared().sendOffer(offer_.dictionary(), emailTextField_->text());
}

void HROfferViewController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Rect frame = view()->bounds();
  // Takes off the same 93 that HRPaymentController.cpp reserves for the window's bars: a height of
  // 460 leaves 367.
  frame.size.height -= 93;
  offerView_ = std::make_shared<HROfferView>(frame);
  offerView_->setDelegate(this);
  setView(offerView_);
}

// Can be called before the controller is on screen: offerView_ is null until viewDidLoad has run.
void HROfferViewController::setOffer(const Value& offer) {
  view();  // the view is made before it takes the record
  offerView_->setOffer(offer);
}

// Just the text "1" turns zoom on; any other value leaves it off.
void HROfferViewController::completeOffer(const Value& offer) {
  const bool zoom = hrText(offer, u"is_iphone_formatted") == u"1";
  const String url = hrText(offer, u"url");
  platform::consoleLog(platform::format(u"HappyRewards: Completing offer with zoom=%@ url=%@",
                                        zoom ? u"YES" : u"NO", url));
  auto browser = std::make_shared<HRWebViewController>(url, zoom);
  // The browser gets a navigation controller of its own, because its title and Close button live
  // in a navigation bar. The bar copies the current style if there is one.
  auto navigation = platform::NavigationController::create(browser);
  if (platform::NavigationController* current = navigationController()) {
    navigation->navigationBar().setBarStyle(current->navigationBar().barStyle());
  }
  presentModalViewController(navigation, true);
}

}  // namespace ombrix
