// The sound player on a manual clock: the end of a play and a decode error reach their
// handlers on the run loop of the thread that started the play.
#include "tests/support/TestPrelude.h"

#include "platform/audio/SoundFilePlayer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SoundFixture.h"

namespace {

using platform::SoundFilePlayer;

// Puts one manual clock behind both the shared clock and this thread's run loop, so that playback
// time and timers move together, and takes it out of both at the end. The clock is declared last
// but still exists before the constructor's body runs.
struct ManualTime {
  ManualTime() {
    platform::Clock::setShared(clock);
    platform::RunLoop::current().setClock(clock);
  }
  ~ManualTime() {
    platform::RunLoop::current().setClock(nullptr);
    platform::Clock::setShared(nullptr);
  }
  void advance(double seconds) {
    clock->advance(seconds);
    // A handler may queue more work, so the loop keeps turning while runFor reports true; the cap
    // of 100 keeps work that renews itself from hanging the test.
    for (int i = 0; i < 100 && platform::RunLoop::current().runFor(0); ++i) {
    }
  }
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
};

// `seconds` of FLAC at 8000 Hz whose second half is overwritten with noise.
std::string brokenFlac(double seconds) {
  struct Memory {
    std::string bytes;
    sf_count_t offset = 0;
  } memory;
  // libsndfile takes the five callbacks in a fixed order: length, seek, read, write, tell. Reading
  // returns 0 because the file is only written.
  SF_VIRTUAL_IO io{[](void* m) -> sf_count_t { return static_cast<Memory*>(m)->bytes.size(); },
                   [](sf_count_t offset, int whence, void* m) -> sf_count_t {
                     auto* mem = static_cast<Memory*>(m);
                     const sf_count_t base = whence == SEEK_CUR ? mem->offset
                                             : whence == SEEK_END
                                                 ? static_cast<sf_count_t>(mem->bytes.size())
                                                 : 0;
                     return mem->offset = base + offset;
                   },
                   [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
                   [](const void* p, sf_count_t n, void* m) -> sf_count_t {
                     auto* mem = static_cast<Memory*>(m);
                     // The store grows only when a write passes its end, so writing after a seek
                     // back replaces bytes in place, which an encoder needs to complete its
                     // header.
                     if (mem->offset + n > static_cast<sf_count_t>(mem->bytes.size()))
                       mem->bytes.resize(static_cast<size_t>(mem->offset + n));
                     std::memcpy(mem->bytes.data() + mem->offset, p, static_cast<size_t>(n));
                     mem->offset += n;
                     return n;
                   },
                   [](void* m) -> sf_count_t { return static_cast<Memory*>(m)->offset; }};
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  const auto frames = static_cast<int>(seconds * 8000);
  std::vector<short> samples(static_cast<size_t>(frames));
  // The sum stays between -8000 and 10999, which fits a 16-bit sample.
  for (int i = 0; i < frames; ++i)
    samples[static_cast<size_t>(i)] =
        static_cast<short>(8000 * std::sin(i * 0.3) + (i * 7919) % 3000);
  sf_write_short(file, samples.data(), frames);
  // Closing flushes the encoder and completes the file, so it must come before the bytes are
  // damaged.
  sf_close(file);
  // The first half, header included, stays whole: the file still opens and states its full length,
  // and the trouble starts only during the play.
  for (size_t i = memory.bytes.size() / 2; i < memory.bytes.size(); ++i)
    memory.bytes[i] = static_cast<char>(i * 37);
  return memory.bytes;
}

std::shared_ptr<SoundFilePlayer> fromBytes(const std::string& bytes,
                                           platform::String* error = nullptr) {
  return SoundFilePlayer::createWithData(platform::dataFromBytes(bytes), error);
}

TEST(SoundFilePlayerTest, APlayEndsOnTheClockAndTellsItsHandler) {
  ManualTime time;
  auto player = fromBytes(soundfixture::wav(1.0, 8000));
  ASSERT_TRUE(player);
  EXPECT_DOUBLE_EQ(player->duration(), 1.0);
  int finished = 0;
  // A good end adds 1 and a bad one 100, so a total of 1 means exactly one end, and a good one.
  player->setFinishHandler([&](bool ok) { finished += ok ? 1 : 100; });
  // Two loops are two repeats after the first pass: 3 s in all. At 2.5 s the third pass is at 0.5,
  // and at 3.1 s the play is over.
  player->setNumberOfLoops(2);
  ASSERT_TRUE(player->play());
  time.advance(2.5);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
  EXPECT_EQ(finished, 0);
  time.advance(0.6);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->currentTime(), 0);
  // The position is clamped; nothing else moves it while stopped.
  player->setCurrentTime(7);
  // Seeking past the end stops at the duration of 1 s, and a negative position becomes 0.
  EXPECT_EQ(player->currentTime(), 1.0);
  player->setCurrentTime(-3);
  EXPECT_EQ(player->currentTime(), 0);
}

TEST(SoundFilePlayerTest, DataThatStopsDecodingEndsThePlayWithAnError) {
  ManualTime time;
  // The header says 2 s; the data breaks before the end.
  auto player = fromBytes(brokenFlac(2.0));
  ASSERT_TRUE(player);
  EXPECT_DOUBLE_EQ(player->duration(), 2.0);
  platform::String reason;
  player->setErrorHandler([&](const platform::String& r) { reason = r; });
  ASSERT_TRUE(player->play());
  // The clock stops short of the stated 2 s, so the play can't have ended in the normal way; the
  // error must have ended it.
  time.advance(1.99);
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(player->failed());
  // The failure sticks: the player refuses to prepare or play again.
  EXPECT_FALSE(player->prepareToPlay());
  EXPECT_FALSE(player->play());
}

// A WAVE file cut short states its length in vain: it lasts what it holds.
TEST(SoundFilePlayerTest, ACutWaveLastsWhatItHolds) {
  auto player = fromBytes(soundfixture::wav(2.0, 8000, 8000));
  ASSERT_TRUE(player);
  // Half a second of the stated 2 s is present, and a shortened file still counts as playable, not
  // as failed.
  EXPECT_DOUBLE_EQ(player->duration(), 0.5);
  EXPECT_FALSE(player->failed());
}

TEST(SoundFilePlayerTest, BytesThatAreNoSoundSayWhy) {
  // The cases are no bytes, a bare tag, text that is no sound, and a WAVE file cut at 30 bytes,
  // inside its usual 44-byte header. Each must give no player and a reason.
  for (const std::string& bytes : {std::string(), std::string("RIFF"), std::string(200, 'x'),
                                   soundfixture::wav(1.0).substr(0, 30)}) {
    platform::String error;
    EXPECT_FALSE(fromBytes(bytes, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
