#pragma once
// A player of one sound file, shaped by what the game's sounds and the message sound need.
// There is no audio output here: opening checks that the file holds a sound of a kind the
// device plays (Core Audio, WAVE, AIFF or MPEG audio), and playing keeps the state a test or
// a person can look at. A play ends at once; loops and volume are kept, not heard.
//
// Threads: any thread; the state is atomic.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/foundation/String.h"

namespace platform {

class SoundFilePlayer {
 public:
  // The player of the file; none when it cannot be read or is no sound, with the reason in
  // `error` when given.
  static std::shared_ptr<SoundFilePlayer> createWithContentsOfFile(
      const std::filesystem::path& path, String* error = nullptr);

  const std::filesystem::path& path() const { return path_; }
  bool prepareToPlay();
  bool prepared() const { return prepared_.load(); }
  // Plays from the start; the number of plays so far.
  bool play();
  int32_t playCount() const { return playCount_.load(); }
  void stop() { prepared_.store(false); }
  int32_t numberOfLoops() const { return loops_.load(); }
  void setNumberOfLoops(int32_t loops) { loops_.store(loops); }
  float volume() const { return volume_.load(); }
  void setVolume(float volume);

 private:
  explicit SoundFilePlayer(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path path_;
  std::atomic<bool> prepared_{false};
  std::atomic<int32_t> playCount_{0};
  std::atomic<int32_t> loops_{0};
  std::atomic<float> volume_{1};
};

}  // namespace platform
