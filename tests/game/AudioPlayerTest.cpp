// The game runtime's sound player over the platform's sound files: a missing file and a file
// that is no sound give no player and their warnings; a sound file plays.
#include <gtest/gtest.h>

#include <fstream>

#include "game/audio/OMXAudioPlayer.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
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

  // The other containers the device plays are recognised by their headers.
  testsupport::TempDir dir;
  for (const std::string_view header :
       {std::string_view("RIFF\x10\0\0\0WAVE", 12),
        std::string_view("FORM\0\0\0\x10"
                         "AIFF",
                         12),
        std::string_view("ID3\x03\0\0\0\0\0\0", 10), std::string_view("\xFF\xFB\x90\x64", 4)}) {
    const auto file = dir.path() / "sound";
    writeBytes(file, header);
    EXPECT_NE(OMXAudioPlayer::createWithFilestr(platform::stringFromPath(file)), nullptr);
  }
}

}  // namespace
