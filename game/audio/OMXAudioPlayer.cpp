#include "game/audio/OMXAudioPlayer.h"

#include <filesystem>
#include <system_error>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

std::shared_ptr<OMXAudioPlayer> OMXAudioPlayer::createWithFilestr(const platform::String& path) {
  const std::filesystem::path file = platform::pathFromString(path);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(file, ec)) {
    OMX_LOG_WARN("get file path failed in creating audio player");
    return nullptr;
  }
  platform::String error;
  std::shared_ptr<platform::SoundFilePlayer> player =
      platform::SoundFilePlayer::createWithContentsOfFile(file, &error);
  if (!player) {
    OMX_LOG_WARN("create audio from file url ,error:%@", error);
    return nullptr;
  }
  return std::shared_ptr<OMXAudioPlayer>(new OMXAudioPlayer(std::move(player)));
}

}  // namespace ombrix
