// The screen utilities as a screen class carries them: number and clock texts, Base64 and the
// icon file cache, all the core's one implementation; a class that declares its own path or
// decoder has it used.
#include "tests/support/TestPrelude.h"

#include "VazavuDeruded/Offers/RUVScreenUtilities.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using platform::Data;
using platform::String;

struct IconScreen : RUVScreenUtilities<IconScreen> {};

// A screen with a path and a decoder of its own.
struct ElsewhereScreen : RUVScreenUtilities<ElsewhereScreen> {
  static inline fs::path folder;
  static String imagePathForID(platform::StringView id) {
    return platform::stringFromPath(folder) + u"/" + String(id);
  }
  static Data initWithBase64EncodedString(platform::StringView) { return Data{'X'}; }
};

std::string text(const Data& d) {
  return std::string(d.begin(), d.end());
}

TEST(RUVScreenUtilities, NumberAndClockTexts) {
  const IconScreen screen;
  const struct {
    int32_t in;
    const char* out;
  } numbers[] = {{0, "0"},        {999, "999"},      {1000, "1,000"},
                 {1005, "1,005"}, {12345, "12,345"}, {2147483647, "2,147,483,647"},
                 {-1234, "-1234"}};
  for (const auto& row : numbers)
    EXPECT_EQ(platform::toUtf8(screen.formatString(row.in)), row.out) << row.in;
  const struct {
    int32_t in;
    const char* out;
  } clocks[] = {{3725, "01:02:05"}, {59, "00:00:59"},   {360000, "100:00:00"},
                {-5, "00:00:00"},   {0, "00:00:00"},    {36000, "10:00:00"},
                {600, "00:10:00"},  {-7200, "00:00:00"}};
  for (const auto& row : clocks)
    EXPECT_EQ(platform::toUtf8(screen.formatTime(row.in)), row.out) << row.in;
}

TEST(RUVScreenUtilities, Base64DecodesTheStandardAndSkipsTheRest) {
  const struct {
    const char16_t* in;
    const char* out;
  } rows[] = {
      {u"", ""},
      {u"Zg==", "f"},
      {u"Zm8=", "fo"},
      {u"Zm9v", "foo"},
      {u"Zm9vYg==", "foob"},
      {u"Zm9vYmE=", "fooba"},
      {u"Zm9vYmFy", "foobar"},
      {u"Zm9vYg", "foo"},    // 4k + 2 without pad: the last two characters give nothing
      {u"=Zm9v", ""},        // a leading pad ends at once
      {u"Zg==Zm9v", "f"},    // nothing after the first pad
      {u"Zm\r\n9v", "foo"},  // line breaks are skipped
      {u"Zm9v\u00E9", ""},   // not ASCII
  };
  for (const auto& row : rows)
    EXPECT_EQ(text(IconScreen::dataWithBase64EncodedString(row.in)), row.out)
        << platform::toUtf8(row.in);
  Data bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  const String lines = base64EncodingWithLineLength(bytes, 76);
  ASSERT_EQ(lines[76], u'\n');
  EXPECT_EQ(IconScreen::dataWithBase64EncodedString(lines), bytes);
  EXPECT_EQ(IconScreen::initWithBase64EncodedString(lines), bytes);
  // The decoder of the class it is called on.
  EXPECT_EQ(text(ElsewhereScreen::dataWithBase64EncodedString(u"Zm9v")), "X");
}

class RUVScreenUtilitiesFilesTest : public ::testing::Test {
 protected:
  testsupport::SandboxHome home;
};

TEST_F(RUVScreenUtilitiesFilesTest, IconFilesStayInTheCacheAndReplaceWhole) {
  const fs::path cache = platform::documentsDirectory() / "reziza";
  const String path = IconScreen::imagePathForID(u"../x");
  EXPECT_EQ(platform::pathFromString(path).parent_path(), cache);
  EXPECT_TRUE(IconScreen::saveImageData({1, 2, 3}, u"../x"));
  EXPECT_FALSE(fs::exists(platform::documentsDirectory() / "x.png"));
  EXPECT_TRUE(IconScreen::saveImageData({4, 5}, u"../x"));  // the second save wins
  EXPECT_EQ(platform::readFileContents(platform::pathFromString(path)), (Data{4, 5}));

  // A write that fails half way leaves the old file whole (and nothing beside it).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = IconScreen::saveImageData(Data(4096, 9), u"../x");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved);
  EXPECT_EQ(platform::readFileContents(platform::pathFromString(path)), (Data{4, 5}));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(cache)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);

  // The path of the class it is called on.
  ElsewhereScreen::folder = home.path() / "elsewhere";
  fs::create_directories(ElsewhereScreen::folder);
  EXPECT_TRUE(ElsewhereScreen::saveImageData({7}, u"icon"));
  EXPECT_EQ(platform::readFileContents(ElsewhereScreen::folder / "icon"), (Data{7}));
}

}  // namespace
}  // namespace ombrix
