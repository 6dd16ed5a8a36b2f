#pragma once
// One sound of the game runtime: a player of a sound file, which the game's script sounds
// and the shell's message sound ("msg.caf") use. Callers play, pause, stop, seek and set
// loops and volume on the wrapped player (player()). The `destroy` flag marks a player that
// its owner has let go of (the script natives check it before using a player).
//
// The wrapper is the player's delegate: the platform player's finish and decode-error
// handlers reach the four delegate operations, which do nothing. Destruction sets `destroy`
// and detaches the wrapper from the player.
//
// Threads: any thread.
#include <atomic>
#include <memory>

#include "core/GameServices.h"
#include "platform/audio/SoundFilePlayer.h"
#include "platform/foundation/String.h"

namespace ombrix {

class OMXAudioPlayer final : public AudioPlayerService {
 public:
  // The player of the file at the full path; none after the WARN line "get file path failed
  // in creating audio player" when no file is there, or "create audio from file url
  // ,error:%@" when it cannot be played.
  static std::shared_ptr<OMXAudioPlayer> createWithFilestr(const platform::String& path);
  // The player of the file's bytes read through the game resource cache; none after "get
  // file data failed in creating audio player" when they cannot be read, or "create audio
  // ,error:%@" when they are no sound.
  static std::shared_ptr<OMXAudioPlayer> createWithFilepath(const platform::String& path);
  ~OMXAudioPlayer() override;

  // Borrowed.
  platform::SoundFilePlayer& player() const { return *player_; }
  bool destroy() const { return destroy_.load(); }
  void setDestroy(bool destroy) { destroy_.store(destroy); }

  bool prepareToPlay() override { return player_->prepareToPlay(); }
  bool play() override { return player_->play(); }

  // The player's delegate operations.
  void audioPlayerDidFinishPlaying(bool /*successfully*/) {}
  void audioPlayerDecodeErrorDidOccur(const platform::String& /*error*/) {}
  void audioPlayerBeginInterruption() {}
  void audioPlayerEndInterruption() {}

 private:
  explicit OMXAudioPlayer(std::shared_ptr<platform::SoundFilePlayer> player);
  static std::shared_ptr<OMXAudioPlayer> wrap(std::shared_ptr<platform::SoundFilePlayer> player);

  const std::shared_ptr<platform::SoundFilePlayer> player_;
  std::atomic<bool> destroy_{false};
};

}  // namespace ombrix
