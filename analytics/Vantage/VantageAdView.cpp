/*
 * Shows an ad as a touchable banner, opens the ad's canvas page on touch, and slides the list
 * under such a page. Set-up fixes the hook, the controller name and the impression, then applies a
 * given ad or leaves the banner hidden; waitForAdParsing can later fetch one from the shared
 * parser. Subviews are built when an ad with an image is applied, and the orientation then decides
 * the layout. A touch hands the canvas the same ad and impression that the banner holds. The list
 * view works apart from this, turning finger movement into a clamped centre and a resized page
 * view.
 */
#include "analytics/Vantage/VantageAdView.h"

#include <algorithm>
#include <cmath>

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageAdCanvasViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

namespace ombrix {

namespace vantage_view {

// Query values keep their meaning: the separators are escaped too.
platform::String queryValue(platform::StringView text) {
  // The percent sign is in the set as well, so text that already looks escaped stays literal;
  // "a&b=c" becomes "a%26b%3Dc".
  return platform::fromUtf8(platform::percentEscape(text, "%#&+=?/"));
}

// The fraction of a millisecond is cut off, not rounded: 1.2345 s gives 1234.
int64_t millisecondsNow() {
  return static_cast<int64_t>(platform::Clock::shared().now() * 1000.0);
}

std::shared_ptr<platform::Label> label(const platform::Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setBackgroundColor(platform::Color::clear());
  label->setTextAlignment(platform::TextAlignment::Left);
  return label;
}

}  // namespace vantage_view

// ---- VantageAdView

VantageAdView::VantageAdView(const platform::Rect& frame) : platform::View(frame) {}

std::shared_ptr<VantageAdView> VantageAdView::create(
    std::shared_ptr<VantageAd> ad, platform::StringView hook, int32_t x, int32_t y,
    const std::shared_ptr<platform::ViewController>& viewController, bool attachToView,
    std::optional<platform::String> orientation) {
  // The constructor is protected, out of reach of make_shared, hence the plain new.
  auto view = std::shared_ptr<VantageAdView>(new VantageAdView(
      platform::Rect(static_cast<float>(x), static_cast<float>(y), kPortraitWidth, kHeight)));
  // Set-up cannot move into the constructor: shared_from_this needs an owning shared_ptr, and
  // createViewElements must dispatch to the derived class.
  view->setUp(std::move(ad), hook, viewController, attachToView, std::move(orientation));
  return view;
}

void VantageAdView::setUp(std::shared_ptr<VantageAd> ad, platform::StringView hook,
                          const std::shared_ptr<platform::ViewController>& viewController,
                          bool attachToView, std::optional<platform::String> orientation) {
  OMBRIX_CHECK_MAIN_THREAD();
  setHidden(true);
  setBackgroundColor(platform::Color::rgb(0, 0, 1));
  setAutoresizingMask(platform::Autoresizing::FlexibleTopMargin |
                      platform::Autoresizing::FlexibleBottomMargin);
  hook_ = platform::String(hook);
  viewController_ = viewController;
  // The name is taken once, from the controller visible now, and stays the same if navigation
  // later shows another. It stays empty when the controller is gone. It has to be set before the
  // parser is asked for an ad, since it is the key for handing out.
  if (const auto* current = currentViewController()) {
    viewControllerName_ = current->description();
  }
  // Must exist before updateWithAd, which writes to it without a null check.
  adImpression_ = VantageAdImpression::initWithHook(hook_);
  orientation_ = std::move(orientation);
  if (ad) updateWithAd(std::move(ad));
  if (attachToView) {
    if (auto* current = currentViewController()) {
      current->view()->addSubview(shared_from_this());
      setNeedsDisplay();
    }
  }
  platform::Device::current().beginGeneratingDeviceOrientationNotifications();
  orientationObserver_ = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(),
      platform::kDeviceOrientationDidChangeNotification,
      platform::whileAlive(this, [this](const platform::Notification&) { updateToOrientation(); }));
}

VantageAdView::~VantageAdView() {
  // The observer becomes active only in setUp, right after the notifications are begun, so a view
  // that was constructed but never set up does not end what it did not begin.
  if (orientationObserver_.active())
    platform::Device::current().endGeneratingDeviceOrientationNotifications();
  if (phaseObserver_) VantageAdParser::instance().removePhaseObserver(*phaseObserver_);
  // Uses the name stored in setUp, the same one refreshWithAd asks with, because the controller
  // itself may be gone by now.
  if (ad_) VantageAdParser::instance().removeAd(*ad_, viewControllerName_);
}

// Returns a bare pointer whose lock ends on return, so it is valid only while someone else holds
// the controller. Null when the controller is gone.
platform::ViewController* VantageAdView::currentViewController() const {
  auto controller = viewController_.lock();
  if (auto* nav = dynamic_cast<platform::NavigationController*>(controller.get())) {
    return nav->visibleViewController();
  }
  return controller.get();
}

bool VantageAdView::isInCanvas(const platform::ViewController* controller) {
  return dynamic_cast<const VantageAdCanvasViewController*>(controller) != nullptr;
}

// A forced orientation wins over the controller. Case is ignored, so "LandScape" counts, and any
// other text means portrait. With nothing forced and the controller gone, the answer is portrait
// too.
bool VantageAdView::isLandscape() const {
  if (orientation_) {
    platform::String lower = *orientation_;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
    return lower == u"landscape";
  }
  const auto controller = viewController_.lock();
  return controller && platform::isLandscape(controller->interfaceOrientation());
}

void VantageAdView::updateWithAd(std::shared_ptr<VantageAd> ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  ad_ = std::move(ad);
  if (!ad_) return;
  // Without an image no subviews are made and the banner shows only its background;
  // updateToOrientation tests icon_ for this case.
  if (ad_->adImage) createViewElements();
  setUserInteractionEnabled(true);
  setHidden(false);
  adImpression_->updateWithAd(*ad_);
  adImpression_->updateWithResult(kVantageAdShown);
  // Has to follow createViewElements, which gives the base banner's labels empty frames and leaves
  // their placing to this call.
  updateToOrientation();
}

void VantageAdView::waitForAdParsing() {
  selfHold_ = std::static_pointer_cast<VantageAdView>(shared_from_this());
  // The phase changes on the report thread: the refresh is posted to the main thread, and
  // the report thread does not wait for it (nothing it does depends on the banner).
  const auto refresh = [refreshNow = platform::whileAlive(this, [this] { refreshWithAd(); })] {
    platform::postToMainThread(refreshNow);
  };
  // Registering comes before reading the phase, so a parse that ends in between is not missed.
  // Both paths may then post a refresh; the second finds phaseObserver_ empty and returns.
  VantageAdParser& parser = VantageAdParser::instance();
  phaseObserver_ = parser.addPhaseObserver(refresh);
  if (parser.adParsingPhase() >= 1) refresh();  // parsed while the observer was being added
}

void VantageAdView::stopWaiting() {
  if (phaseObserver_) VantageAdParser::instance().removePhaseObserver(*phaseObserver_);
  phaseObserver_.reset();
  selfHold_.reset();  // may be the last hold: the caller keeps its own
}

void VantageAdView::refreshWithAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  // stopWaiting drops selfHold_, which may be the last owner, so this local hold keeps the view
  // alive to the end of the method.
  const auto self = shared_from_this();
  if (!phaseObserver_) return;  // already refreshed
  // The parser may answer null; the banner then stays hidden, and the wait ends all the same, so
  // there is one attempt per wait.
  updateWithAd(VantageAdParser::instance().adWithHook(hook_, viewControllerName_));
  setNeedsDisplay();
  stopWaiting();
}

// Needs a non-null ad_. Without a theme the labels keep their default text colours, the sell
// message stays empty and the backgrounds have no image.
void VantageAdView::createViewElements() {
  const VantageAdTheme* theme = ad_->adTheme.get();
  icon_ = std::make_shared<platform::ImageView>(ad_->adImage);
  sellMessageLabel_ = vantage_view::label({});
  sellMessageLabel_->setAdjustsFontSizeToFitWidth(true);
  sellMessageLabel_->setNumberOfLines(2);
  appNameLabel_ = vantage_view::label({});
  appNameLabel_->setText(ad_->adText);
  appNameLabel_->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 16));
  advertiserLabel_ = vantage_view::label({});
  advertiserLabel_->setText(ad_->advertiser);
  advertiserLabel_->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 13));
  advertiserLabel_->setHidden(true);
  portraitBackground_ = std::make_shared<platform::ImageView>();
  landscapeBackground_ = std::make_shared<platform::ImageView>();
  if (theme) {
    sellMessageLabel_->setText(theme->sellMessage);
    sellMessageLabel_->setTextColor(theme->sellMessageColor);
    appNameLabel_->setTextColor(theme->appNameColor);
    advertiserLabel_->setTextColor(theme->advertiserColor);
    portraitBackground_->setImage(theme->portraitAdImage);
    landscapeBackground_->setImage(theme->landscapeAdImage);
  }
  for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
           icon_, landscapeBackground_, portraitBackground_, sellMessageLabel_, appNameLabel_,
           advertiserLabel_}) {
    addSubview(view);
  }
  setBackgroundColor(platform::Color::greyColor());
}

void VantageAdView::updateToOrientation() {
  const bool landscape = isLandscape();
  const platform::Rect old = frame();
  // Only the width changes. This comes before the backgrounds are placed, because they take their
  // frames from bounds().
  setFrame({old.origin.x, old.origin.y, landscape ? kLandscapeWidth : kPortraitWidth, kHeight});
  if (icon_) {
    using platform::Font;
    if (landscape) {
      sellMessageLabel_->setFrame({17, 7, 110, 38});
      sellMessageLabel_->setFont(Font::fontWithName(u"ArialMT", 12));
      icon_->setFrame({170, 4, 40, 40});
      appNameLabel_->setFrame({221, 5, 190, 24});
      appNameLabel_->setFont(Font::fontWithName(u"Arial-BoldMT", 18));
      advertiserLabel_->setFrame({220, 27, 190, 15});
    } else {
      sellMessageLabel_->setFrame({70, 3, 200, 15});
      sellMessageLabel_->setFont(Font::fontWithName(u"ArialMT", 11));
      icon_->setFrame({10, 4, 40, 40});
      appNameLabel_->setFrame({61, 20, 200, 24});
      appNameLabel_->setFont(Font::fontWithName(u"Arial-BoldMT", 16));
      advertiserLabel_->setFrame({215, 22, 65, 24});
    }
    advertiserLabel_->setHidden(!landscape);
    portraitBackground_->setFrame(bounds());
    landscapeBackground_->setFrame(bounds());
    portraitBackground_->setHidden(landscape);
    landscapeBackground_->setHidden(!landscape);
  }
  setNeedsDisplay();
}

platform::String VantageAdView::canvasAddress() const {
  using vantage_view::queryValue;
  // Key and start time are read from one session object, so they belong together. Without a
  // session the key is empty and sid is 0; a start time of 12.5 s is sent as 12500.
  const auto session = VantageSession::currentSession();
  const int64_t sessionStart = session ? static_cast<int64_t>(session->startTime() * 1000.0) : 0;
  return VantageAPI::canvasURL() +
         platform::format(
             "?apik=%@&cid=%lld&adid=%lld&pid=%@&sid=%lld&its=%lld&hid=%@&ac=%@&ats=%lld",
             queryValue(session ? session->apiKey() : platform::String()), ad_->canvasId, ad_->adId,
             queryValue(VantageSession::phoneId()), sessionStart,
             adImpression_->timeIntervalSinceSessionStart(), queryValue(hook_),
             queryValue(ad_->adCookieString()), vantage_view::millisecondsNow());
}

void VantageAdView::touchesBegan(const platform::TouchSet& /*touches*/,
                                 const platform::Event& /*event*/) {
  if (!ad_ || isHidden()) return;
  // Recorded before the controllers are checked, so a touch counts even when no canvas can be
  // opened.
  adImpression_->updateWithResult(kVantageAdClicked);
  const auto banner = viewController_.lock();
  auto* current = currentViewController();
  if (!banner || !current) return;
  auto canvas =
      std::make_shared<VantageAdCanvasViewController>(canvasAddress(), adImpression_, ad_);
  // A touch on a banner inside a canvas passes on that canvas's app controller and modal flag, so
  // the new canvas refers to the app's controller and not to the canvas before it.
  if (auto* shown = dynamic_cast<VantageAdCanvasViewController*>(current)) {
    canvas->setAppViewController(shown->appViewController());
    canvas->setModal(shown->isModal());
  } else {
    canvas->setAppViewController(current->shared_from_this());
    // Matches the choice below: a navigation controller gets a push, any other controller a modal
    // presentation.
    canvas->setModal(dynamic_cast<platform::NavigationController*>(banner.get()) == nullptr);
  }
  if (auto* nav = dynamic_cast<platform::NavigationController*>(banner.get())) {
    nav->pushViewController(canvas, true);
  } else {
    modalNavigationController_ = platform::NavigationController::create(canvas);
    banner->presentModalViewController(modalNavigationController_, true);
  }
}

// ---- VantageAdCanvasView

std::shared_ptr<VantageAdCanvasView> VantageAdCanvasView::create(
    std::shared_ptr<VantageAd> ad, platform::StringView hook, int32_t x, int32_t y,
    const std::shared_ptr<platform::ViewController>& viewController) {
  auto view = std::make_shared<VantageAdCanvasView>(
      platform::Rect(static_cast<float>(x), static_cast<float>(y), kPortraitWidth, kHeight));
  // Not attached to the controller's view: the caller places it. The forced "portrait" keeps
  // isLandscape() false whatever the controller does.
  view->setUp(std::move(ad), hook, viewController, false, platform::String(u"portrait"));
  return view;
}

// Must not call the base method: sellMessageLabel_ and landscapeBackground_ are never created
// here, and the base uses them as soon as icon_ is set. The frames are fixed in
// createViewElements, so a redraw is enough.
void VantageAdCanvasView::updateToOrientation() {
  setNeedsDisplay();
}

void VantageAdCanvasView::createViewElements() {
  const VantageAdTheme* theme = ad_->adTheme.get();
  icon_ = std::make_shared<platform::ImageView>(ad_->adImage);
  icon_->setFrame({10, 4, 40, 40});
  appNameLabel_ = vantage_view::label({61, 20, 200, 24});
  appNameLabel_->setText(ad_->adText);
  appNameLabel_->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 16));
  advertiserLabel_ = vantage_view::label({61, 3, 200, 15});
  advertiserLabel_->setText(ad_->advertiser);
  advertiserLabel_->setFont(platform::Font::fontWithName(u"Arial-BoldMT", 13));
  portraitBackground_ = std::make_shared<platform::ImageView>(bounds());
  if (theme) {
    appNameLabel_->setTextColor(theme->appNameColor);
    advertiserLabel_->setTextColor(theme->advertiserColor);
    portraitBackground_->setImage(theme->portraitAdImage);
  }
  for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
           icon_, portraitBackground_, appNameLabel_, advertiserLabel_}) {
    addSubview(view);
  }
  setBackgroundColor(platform::Color::greyColor());
}

// ---- VantageAdListView

VantageAdListView::VantageAdListView(const platform::Rect& frame) : platform::View(frame) {}

// Measured in the superview, because the list moves under the finger and its own coordinates would
// move along. Without touches the last position is returned, which makes the displacement 0.
float VantageAdListView::locationY(const platform::TouchSet& touches) const {
  return touches.empty() ? lastLocation_.y : touches.front()->locationInView(superview()).y;
}

void VantageAdListView::touchesBegan(const platform::TouchSet& touches,
                                     const platform::Event& /*event*/) {
  lastLocation_.y = locationY(touches);
}

void VantageAdListView::touchesMoved(const platform::TouchSet& touches,
                                     const platform::Event& /*event*/) {
  const float y = locationY(touches);
  dragByYDisplacement(y - lastLocation_.y);
  // Moves on even when the list was stopped at a limit, so the list follows at once when the
  // finger turns back.
  lastLocation_.y = y;
  dragInProgress_ = true;
}

void VantageAdListView::touchesEnded(const platform::TouchSet& touches,
                                     const platform::Event& /*event*/) {
  // After a drag only the remaining distance is applied; returning here keeps the release from
  // also counting as a tap.
  if (dragInProgress_) {
    dragByYDisplacement(locationY(touches) - lastLocation_.y);
    dragInProgress_ = false;
    return;
  }
  const float y = center().y;
  // A tap at the upper limit goes to the lower one, and from anywhere else to the upper. With
  // limits 100 and 300, a centre at 100 moves by 200, and one at 250 by -150.
  const float target = y == static_cast<float>(upperLocationLimit_)
                           ? static_cast<float>(lowerLocationLimit_)
                           : static_cast<float>(upperLocationLimit_);
  dragByYDisplacement(target - y);
}

void VantageAdListView::touchesCancelled(const platform::TouchSet& /*touches*/,
                                         const platform::Event& /*event*/) {
  // The list stays where the last move left it, with no jump to a limit.
  dragInProgress_ = false;
}

void VantageAdListView::dragByYDisplacement(float dy) {
  const platform::Point old = center();
  // std::clamp needs upper <= lower. Both limits start at 0, so they must be set before the first
  // drag or the centre lands on 0.
  const float y = std::clamp(old.y + dy, static_cast<float>(upperLocationLimit_),
                             static_cast<float>(lowerLocationLimit_));
  setCenter({old.x, y});
  // Passes the distance really moved, not dy: with a lower limit of 300, a centre at 290 and dy
  // 30, the page grows by 10.
  if (webView()) updateWebViewFrame(y - old.y);
  setNeedsDisplay();
}

void VantageAdListView::updateWebViewFrame(float dy) {
  if (auto* view = webView()) {
    platform::Rect frame = view->frame();
    // The top edge stays in place; a negative dy shrinks the view.
    frame.size.height += dy;
    view->setFrame(frame);
  }
}

}  // namespace ombrix
