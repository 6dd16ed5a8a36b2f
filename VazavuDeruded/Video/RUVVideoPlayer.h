#pragma once
// Plays offer videos for the offer wall: one video, or a list one after another. Each video
// gets a platform movie player (shown full screen with its own controls) and a set of the
// player's own buttons laid over the key window: a side bar with "Done" (off screen until the
// full-screen button, which is in no view, slides it in) and two clear blockers that take the
// touches at two places of the movie. The set of a video is removed when that video ends, so
// nothing stays over the host's window after a run. An empty list starts nothing.
//
// `isFullyWatched` is YES from the start of each video and NO once the user pressed Done;
// nothing reads it, and nothing is sent to the delegate, which the player keeps.
// The full-screen presses are counted once for the whole program (odd shows the bar).
// Ownership: the player owns its movie player (until the video ends) and the buttons it made;
// the key window holds the laid-over ones while a video runs. The player observes its movie
// player's notifications and stops in its destructor.
// Threads: main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Button.h"
#include "platform/ui/MoviePlayerController.h"

namespace ombrix {

class RUVVideoPlayer {
 public:
  static constexpr const char16_t* kDoneImage = u"ButtonDone.png";
  static constexpr double kSideBarSeconds = 1.0;
  static constexpr double kResumeTime = 10.0;

  RUVVideoPlayer() = default;
  // initwithDelegate: the delegate is kept; nothing is sent to it.
  explicit RUVVideoPlayer(std::shared_ptr<void> delegate) : localDelegate_(std::move(delegate)) {}
  ~RUVVideoPlayer();
  RUVVideoPlayer(const RUVVideoPlayer&) = delete;
  RUVVideoPlayer& operator=(const RUVVideoPlayer&) = delete;

  // One video; when it ends nothing further starts.
  void playVideo(const platform::URL& link);
  // The videos in order; ending one (by itself, by the movie's own Done or by
  // doneButtonClicked) starts the next.
  void playMultipleVideos(std::vector<platform::String> links);
  void initAndPlayMovie(const platform::URL& link);
  void createButtonGraphics();
  void fullScreenButtonClicked();
  void doneButtonClicked();
  // YES hides the movie player's own controls.
  void disableMovieControls(bool disable);
  void addNotifications();
  void removeNotifications();
  void moviePlayBackDidFinish(const platform::Notification& notification);
  void handleTimeChanged(const platform::Notification& notification);
  void moviePreloadDidFinish(const platform::Notification& notification);
  void movieScalingModeDidChange(const platform::Notification& notification);
  void movieFinishedCallback(const platform::Notification& notification);

  bool isFullyWatched() const { return isFullyWatched_; }
  void setIsFullyWatched(bool watched) { isFullyWatched_ = watched; }
  const std::shared_ptr<void>& localDelegate() const { return localDelegate_; }
  void setLocalDelegate(std::shared_ptr<void> delegate) { localDelegate_ = std::move(delegate); }
  const std::vector<platform::String>& listMovieURL() const { return listMovieURL_; }
  const std::shared_ptr<platform::MoviePlayerController>& moviePlayer() const {
    return moviePlayer_;
  }
  const std::shared_ptr<platform::Button>& btnDone() const { return btnDone_; }
  const std::shared_ptr<platform::Button>& btnTopBar() const { return btnTopBar_; }
  const std::shared_ptr<platform::Button>& btnFullScreen() const { return btnFullScreen_; }
  int32_t videoIndex() const { return videoIndex_; }
  int32_t totalNumOfVideos() const { return totalNumOfVideos_; }

  // The presses of the full-screen button, shared by every player.
  static int32_t numOfClicks();
  static void resetForTesting();

 private:
  void removeOverlays();
  static platform::URL urlOf(const platform::String& text);

  std::shared_ptr<platform::MoviePlayerController> moviePlayer_;
  std::shared_ptr<platform::Button> btnDone_, btnTopBar_, btnFullScreen_;
  std::vector<std::shared_ptr<platform::Button>> blockers_;
  std::vector<platform::String> listMovieURL_;
  int32_t videoIndex_ = 0;
  int32_t totalNumOfVideos_ = 0;
  std::shared_ptr<void> localDelegate_;
  bool isFullyWatched_ = false;
  platform::ObserverGroup observers_;  // the movie player's, while it plays
};

}  // namespace ombrix
