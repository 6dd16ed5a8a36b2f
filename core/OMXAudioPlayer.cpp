/*
 * Builds the owner only after the platform has made a player, so player() and play() have
 * something to dereference.
 */
#include "core/OMXAudioPlayer.h"

#include "core/Tracer.h"

namespace ombrix {

std::shared_ptr<OMXAudioPlayer> OMXAudioPlayer::initWithFilestr(const std::filesystem::path& path) {
  std::shared_ptr<platform::SoundPlayer> player = platform::SoundPlayer::create(path);
  if (!player) {
    OMX_LOG_WARN("get file path failed");
    return nullptr;
  }
  // Uses new because make_shared cannot reach the private constructor.
  return std::shared_ptr<OMXAudioPlayer>(new OMXAudioPlayer(std::move(player)));
}

}  // namespace ombrix
