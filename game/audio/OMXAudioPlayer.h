#pragma once
// One sound of the game runtime: a player of a sound file, which the game's script sounds
// and the shell's message sound ("msg.caf") use. Callers play, stop and set loops and volume
// on the wrapped player. The `destroy` flag marks a player that its owner has let go of (the
// script natives check it before using a player).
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
  ~OMXAudioPlayer() override { destroy_.store(true); }

  // Borrowed.
  platform::SoundFilePlayer& player() const { return *player_; }
  bool destroy() const { return destroy_.load(); }
  void setDestroy(bool destroy) { destroy_.store(destroy); }

  bool prepareToPlay() override { return player_->prepareToPlay(); }
  bool play() override { return player_->play(); }

 private:
  explicit OMXAudioPlayer(std::shared_ptr<platform::SoundFilePlayer> player)
      : player_(std::move(player)) {}

  const std::shared_ptr<platform::SoundFilePlayer> player_;
  std::atomic<bool> destroy_{false};
};

}  // namespace ombrix
