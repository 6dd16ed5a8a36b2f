// The Vantage ad file and handing out ads.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>

#include "analytics/Vantage/VantageAdParser.h"
#include "platform/foundation/FileSystem.h"
#include "tests/analytics/VantageAdFile.h"

namespace ombrix {
namespace {

using testsupport::AdFile;
using testsupport::onePixelPng;

// The parser is a single shared instance that remembers its ads and what it handed to which
// controller, so it is reset on both sides of a test. The reference is bound before SetUp runs, so
// the reset has to clear that instance in place and not replace it.
class VantageAdParserTest : public testing::Test {
 protected:
  void SetUp() override { VantageAdParser::resetForTesting(); }
  void TearDown() override { VantageAdParser::resetForTesting(); }
  VantageAdParser& parser = VantageAdParser::instance();
};

TEST_F(VantageAdParserTest, ReadsEveryChunkKindSkipsUnknownOnesAndStopsAtATruncatedChunk) {
  AdFile file;
  platform::Data version, error, aux;
  AdFile::put(version, 77, 4);
  AdFile::put(error, 0, 2);
  AdFile::text(error, "oops");
  AdFile::put(aux, 1, 4);
  AdFile::put(aux, 10, 8);
  AdFile::put(aux, 1, 2);
  // The unknown chunk sits ahead of the images, the theme and the hook. Finding those afterwards
  // shows that its length was used to step over it.
  file.chunk(VantageAdParser::kVersionTag, version)
      .ads(0, {1, 2, 3})
      .chunk(0x0777, {1, 2, 3})  // unknown
      .image(9, onePixelPng())
      .image(10, onePixelPng())
      .theme(4)
      .hook("ombrix", 0, 4)
      .chunk(VantageAdParser::kErrorTag, error)
      .chunk(VantageAdParser::kAuxImageInfoTag, aux)
      .chunk(VantageAdParser::kEndOfMessageTag, {});
  file.hook("late", 0, 4);
  // The length field of "late" now promises one byte more than is left, so that chunk is dropped
  // whole while those before it stay in force.
  file.bytes.resize(file.bytes.size() - 1);  // the last chunk runs past the end

  int notified = 0;
  parser.addPhaseObserver([&] { ++notified; });
  parser.parseData(file.bytes);
  // A file that is cut short still counts as parsed, and observers hear of it once, not once per
  // chunk.
  EXPECT_EQ(parser.adParsingPhase(), 1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(parser.versionId(), 77);
  EXPECT_NE(parser.getImageWithCode(1), nullptr);

  const auto ad = parser.adWithHook(u"ombrix", u"<A: 0x1>");
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->adId, 1);
  EXPECT_EQ(ad->adText, u"ad1");
  EXPECT_EQ(ad->canvasId, 101);
  // The cookie bytes are printed in groups of four, so the fifth stands alone after a space.
  EXPECT_EQ(ad->adCookieString(), u"01020304 05");
  EXPECT_NE(ad->adImage, nullptr);
  ASSERT_NE(ad->adTheme, nullptr);
  EXPECT_EQ(ad->adTheme->sellMessage, u"Get it now");
  EXPECT_EQ(ad->adTheme->sellMessageColor, platform::Color::rgb(1, 0, 0));
  EXPECT_EQ(ad->adTheme->advertiserColor, platform::Color::rgb(0, 0, 1));
  EXPECT_NE(ad->adTheme->landscapeAdImage, nullptr);
  // "late" was cut off: its ask falls back to the hook "", which does not exist.
  EXPECT_EQ(parser.adWithHook(u"late", u"<B: 0x2>"), nullptr);
}

TEST_F(VantageAdParserTest, RotatesAndNeverRepeatsAnAdForOneController) {
  AdFile file;
  // Block 1 has three ads behind the hook "" and a theme that exists. Block 2 has one ad behind
  // "nothemed", whose theme 9 is not in the file.
  file.ads(1, {11, 12, 13}).ads(2, {21}).theme(1).hook("", 1, 1).hook("nothemed", 2, 9);
  parser.parseData(file.bytes);

  // The place in the rotation is shared by the controllers, while the record of ads handed out is
  // kept for each controller by its description. So the second controller gets 13 and does not
  // start again at 11, although the first has already had 13.
  struct Ask {
    const char16_t* hook;
    const char16_t* controller;
    int64_t expected;  // 0: none
  } asks[] = {
      {u"banner", u"<C: 0x1>", 11},   // unknown hook: the hook ""
      {u"banner", u"<C: 0x1>", 12},   //
      {u"banner", u"<C: 0x1>", 13},   //
      {u"banner", u"<C: 0x1>", 0},    // all three handed out to it
      {u"banner", u"<C: 0x2>", 13},   // another controller: the rotation goes on
      {u"nothemed", u"<C: 0x1>", 0},  // no theme: not shown ...
      {u"nothemed", u"<C: 0x1>", 0},  // ... and stays handed out
  };
  for (const Ask& ask : asks) {
    const auto ad = parser.adWithHook(ask.hook, ask.controller);
    EXPECT_EQ(ad ? ad->adId : 0, ask.expected) << platform::toUtf8(ask.hook);
  }
  // Forgets what this controller was given. It had run out of ads above, and the same ask succeeds
  // again.
  parser.removeAdsOnViewControllerName(u"<C: 0x1>");
  EXPECT_NE(parser.adWithHook(u"banner", u"<C: 0x1>"), nullptr);
}

TEST_F(VantageAdParserTest, NothingBeforeAnAnswerAndNoneForAbsentData) {
  // No data leaves the phase at 0, unlike a truncated file, which moves it to 1. An ask in that
  // state returns null and does not wait.
  parser.parseData(std::nullopt);
  EXPECT_EQ(parser.adParsingPhase(), 0);
  EXPECT_EQ(parser.adWithHook(u"x", u"<C: 0x1>"), nullptr);
}

}  // namespace
}  // namespace ombrix
