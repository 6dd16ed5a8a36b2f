/*
 * Plays movies one at a time through a platform movie player and lays a set of buttons over the
 * key window for as long as a movie runs. Both play methods end in initAndPlayMovie, which makes
 * the player, observes it, starts it and builds the buttons. The finish notification closes the
 * circle: it takes the observers, buttons and player down and, for a list, starts the next link.
 * videoIndex_ is the index of the link to play next, so it is raised after a start.
 */
#include "VazavuDeruded/Video/RUVVideoPlayer.h"

#include <numbers>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::Button;
using platform::Color;
using platform::Rect;
using platform::String;

namespace {

int32_t gRUVVideoClicks = 0;  // main thread

// Off screen to the right, and where the side bar slides in.
constexpr Rect kRUVDoneHidden{380, 13, 30, 48};
constexpr Rect kRUVDoneShown{258, 10, 30, 48};
constexpr Rect kRUVBarHidden{380, 0, 45, 480};
constexpr Rect kRUVBarShown{253, 0, 45, 480};
constexpr Rect kRUVFullScreen{0, 0, 320, 420};
constexpr Rect kRUVBlockers[] = {{60, 140, 40, 40}, {60, 300, 40, 40}};

std::shared_ptr<Button> ruvOverlayButton(const Rect& frame, std::optional<Color> background) {
  auto button = std::make_shared<Button>(platform::ButtonType::Custom, frame);
  button->setBackgroundColor(background);
  return button;
}

}  // namespace

RUVVideoPlayer::~RUVVideoPlayer() {
  removeNotifications();
  removeOverlays();
  // removeOverlays leaves this button alone, yet its action holds a bare this. Whoever got the
  // button from btnFullScreen() may keep it longer than the player, so the target is taken off
  // here.
  if (btnFullScreen_) btnFullScreen_->removeTarget(this);
}

int32_t RUVVideoPlayer::numOfClicks() {
  return gRUVVideoClicks;
}
void RUVVideoPlayer::resetForTesting() {
  gRUVVideoClicks = 0;
}

platform::URL RUVVideoPlayer::urlOf(const String& text) {
  // Text that does not parse gives a default URL, so a bad link in a list still goes through a
  // start instead of being skipped here.
  return platform::URL::parse(text).value_or(platform::URL());
}

void RUVVideoPlayer::playVideo(const platform::URL& link) {
  // A total of 1 fails the "more than one" test in moviePlayBackDidFinish, so links left from an
  // earlier playMultipleVideos are not picked up when this video ends.
  totalNumOfVideos_ = 1;
  initAndPlayMovie(link);
}

void RUVVideoPlayer::playMultipleVideos(std::vector<String> links) {
  listMovieURL_ = std::move(links);
  videoIndex_ = 0;
  totalNumOfVideos_ = int32_t(listMovieURL_.size());
  if (listMovieURL_.empty()) return;  // nothing to play
  initAndPlayMovie(urlOf(listMovieURL_[0]));
  // With three links the index is 1 after this first start. The first finish plays link 1 and
  // leaves 2, the second plays link 2 and leaves 3, and the third finds 3 not below 3 and stops.
  ++videoIndex_;
}

void RUVVideoPlayer::initAndPlayMovie(const platform::URL& link) {
  OMBRIX_CHECK_MAIN_THREAD();
  isFullyWatched_ = true;
  moviePlayer_ = std::make_shared<platform::MoviePlayerController>(link);
  // The observers are tied to the address of this movie player, so they are added after it is
  // made, and before play so that no early notification is missed.
  addNotifications();
  disableMovieControls(false);
  moviePlayer_->play();
  createButtonGraphics();
}

void RUVVideoPlayer::disableMovieControls(bool disable) {
  // Passing false changes nothing: the control mode stays as it was, and hidden controls do not
  // come back.
  if (disable && moviePlayer_)
    moviePlayer_->setMovieControlMode(platform::MovieControlMode::Hidden);
}

void RUVVideoPlayer::addNotifications() {
  const void* player = moviePlayer_.get();
  observers_.add(
      platform::kMPMoviePlayerPlaybackDidFinishNotification,
      [this](const platform::Notification& n) { moviePlayBackDidFinish(n); }, player);
  observers_.add(
      platform::kMPMoviePlayerContentPreloadDidFinishNotification,
      [this](const platform::Notification& n) { moviePreloadDidFinish(n); }, player);
  observers_.add(
      platform::kMPMoviePlayerScalingModeDidChangeNotification,
      [this](const platform::Notification& n) { movieScalingModeDidChange(n); }, player);
  observers_.add(
      platform::kMPAVControllerTimeDidJumpNotification,
      [this](const platform::Notification& n) { handleTimeChanged(n); }, player);
}

void RUVVideoPlayer::removeNotifications() {
  observers_.clear();
}

void RUVVideoPlayer::createButtonGraphics() {
  platform::Window* window = platform::Application::shared().keyWindow();
  removeOverlays();  // one set at a time
  btnDone_ = ruvOverlayButton(kRUVDoneHidden, Color::rgb(1, 0, 0));
  btnDone_->setTransform(platform::AffineTransform::rotation(std::numbers::pi_v<float> / 2));
  btnDone_->setBackgroundImage(platform::Image::fromFile(platform::Bundle::resourceDirectory() /
                                                         "images" / "ButtonDone.png"),
                               platform::ControlState::Normal);
  btnDone_->addTarget(
      this, [this](platform::Control&) { doneButtonClicked(); },
      platform::ControlEvents::TouchUpInside);
  btnTopBar_ = ruvOverlayButton(kRUVBarHidden, Color::greyColor());
  btnFullScreen_ = ruvOverlayButton(kRUVFullScreen, Color::clear());
  btnFullScreen_->addTarget(
      this, [this](platform::Control&) { fullScreenButtonClicked(); },
      platform::ControlEvents::TouchUpInside);
  for (const Rect& frame : kRUVBlockers)
    blockers_.push_back(ruvOverlayButton(frame, Color::clear()));
  if (!window) return;
  for (const auto& blocker : blockers_) window->addSubview(blocker);
  window->addSubview(btnTopBar_);
  // Done goes in last because its shown frame, x 258 to 288, lies inside the bar's, x 253 to 298.
  // In the other order the bar would cover it.
  window->addSubview(btnDone_);
}

void RUVVideoPlayer::removeOverlays() {
  for (const auto& blocker : blockers_) blocker->removeFromSuperview();
  blockers_.clear();
  if (btnTopBar_) btnTopBar_->removeFromSuperview();
  if (btnDone_) {
    btnDone_->removeTarget(this);
    btnDone_->removeFromSuperview();
  }
}

void RUVVideoPlayer::fullScreenButtonClicked() {
  if (moviePlayer_) {
    // A press that hides the bar does this too: the movie pauses and moves to kResumeTime, 10
    // seconds in.
    moviePlayer_->pause();
    moviePlayer_->setCurrentPlaybackTime(kResumeTime);
  }
  ++gRUVVideoClicks;
  // From a count of 0 the first press gives 1, which is odd, and slides the bar in; the second
  // gives 2 and slides it out.
  const bool show = gRUVVideoClicks % 2 != 0;
  auto bar = btnTopBar_;
  auto done = btnDone_;
  platform::View::animate(kSideBarSeconds, 0, platform::AnimationCurve::EaseInOut, [&] {
    if (bar) bar->setFrame(show ? kRUVBarShown : kRUVBarHidden);
    if (done) done->setFrame(show ? kRUVDoneShown : kRUVDoneHidden);
  });
}

void RUVVideoPlayer::doneButtonClicked() {
  // The flag is cleared before stop, because the finish that follows may start the next video, and
  // that start sets it to true again.
  isFullyWatched_ = false;
  // Stopping ends the video; its finish starts the next one.
  if (auto player = moviePlayer_) player->stop();
}

void RUVVideoPlayer::moviePlayBackDidFinish(const platform::Notification& /*notification*/) {
  // The next start adds four new observers, so the old ones must go first or the group would grow
  // with each video of the list.
  removeNotifications();
  removeOverlays();
  moviePlayer_.reset();
  if (videoIndex_ < totalNumOfVideos_ && totalNumOfVideos_ > 1 &&
      size_t(videoIndex_) < listMovieURL_.size()) {
    initAndPlayMovie(urlOf(listMovieURL_[size_t(videoIndex_)]));
    ++videoIndex_;
  }
}

void RUVVideoPlayer::handleTimeChanged(const platform::Notification& notification) {
  // A notification without a dictionary logs the number of an empty value. The conditional yields
  // a temporary, which the const reference keeps alive to the end of the method.
  const platform::Value& time = notification.userInfo.isDictionary()
                                    ? notification.userInfo.dictionary().get(
                                          platform::Value(platform::kMPAVControllerTimeParameter))
                                    : platform::Value();
  RUVLog::logWithLevel(4, "Last time was %d", time.intValue());
}

void RUVVideoPlayer::moviePreloadDidFinish(const platform::Notification& /*notification*/) {
  RUVLog::logWithLevel(4, "Pre Load Did Finish");
}

void RUVVideoPlayer::movieScalingModeDidChange(const platform::Notification& /*notification*/) {
  RUVLog::logWithLevel(4, "Scaling MOde");
}

void RUVVideoPlayer::movieFinishedCallback(const platform::Notification& /*notification*/) {
  RUVLog::logWithLevel(4, "Movie Finished");
}

}  // namespace ombrix
