/*
 * Wraps a platform sound player and passes its finish and decode-error events to the wrapper's own
 * callbacks. One factory opens a file on disk, the other takes bytes from the game cache; both log
 * a warning and return null on failure, and otherwise end in wrap, which connects the handlers.
 */
#include "game/audio/OMXAudioPlayer.h"

#include <filesystem>
#include <system_error>

#include "core/Tracer.h"
#include "game/cache/OmbrixGameCache.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

OMXAudioPlayer::OMXAudioPlayer(std::shared_ptr<platform::SoundFilePlayer> player)
    : player_(std::move(player)) {}

// The player is shared and may outlive the wrapper, so both handlers are detached here, after the
// destroy flag is raised.
OMXAudioPlayer::~OMXAudioPlayer() {
  destroy_.store(true);
  player_->setFinishHandler(nullptr);
  player_->setErrorHandler(nullptr);
}

std::shared_ptr<OMXAudioPlayer> OMXAudioPlayer::wrap(
    std::shared_ptr<platform::SoundFilePlayer> player) {
  std::shared_ptr<OMXAudioPlayer> wrapper(new OMXAudioPlayer(std::move(player)));
  // The delegate link does not own the wrapper.
  std::weak_ptr<OMXAudioPlayer> weak = wrapper;
  // Capturing a shared pointer would make a cycle, wrapper to player to handler to wrapper, and
  // the destructor would never run. The lock keeps the wrapper alive during the callback.
  wrapper->player_->setFinishHandler([weak](bool successfully) {
    if (auto self = weak.lock()) self->audioPlayerDidFinishPlaying(successfully);
  });
  wrapper->player_->setErrorHandler([weak](const platform::String& error) {
    if (auto self = weak.lock()) self->audioPlayerDecodeErrorDidOccur(error);
  });
  return wrapper;
}

std::shared_ptr<OMXAudioPlayer> OMXAudioPlayer::createWithFilestr(const platform::String& path) {
  const std::filesystem::path file = platform::pathFromString(path);
  std::error_code ec;
  // With the error code, a failed lookup counts as no file instead of throwing; directories are
  // refused too.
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
  return wrap(std::move(player));
}

std::shared_ptr<OMXAudioPlayer> OMXAudioPlayer::createWithFilepath(const platform::String& path) {
  const std::optional<platform::Data> data = OmbrixGameCache::newFileData(path);
  // Tests only for absent data; an empty file's bytes would go on to the player, which decides.
  if (!data) {
    OMX_LOG_WARN("get file data failed in creating audio player");
    return nullptr;
  }
  platform::String error;
  std::shared_ptr<platform::SoundFilePlayer> player =
      platform::SoundFilePlayer::createWithData(*data, &error);
  if (!player) {
    OMX_LOG_WARN("create audio ,error:%@", error);
    return nullptr;
  }
  return wrap(std::move(player));
}

}  // namespace ombrix
