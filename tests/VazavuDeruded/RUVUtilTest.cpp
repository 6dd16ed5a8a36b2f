// The offer SDK's utilities: reply readers, the primary colour, images, transitions, files.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using platform::Color;
using platform::RGBA;
using platform::String;
using platform::Value;

// One set of replies goes through all four readers, because they treat the same text differently.
// Leading spaces are skipped, and a number ends at the first character that does not belong to it,
// so "  42abc" reads as 42.
TEST(RUVUtilReaders, ReadRepliesLeniently) {
  platform::Dictionary dict;
  dict.set(u"lead", u"  42abc");
  dict.set(u"big", u"2147483648");
  dict.set(u"small", u"-2147483649");
  dict.set(u"long", u"4294967297");
  dict.set(u"yes", u"  +0009");
  dict.set(u"true", u"true");
  dict.set(u"zero", u"000");
  dict.set(u"no", u"no");
  dict.set(u"element", platform::Dictionary{{u"a", u"1"}});
  dict.set(u"list", platform::Array{Value(u"1")});
  const struct {
    const char16_t* key;
    const char16_t* text;
    // Stops at the limits of 32 bits: 2147483648 becomes 2147483647.
    int32_t number;
    // Parsed with more than 32 bits and then cut to the low 32, so it wraps where the plain number
    // stops. 4294967297 is 2^32 + 1 and leaves 1; -2147483649 comes out as 2147483647.
    int32_t longValue;
    // Not the same as a number other than zero: "true" counts as yes although it reads as 0.
    // Spaces, a sign and zeros in front are passed over, so "  +0009" is yes because of its 9 and
    // "000" is no. An element, a list and a missing key all read as empty text, 0 and no.
    bool flag;
  } rows[] = {
      {u"lead", u"  42abc", 42, 42, true},
      {u"big", u"2147483648", 2147483647, int32_t(0x80000000u), true},
      {u"small", u"-2147483649", -2147483647 - 1, 2147483647, true},
      {u"long", u"4294967297", 2147483647, 1, true},
      {u"yes", u"  +0009", 9, 9, true},
      {u"true", u"true", 0, 0, true},
      {u"zero", u"000", 0, 0, false},
      {u"no", u"no", 0, 0, false},
      {u"element", u"", 0, 0, false},
      {u"list", u"", 0, 0, false},
      {u"missing", u"", 0, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(platform::toUtf8(row.key));
    EXPECT_EQ(RUVUtil::getXMLRootStrValueWithDict(dict, row.key), row.text);
    EXPECT_EQ(RUVUtil::getXMLRootNumberValueWithDict(dict, row.key), row.number);
    EXPECT_EQ(RUVUtil::getXMLRootLongValueWithDict(dict, row.key), row.longValue);
    EXPECT_EQ(RUVUtil::getXMLRootBoolValueWithDict(dict, row.key), row.flag);
  }
  // The text is one below the smallest 64-bit value, so the result stops at that value; the
  // trailing x only ends the number.
  EXPECT_EQ(RUVUtil::getStrLongValue(u" -9223372036854775809x"), INT64_MIN);
  EXPECT_EQ(RUVUtil::getStrLongValue(u"x1"), 0);
  EXPECT_TRUE(RUVUtil::getEmptyStr().empty());
  EXPECT_TRUE(RUVUtil::getEmptyArr().empty());
}

class RUVUtilColorTest : public ::testing::Test {
 protected:
  // Both the stored colour and the one RUVUtil keeps are shared by the whole process. They are
  // cleared on the way in and on the way out, so neither an earlier nor a later test sees this
  // one's colour.
  RUVUtilColorTest() {
    platform::UserDefaults::resetStandardUserDefaults();
    RUVUtil::resetForTesting();
  }
  ~RUVUtilColorTest() override {
    RUVUtil::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
  }
  void store(const Value& value) {
    platform::UserDefaults::standardUserDefaults().setObject(value, RUVUtil::kPrimaryColorKey);
  }
  testsupport::UiTestEnvironment ui;  // the colour belongs to the main thread
  testsupport::SandboxHome home;
  testsupport::ConsoleCapture console;
};

TEST_F(RUVUtilColorTest, StoredCodeSetsThePrimaryColour) {
  // The code is stored as decimal text: 16711680 is 255 * 65536, or 0xFF0000, pure red.
  store(Value(u"16711680"));
  RUVUtil::setUserDefinedColorWithRed();
  EXPECT_EQ(RUVUtil::getUserDefinedColor(), Color::rgb(1, 0, 0, 1));
  EXPECT_EQ(RUVUtil::getUserDefinedColorCode(), 0xFF0000);
  EXPECT_TRUE(console.lines().empty());  // the trace line is level 4
  // -255 takes a full 1.0 from each component, and the result is not clamped: green and blue go
  // from 0 to -1. addWhite, tested below, does clamp.
  EXPECT_EQ(RUVUtil::getUserDefinedColorWithWhiteComponent(-255), Color::rgb(0, -1, -1, 1));
}

TEST_F(RUVUtilColorTest, NothingUsableStoredGivesTheDefault) {
  // The same colour as the code 0x0E2C4C: 0x0E is 14, 0x2C is 44 and 0x4C is 76.
  const Color expected = Color::rgb(14 / 255.f, 44 / 255.f, 76 / 255.f, 1);
  // Nothing stored, an empty text and a text without a number. The null value has to stay first:
  // it stores nothing and the loop clears no defaults, so in a later place the text of the round
  // before could still be there.
  for (const Value& stored : {Value(), Value(u""), Value(u"blue")}) {
    RUVUtil::resetForTesting();
    console.clear();
    if (stored) store(stored);
    RUVUtil::setUserDefinedColorWithRed();
    EXPECT_EQ(RUVUtil::getUserDefinedColorCode(), 0x0E2C4C);
    EXPECT_EQ(RUVUtil::getUserDefinedColor(), expected);
    // Compares the full list, so both messages must appear once, in this order, with nothing else
    // at a printed level.
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "[Log Level: 3]; Wrong Color Code configured in PrimaryColor element",
                  "[Log Level: 3]; PrimaryColor Tag not properly configured, so picking default "
                  "color"}));
  }
}

TEST(RUVUtilColors, AddWhiteClampsEachComponent) {
  EXPECT_EQ(RUVUtil::addWhite(0xF0F0F0, 50), 0xFFFFFF);
  EXPECT_EQ(RUVUtil::addWhite(0x101010, -50), 0);
  // Adding 10 gives 0x0E + 0x0A = 0x18, 0x2C + 0x0A = 0x36 and 0x4C + 0x0A = 0x56, so the expected
  // value is 0x183656.
  EXPECT_EQ(RUVUtil::addWhite(0x0E2C4C, 10), 0x18364C + 0x0A);
}

TEST(RUVUtilTransitions, EachCodeAnimatesFromStartToEnd) {
  testsupport::UiTestEnvironment ui;
  const platform::Rect frame{10, 20, 100, 50};
  // Codes 0 to 3 bring the view in from below, above, the left and the right, and 5 to 8 take it
  // out the same ways; 4 fades in and 9 fades out. The distance is the view's own size: from below
  // it starts at y = 20 + 50 = 70, from the left at x = 10 - 100 = -90. Code 12 behaves like 0,
  // while -1, checked after the loop, does nothing.
  const struct {
    int32_t code;
    platform::Rect from, to;
    float alphaFrom, alphaTo;
  } rows[] = {
      {0, {10, 70, 100, 50}, frame, 1, 1},
      {1, {10, -30, 100, 50}, frame, 1, 1},
      {2, {-90, 20, 100, 50}, frame, 1, 1},
      {3, {110, 20, 100, 50}, frame, 1, 1},
      {4, frame, frame, 0, 1},
      {5, frame, {10, 70, 100, 50}, 1, 1},
      {6, frame, {10, -30, 100, 50}, 1, 1},
      {7, frame, {-90, 20, 100, 50}, 1, 1},
      {8, frame, {110, 20, 100, 50}, 1, 1},
      {9, frame, frame, 1, 0},
      {12, {10, 70, 100, 50}, frame, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    platform::AnimationLog::clear();
    auto view = std::make_shared<platform::View>(frame);
    RUVUtil::animateRUVView(*view, row.code, 0.4f);
    ASSERT_EQ(platform::AnimationLog::animations().size(), 1u);
    const auto& animation = *platform::AnimationLog::animations().back();
    // The f matters: 0.4f widened to double is not the double 0.4, and the comparison allows only
    // a few units in the last place.
    EXPECT_DOUBLE_EQ(animation.duration, 0.4f);
    // The two fades have equal frames, so for them the change is looked up under alpha instead of
    // frame.
    const bool moves = row.from != row.to;
    if (moves) {
      auto changes = animation.changesOf(view.get(), "frame");
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(std::get<platform::Rect>(changes[0].from), row.from);
      EXPECT_EQ(std::get<platform::Rect>(changes[0].to), row.to);
    } else {
      auto changes = animation.changesOf(view.get(), "alpha");
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(std::get<float>(changes[0].from), row.alphaFrom);
      EXPECT_EQ(std::get<float>(changes[0].to), row.alphaTo);
    }
    // The view holds its end frame as soon as the call returns. After codes 5 to 8 it therefore
    // stays moved aside and is not put back.
    EXPECT_EQ(view->frame(), row.to);
  }
  platform::AnimationLog::clear();
  auto still = std::make_shared<platform::View>(frame);
  RUVUtil::animateRUVView(*still, -1, 0.4f);
  EXPECT_TRUE(platform::AnimationLog::animations().empty());
  EXPECT_EQ(still->frame(), frame);
}

// Compares channel by channel, alpha included, since gradients and blending do not land on exact
// values. The int parameters keep the difference signed before abs.
bool near(RGBA a, RGBA b, int tolerance = 12) {
  auto d = [](int x, int y) { return std::abs(x - y); };
  return d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance && d(a.b, b.b) <= tolerance &&
         d(a.a, b.a) <= tolerance;
}

// Every image maker on one sheet (written for a person to look at), each probed.
TEST(RUVUtilImages, MakersDrawWhatTheyPromise) {
  testsupport::UiTestEnvironment ui;
  // The check of gradientButtonImage further down expects the default primary colour, so a colour
  // left by an earlier test has to go first.
  RUVUtil::resetForTesting();
  // Row 0 is the top of an image, so the first colour is found at row 29 of 30 and the third at
  // row 0. One pixel of width is enough because the colour changes only from top to bottom.
  const auto bar = RUVUtil::genericBarImage(30, 0xFF0000, 0x00FF00, 0x0000FF);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->pixelWidth(), 1);
  EXPECT_TRUE(near(bar->pixelAt(0, 29), {255, 0, 0, 255}, 20));  // first stop at the bottom
  EXPECT_TRUE(near(bar->pixelAt(0, 15), {0, 255, 0, 255}, 20));
  EXPECT_TRUE(near(bar->pixelAt(0, 0), {0, 0, 255, 255}, 20));  // third at the top

  const auto button = RUVUtil::genericGradientButtonImage(40, 0x202020, 0x808080, 0xE0E0E0);
  ASSERT_TRUE(button);
  // The image is meant for stretching: the left cap is half of the 20 pixels, which leaves the
  // rounded ends undistorted.
  EXPECT_EQ(button->pixelWidth(), 20);
  EXPECT_EQ(button->leftCapWidth(), 10);
  EXPECT_EQ(button->topCapHeight(), 4);
  EXPECT_EQ(button->pixelAt(0, 0).a, 0);  // corner clear
  EXPECT_EQ(button->pixelAt(19, 39).a, 0);
  EXPECT_EQ(button->pixelAt(10, 20).a, 255);  // centre opaque

  // A white disc on clear, tinted: the disc takes the colour, the clear stays clear.
  auto discContext = platform::BitmapContext::create(20, 20);
  discContext->setFillColor(Color::white());
  discContext->fillEllipseInRect({2, 2, 16, 16});
  // Only the colour is replaced and the alpha of the source is kept. A component of 0.5 comes out
  // as about 128.
  const auto tinted = RUVUtil::colorizeImage(discContext->makeImage(), Color::rgb(0, 0.5f, 1));
  ASSERT_TRUE(tinted);
  EXPECT_EQ(tinted->pixelAt(0, 0).a, 0);
  EXPECT_TRUE(near(tinted->pixelAt(10, 10), {0, 128, 255, 255}, 3));
  // Without an image there is nothing to tint, and the result is null.
  EXPECT_FALSE(RUVUtil::colorizeImage(nullptr, Color::red()));

  // A view red above, blue below, with a green bottom edge: the reflection shows the bottom
  // first (mirrored), opaque next to the view and fading away.
  auto view = std::make_shared<platform::View>(platform::Rect{0, 0, 30, 40});
  view->setBackgroundColor(Color::red());
  auto lower = std::make_shared<platform::View>(platform::Rect{0, 20, 30, 20});
  lower->setBackgroundColor(Color::blue());
  auto edge = std::make_shared<platform::View>(platform::Rect{0, 35, 30, 5});
  edge->setBackgroundColor(Color::green());
  view->addSubview(lower);
  view->addSubview(edge);
  // Row 0 of the reflection is row 39 of the view and row 19 is row 20, so the red upper half does
  // not appear. The green edge fills rows 0 to 4 and blue starts at row 5. The alpha falls evenly
  // over the 20 rows: at row 6 about 255 * 14 / 20, close to the 180 expected.
  const auto reflection = RUVUtil::reflectedImage(*view, 20);
  ASSERT_TRUE(reflection);
  EXPECT_EQ(reflection->pixelHeight(), 20);
  EXPECT_TRUE(near(reflection->pixelAt(15, 0), {0, 255, 0, 255}, 20));
  EXPECT_TRUE(near(reflection->pixelAt(15, 6), {0, 0, 255, 180}, 30));
  EXPECT_LT(reflection->pixelAt(15, 19).a, 20);
  // Both rows lie in the blue part, so the difference comes from the fade and not from the colour.
  EXPECT_GT(reflection->pixelAt(15, 5).a, reflection->pixelAt(15, 15).a);

  // A null image is not an error here: the result has the size asked for and is fully clear.
  const auto clear = RUVUtil::scaleToSize({8, 6}, nullptr);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->pixelWidth(), 8);
  EXPECT_EQ(clear->pixelAt(3, 3).a, 0);
  const auto stretched = RUVUtil::scaleToSize({40, 60}, bar);
  // The bar keeps its direction when stretched: its red end is still at the bottom, now row 59.
  EXPECT_TRUE(near(stretched->pixelAt(20, 59), {255, 0, 0, 255}, 30));

  // The two zeros do not give black: the cell runs from grey 200 at the bottom to 229 at the top,
  // and the button below has the default primary colour, 0x0E2C4C, at its bottom.
  const auto cell = RUVUtil::gradientCellBackgroundImage(10, 20, 0, 0);
  EXPECT_TRUE(near(cell->pixelAt(5, 19), {200, 200, 200, 255}, 4));
  EXPECT_TRUE(near(cell->pixelAt(5, 0), {229, 229, 229, 255}, 4));
  const auto primary = RUVUtil::gradientButtonImage(10, 20, 0, 0);
  EXPECT_TRUE(near(primary->pixelAt(5, 19), {14, 44, 76, 255}, 4));

  const auto square = RUVUtil::makeRoundCornerImage(cell, 0, 0);
  // With zeros for the corner nothing is cut off, so the corner pixel stays opaque, unlike the one
  // of the button above.
  EXPECT_EQ(square->pixelAt(0, 0).a, 255);

  // The sheet.
  auto sheet = platform::BitmapContext::create(240, 80);
  sheet->setFillColor(Color::white());
  sheet->fillRect({0, 0, 240, 80});
  float x = 4;
  // The bar is one pixel wide and is drawn at least 4 wide so that it can be seen. The step to the
  // next image uses the same minimum; otherwise neighbours could overlap.
  for (const auto& image : {bar, button, tinted, reflection, cell, primary}) {
    const platform::Size size = image->size();
    sheet->drawImage({x, 4, std::max(size.width, 4.f), size.height}, *image);
    x += std::max(size.width, 4.f) + 8;
  }
  EXPECT_TRUE(sheet->makeImage()->writePNG(::testing::TempDir() + "ruvutil-images.png"));
}

TEST(RUVUtilViews, CentredImageAndBlackButton) {
  testsupport::UiTestEnvironment ui;
  auto view = std::make_shared<platform::View>(platform::Rect{0, 0, 100, 50});
  const auto image = platform::Image::create(20, 10);
  // x is (100 - 20) / 2 = 40, and y is the third argument as given. Only the horizontal position
  // is centred, and the image keeps its own size.
  EXPECT_EQ(RUVUtil::getCGRectForCenterImage(*image, *view, 7), (platform::Rect{40, 7, 20, 10}));
  const auto imageView = RUVUtil::getCenteredImageViewWithImg(image, *view, 7);
  EXPECT_EQ(imageView->frame(), (platform::Rect{40, 7, 20, 10}));
  EXPECT_EQ(imageView->image(), image);
  const auto button = RUVUtil::getCustomBlackButton({0, 0, 80, 30});
  EXPECT_EQ(button->frame(), (platform::Rect{0, 0, 80, 30}));
  EXPECT_EQ(button->font()->pointSize(), 14);
}

class RUVUtilFilesTest : public ::testing::Test {
 protected:
  testsupport::SandboxHome home;
};

TEST_F(RUVUtilFilesTest, CreatesFolders) {
  const fs::path root = home.path() / "made";
  EXPECT_TRUE(RUVUtil::createDirAtPath(platform::stringFromPath(root / "a" / "b")));  // nested
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  // A folder that already exists counts as success, so callers need not check first. A plain file
  // of that name, or one further up the path, makes the call fail.
  EXPECT_TRUE(RUVUtil::createDirAtPath(platform::stringFromPath(root / "a")));  // exists
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(RUVUtil::createDirAtPath(platform::stringFromPath(root / "file")));
  EXPECT_FALSE(RUVUtil::createDirAtPath(platform::stringFromPath(root / "file" / "under")));

  std::ofstream(root / "old") << "old contents";
  // Opening an existing file empties it. The old text is longer than "new", so anything left of it
  // would show up in the comparison.
  RUVFileHandle handle = RUVUtil::createWriteableFileAtPath(platform::stringFromPath(root / "old"));
  ASSERT_TRUE(handle);
  std::fputs("new", handle.get());
  // Releasing the handle closes the file and writes out what is buffered; before that, the text
  // might not be on disk yet for the reader below.
  handle.reset();
  std::ifstream in(root / "old");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  // Unlike createDirAtPath, this does not create missing parent folders, so it yields an empty
  // handle.
  EXPECT_FALSE(RUVUtil::createWriteableFileAtPath(platform::stringFromPath(root / "no" / "x")));
}

TEST_F(RUVUtilFilesTest, ImageCacheKeepsEveryIdInside) {
  const fs::path cache = platform::documentsDirectory() / "reziza";
  EXPECT_FALSE(fs::exists(cache));
  // Asking for a path is what creates the cache folder, but no image file: the count further down
  // does not include 42.
  const String path = RUVUtil::imagePathForID(u"42");
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_EQ(path, platform::stringFromPath(cache) + u"/42.png");
  EXPECT_EQ(RUVUtil::imagePathForID(u"42"), path);
  // Slashes, backslashes, the percent sign, a NUL and a dot in first place are written as % and
  // two hex digits, so an id stays a single name inside the folder. The later dot of ".." is
  // harmless there and is kept. Because the percent sign is escaped as well, the ids "a/b" and
  // "a%2Fb" get different names.
  const struct {
    const char16_t* id;
    const char16_t* file;
  } rows[] = {{u"../x", u"%2E.%2Fx.png"},
              {u"a/b\\c", u"a%2Fb%5Cc.png"},
              {u"..", u"%2E..png"},
              {u"50%", u"50%25.png"},
              {u"n\0l", u"n%00l.png"}};
  for (const auto& row : rows) {
    // length() stops at the first NUL and would give 1 for the last row, so its three characters
    // are stated by hand. That row is recognised by its leading n, which no other row may share.
    const platform::StringView id(
        row.id, row.id[0] == u'n' ? 3 : std::char_traits<char16_t>::length(row.id));
    EXPECT_EQ(RUVUtil::imagePathForID(id), platform::stringFromPath(cache) + u"/" + row.file);
    EXPECT_TRUE(RUVUtil::saveImageData({1, 2, 3}, id));
  }
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(cache)) files += entry.is_regular_file();
  // One file for each row: two ids that shared a name, or a file written outside the folder, would
  // make the count too small.
  EXPECT_EQ(files, std::size(rows));
  // This is where "../x" would end up if its slash and first dot were taken literally.
  EXPECT_FALSE(fs::exists(platform::documentsDirectory() / "x.png"));
  EXPECT_EQ(platform::readFileContents(platform::pathFromString(RUVUtil::imagePathForID(u"../x"))),
            (platform::Data{1, 2, 3}));
}

TEST(RUVUtilNetwork, ReachabilityOfTheZeroAddress) {
  testsupport::ConsoleCapture console;
  // An empty optional stands for a query that fails. The lambda refers to this variable, so each
  // assignment below changes the next answer.
  std::optional<uint32_t> flags;
  String asked;
  platform::setReachabilityQuery([&](const String& target) {
    asked = target;
    return flags;
  });
  EXPECT_FALSE(RUVUtil::connectedToNetwork());
  EXPECT_TRUE(console.contains("Error. Could not recover network reachability flags"));
  EXPECT_EQ(asked, u"0.0.0.0");
  flags = platform::kReachabilityFlagsReachable;
  EXPECT_TRUE(RUVUtil::connectedToNetwork());
  // Reachable is not enough: if a connection would have to be set up first, the answer is no.
  flags = platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsConnectionRequired;
  EXPECT_FALSE(RUVUtil::connectedToNetwork());
  // The installed query refers to locals of this test, so it has to be taken out before they go.
  platform::setReachabilityQuery({});
}

}  // namespace
}  // namespace ombrix
