/*
 * Keeps a movie's playback state and posts a notification when it finishes, preloads, seeks or
 * changes scaling mode.
 */
#include "platform/ui/MoviePlayerController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

// The player must already be owned by a shared_ptr: shared_from_this() throws std::bad_weak_ptr
// otherwise.
void MoviePlayerController::post(const char16_t* name) {
  NotificationCenter::defaultCenter().postNotification(name, shared_from_this());
}

void MoviePlayerController::play() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!finished_) playing_ = true;
}

void MoviePlayerController::pause() {
  OMBRIX_CHECK_MAIN_THREAD();
  playing_ = false;
}

void MoviePlayerController::stop() {
  OMBRIX_CHECK_MAIN_THREAD();
  playing_ = false;
  if (finished_) return;
  // Set before posting, so an observer that calls stop() again returns above instead of posting
  // twice.
  finished_ = true;
  post(kMPMoviePlayerPlaybackDidFinishNotification);
}

void MoviePlayerController::setScalingMode(MovieScalingMode mode) {
  if (mode == scalingMode_) return;
  scalingMode_ = mode;
  post(kMPMoviePlayerScalingModeDidChangeNotification);
}

void MoviePlayerController::preloadFinished() {
  post(kMPMoviePlayerContentPreloadDidFinishNotification);
}

void MoviePlayerController::seekTo(double seconds) {
  OMBRIX_CHECK_MAIN_THREAD();
  const double from = time_;
  time_ = seconds;
  Dictionary info;
  // The cast drops the fraction: a seek away from 12.9 reports 12.
  info.set(Value(kMPAVControllerTimeParameter), Value(int64_t(from)));
  NotificationCenter::defaultCenter().postNotification(kMPAVControllerTimeDidJumpNotification,
                                                       shared_from_this(), Value(std::move(info)));
}

}  // namespace platform
