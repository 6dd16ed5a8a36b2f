#include "platform/audio/SoundFilePlayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

// Whether the file's first bytes name a sound container the device plays.
bool soundFileHeaderKnown(const std::array<char, 12>& h, std::streamsize n) {
  const auto at = [&](size_t offset, const char* tag) {
    const size_t length = std::strlen(tag);
    return n >= static_cast<std::streamsize>(offset + length) &&
           std::memcmp(h.data() + offset, tag, length) == 0;
  };
  if (at(0, "caff")) return true;                                      // Core Audio
  if (at(0, "RIFF") && at(8, "WAVE")) return true;                     // WAVE
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;  // AIFF
  if (at(0, "ID3")) return true;                                       // MPEG audio, tagged
  const auto b0 = static_cast<unsigned char>(h[0]), b1 = static_cast<unsigned char>(h[1]);
  return n >= 2 && b0 == 0xFF && (b1 & 0xE0) == 0xE0;  // an MPEG audio frame
}

}  // namespace

std::shared_ptr<SoundFilePlayer> SoundFilePlayer::createWithContentsOfFile(
    const std::filesystem::path& path, String* error) {
  const auto fail = [error](const char16_t* reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(u"the file could not be opened");
  std::array<char, 12> header{};
  in.read(header.data(), header.size());
  if (!soundFileHeaderKnown(header, in.gcount())) return fail(u"the file is not a sound");
  return std::shared_ptr<SoundFilePlayer>(new SoundFilePlayer(path));
}

bool SoundFilePlayer::prepareToPlay() {
  prepared_.store(true);
  return true;
}

bool SoundFilePlayer::play() {
  prepared_.store(true);
  playCount_.fetch_add(1);
  return true;
}

void SoundFilePlayer::setVolume(float volume) {
  volume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f);
}

}  // namespace platform
