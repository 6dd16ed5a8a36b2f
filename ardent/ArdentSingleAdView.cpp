/*
 * Draws banner ads, records touches on them and plays the click animation. A release inside the
 * view leads to clickDidHappen(), which passes the recorded touches to the controller. The
 * animation is a chain: animateForClick() starts a pulse, its end starts a timer, the timer puts
 * up a spinner, and restoreAdAfterClickAnimation() leads back to the normal state through a second
 * timer. Two timer ids, the spinner pointer and two flags record how far the chain has come, so
 * each step must leave them in agreement.
 */
#include "ardent/ArdentSingleAdView.h"

#include <cmath>
#include <numbers>

#include "ardent/ArdentAd.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Gradient.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

namespace {
constexpr double kSpinnerDelay = 0.3;
constexpr double kRestoreDelay = 0.3;
constexpr float kTextAdsByLimit = 24;  // a taller text leaves no room for "Ads by Ardent"

platform::AffineTransform scaleBy(float s) {
  return platform::AffineTransform::scale(s, s);
}
}  // namespace

ArdentSingleAdView::ArdentSingleAdView(const platform::Rect& frame) : platform::View(frame) {
  setOpaque(true);
}

ArdentSingleAdView::~ArdentSingleAdView() {
  cancelTimer(removeSpinnerTimer_);
  cancelTimer(addSpinnerTimer_);
}

// Takes the stored id by reference so that it can be reset. Zero means no timer is pending, which
// makes a second call harmless.
void ArdentSingleAdView::cancelTimer(platform::RunLoop::TimerId& timer) {
  if (timer) platform::RunLoop::main().cancelTimer(timer);
  timer = 0;
}

// Gives 0 while the start time is unset, so a touch that comes before the first render is recorded
// at time 0.
double ArdentSingleAdView::secondsSince(const std::optional<double>& since) {
  return since ? platform::Clock::shared().now() - *since : 0;
}

// The view grows to 1.4 times its size at 0.2 seconds (0.4 of 0.5) and shrinks to almost nothing
// at 0.5. The last scale is 0.001 and not 0 because a zero scale has no inverse.
platform::AnimationGroup ArdentSingleAdView::pulseAnimation(
    std::function<void(bool finished)> didStop) {
  platform::BasicAnimation pulse;
  pulse.keyPath = u"transform";
  pulse.values = {platform::AffineTransform(), scaleBy(1.4f), scaleBy(0.001f)};
  pulse.keyTimes = {0, 0.4, 1.0};
  pulse.toValue = scaleBy(0.001f);
  platform::AnimationGroup group;
  group.animations.push_back(std::move(pulse));
  group.duration = 0.5;
  // Together with the forwards fill this keeps the view shrunk after the pulse ends. It stays so
  // until stopAnimationAndRestore() removes the animation by its key.
  group.removedOnCompletion = false;
  group.fillMode = platform::kFillModeForwards;
  group.didStop = std::move(didStop);
  return group;
}

void ArdentSingleAdView::animateForClick() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Comes before the test below, so taps are off even when there is nothing to animate. Only
  // stopAnimationAndRestore() turns them on again in this code, so each click needs a later
  // restore.
  setUserInteractionEnabled(false);
  if (!clickAnimationView_) return;
  animatingForClick_ = true;
  // Taken off early or run out: the spinner follows either way.
  clickAnimationView_->layer().addAnimation(
      pulseAnimation(platform::whileAlive(this, [this](bool /*finished*/) { pulseDidStop(); })),
      kPulseAnimationKey);
}

void ArdentSingleAdView::pulseDidStop() {
  const platform::Rect f = clickAnimationView_ ? clickAnimationView_->frame() : platform::Rect();
  // Worked out now and captured by value, so the spinner goes where the icon was when the pulse
  // stopped.
  const platform::Point centre{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
  cancelTimer(addSpinnerTimer_);
  addSpinnerTimer_ = platform::RunLoop::main().addTimer(
      kSpinnerDelay, platform::whileAlive(this, [this, centre] { addSpinner(centre, true); }));
}

void ArdentSingleAdView::addSpinner(platform::Point centre, bool fromTimer) {
  // The timer that made this call has fired, so its id is stale and must not be cancelled later.
  if (fromTimer) addSpinnerTimer_ = 0;
  auto theAd = ad();
  const auto style = theAd ? platform::ActivityIndicatorViewStyle(theAd->spinnerStyle())
                           : platform::ActivityIndicatorViewStyle::White;
  auto spinner = std::make_shared<platform::ActivityIndicatorView>(style);
  spinner->sizeToFit();
  spinner->setCenter(centre);
  // The centre comes from the animated view's frame, which is in its superview's coordinates, so
  // the spinner has to go into that same superview. A missing or detached view falls back to this
  // one.
  platform::View* parent = clickAnimationView_ ? clickAnimationView_->superview() : this;
  (parent ? parent : this)->addSubview(spinner);
  spinner->startAnimating();
  // Nothing here owns the spinner; the parent view's reference keeps it alive. The pointer must
  // therefore be cleared whenever the spinner is taken down.
  spinner_ = spinner.get();
  animatingForClick_ = false;
  // Carries out a restore that was asked for during the pulse, and still leaves the spinner up for
  // the restore delay.
  if (removeSpinnerRequested_) {
    cancelTimer(removeSpinnerTimer_);
    removeSpinnerTimer_ = platform::RunLoop::main().addTimer(
        kRestoreDelay, platform::whileAlive(this, [this] { stopAnimationAndRestore(true); }));
  }
}

// A request during the pulse is only noted. For example, one made 0.2 seconds after the click
// waits for the spinner at about 0.8 and takes effect at about 1.1, while one made at 2.0 takes
// effect at 2.3.
void ArdentSingleAdView::restoreAdAfterClickAnimation() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (animatingForClick_) {
    removeSpinnerRequested_ = true;
    return;
  }
  // A repeated request restarts the delay, so no two restore timers run side by side.
  cancelTimer(removeSpinnerTimer_);
  removeSpinnerTimer_ = platform::RunLoop::main().addTimer(
      kRestoreDelay, platform::whileAlive(this, [this] { stopAnimationAndRestore(true); }));
}

void ArdentSingleAdView::stopAnimationAndRestore(bool fromTimer) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (spinner_) spinner_->removeFromSuperview();
  spinner_ = nullptr;
  if (fromTimer) removeSpinnerTimer_ = 0;
  // Removing the animation also ends its fill, so the icon returns to full size.
  if (clickAnimationView_) clickAnimationView_->layer().removeAnimationForKey(kPulseAnimationKey);
  removeSpinnerRequested_ = false;
  setUserInteractionEnabled(true);
}

// Each record holds an end flag, x, y and a time, with the coordinates rounded to whole numbers. A
// release at (12, 30) after 2.5 seconds gives "1,12,30,2.500000".
void ArdentSingleAdView::recordTouch(const platform::Touch& touch, bool isTouchEnd,
                                     const platform::View& view, double atTime,
                                     std::vector<platform::String>& history) {
  const platform::Point p = touch.locationInView(&view);
  history.push_back(
      platform::format(u"%i,%.0f,%.0f,%f", isTouchEnd ? 1 : 0, double(p.x), double(p.y), atTime));
  // Records arrive one at a time, so dropping the single oldest is enough to hold the limit.
  if (history.size() > kMaxRecords) history.erase(history.begin());
}

void ArdentSingleAdView::setTouched(bool touched) {
  OMBRIX_CHECK_MAIN_THREAD();
  // touchesMoved() calls this for every movement; without the early return the highlight would be
  // added again each time.
  if (touched == touched_) return;
  touched_ = touched;
  if (!highlightView_) {
    highlightView_ = std::make_shared<platform::View>(bounds());
    // The highlight lies on top of the ad and must not take the touches meant for it.
    highlightView_->setUserInteractionEnabled(false);
    highlightView_->setBackgroundColor(platform::Color::grey(0.5f, 0.5f));
  }
  if (touched)
    addSubview(highlightView_);
  else
    highlightView_->removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------

ArdentOldSchoolSingleAdView::ArdentOldSchoolSingleAdView(const platform::Rect& frame)
    : ArdentSingleAdView(frame) {}

void ArdentOldSchoolSingleAdView::setAd(std::shared_ptr<ArdentAd> ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  ArdentSingleAdView::setAd(std::move(ad));
  // The parameter hides the ad() method and has just been moved from, hence this->ad(). The call
  // is virtual, so a subclass can decline the icon.
  setActionIcon(this->ad() ? this->ad()->actionImage() : nullptr);
}

// A null icon still gets an image view, of size zero, so the click animation has a view to run on.
// A 30 by 30 icon in a 320 by 48 banner lands at x = 320 - 4 - 30 = 286 and y = 9.
void ArdentOldSchoolSingleAdView::setActionIcon(const platform::ImagePtr& icon) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (platform::View* old = clickAnimationView()) old->removeFromSuperview();
  auto imageView = std::make_shared<platform::ImageView>(icon);
  const platform::Size size = icon ? icon->size() : platform::Size{0, 0};
  const platform::Rect b = bounds();
  imageView->setFrame(
      {b.size.width - 4 - size.width, (b.size.height - size.height) / 2, size.width, size.height});
  addSubview(imageView);
  setClickAnimationView(imageView.get());
}

// Only the first call counts. Touch times are measured from here, so later redraws must not move
// it.
void ArdentOldSchoolSingleAdView::markFirstRender() {
  if (!dateOfFirstRender_) dateOfFirstRender_ = platform::Clock::shared().now();
}

void ArdentOldSchoolSingleAdView::drawShineBackgroundWithBaseColor(
    platform::GraphicsContext& context, const platform::Color& base) const {
  const platform::Rect b = bounds();
  // The gradient starts with the base colour at half strength, so it needs white beneath it to
  // look lighter at the top. In a banner 48 high it reaches the full colour at 0.4375 * 48 = 21.
  context.setFillColor(platform::Color::white());
  context.fillRect({0, 0, b.size.width, b.size.height});
  platform::drawLinearGradient(
      context, {b.size.width / 2, 0}, {b.size.width / 2, 0.4375f * b.size.height},
      std::vector<platform::GradientStop>{{0, base.withAlpha(0.5f)}, {1, base}}, false, true);
}

// The extra unit is the room the bevel takes. For an image 30 wide drawn at 0, the bevel path runs
// from 0.25 to 30.75, and its line, 0.5 wide, covers 0 to 31.
platform::Size ArdentOldSchoolSingleAdView::sizeWithBevelsAndRoundedCornersForImage(
    const platform::Image& image) {
  return {image.size().width + 1, image.size().height + 1};
}

// Uses only the parent's size, so the result is in the parent's own coordinates. A tile 30 high in
// a parent 48 high starts at y = (48 - 31) / 2 = 8.5.
platform::Rect ArdentOldSchoolSingleAdView::rectForTileImage(const platform::Image& image,
                                                             const platform::Rect& parent) {
  const platform::Size size = sizeWithBevelsAndRoundedCornersForImage(image);
  return {6, (parent.size.height - size.height) / 2, size.width, size.height};
}

// Only the origin of rect is used: the image is drawn at its natural size, never scaled to fit.
void ArdentOldSchoolSingleAdView::drawTileImage(platform::GraphicsContext& context,
                                                const platform::Image& image,
                                                const platform::Rect& rect) {
  drawImageWithBevelsAndRoundedCorners(context, image, rect.origin, 6.5f);
}

void ArdentOldSchoolSingleAdView::drawImageWithBevelsAndRoundedCorners(
    platform::GraphicsContext& context, const platform::Image& image, platform::Point at, float r) {
  const float x = at.x, y = at.y, w = image.size().width, h = image.size().height;
  {
    // The saver's scope ends before the bevel is stroked. Otherwise the rounded clip would cut
    // into the bevel line.
    platform::GraphicsStateSaver saver(context);
    context.beginPath();
    platform::addRoundedRectToPath(context, {x + 0.5f, y + 0.5f, w, h}, r + 0.5f, r + 0.5f);
    context.clip();
    context.drawImage({x, y, w, h}, image);
  }
  strokeBevel(context, {x + 0.25f, y + 0.25f, w + 0.5f, h + 0.5f}, r, 0.5f, 0.5f,
              platform::Color::grey(0.4f), platform::Color::grey(0.937f));
}

// Strokes the outline in three parts, since one stroke has one colour: dark along the left and
// top, light along the right and bottom, dark again to finish the bottom left corner. The value m
// sets where the colours meet in the two mixed corners. At 0.5, a1 is 1.75 pi and a2 is 0.75 pi,
// the middle of each corner; at 0 the top right corner is all light and the bottom left all dark.
void ArdentOldSchoolSingleAdView::strokeBevel(platform::GraphicsContext& context,
                                              const platform::Rect& edges, float r, float lineWidth,
                                              float m, const platform::Color& dark,
                                              const platform::Color& light) {
  constexpr float pi = std::numbers::pi_v<float>;
  const float left = edges.origin.x, top = edges.origin.y;
  const float right = left + edges.size.width, bottom = top + edges.size.height;
  const float a1 = (1 - m) * 1.5f * pi + m * 2 * pi;
  const float a2 = (1 - m) * 0.5f * pi + m * pi;
  context.setLineWidth(lineWidth);
  context.setStrokeColor(dark);
  context.beginPath();
  context.moveToPoint(left, bottom - r);
  context.addLineToPoint(left, top + r);
  context.addArc(left + r, top + r, r, pi, 1.5f * pi, false);
  context.addLineToPoint(right - r, top);
  context.addArc(right - r, top + r, r, 1.5f * pi, a1, false);
  context.strokePath();
  context.setStrokeColor(light);
  context.beginPath();
  context.addArc(right - r, top + r, r, a1, 2 * pi, false);
  context.addLineToPoint(right, bottom - r);
  context.addArc(right - r, bottom - r, r, 0, 0.5f * pi, false);
  context.addLineToPoint(left + r, bottom);
  context.addArc(left + r, bottom - r, r, 0.5f * pi, a2, false);
  context.strokePath();
  context.setStrokeColor(dark);
  context.beginPath();
  context.addArc(left + r, bottom - r, r, a2, pi, false);
  context.strokePath();
}

void ArdentOldSchoolSingleAdView::drawRect(platform::GraphicsContext& context,
                                           const platform::Rect& /*rect*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<ArdentAd> theAd = ad();
  if (!theAd || !theAd->readyForDisplay()) return;
  // Placed after the readiness test, so touch times count from the first draw that shows an ad and
  // not from an empty one.
  markFirstRender();
  const platform::Rect b = bounds();
  if (theAd->medium() == kArdentMediumBannerImage) {
    if (const auto& image = theAd->userImage())
      context.drawImage({0, 0, image->size().width, image->size().height}, *image);
    theAd->loadAccountingPixel();
  } else {
    drawShineBackgroundWithBaseColor(context, theAd->backgroundColor());
  }
  // Other media are finished at this point; the rest lays out tile, text and icon.
  if (theAd->medium() != kArdentMediumTextWithIcon) return;

  const platform::ImagePtr& image = theAd->userImage();
  const platform::Size imageSize = image ? image->size() : platform::Size{0, 0};
  if (image)
    drawImageWithBevelsAndRoundedCorners(context, *image,
                                         {4, (b.size.height - (imageSize.height + 1)) / 2}, 6.5f);
  const platform::ImagePtr& icon = theAd->actionImage();
  const float iconWidth = icon ? icon->size().width : 0;
  // With a tile and an icon each 30 wide in a banner 320 wide, the text runs from 43 to 320 - 4 -
  // 30 - 8 = 278, which leaves 235. A missing picture counts as width 0, so the text moves into
  // its place.
  const float textLeft = imageSize.width + 1 + 4 + 8;
  const float textRight = b.size.width - 4 - iconWidth - 8;
  const float width = textRight - textLeft;
  auto bold = platform::Font::fontWithName(u"Helvetica-Bold", 13);
  auto small = platform::Font::fontWithName(u"Helvetica", 9.5f);
  const platform::String text = theAd->text().value_or(platform::String());
  const platform::Size textSize = platform::sizeWithFont(text, *bold, {width, b.size.height});
  // A text exactly 24 high still gets the line below it.
  showedAdsByLine_ = textSize.height <= kTextAdsByLimit;
  const platform::String adsBy =
      ArdentLocalizer::sharedLocalizer().localizedStringForKey(u"Ads by Ardent");
  const platform::Size adsBySize = platform::sizeWithFont(adsBy, *small);
  const float block = showedAdsByLine_ ? textSize.height + 4 + adsBySize.height : textSize.height;
  const float top = (b.size.height - block) / 2;
  context.setFillColor(theAd->textColor());
  platform::drawInRect(context, text, {textLeft, top, textSize.width, textSize.height}, *bold);
  if (showedAdsByLine_)
    platform::drawInRect(
        context, adsBy,
        {textRight - adsBySize.width, top + textSize.height + 4, adsBySize.width, adsBySize.height},
        *small);
}

// The edges count as inside, so a point at x equal to the width is still a hit.
bool ArdentOldSchoolSingleAdView::touchIsInSelf(const platform::Touch& touch) const {
  const platform::Point p = touch.locationInView(this);
  const platform::Size s = bounds().size;
  return p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height;
}

void ArdentOldSchoolSingleAdView::touchesBegan(const platform::TouchSet& touches,
                                               const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (touches.empty()) return;
  setTouched(true);
  recordTouch(*touches.front(), false, *this, timeIntervalSinceFirstRender(), storedTouches_);
}

// Movement changes the highlight only and is not recorded. Sliding off the ad removes it, and
// sliding back brings it on again.
void ArdentOldSchoolSingleAdView::touchesMoved(const platform::TouchSet& touches,
                                               const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (touches.empty()) return;
  setTouched(touchIsInSelf(*touches.front()));
}

void ArdentOldSchoolSingleAdView::touchesEnded(const platform::TouchSet& touches,
                                               const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Runs before the test for an empty set, so the highlight cannot stay behind.
  setTouched(false);
  if (touches.empty()) return;
  // A release outside the ad is recorded too, although it causes no click. It stays in the list
  // and goes out with the next click, unless newer records push it out.
  recordTouch(*touches.front(), true, *this, timeIntervalSinceFirstRender(), storedTouches_);
  if (touchIsInSelf(*touches.front())) clickDidHappen();
}

// Neither a record nor a click results, but the press that touchesBegan() stored remains in the
// list.
void ArdentOldSchoolSingleAdView::touchesCancelled(const platform::TouchSet& /*touches*/,
                                                   const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  setTouched(false);
}

// The records are copied and the list emptied before the controller is called, so a touch that
// arrives during that call starts a new list. Without a controller the records are dropped.
void ArdentOldSchoolSingleAdView::clickDidHappen() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Array records;
  for (const platform::String& r : storedTouches_) records.push_back(platform::Value(r));
  storedTouches_.clear();
  platform::Dictionary data{{platform::Value(u"interactions"), platform::Value(records)}};
  if (auto c = controller()) c->clickWithData(*this, data);
}

}  // namespace ombrix
