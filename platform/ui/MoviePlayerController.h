#pragma once
// The movie player stand-in: there is no video output here, so a player keeps the state the
// device's player has (playing or not, the time, the control and scaling modes) and posts its
// notifications, with itself as the object, on the posting (main) thread. Tests and tools play
// the parts of the movie: it ends by itself, finishes preloading, or the user seeks.
//
// stop() ends the movie as the device's player does: it posts the playback-did-finish
// notification (once per movie; a later stop or end posts nothing more).
// Threads: main thread only.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"

namespace platform {

inline constexpr const char16_t* kMPMoviePlayerPlaybackDidFinishNotification =
    u"MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char16_t* kMPMoviePlayerContentPreloadDidFinishNotification =
    u"MPMoviePlayerContentPreloadDidFinishNotification";
inline constexpr const char16_t* kMPMoviePlayerScalingModeDidChangeNotification =
    u"MPMoviePlayerScalingModeDidChangeNotification";
// The player's seek notification; its user info holds the time jumped from (an integer).
inline constexpr const char16_t* kMPAVControllerTimeDidJumpNotification =
    u"MPAVControllerTimeDidJumpNotification";
inline constexpr const char16_t* kMPAVControllerTimeParameter = u"MPAVControllerTimeParameter";

enum class MovieControlMode : int32_t { Default = 0, VolumeOnly = 1, Hidden = 2 };
enum class MovieScalingMode : int32_t { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
 public:
  explicit MoviePlayerController(URL contentURL) : contentURL_(std::move(contentURL)) {}
  MoviePlayerController(const MoviePlayerController&) = delete;
  MoviePlayerController& operator=(const MoviePlayerController&) = delete;

  const URL& contentURL() const { return contentURL_; }

  void play();
  void pause();
  // Ends the movie: playback stops and the finish notification is posted.
  void stop();
  bool isPlaying() const { return playing_; }
  bool isFinished() const { return finished_; }

  double currentPlaybackTime() const { return time_; }
  void setCurrentPlaybackTime(double seconds) { time_ = seconds; }
  MovieControlMode movieControlMode() const { return controlMode_; }
  void setMovieControlMode(MovieControlMode mode) { controlMode_ = mode; }
  MovieScalingMode scalingMode() const { return scalingMode_; }
  // Posts the scaling-mode notification when the mode changes.
  void setScalingMode(MovieScalingMode mode);

  // ---- The movie's own events (tests, tools).
  // The movie reached its end, or could not be played, or the user pressed the player's own
  // Done control: the same as stop().
  void playbackEnded() { stop(); }
  void preloadFinished();
  // The user seeks: the time jumps and the seek notification carries the time it left.
  void seekTo(double seconds);

 private:
  void post(const char16_t* name);

  URL contentURL_;
  bool playing_ = false, finished_ = false;
  double time_ = 0;
  MovieControlMode controlMode_ = MovieControlMode::Default;
  MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
};

}  // namespace platform
