// The game runtime's sound player over the platform's sound files: a missing file and a file
// that is no sound give no player and their warnings; a sound file plays.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>

#include "BuildPaths.h"
#include "game/audio/OMXAudioPlayer.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TempDir.h"

namespace {

using ombrix::OMXAudioPlayer;

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(AudioPlayerTest, MissingFilesAndNonSoundsGiveNoPlayer) {
  testsupport::TempDir dir;
  writeBytes(dir.path() / "page.caf", "<html>not a sound</html>");
  writeBytes(dir.path() / "short.wav", "RIFF");
  const struct {
    std::filesystem::path path;
    const char* warning;
  } cases[] = {
      {dir.path() / "missing.caf", "get file path failed in creating audio player"},
      {dir.path(), "get file path failed in creating audio player"},  // a folder
      {{}, "get file path failed in creating audio player"},
      {dir.path() / "page.caf", "create audio from file url ,error:"},
      {dir.path() / "short.wav", "create audio from file url ,error:"},
  };
  for (const auto& c : cases) {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(OMXAudioPlayer::createWithFilestr(platform::stringFromPath(c.path)), nullptr)
        << c.path;
    EXPECT_TRUE(console.contains(c.warning)) << c.path;
  }
}

TEST(AudioPlayerTest, TheMessageSoundPlays) {
  const auto player = OMXAudioPlayer::createWithFilestr(
      platform::stringFromPath(std::filesystem::path(OMBRIX_RESOURCE_DIR) / "msg.caf"));
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(player->destroy());
  EXPECT_FALSE(player->player().prepared());
  EXPECT_TRUE(player->prepareToPlay());
  EXPECT_TRUE(player->play());
  EXPECT_TRUE(player->play());
  EXPECT_EQ(player->player().playCount(), 2);
  player->player().setVolume(7);
  EXPECT_EQ(player->player().volume(), 1.0f);

  // The sound is decoded: its length is known.
  EXPECT_NEAR(player->player().duration(), 0.15, 0.001);

  // A WAVE file opens too; a header without its data is no sound.
  testsupport::TempDir dir;
  writeBytes(dir.path() / "tone.wav", soundfixture::wav(2.5));
  const auto tone =
      OMXAudioPlayer::createWithFilestr(platform::stringFromPath(dir.path() / "tone.wav"));
  ASSERT_NE(tone, nullptr);
  EXPECT_DOUBLE_EQ(tone->player().duration(), 2.5);
  writeBytes(dir.path() / "header.wav", std::string_view("RIFF\x10\0\0\0WAVE", 12));
  EXPECT_EQ(OMXAudioPlayer::createWithFilestr(platform::stringFromPath(dir.path() / "header.wav")),
            nullptr);
}

}  // namespace

namespace {

// A player of a file's bytes read through the game cache: the two WARN lines of its own.
TEST(AudioPlayerTest, PlayersOfFileDataSayWhyTheyCannotPlay) {
  testsupport::TempDir dir;
  writeBytes(dir.path() / "tone.wav", soundfixture::wav(1.0));
  writeBytes(dir.path() / "page.caf", "<html>not a sound</html>");
  const auto tone =
      OMXAudioPlayer::createWithFilepath(platform::stringFromPath(dir.path() / "tone.wav"));
  ASSERT_NE(tone, nullptr);
  EXPECT_DOUBLE_EQ(tone->player().duration(), 1.0);
  EXPECT_TRUE(tone->player().path().empty());
  const struct {
    std::filesystem::path path;
    const char* warning;
  } cases[] = {
      {dir.path() / "missing.wav", "get file data failed in creating audio player"},
      {dir.path(), "get file data failed in creating audio player"},
      {dir.path() / "page.caf", "create audio ,error:"},
  };
  for (const auto& c : cases) {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(OMXAudioPlayer::createWithFilepath(platform::stringFromPath(c.path)), nullptr);
    EXPECT_TRUE(console.contains(c.warning)) << c.path;
  }
}

}  // namespace
