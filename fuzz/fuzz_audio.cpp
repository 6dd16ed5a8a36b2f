// Makes a sound player of arbitrary bytes; when they open, plays, loops, seeks, pauses and
// stops it on a manual clock. Whatever the bytes: no read outside them, no crash, and the
// position stays inside the sound.
#include <cmath>
#include <cstdlib>

#include "fuzz/FuzzSetup.h"
#include "platform/audio/SoundFilePlayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<platform::ManualClock> clock = [] {
    fuzzsetup::quietConsole();
    auto manual = std::make_shared<platform::ManualClock>();
    platform::Clock::setShared(manual);
    platform::RunLoop::current().setClock(manual);
    return manual;
  }();
  platform::String error;
  auto player =
      platform::SoundFilePlayer::createWithData(platform::Data(data, data + size), &error);
  if (!player) {
    if (error.empty()) std::abort();
    return 0;
  }
  const double duration = player->duration();
  if (!(duration >= 0) || !std::isfinite(duration)) std::abort();
  const int32_t loops = size > 0 ? static_cast<int8_t>(data[0]) % 4 : 0;
  player->setNumberOfLoops(loops);
  player->prepareToPlay();
  player->play();
  for (double step : {0.01, duration / 2, duration, 3.7 * duration + 0.1}) {
    clock->advance(step);
    platform::RunLoop::current().runFor(0);
    const double at = player->currentTime();
    if (at < 0 || at > duration) std::abort();
  }
  player->setCurrentTime(duration / 3);
  player->pause();
  player->play();
  player->stop();
  return 0;
}
