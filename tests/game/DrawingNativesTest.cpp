// The drawing natives, run by assembled "paint" scripts into a bitmap that stands for the
// game view; pixels are probed inside and outside what was drawn.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "game/graphics/DrawingNatives.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/TextMeasurer.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tools/gfx/GameGraphicsFixtures.h"

using namespace ombrix;
namespace gf = gfxfixtures;

namespace drawtest {

// Assembly for one native call with integer arguments; its result is dropped.
std::string nat(const std::string& name, std::initializer_list<int> ints) {
  std::ostringstream out;
  for (int i : ints) out << " PUSH_INT32 " << i << "\n";
  out << " NATIVE " << name << " " << ints.size() << "\n POP\n";
  return out.str();
}

// Pushes a text, then the integers, and calls the native (result dropped unless `keep`).
std::string natText(const std::string& name, const std::string& text,
                    std::initializer_list<int> ints, bool keep = false) {
  std::ostringstream out;
  out << " PUSH_DATA \"" << text << "\"\n";
  for (int i : ints) out << " PUSH_INT32 " << i << "\n";
  out << " NATIVE " << name << " " << ints.size() + 1 << "\n" << (keep ? "" : " POP\n");
  return out.str();
}

// Calls the native with global `g` first, then the integers.
std::string natOn(const std::string& name, int g, std::initializer_list<int> ints,
                  bool keep = false) {
  std::ostringstream out;
  out << " LOAD16 " << g << "\n";
  for (int i : ints) out << " PUSH_INT32 " << i << "\n";
  out << " NATIVE " << name << " " << ints.size() + 1 << "\n" << (keep ? "" : " POP\n");
  return out.str();
}

std::string repeatedText(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

bool drawn(const platform::BitmapContext& c, int x, int y) {
  return c.pixelAt(x, y).a != 0;
}

// A game view of 320 × 480 (its state saved, as the view does before "paint") and an
// engine whose export "paint" runs the body; the body's last value is the result.
struct Painter {
  explicit Painter(const std::string& body) {
    engine = scripttest::engine(scripttest::image(
        ".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n NATIVE selectBuffer 0\n "
        "POP\n" +
        body + "\n RETURN\n"));
    screen->saveGState();
    engine->setContext(screen, 0);
  }
  std::string paint() { return formatScriptResult(engine->call(u"paint", {})); }
  platform::RGBA at(int x, int y) const { return screen->pixelAt(x, y); }

  std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
  std::unique_ptr<STLScriptEngine> engine;
};

constexpr platform::RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kMagenta{255, 0, 255, 255};

}  // namespace drawtest

using namespace drawtest;

TEST(DrawingNativesTest, ColoursShapesAndClips) {
  Painter p(nat("setColor", {0xFF00FF}) + nat("fillRect", {10, 10, 20, 20}) +
            nat("setColor", {0x1FF0000}) + nat("fillRect", {40, 10, 10, 10}) +
            nat("setColor", {0, 255, 0}) + nat("strokeRect", {60, 10, 20, 20}) +
            nat("drawLine", {100, 10, 100, 40}) + nat("clipRect", {0, 100, 50, 50}) +
            nat("fillRect", {0, 90, 320, 200}) + " PUSH_INT8 0");
  p.paint();
  EXPECT_EQ(p.at(15, 15), kMagenta);
  EXPECT_EQ(p.at(45, 15), kRed);   // red 511 is held to full red
  EXPECT_EQ(p.at(60, 20).g, 255);  // the stroke, half a point either side of x = 60
  EXPECT_FALSE(drawn(*p.screen, 70, 20));
  EXPECT_TRUE(drawn(*p.screen, 100, 25));
  EXPECT_FALSE(drawn(*p.screen, 103, 25));
  EXPECT_EQ(p.at(25, 125), kGreen);
  EXPECT_FALSE(drawn(*p.screen, 25, 95) || drawn(*p.screen, 100, 125));

  Painter q(nat("setColor", {0x1FF00FF}) + " PUSH_INT8 0");
  q.paint();
  const STLScriptCore::DrawState& state = q.engine->core().drawState();
  EXPECT_EQ(std::make_tuple(state.red, state.green, state.blue), std::make_tuple(511, 0, 255));
}

TEST(DrawingNativesTest, ResetClipKeepsTranslationAndColourButDropsTheClip) {
  Painter p(nat("setColor", {255, 0, 0}) + nat("clipRect", {0, 0, 5, 5}) +
            nat("translate", {10, 20}) + nat("resetClip", {0, 0, 100, 100}) +
            nat("fillRect", {0, 0, 5, 5}) + nat("fillRect", {150, 150, 5, 5}) + " PUSH_INT8 0");
  p.paint();
  EXPECT_EQ(p.at(12, 22), kRed);
  EXPECT_FALSE(drawn(*p.screen, 2, 2));
  EXPECT_FALSE(drawn(*p.screen, 162, 172));  // outside the new clip
}

TEST(DrawingNativesTest, TranslationCountsWhileNoContextIsCurrent) {
  // Buffer -1 leaves no context current; the run's translation still moves, so drawing
  // after the switch back sits where the script put it.
  Painter p(nat("selectBuffer", {-1}) + nat("translate", {10, 20}) + nat("selectBuffer", {0}) +
            nat("translate", {1, 2}) + " PUSH_INT8 0");
  p.paint();
  const STLScriptCore::DrawState& state = p.engine->core().drawState();
  EXPECT_EQ(std::make_pair(state.x, state.y), std::make_pair(11, 22));
}

TEST(DrawingNativesTest, BuffersAreMadeSelectedAndCopied) {
  Painter p(
      // 44 with 1: a 320 × 480 buffer; 45 gives 2, then 3.
      nat("selectBuffer", {1}) + " PUSH_INT8 10\n PUSH_INT8 10\n NATIVE newBuffer 2\n" +
      " PUSH_INT8 4\n PUSH_INT8 4\n NATIVE newBuffer 2\n STORE16 11\n STORE16 10\n" +
      // Buffer 2: red, copied centred on (50, 50), and again at half alpha at (200, 200).
      " LOAD16 10\n NATIVE selectBuffer 1\n POP\n" + nat("setColor", {0xFF0000}) +
      nat("fillRect", {0, 0, 10, 10}) + nat("selectBuffer", {0}) +
      " LOAD16 10\n PUSH_INT8 50\n PUSH_INT8 50\n PUSH_INT8 5\n NATIVE drawBuffer 4\n POP\n" +
      " LOAD16 10\n PUSH_INT16 200\n PUSH_INT16 200\n PUSH_INT8 7\n PUSH_INT8 -1\n PUSH_INT8 "
      "-1\n PUSH_INT8 50\n NATIVE drawBuffer 7\n POP\n" +
      // Empty, missing and outside entries copy nothing.
      nat("drawBuffer", {5, 0, 0}) + nat("drawBuffer", {1000, 0, 0}) +
      nat("drawBuffer", {-1, 0, 0}) + " LOAD16 10\n LOAD16 11\n MAKE_ARRAY 2");
  EXPECT_EQ(p.paint(), "[2, 3]");
  STLScriptCore& core = p.engine->core();
  auto* one = dynamic_cast<platform::BitmapContext*>(core.buffer(1).get());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pixelWidth(), 320);
  EXPECT_EQ(one->pixelHeight(), 480);
  EXPECT_EQ(p.at(45, 45), kRed);
  EXPECT_EQ(p.at(54, 54), kRed);
  EXPECT_FALSE(drawn(*p.screen, 55, 55) || drawn(*p.screen, 44, 44));
  EXPECT_NEAR(p.at(205, 205).a, 128, 1);
  EXPECT_FALSE(drawn(*p.screen, 0, 0));
}

TEST(DrawingNativesTest, TheViewsContextLivesWhileTheScriptHoldsIt) {
  Painter p(nat("setColor", {0xFF0000}) + " PUSH_INT8 0");
  p.paint();
  // The view lets go of its context after the redraw and hands in a new one before the
  // next; the old one lives as long as the script's current context refers to it.
  std::weak_ptr<platform::BitmapContext> view = p.screen;
  p.screen.reset();
  EXPECT_FALSE(view.expired());
  p.engine->setContext(platform::BitmapContext::create(10, 10), 0);
  EXPECT_FALSE(view.expired());
  EXPECT_EQ(formatScriptResult(p.engine->call(u"paint", {})), "0");
  EXPECT_TRUE(view.expired());  // the new paint selected the new entry 0
}

TEST(DrawingNativesTest, BufferLimitsGiveEmptyEntriesAndNoContext) {
  // A bitmap too large leaves an empty entry (selecting it later makes a screen-sized one);
  // an index outside the list leaves no current context.
  Painter p(" PUSH_INT32 100000\n PUSH_INT32 100000\n NATIVE newBuffer 2\n" +
            nat("selectBuffer", {300}) + nat("fillRect", {0, 0, 5, 5}) + nat("selectBuffer", {-3}) +
            nat("fillRect", {0, 0, 5, 5}));
  EXPECT_EQ(p.paint(), "2");
  STLScriptCore& core = p.engine->core();
  EXPECT_FALSE(core.buffer(2));
  EXPECT_FALSE(core.context());
  EXPECT_FALSE(drawn(*p.screen, 1, 1));
  int32_t last = 0;
  for (int i = 0; i < 300 && last >= 0; ++i) last = core.addBuffer(1, 1);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(core.bufferCount(), STLScriptCore::kMaxBufferCount);
  // All buffers together stay within the pixel budget: a second 4096 × 8192 bitmap fits
  // the platform's limits but not the 64 M pixels beside three others.
  Painter q("");
  STLScriptCore& fresh = q.engine->core();
  for (int i = 0; i < 4; ++i) EXPECT_GE(fresh.addBuffer(4096, 4096), 2);
  EXPECT_TRUE(fresh.buffer(5));
  EXPECT_EQ(fresh.addBuffer(4096, 4096), 6);
  EXPECT_FALSE(fresh.buffer(6));
}

// Painting is the call's work: a native pays one instruction per 16 pixels it may cover
// (within the clip), a text drawn or measured 256 a unit. A hundred and twenty of these
// overrun an allowance that as many plain loop turns, or paintings outside the clip, stay well
// within.
TEST(DrawingNativesTest, PaintingCountsAgainstTheCallsInstructions) {
  const struct {
    std::string painting;
    bool fails;
  } cases[] = {
      {nat("fillRect", {0, 0, 320, 480}), true},
      {nat("strokeRect", {0, 0, 320, 480}), true},
      {nat("drawLine", {0, 0, 320, 480}), true},
      {nat("drawBuffer", {0, 0, 0}), true},
      {natOn("drawText", 12, {0, 0}), true},
      {natOn("textSize", 12, {}), true},
      {nat("fillRect", {5000, 5000, 320, 480}), false},
  };
  for (const auto& c : cases) {
    auto engine = scripttest::engine(
        scripttest::image(".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n"
                          " NATIVE selectBuffer 0\n POP\n PUSH_DATA \"" +
                          std::string(8000, 'w') +
                          "\"\n STORE16 12\n PUSH_INT8 120\n STORE16 11\nagain: " + c.painting +
                          " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n"
                          " JMP_TRUE16 again\n PUSH_INT8 7\n RETURN\n"),
        ScriptLimits{50'000});
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(engine->call(u"paint", {}).isAbsent(), c.fails) << c.painting.substr(0, 60);
    EXPECT_EQ(console.contains("script instruction limit reached"), c.fails);
  }
}

// Painting also has an allowance of pixels per call, whatever the instructions allow: a paint
// that draws the whole screen buffer into itself over and over ends with the script's error
// before it has held the thread long; as many paintings outside the clip, or a few, do not.
TEST(DrawingNativesTest, PaintingHasAPixelAllowancePerCall) {
  const struct {
    std::string painting;
    int times;
    bool fails;
  } cases[] = {
      {nat("drawBuffer", {0, 0, 0}), 120, true},  // each copies and paints 320 × 480
      {nat("fillRect", {0, 0, 320, 480}), 120, true},
      {nat("drawBuffer", {0, 0, 0}), 40, false},
      {nat("fillRect", {5000, 5000, 320, 480}), 120, false},
      // Into another buffer it is drawn from its own pixels, no copy made or charged: each
      // pays its 320 × 480 once.
      {nat("drawBuffer", {2, 0, 0}), 100, false},
      // Drawn smaller, each pixel it reads goes through the filter: its copy and twice its
      // source, 460 800 pixels a drawing.
      {nat("drawBuffer", {0, 0, 0, 0, 32, 48}), 45, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.painting.substr(0, 60) + " × " + std::to_string(c.times));
    auto engine = scripttest::engine(
        scripttest::image(".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n"
                          " PUSH_INT16 320\n PUSH_INT16 480\n NATIVE newBuffer 2\n POP\n"
                          " NATIVE selectBuffer 0\n POP\n PUSH_INT8 " +
                          std::to_string(c.times) + "\n STORE16 11\nagain: " + c.painting +
                          " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n"
                          " JMP_TRUE16 again\n PUSH_INT8 7\n RETURN\n"));
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(engine->call(u"paint", {}).isAbsent(), c.fails);
    EXPECT_EQ(console.contains("drawing limit reached"), c.fails);
    EXPECT_FALSE(console.contains("script instruction limit reached"));
  }
}

// Every drawing has a cost of its own whatever it covers: two hundred one-pixel drawings, a
// clip set as often, or two hundred one-letter texts drawn or measured, overrun allowances
// that as many loop turns with their arguments stay well within.
TEST(DrawingNativesTest, EveryDrawingPaysItsOwnCostWhateverItCovers) {
  const struct {
    std::string painting;
    uint64_t limit;
  } cases[] = {
      {nat("fillRect", {5, 5, 1, 1}), 30'000},     {nat("fillRect", {5000, 5000, 1, 1}), 30'000},
      {nat("drawLine", {5, 5, 5, 5}), 100'000},    {nat("strokeRect", {5, 5, 1, 1}), 100'000},
      {nat("clipRect", {0, 0, 320, 480}), 30'000}, {nat("resetClip", {0, 0, 320, 480}), 30'000},
      {nat("drawBuffer", {2, 5, 5}), 100'000},     {natText("drawText", "A", {0, 0}), 400'000},
      {natText("textSize", "A", {}), 100'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.painting.substr(0, 60));
    for (const bool painting : {true, false}) {
      auto engine = scripttest::engine(
          scripttest::image(".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n"
                            " PUSH_INT8 1\n PUSH_INT8 1\n NATIVE newBuffer 2\n POP\n"
                            " NATIVE selectBuffer 0\n POP\n PUSH_INT16 200\n STORE16 11\nagain: " +
                            (painting ? c.painting : nat("setColor", {0, 0, 0, 0})) +
                            " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n"
                            " JMP_TRUE16 again\n PUSH_INT8 7\n RETURN\n"),
          ScriptLimits{c.limit});
      std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
      screen->saveGState();
      engine->setContext(screen, 0);
      testsupport::ConsoleCapture console;
      EXPECT_EQ(engine->call(u"paint", {}).isAbsent(), painting);
      EXPECT_EQ(console.contains("script instruction limit reached"), painting);
    }
  }
}

// A new bitmap pays for its memory when it is made, before anything is drawn into it: a
// 1024 x 1024 buffer, six screen-sized entries made by their selection, or six copies of the
// screen drawn into itself overrun an allowance that a screen-sized buffer fits.
TEST(DrawingNativesTest, ANewBitmapPaysForItsMemoryWhenItIsMade) {
  const struct {
    std::string making;
    bool fails;
  } cases[] = {
      {" PUSH_INT16 1024\n PUSH_INT16 1024\n NATIVE newBuffer 2\n POP\n", true},
      {nat("selectBuffer", {5}) + nat("selectBuffer", {6}) + nat("selectBuffer", {7}) +
           nat("selectBuffer", {8}) + nat("selectBuffer", {9}) + nat("selectBuffer", {10}),
       true},
      {repeatedText(nat("drawBuffer", {0, 0, 0}), 6), true},
      {" PUSH_INT16 320\n PUSH_INT16 480\n NATIVE newBuffer 2\n POP\n", false},
      {nat("selectBuffer", {5}) + nat("selectBuffer", {5}) + nat("selectBuffer", {0}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.making.substr(0, 60));
    auto engine = scripttest::engine(
        scripttest::image(".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n"
                          " NATIVE selectBuffer 0\n POP\n" +
                          c.making + " PUSH_INT8 7\n RETURN\n"),
        ScriptLimits{10'000'000});
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(engine->call(u"paint", {}).isAbsent(), c.fails);
    EXPECT_EQ(console.contains("script instruction limit reached"), c.fails);
  }
}

class DrawingFilesTest : public testing::Test {
 protected:
  std::string write(const std::string& name, const platform::Data& bytes) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  testsupport::TempDir dir_;
};

// A bitmap font draws each unit as a picture of its own, some eight times the platform font's
// time a unit: its text is charged for that, so a text the platform font may draw within a
// call's instructions ends the call in a bitmap font.
TEST_F(DrawingFilesTest, ABitmapFontsTextIsChargedForEveryGlyphItDraws) {
  const std::string font = write("font", gf::sampleFont());
  const struct {
    bool bitmapFont;
    bool fails;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitmapFont ? "bitmap font" : "platform font");
    auto engine = scripttest::engine(
        scripttest::image(
            ".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n NATIVE selectBuffer "
            "0\n"
            " POP\n" +
            (c.bitmapFont ? natText("loadFont", font, {}, true) + " NATIVE setTextFont 1\n POP\n"
                          : std::string()) +
            natText("drawText", std::string(2000, 'A'), {0, 0}) + " PUSH_INT8 7\n RETURN\n"),
        ScriptLimits{2'000'000});
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(engine->call(u"paint", {}).isAbsent(), c.fails);
    EXPECT_EQ(console.contains("script instruction limit reached"), c.fails);
  }
}

TEST_F(DrawingFilesTest, ZAD4AndFileImages) {
  const gf::Palette colours{{0x000000, 0xFF0000, 0x00FF00}, {0, 255, 255}};
  const std::string sprites = write(
      "sprites", gf::zad4({0, 8, {colours}, {gf::solidImage(6, 4, 1), gf::solidImage(2, 2, 2)}}));
  auto red = platform::BitmapContext::create(10, 10);
  red->setFillColor(platform::Color::red());
  red->fillRect(platform::Rect(0, 0, 10, 10));
  red->setFillColor(platform::Color::green());
  red->fillRect(platform::Rect(0, 8, 10, 2));  // a green foot shows which way is up
  ASSERT_TRUE(red->makeImage()->writePNG(dir_.path() / "red.png"));
  const std::string file = (dir_.path() / "red.png").string();

  Painter p(natText("loadImages", sprites, {}, true) + " STORE16 10\n" +
            natOn("drawImage", 10, {0, 0, 20, 20}) +           // top left at (20, 21)
            natOn("drawImage", 10, {1, 0, 60, 60, 3, 4, 4}) +  // 4 × 4, bottom right at (60, 61)
            natText("loadImageFile", file, {}, true) + " STORE16 11\n" +
            natOn("drawImage", 11, {100, 100, 3}) +  // bottom right at (100, 100)
            natOn("drawImage", 11, {200, 200, 7, 20, 5, 50}) +
            natText("loadImages", dir_.path().string() + "/missing", {}, true) +
            natText("loadImageFile", dir_.path().string() + "/missing.png", {}, true) +
            natText("loadFont", dir_.path().string() + "/missing", {}, true) + " MAKE_ARRAY 3");
  EXPECT_EQ(p.paint(), "[null, null, null]");
  EXPECT_EQ(p.at(20, 21), kRed);
  EXPECT_EQ(p.at(25, 24), kRed);
  EXPECT_FALSE(drawn(*p.screen, 20, 20) || drawn(*p.screen, 26, 21));
  EXPECT_EQ(p.at(56, 58), kGreen);
  EXPECT_EQ(p.at(59, 60), kGreen);
  EXPECT_FALSE(drawn(*p.screen, 60, 60) || drawn(*p.screen, 55, 58));
  EXPECT_EQ(p.at(90, 90), kRed);
  EXPECT_EQ(p.at(99, 97), kRed);
  EXPECT_EQ(p.at(99, 99), kGreen);
  EXPECT_FALSE(drawn(*p.screen, 100, 100) || drawn(*p.screen, 89, 95));
  EXPECT_NEAR(p.at(219, 201).a, 128, 1);  // stretched to 20 × 5 at half alpha
  EXPECT_FALSE(drawn(*p.screen, 220, 204) || drawn(*p.screen, 205, 205));
}

// A paint pays for what its drawing makes the platform do: a large picture drawn small reads
// all its pixels each time, a long text is laid out glyph by glyph. Either, drawn a hundred
// times in one paint, ends with the script's error; the same picture drawn at the size it has
// does not.
TEST_F(DrawingFilesTest, PicturesPayForThePixelsTheyReadAndTextsForTheirLayout) {
  auto picture = [&](int side) {
    auto bitmap = platform::BitmapContext::create(side, side);
    bitmap->setFillColor(platform::Color::red());
    bitmap->fillRect(platform::Rect(0, 0, float(side), float(side)));
    const std::string path = (dir_.path() / (std::to_string(side) + ".png")).string();
    EXPECT_TRUE(bitmap->makeImage()->writePNG(path));
    return path;
  };
  const struct {
    std::string load, draw, line;
  } cases[] = {
      {natText("loadImageFile", picture(2048), {}, true),
       natOn("drawImage", 10, {0, 0, 0, 128, 128}), "drawing limit reached"},
      {natText("loadImageFile", picture(128), {}, true),
       natOn("drawImage", 10, {0, 0, 0, 128, 128}), ""},
      {" PUSH_DATA \"" + std::string(8000, 'w') + "\"\n", natOn("drawText", 10, {0, 0}),
       "script instruction limit reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draw.substr(0, 40) + " " + c.line);
    const platform::Data image = scripttest::image(
        ".export load 3\n.export draw 4\n PUSH_ADDR16 l\n STORE16 3\n PUSH_ADDR16 d\n STORE16 4\n"
        " END\nl: " +
        c.load +
        " STORE16 10\n PUSH_INT8 1\n RETURN\nd: NATIVE selectBuffer 0\n POP\n"
        " PUSH_INT8 100\n STORE16 11\nagain: " +
        c.draw +
        " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n JMP_TRUE16 again\n"
        " PUSH_INT8 2\n RETURN\n");
    // The instruction count, not a sanitizer build's slower time, ends the long text's paint.
    auto engine = scripttest::engine(image, scripttest::untimedLimits());
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    ASSERT_EQ(formatScriptResult(engine->call(u"load", {})), "1");
    testsupport::ConsoleCapture console;
    const bool fails = !c.line.empty();
    EXPECT_EQ(engine->call(u"draw", {}).isAbsent(), fails);
    if (fails) {
      EXPECT_TRUE(console.contains(c.line));
    }
  }
}

TEST_F(DrawingFilesTest, PlatformTextIsPlacedByTheMeasuredSize) {
  platform::ScopedTextMeasurer fixed(std::make_shared<platform::FixedTextMeasurer>());
  Painter p(nat("setColor", {0}) + natText("drawText", "HH", {50, 50}) +
            natText("drawText", "HH", {200, 200, 5}) + natText("textSize", "HH", {}, true) +
            natText("textSize", "HH HH", {20, -1}, true) + " MAKE_ARRAY 2");
  // Helvetica-Bold 14: each character 7 wide, lines 17 high (16.8 rounded up).
  EXPECT_EQ(p.paint(), "[[14, 17], [14, 34]]");
  int left = 1000, top = 1000;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 150; ++x)
      if (drawn(*p.screen, x, y)) left = std::min(left, x), top = std::min(top, y);
  EXPECT_GE(left, 50);
  EXPECT_GE(top, 50);
  EXPECT_LT(left, 53);
  EXPECT_LT(top, 67);
  left = 1000, top = 1000;
  for (int y = 150; y < 300; ++y)
    for (int x = 150; x < 300; ++x)
      if (drawn(*p.screen, x, y)) left = std::min(left, x), top = std::min(top, y);
  EXPECT_GE(left, 193);  // 200 − 7
  EXPECT_LT(left, 196);
  EXPECT_GE(top, 191);  // 200 − 8.5, truncated
  EXPECT_LT(top, 200);
}

TEST_F(DrawingFilesTest, BitmapFontTextAndColours) {
  const std::string font = write("font", gf::sampleFont());
  Painter p(natText("loadFont", font, {}, true) + " STORE16 10\n" + natOn("setTextFont", 10, {}) +
            natText("drawText", "A1", {10, 10}) + natOn("addFontColor", 10, {255, 0xFF0000}, true) +
            " STORE16 11\n" + natOn("addFontColor", 10, {128, 0x00FF00}, true) + " STORE16 12\n" +
            natOn("setFontColor", 10, {1}) + natOn("prepareFont", 10, {-1, 1}) +
            natText("drawText", "1", {40, 10}) + natText("drawText", "1", {100, 100, 5}) +
            // Two arguments go back to the platform font.
            natText("setTextFont", "Helvetica", {12}) + " LOAD16 11\n LOAD16 12\n MAKE_ARRAY 2");
  EXPECT_EQ(p.paint(), "[1, 2]");
  EXPECT_EQ(p.at(10, 11).a, 255);  // the A's frame
  EXPECT_EQ(p.at(17, 11).a, 255);  // the 1 after 7 points
  EXPECT_FALSE(drawn(*p.screen, 22, 11));
  EXPECT_EQ(p.at(40, 11), kRed);
  EXPECT_EQ(p.at(98, 97), kRed);  // 100 − 5 / 2, 100 − 9 / 2 + 1
  EXPECT_FALSE(p.engine->core().bitmapFont());
}

TEST_F(DrawingFilesTest, HostileScriptsDrawNothingAndDoNotCrash) {
  const std::string font = write("font", gf::sampleFont());
  const std::string sprites =
      write("sprites", gf::zad4({0, 8, {gf::fontPalette(0xFF0000)}, {gf::solidImage(4, 4, 1)}}));
  platform::Data lying = gf::zad4({0, 8, {gf::fontPalette(0xFF0000)}, {gf::solidImage(4, 4, 1)}});
  lying[3] = 90;  // ninety images claimed
  const std::string broken = write("broken", lying);
  Painter p(natText("loadFont", font, {}, true) + " STORE16 10\n" +
            natText("loadImages", sprites, {0}, true) + " STORE16 11\n" +
            // Wrappers of the wrong kind, integers and nulls where wrappers belong.
            natOn("drawImage", 10, {0, 0, 10, 10}) + natOn("setTextFont", 11, {}) +
            natOn("addFontColor", 11, {255, 0}, true) + natOn("prepareFont", 11, {0}) +
            natOn("setFontColor", 11, {3}) + nat("drawImage", {5, 0, 0, 10, 10}) +
            nat("addFontColor", {5, 255, 0}) + nat("setTextFont", {7}) +
            // Indices far outside the file, palettes that do not exist.
            natOn("drawImage", 11, {300, 0, 10, 10}) + natOn("drawImage", 11, {0, 99, 10, 10}) +
            natOn("drawImage", 11, {-1, -1, 10, 10}) + natOn("setFontColor", 10, {50}) +
            natOn("prepareFont", 10, {-1000, 77}) + natOn("setTextFont", 10, {}) +
            natText("drawText", "A", {10, 10}) + nat("drawText", {1, 2, 3}) + nat("setColor", {}) +
            nat("drawLine", {}) +
            // A lying file, and wrong argument counts.
            natText("loadImages", broken, {}, true) + natText("loadFont", font, {1}, true) +
            " MAKE_ARRAY 3");
  EXPECT_EQ(p.paint(), "[null, null, null]");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_FALSE(drawn(*p.screen, x, y)) << x << "," << y;
}

// Decoding is the call's work: a call that loads a file of many large pictures, or draws an
// undecoded one again and again, ends with the script's error once it has decoded 8 M
// pixels, and the pixels count against a call's instructions as well. Each call starts anew.
TEST_F(DrawingFilesTest, DecodingIsBoundedPerCall) {
  const gf::PaletteImage large = gf::solidImage(1024, 1024, 1);
  const std::string palettes =
      write("palettes",
            gf::zad4({1, 1, std::vector<gf::Palette>(12, gf::fontPalette(0xFF0000)), {large}}));
  const std::string one = write("one", gf::zad4({1, 1, {gf::fontPalette(0xFF0000)}, {large}}));
  const std::string loop =
      natText("loadImages", one, {0}, true) +
      " STORE16 10\n PUSH_INT8 12\n STORE16 11\nagain: " + natOn("drawImage", 10, {0, 0, 0, 0}) +
      " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n"
      " JMP_TRUE8 again\n PUSH_INT8 7";
  const struct {
    std::string body;
    ScriptLimits limits;
    const char* line;
  } cases[] = {
      {natText("loadImages", palettes, {}, true), {}, "image decoding limit reached"},
      {loop, {}, "image decoding limit reached"},
      {natText("loadImages", one, {}, true), {500'000}, "script instruction limit reached"},
  };
  for (const auto& c : cases) {
    auto engine = scripttest::engine(
        scripttest::image(".export paint 3\n PUSH_ADDR16 paint\n STORE16 3\n END\npaint:\n"
                          " NATIVE selectBuffer 0\n POP\n" +
                          c.body + "\n RETURN\n"),
        c.limits);
    std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
    screen->saveGState();
    engine->setContext(screen, 0);
    testsupport::ConsoleCapture console;
    EXPECT_TRUE(engine->call(u"paint", {}).isAbsent()) << c.line;
    EXPECT_TRUE(console.contains(c.line)) << c.line;
  }
  // Within the limits: one picture of a million pixels, then the next call draws it again.
  auto engine = scripttest::engine(scripttest::image(
      ".export load 3\n.export draw 4\n PUSH_ADDR16 l\n STORE16 3\n PUSH_ADDR16 d\n STORE16 4\n"
      " END\nl: " +
      natText("loadImages", one, {0}, true) + " STORE16 10\n PUSH_INT8 1\n RETURN\nd: " +
      natOn("drawImage", 10, {0, 0, 0, 0}) + " PUSH_INT8 2\n RETURN\n"));
  EXPECT_EQ(formatScriptResult(engine->call(u"load", {})), "1");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(formatScriptResult(engine->call(u"draw", {})), "2");
}
