#pragma once
// One sound file prepared for playing: a thin owner of the platform's player. The chat
// window plays the message sound through one. Any thread.
#include <filesystem>
#include <memory>

#include "platform/audio/AudioSystem.h"

namespace ombrix {

class OMXAudioPlayer {
 public:
  // Null, after the warning "get file path failed", when the file does not exist.
  static std::shared_ptr<OMXAudioPlayer> initWithFilestr(const std::filesystem::path& path);
  // Borrowed: the wrapped player.
  platform::SoundPlayer& player() const { return *player_; }
  bool play() { return player_->play(); }

 private:
  explicit OMXAudioPlayer(std::shared_ptr<platform::SoundPlayer> player)
      : player_(std::move(player)) {}
  std::shared_ptr<platform::SoundPlayer> player_;
};

}  // namespace ombrix
