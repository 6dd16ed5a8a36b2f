#pragma once
// A player of one sound, from a file or from bytes in memory, shaped by what the game's
// sounds and the message sound need. The sound is opened with libsndfile, which reads its
// header to know the kind and the length (WAVE, AIFF, Core Audio, FLAC, Ogg, MPEG audio...);
// bytes it cannot read give no player and its description of why.
//
// There is no audio output: the position runs on the platform clock's monotonic time while
// the player plays. Reaching the end starts the next loop (numberOfLoops more times; −1
// loops for ever) or ends the play, the position going back to 0 and the finish handler
// being called on the run loop of the thread that started the play. stop() pauses and
// keeps the position. prepareToPlay() and play() fail while the output is unavailable
// (setOutputAvailable), as a device's do while another application holds the audio. A sound
// whose data stops decoding before its stated length plays up to there, then stops and
// calls the error handler (on the same run loop).
//
// Threads: any thread; one lock guards the state. The handlers are called without it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"

namespace platform {

class SoundFilePlayer : public std::enable_shared_from_this<SoundFilePlayer> {
 public:
  // Files larger than this are not opened (a game's sounds are small).
  static constexpr uintmax_t kMaxFileBytes = uintmax_t{64} << 20;

  // The player of the file; none when it cannot be read or is no sound, with the reason in
  // `error` when given.
  static std::shared_ptr<SoundFilePlayer> createWithContentsOfFile(
      const std::filesystem::path& path, String* error = nullptr);
  // The same for a sound held in memory.
  static std::shared_ptr<SoundFilePlayer> createWithData(const Data& data, String* error = nullptr);
  ~SoundFilePlayer();
  SoundFilePlayer(const SoundFilePlayer&) = delete;
  SoundFilePlayer& operator=(const SoundFilePlayer&) = delete;

  // Whether prepareToPlay and play can reach the output (process-wide; true at start).
  static void setOutputAvailable(bool available);
  static bool outputAvailable();

  // Empty for a player made from bytes.
  const std::filesystem::path& path() const { return path_; }
  // Seconds of one play of the sound.
  double duration() const { return duration_; }
  int32_t sampleRate() const { return sampleRate_; }
  int32_t channels() const { return channels_; }
  // Whether a play met data that does not decode (the player then plays no more).
  bool failed() const EXCLUDES(mutex_);

  bool prepareToPlay() EXCLUDES(mutex_);
  bool prepared() const EXCLUDES(mutex_);
  // Plays from the current position (a playing sound goes on); false while the output is
  // unavailable.
  bool play() EXCLUDES(mutex_);
  void pause() EXCLUDES(mutex_);
  // Stops playing and undoes the preparation; the position stays.
  void stop() EXCLUDES(mutex_);
  bool isPlaying() const EXCLUDES(mutex_);
  // Successful play() calls so far.
  int32_t playCount() const { return playCount_.load(); }
  // Seconds into the current loop.
  double currentTime() const EXCLUDES(mutex_);
  // Clamped into [0, duration]; a value that is not a number is ignored.
  void setCurrentTime(double seconds) EXCLUDES(mutex_);
  int32_t numberOfLoops() const EXCLUDES(mutex_);
  void setNumberOfLoops(int32_t loops) EXCLUDES(mutex_);
  float volume() const { return volume_.load(); }
  void setVolume(float volume);

  // Called when a play ends by itself.
  void setFinishHandler(std::function<void(bool successfully)> handler) EXCLUDES(mutex_);
  // Called when a play meets data that does not decode, with the reason.
  void setErrorHandler(std::function<void(const String& reason)> handler) EXCLUDES(mutex_);

 private:
  SoundFilePlayer(std::filesystem::path path, double duration, double decodable, int32_t rate,
                  int32_t channels)
      : path_(std::move(path)),
        duration_(duration),
        decodable_(decodable),
        sampleRate_(rate),
        channels_(channels) {}
  static std::shared_ptr<SoundFilePlayer> opened(std::filesystem::path path, const void* bytes,
                                                 size_t length, String* error);
  // Brings the position up to the clock; true when this call ended the play.
  bool advanceLocked(double now) const REQUIRES(mutex_);
  void scheduleEndLocked() REQUIRES(mutex_);
  void cancelEndLocked() REQUIRES(mutex_);
  void endTimerFired();

  const std::filesystem::path path_;
  const double duration_;
  // Where the sound's data stops decoding (its duration when whole): a play that gets there
  // ends with the error handler.
  const double decodable_;
  const int32_t sampleRate_, channels_;
  mutable Mutex mutex_;
  mutable bool playing_ GUARDED_BY(mutex_) = false;
  mutable bool prepared_ GUARDED_BY(mutex_) = false;
  mutable bool failed_ GUARDED_BY(mutex_) = false;
  // The position at playStart_ (monotonic seconds), and the loops still to play then.
  mutable double position_ GUARDED_BY(mutex_) = 0;
  mutable double playStart_ GUARDED_BY(mutex_) = 0;
  int32_t loops_ GUARDED_BY(mutex_) = 0;
  mutable int32_t loopsLeft_ GUARDED_BY(mutex_) = 0;
  std::weak_ptr<RunLoop> endLoop_ GUARDED_BY(mutex_);
  RunLoop::TimerId endTimer_ GUARDED_BY(mutex_) = 0;
  std::function<void(bool)> finishHandler_ GUARDED_BY(mutex_);
  std::function<void(const String&)> errorHandler_ GUARDED_BY(mutex_);
  std::atomic<int32_t> playCount_{0};
  std::atomic<float> volume_{1};
};

}  // namespace platform
