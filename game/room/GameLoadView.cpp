/*
 * Lays out a loading screen once in the constructor, then changes it along two separate paths. A
 * repeating timer steps currentImg_ and swaps the background; updateProgress rewrites the
 * percentage and resizes the fill. The timer runs only after startAnimation, while progress can be
 * reported with or without it.
 */
#include "game/room/GameLoadView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

namespace {

platform::ImagePtr gameLoadImage(platform::StringView name) {
  return OmbrixWidget::newImageFromResource(name, true);
}

// A missing picture counts as 0 x 0, so the layout goes on without it.
platform::Size gameLoadImageSize(const platform::ImagePtr& image) {
  return image ? image->size() : platform::Size();
}

}  // namespace

// The cast drops the fraction: 0.999 gives 99, so 100 shows only once the progress reaches 1.
// Values outside 0..1 are not held to it: 1.5 gives 150.
int32_t gameLoadPercent(float progress) {
  // The progress comes from the game's script: held to the 32-bit range before the cast.
  return static_cast<int32_t>(
      std::clamp(static_cast<double>(progress) * 100, double(INT32_MIN), double(INT32_MAX)));
}

GameLoadView::GameLoadView(bool portrait)
    : platform::View(portrait ? platform::Rect(0, 0, 320, 480) : platform::Rect(0, 0, 480, 320)),
      portrait_(portrait) {
  const float width = bounds().size.width;
  background_ = std::make_shared<platform::ImageView>(bounds());
  addSubview(background_);
  showImage();

  logo_ = std::make_shared<platform::ImageView>(gameLoadImage(u"game-logo"));
  const platform::Size logoSize = gameLoadImageSize(logo_->image());
  logo_->setFrame(
      platform::Rect((width - logoSize.width) / 2, 50, logoSize.width, logoSize.height));
  addSubview(logo_);
  const float centerX = width / 2;
  // The texts and the bar hang from the logo's centre: a logo 100 high has it at 100, which puts
  // the percentage at 140, the bar at 150 and the loading line at 170.
  const float logoCenterY = 50 + logoSize.height / 2;

  const platform::FontPtr font = platform::Font::fontWithName(u"Helvetica-Bold", 12);
  percent_ = std::make_shared<platform::Label>(platform::Rect(0, 0, 80, 20));
  percent_->setText(u"0%");
  percent_->setTextColor(platform::Color::white());
  percent_->setFont(font);
  percent_->setTextAlignment(platform::TextAlignment::Center);
  percent_->setBackgroundColor(std::nullopt);
  percent_->setCenter({centerX, logoCenterY + 40});
  addSubview(percent_);

  loading_ = std::make_shared<platform::Label>(platform::Rect(0, 0, 80, 20));
  loading_->setText(PLS(u"Loading"));
  loading_->setTextColor(platform::Color::greyColor());
  loading_->setFont(font);
  loading_->setTextAlignment(platform::TextAlignment::Center);
  loading_->setBackgroundColor(std::nullopt);
  loading_->setCenter({centerX, percent_->center().y + 30});
  addSubview(loading_);

  track_ = std::make_shared<platform::ImageView>(gameLoadImage(u"game_loading_progress_1"));
  const platform::Size trackSize = gameLoadImageSize(track_->image());
  track_->setFrame(platform::Rect(centerX - trackSize.width / 2,
                                  percent_->center().y + 10 - trackSize.height / 2, trackSize.width,
                                  trackSize.height));
  addSubview(track_);

  platform::ImagePtr fill = gameLoadImage(u"game_loading_progress_2");
  fill_ = std::make_shared<platform::ImageView>(fill ? fill->stretchableImage(0, 1) : nullptr);
  // Starts with no width, 2 in from the track's corner; updateProgress changes only the width.
  // Added after the track, it is drawn over it.
  fill_->setFrame(platform::Rect(track_->frame().origin.x + 2, track_->frame().origin.y + 2, 0, 5));
  addSubview(fill_);
}

GameLoadView::~GameLoadView() {
  stopTimer();
}

void GameLoadView::stopTimer() {
  if (timer_ == 0) return;
  platform::RunLoop::main().cancelTimer(timer_);
  timer_ = 0;
}

void GameLoadView::showImage() {
  background_->setImage(gameLoadImage(platform::format(
      portrait_ ? u"game-loading-bg-%d" : u"game-loading-bg-land-%d", currentImg_)));
}

void GameLoadView::startAnimation() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without this, a second start would leave the earlier timer running with its id lost.
  stopTimer();
  // The timer holds the view weakly: a view that goes stops it in its destructor.
  timer_ = platform::RunLoop::main().addTimer(
      kFrameInterval, platform::whileAlive(this, [this] { fireTimerEvent(); }), kFrameInterval);
}

void GameLoadView::fireTimerEvent() {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t last = portrait_ ? kPortraitImages : kLandscapeImages;
  // Wraps from the last picture to the first: in portrait 17 goes to 18 and 18 to 1.
  currentImg_ = currentImg_ >= last ? 1 : currentImg_ + 1;
  showImage();
}

void GameLoadView::updateProgress(float progress) {
  OMBRIX_CHECK_MAIN_THREAD();
  percent_->setText(platform::format(u"%d%%", gameLoadPercent(progress)));
  // Taken before progress_ is overwritten, since it sets the animation's length.
  const float change = progress - progress_;
  progress_ = progress;
  platform::Rect target = fill_->frame();
  const float oldWidth = target.size.width;
  target.size.width = progress * kFillWidth;
  // From 0.5 to 0.55 the fill grows by 4.6 and is set at once; from 0.5 to 0.75 it grows by 23 and
  // moves over a duration of 2 x 0.25 = 0.5. Backward moves are treated alike.
  if (std::fabs(target.size.width - oldWidth) > kAnimatedChange) {
    std::weak_ptr<platform::View> weak = fill_;
    platform::View::animate(2 * std::fabs(change), [weak, target] {
      if (auto fill = weak.lock()) fill->setFrame(target);
    });
  } else {
    fill_->setFrame(target);
  }
}

}  // namespace ombrix
