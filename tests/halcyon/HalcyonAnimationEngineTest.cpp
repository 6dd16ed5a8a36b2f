// The animation engine on real OpenGL ES 1.1 (Mesa, software): instance tables, frames
// checked by their pixels (placement, clipping, opacity), hit testing and touch data, shapes
// and fills rasterised by the graphics layer, and the mended faults of library data.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "halcyon/HCShape.h"
#include "platform/ui/Window.h"
#include "platform/xml/PropertyList.h"
#include "tests/halcyon/HalcyonAnimationFixture.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/SteppingClock.h"

namespace ombrix::testing_halcyon {
namespace {

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::RGBA;
using platform::String;
using platform::Value;
using testsupport::pixelIs;

constexpr RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

TEST(HalcyonBitSizeTest, SmallestPowerOfTwoNotBelow) {
  const std::pair<float, uint32_t> cases[] = {{0, 0}, {1, 0},  {1.5f, 1}, {2, 1},
                                              {3, 2}, {64, 6}, {65, 7},   {100.2f, 7}};
  for (const auto& [x, bits] : cases) EXPECT_EQ(HCEAGLView::bitSizeForNumber(x), bits) << x;
}

TEST_F(HalcyonAnimationTest, ZeroSizedSurfaceIsRefused) {
  EXPECT_FALSE(HCEAGLView::create(Rect(0, 0, 0, 10)));
  EXPECT_FALSE(HCAnimationView::create(Rect(0, 0, 10, 0)));
  EXPECT_TRUE(HCEAGLView::create(Rect(0, 0, 0.5f, 1)));  // rounded up to whole points
  // The plain GL view rebuilds its surface when its rounded bounds change.
  auto plain = HCEAGLView::create(Rect(0, 0, 16, 16));
  ASSERT_TRUE(plain);
  plain->setFrame(Rect(0, 0, 20.5f, 10));
  plain->layoutSubviews();
  EXPECT_EQ(plain->size(), (platform::Size{21, 10}));
  EXPECT_NE(plain->framebuffer(), 0u);
}

TEST_F(HalcyonAnimationTest, InstanceTables) {
  ASSERT_TRUE(view);
  EXPECT_EQ(view->characterCount(), 1u);
  EXPECT_EQ(view->characterInstanceWithKey(u"root"), view->root());
  EXPECT_EQ(view->spriteInstanceWithKey(u"nobody", false), nullptr);
  EXPECT_EQ(view->characterCount(), 1u);

  load(plList("", plRect("a", 0, 0, 4, 4, "#FF0000") + plRect("b", 0, 0, 8, 8, "#00FF00")));
  auto first = shape(u"s", u"a");
  EXPECT_EQ(shape(u"s", u"b"), first);
  EXPECT_EQ(first->bounds(), Rect(0, 0, 4, 4));
  EXPECT_EQ(view->spriteInstanceWithKey(u"s", false), first);
  auto replaced = view->spriteInstanceWithKey(u"s", true);
  EXPECT_TRUE(replaced->asSprite());
  EXPECT_EQ(view->characterInstanceWithKey(u"s"), replaced);

  // Shapes naming one pattern share one instance of it.
  sprite(u"root").placeObj(shape(u"x", u"a"), 1);
  sprite(u"root").placeObj(shape(u"y", u"a"), 2);
  frame();
  HCPattern* red = view->patternInstanceWithKey(u"#FF0000", u"#FF0000", false);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(view->patternInstanceWithKey(u"#FF0000", u"other", true), red);
}

TEST_F(HalcyonAnimationTest, MissingListEmptiesLibrariesUntilAGoodOne) {
  load(plList("", plRect("a", 0, 0, 4, 4, "#FF0000")));
  view->loadPropertiesFromFile(u"missing.plist");
  EXPECT_FALSE(view->shapeLibrary());
  EXPECT_FALSE(view->patternLibrary());
  load(plList("<key>p</key><dict><key>type</key><string>solid</string></dict>",
              plRect("a", 0, 0, 4, 4, "p")));
  EXPECT_TRUE(view->shapePropertiesWithKey(u"a").isDictionary());
  EXPECT_TRUE(view->patternPropertiesWithKey(u"p").isDictionary());
}

// A base address of a web server: the list is fetched from it, in any of the three forms.
TEST_F(HalcyonAnimationTest, ListsComeFromAWebServerInAnyForm) {
  ASSERT_TRUE(view);
  testsupport::HttpTestServer server;
  server.route("/lib/anim.plist",
               testsupport::HttpReply::ok(plList("", plRect("a", 0, 0, 4, 4, "#FF0000"))));
  server.route("/lib/old.plist", testsupport::HttpReply::ok(
                                     "{ shapes = { b = { type = rect; }; }; patterns = {}; }"));
  const auto fetched = [&] {
    return testsupport::pumpUntil(env.loop(), [&] { return !view->isLoadingProperties(); });
  };
  view->setBaseURL(platform::URL::parse(platform::fromUtf8(server.url("/lib/"))));
  view->loadPropertiesFromFile(u"anim.plist");
  ASSERT_TRUE(fetched());
  EXPECT_TRUE(view->shapePropertiesWithKey(u"a").isDictionary());
  view->loadPropertiesFromFile(u"old.plist");
  ASSERT_TRUE(fetched());
  EXPECT_TRUE(view->shapePropertiesWithKey(u"b").isDictionary());
  EXPECT_FALSE(view->shapePropertiesWithKey(u"a").isDictionary());
  view->loadPropertiesFromFile(u"missing.plist");  // 404: both libraries empty
  ASSERT_TRUE(fetched());
  EXPECT_FALSE(view->shapeLibrary());

  // A base without the closing "/" still names the folder: the name is appended to it.
  view->setBaseURL(platform::URL::parse(platform::fromUtf8(server.url("/lib"))));
  EXPECT_EQ(view->webListURL(u"anim.plist")->absoluteString(),
            platform::fromUtf8(server.url("/lib/anim.plist")));
  view->loadPropertiesFromFile(u"anim.plist");
  ASSERT_TRUE(fetched());
  EXPECT_TRUE(view->shapePropertiesWithKey(u"a").isDictionary());
  EXPECT_EQ(server.requests().back().target, "/lib/anim.plist");
  view->setBaseURL(std::nullopt);
}

// A silent server never holds the thread: the load returns at once, the loop runs on, and
// the short time-out on the loop's clock ends the fetch with empty libraries.
TEST_F(HalcyonAnimationTest, AListFetchNeverHoldsTheThread) {
  ASSERT_TRUE(view);
  load(plList("", plRect("a", 0, 0, 4, 4, "#FF0000")));
  testsupport::HttpTestServer server;
  server.route("/lib/slow.plist", testsupport::HttpReply::silence());
  view->setBaseURL(platform::URL::parse(platform::fromUtf8(server.url("/lib/"))));
  view->loadPropertiesFromFile(u"slow.plist");
  EXPECT_TRUE(view->isLoadingProperties());
  EXPECT_TRUE(view->shapePropertiesWithKey(u"a").isDictionary());  // until the fetch ends
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() >= 1; }));
  env.advance(HCAnimationView::kListFetchTimeout - 1);
  EXPECT_TRUE(view->isLoadingProperties());
  env.advance(2);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return !view->isLoadingProperties(); }));
  EXPECT_FALSE(view->shapeLibrary());
  view->setBaseURL(std::nullopt);
}

// One character at many places, in sprites at many places: the work of a frame would grow as
// layers to the power of levels. A frame draws within its budget however the scene was built,
// every frame again, and a placement whose tree alone passes the budget is refused.
TEST_F(HalcyonAnimationTest, SharedCharactersCannotMultiplyAFramesWork) {
  ASSERT_TRUE(view);
  load(plList("", plRect("dot", 0, 0, 4, 4, "#FF0000")));
  const auto sprite = [&](const std::string& key) {
    return view->spriteInstanceWithKey(platform::fromUtf8(key), true);
  };
  // From the top down, each placement small when made: 4 layers at each of 9 levels.
  constexpr int kLevels = 8;
  std::vector<std::shared_ptr<HCCharacter>> levels;
  for (int i = 0; i < kLevels; ++i) levels.push_back(sprite("t" + std::to_string(i)));
  ASSERT_TRUE(view->root()->placeObj(levels[0], 1));
  for (int i = 0; i + 1 < kLevels; ++i)
    for (uint32_t layer = 1; layer <= 4; ++layer)
      ASSERT_TRUE(levels[size_t(i)]->asSprite()->placeObj(levels[size_t(i) + 1], layer));
  for (uint32_t layer = 1; layer <= 4; ++layer)
    ASSERT_TRUE(levels.back()->asSprite()->placeObj(shape(u"dot", u"dot"), layer));
  for (int round = 0; round < 2; ++round) {
    const auto& image = frame();
    EXPECT_GT(HCCharacter::drawsInFrame(), 0);
    EXPECT_LE(HCCharacter::drawsInFrame(), HCCharacter::kMaxDrawsPerFrame);
    EXPECT_TRUE(pixelIs(image, 2, 2, kRed, 8)) << round;
  }
  // A touch walks the same scene within the same bound.
  view->root()->hitTest(Point{2, 2});

  // From the bottom up: the tree of 4 to the 7th placements cannot go into the scene.
  std::shared_ptr<HCCharacter> below = shape(u"dot", u"dot");
  for (int i = 0; i < 7; ++i) {
    auto above = sprite("b" + std::to_string(i));
    for (uint32_t layer = 1; layer <= 4; ++layer)
      ASSERT_TRUE(above->asSprite()->placeObj(below, layer)) << i;
    below = above;
  }
  EXPECT_FALSE(view->root()->placeObj(below, 2));
  EXPECT_EQ(view->root()->objectAtLayer(2), nullptr);
}

TEST_F(HalcyonAnimationTest, PlacedSquareShowsWhereItsTransformSays) {
  ASSERT_TRUE(view);
  EXPECT_TRUE(pixelIs(frame(), 5, 5, kBlack));  // an empty scene: opaque black
  load(plList("", plRect("sq", 0, 0, 4, 4, "#FF0000")));
  auto square = shape(u"sq", u"sq");
  square->setTransform({1, 0, 0, 1, 10, 20});
  view->root()->placeObj(square, 1);
  const auto& image = frame();
  EXPECT_TRUE(pixelIs(image, 12, 22, kRed, 8));
  EXPECT_TRUE(pixelIs(image, 12, 63 - 22, kBlack, 8));  // its mirror: y runs downwards
  EXPECT_TRUE(pixelIs(image, 15, 22, kBlack, 8));
}

TEST_F(HalcyonAnimationTest, NewFrameKeepsTheSurfaceAndProjectsTheNewBounds) {
  load(plList("", plRect("sq", 0, 0, 4, 4, "#FF0000")));
  view->root()->placeObj(shape(u"sq", u"sq"), 1);
  view->setFrame(Rect(0, 0, 32, 32));
  view->layoutSubviews();
  const auto& image = frame();
  EXPECT_EQ(view->size(), (platform::Size{64, 64}));
  EXPECT_EQ(image.pixelWidth(), 64);
  EXPECT_TRUE(pixelIs(image, 6, 6, kRed, 8));  // 32 points over 64 pixels: twice the size
  EXPECT_TRUE(pixelIs(image, 10, 10, kBlack, 8));
}

TEST_F(HalcyonAnimationTest, ClippingCharacterMasksItsRangeOfLayers) {
  // Bands on layers 1, 3..6; the clip on layer 2 covers the top half and clips 3, 4 and 5.
  std::string shapes = plRect("clip", 0, 0, 64, 32, "#00FF00");
  for (int layer : {1, 3, 4, 5, 6})
    shapes += plRect("band" + std::to_string(layer), float(layer * 9), 0, 6, 64, "#FF0000");
  load(plList("", shapes));
  HCSprite& root = *view->root();
  for (int layer : {1, 3, 4, 5, 6}) {
    const String key = platform::fromUtf8("band" + std::to_string(layer));
    root.placeObj(view->shapeInstanceWithKey(key, key, true), uint32_t(layer));
  }
  root.placeClippingObj(shape(u"clip", u"clip"), 2, 3);
  const auto& image = frame();
  for (int layer : {1, 3, 4, 5, 6}) {
    const int x = layer * 9 + 3;
    const bool clipped = layer >= 3 && layer <= 5;
    EXPECT_TRUE(pixelIs(image, x, 10, kRed, 8)) << layer;
    EXPECT_TRUE(pixelIs(image, x, 50, clipped ? kBlack : kRed, 8)) << layer;
  }
  EXPECT_TRUE(pixelIs(image, 2, 10, kBlack, 8));  // the clip itself is never seen
}

TEST_F(HalcyonAnimationTest, TwoClipsUniteAndTheSurvivorClipsAlone) {
  // A (layer 1, clips 2..4) covers the top half, B (layer 2, clips 3..6) the right half.
  load(plList("", plRect("a", 0, 0, 64, 32, "#00FF00") + plRect("b", 32, 0, 32, 64, "#00FF00") +
                      plShape("four", plPath(plRectCommands(0, 8, 64, 8), "#FF0000") +
                                          plPath(plRectCommands(0, 40, 64, 8), "#FF0000")) +
                      plRect("six", 0, 20, 64, 8, "#0000FF")));
  HCSprite& root = *view->root();
  root.placeClippingObj(shape(u"a", u"a"), 1, 3);
  root.placeClippingObj(shape(u"b", u"b"), 2, 4);
  root.placeObj(shape(u"four", u"four"), 4);
  root.placeObj(shape(u"six", u"six"), 6);
  const auto& image = frame();
  EXPECT_TRUE(pixelIs(image, 10, 12, kRed, 8));    // A
  EXPECT_TRUE(pixelIs(image, 50, 44, kRed, 8));    // B
  EXPECT_TRUE(pixelIs(image, 10, 44, kBlack, 8));  // neither
  EXPECT_TRUE(pixelIs(image, 50, 24, kBlue, 8));   // layer 6: B alone
  EXPECT_TRUE(pixelIs(image, 10, 24, kBlack, 8));
}

TEST_F(HalcyonAnimationTest, OpacityMultipliesDownTheTree) {
  load(plList("", plRect("sq", 0, 0, 16, 16, "#FF0000")));
  HCSprite& inner = placedSprite(u"inner");
  auto square = shape(u"sq", u"sq");
  inner.placeObj(square, 1);
  inner.setOpacity(0.5f);
  square->setOpacity(0.5f);
  EXPECT_TRUE(pixelIs(frame(), 8, 8, RGBA{64, 0, 0, 255}, 10));
  inner.setOpacity(0);
  EXPECT_TRUE(pixelIs(frame(), 8, 8, kBlack, 2));
}

TEST_F(HalcyonAnimationTest, HitsGoToTheHighestLayerAndFollowCallbacks) {
  load(plList("", plRect("sq", 0, 0, 10, 10, "#FF0000")));
  HCSprite& s = placedSprite(u"s");
  auto low = shape(u"low", u"sq"), high = shape(u"high", u"sq");
  s.placeObj(low, 3);
  s.placeObj(high, 7);
  HCSprite& root = *view->root();
  EXPECT_EQ(root.hitTest({5, 5}), view->root().get()) << "no callbacks: nothing takes touches";
  s.setTouchBeganCallback(u"t(%s)");
  EXPECT_EQ(root.hitTest({5, 5}), high.get());
  EXPECT_EQ(root.hitTest({50, 50}), nullptr);
  s.setTouchBeganCallback(std::nullopt);
  EXPECT_EQ(root.hitTest({5, 5}), view->root().get());
  // A shape placed after the callback is set takes touches too.
  s.setTouchEndedCallback(u"t(%s)");
  auto later = shape(u"later", u"sq");
  s.placeObj(later, 9);
  EXPECT_EQ(root.hitTest({5, 5}), later.get());
}

TEST_F(HalcyonAnimationTest, MovedChildIsStillTouchedWhereItNowIs) {
  load(plList("", plRect("sq", 0, 0, 10, 10, "#FF0000")));
  HCSprite& s = placedSprite(u"s");
  auto square = shape(u"sq", u"sq");
  s.placeObj(square, 1);
  s.setTouchBeganCallback(u"t(%s)");
  EXPECT_EQ(view->root()->hitTest({5, 5}), square.get());
  square->setTransform(AffineTransform::translation(40, 40));
  EXPECT_EQ(view->root()->hitTest({45, 45}), square.get());
  EXPECT_EQ(view->root()->hitTest({5, 5}), nullptr);
}

// The scene never holds itself and never nests deeper than the cap, however a script builds
// it: a sprite placed in itself or under its own child is refused, and so is every level past
// the cap, down from the root or built up from below; the scene left behind still draws and
// takes touches.
TEST_F(HalcyonAnimationTest, PlacementRefusesCyclesAndNestingPastTheCap) {
  load(plList("", plRect("sq", 0, 0, 10, 10, "#FF0000")));
  const auto root = view->root();
  HCSprite& a = placedSprite(u"a");
  const auto aHeld = view->spriteInstanceWithKey(u"a", false);
  const auto b = view->spriteInstanceWithKey(u"b", true);
  EXPECT_FALSE(a.placeObj(aHeld, 2));
  EXPECT_TRUE(a.placeObj(b, 1));
  EXPECT_FALSE(b->asSprite()->placeObj(aHeld, 1));
  EXPECT_FALSE(b->asSprite()->placeClippingObj(aHeld, 1, 2));
  // Placed at a second place, b's sprite link names the root, but `a` still holds it.
  EXPECT_TRUE(root->placeObj(b, 2));
  EXPECT_FALSE(b->asSprite()->placeObj(aHeld, 1));
  EXPECT_EQ(aHeld->supersprite(), root.get());

  // Down from the root: the root is the first level.
  HCSprite* tip = root.get();
  int32_t placed = 0;
  for (int i = 0; i < 100000; ++i) {
    auto next = view->spriteInstanceWithKey(u"down" + platform::fromUtf8(std::to_string(i)), true);
    if (!tip->placeObj(next, 1)) break;
    tip = next->asSprite();
    ++placed;
  }
  EXPECT_EQ(placed, HCSprite::kMaxDepth - 1);
  // Up from below: a detached chain stops at the cap, and then fits under no sprite.
  auto top = view->spriteInstanceWithKey(u"up0", true);
  int32_t levels = 1;
  for (int i = 1; i < 100000; ++i) {
    auto next = view->spriteInstanceWithKey(u"up" + platform::fromUtf8(std::to_string(i)), true);
    if (!next->asSprite()->placeObj(top, 1)) break;
    top = next;
    ++levels;
  }
  EXPECT_EQ(levels, HCSprite::kMaxDepth);
  EXPECT_FALSE(root->placeObj(top, 3));

  // A shape counts a level too.
  auto square = shape(u"sq", u"sq");
  EXPECT_FALSE(tip->placeObj(square, 1));
  HCSprite* holder = tip->supersprite();
  EXPECT_TRUE(holder->placeObj(square, 2));
  holder->setTouchBeganCallback(u"t(%s)");
  EXPECT_TRUE(pixelIs(frame(), 5, 5, kRed, 8));
  EXPECT_EQ(root->hitTest({5, 5}), square.get());
}

struct RecordingAnimationDelegate : HCAnimationViewDelegate {
  void animationViewPerformedAction(HCAnimationView&,
                                    const std::shared_ptr<const String>& context) override {
    if (context) statements.push_back(*context);
  }
  std::vector<String> statements;
};

TEST_F(HalcyonAnimationTest, TouchDataNamesOwnAndViewPoints) {
  view = makeView(320, 480);
  load(plList("", plRect("sq", 0, 0, 20, 30, "#FF0000")));
  RecordingAnimationDelegate delegate;
  view->setDelegate(&delegate);
  HCSprite& s = placedSprite(u"s");
  auto square = shape(u"sq", u"sq");
  square->setTransform(AffineTransform::translation(100, 200));
  s.placeObj(square, 1);
  s.setTouchBeganCallback(u"hit('%s')");
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->addSubview(view);
  auto touch = std::make_shared<platform::Touch>();
  touch->set(platform::TouchPhase::Began, {110, 220}, 0);
  touch->setView(view);
  touch->setWindow(window);
  view->touchesBegan({touch}, platform::Event{0, {touch}});
  touch->set(platform::TouchPhase::Began, {5, 5}, 0);  // on nothing
  view->touchesBegan({touch}, platform::Event{0, {touch}});
  ASSERT_EQ(delegate.statements.size(), 1u);
  EXPECT_EQ(delegate.statements[0], u"hit('1, 10.000000, 20.000000, 110.000000, 220.000000')");
}

TEST(HalcyonColorTest, ColourStringsAreRRGGBBAA) {
  struct Case {
    const char16_t* text;
    float r, g, b, a;
  };
  const Case cases[] = {{u"#FF000080", 1, 0, 0, 128.f / 255},
                        {u"00FF00FF", 0, 1, 0, 1},
                        {u"00FF00", 0, 0, 1, 0},
                        {u"#12zz", 0, 0, 0, 18.f / 255}};
  for (const Case& c : cases) {
    const platform::Color color = colorWithString(c.text);
    EXPECT_FLOAT_EQ(color.redComponent(), c.r) << platform::toUtf8(c.text);
    EXPECT_FLOAT_EQ(color.greenComponent(), c.g) << platform::toUtf8(c.text);
    EXPECT_FLOAT_EQ(color.blueComponent(), c.b) << platform::toUtf8(c.text);
    EXPECT_FLOAT_EQ(color.alpha(), c.a) << platform::toUtf8(c.text);
  }
}

TEST_F(HalcyonAnimationTest, HashKeysAreOpaqueSolidsOfSevenCharacters) {
  HCPattern six(u"#3A6B9C", u"#3A6B9C", view.get()), eight(u"#3A6B9C20", u"#3A6B9C20", view.get());
  ASSERT_TRUE(six.solidColor() && eight.solidColor());
  EXPECT_EQ(six.type(), HCPattern::kSolid);
  EXPECT_FLOAT_EQ(six.solidColor()->alpha(), 1);
  EXPECT_FLOAT_EQ(six.solidColor()->redComponent(), 0x3A / 255.f);
  EXPECT_FLOAT_EQ(six.solidColor()->blueComponent(), 0x9C / 255.f);
  EXPECT_EQ(*six.solidColor(), *eight.solidColor());
  // Too short for a colour: said in the log, painted as nothing.
  testsupport::ConsoleCapture console;
  HCPattern shortKey(u"#12", u"#12", view.get());
  EXPECT_EQ(shortKey.type(), HCPattern::kUnknown);
  EXPECT_TRUE(console.contains("#12"));
}

TEST_F(HalcyonAnimationTest, OutlinesFromCommands) {
  testsupport::ConsoleCapture console;
  load(plList(
      "",
      plShape("tri", plPath(plCommand("m", {{"x", 10}, {"y", 10}}) +
                                plCommand("l", {{"x", 20}, {"y", 0}}) + plCommand("bogus") +
                                plCommand("l", {{"x", 0}, {"y", 20}}) + plCommand("z"),
                            "#FF0000")) +
          plShape("curve",
                  plPath(plCommand("m", {{"x", 10}, {"y", 10}}) +
                             plCommand("q", {{"cpX", 5}, {"cpY", 0}, {"x", 10}, {"y", 10}}),
                         "#FF0000")) +
          plShape("boxed", plPath(plRectCommands(0, 0, 50, 50), "#FF0000"),
                  "<key>x</key><real>5</real><key>y</key><real>6</real><key>w</key><real>7</real>"
                  "<key>h</key><real>8</real>") +
          plShape("stroked", plPath(plRectCommands(10, 10, 10, 10), "", "#FF0000", 4) +
                                 plPath(plRectCommands(30, 30, 10, 10), "", "#FF0000", 2))));
  auto tri = std::static_pointer_cast<HCShape>(shape(u"tri", u"tri"));
  EXPECT_EQ(tri->bounds(), Rect(10, 10, 20, 20));
  const auto& ops = tri->paths()[0].ops();
  ASSERT_EQ(ops.size(), 4u);  // m (in place of the starting move), l, l, z: "bogus" skipped
  EXPECT_EQ(ops[1], platform::PathOp::lineTo(30, 10));
  EXPECT_EQ(ops[2], platform::PathOp::lineTo(30, 30));
  EXPECT_TRUE(console.contains("bogus"));

  auto curve = std::static_pointer_cast<HCShape>(shape(u"curve", u"curve"));
  const platform::PathOp quad = curve->paths()[0].ops().back();
  EXPECT_EQ(quad.kind, platform::PathOp::Kind::QuadCurveTo);
  EXPECT_EQ(Point(quad.a[0], quad.a[1]), Point(15, 10));
  EXPECT_EQ(Point(quad.a[2], quad.a[3]), Point(20, 20));
  EXPECT_EQ(curve->bounds(), Rect(10, 10, 10, 10));  // the box holds the control point

  EXPECT_EQ(shape(u"boxed", u"boxed")->bounds(), Rect(5, 6, 7, 8));
  // Every outline grows by half its stroke, the first one's too.
  EXPECT_EQ(shape(u"stroked", u"stroked")->bounds(), Rect(8, 8, 33, 33));
}

TEST_F(HalcyonAnimationTest, SharedCommandListsExpandOnlyToTheCap) {
  // One command list used by every outline, as a binary property list's shared node is: a
  // few kilobytes on disk that would expand to millions of commands.
  platform::Array commands(
      2000,
      Value(platform::Dictionary{{u"action", Value(u"l")}, {u"x", Value(1)}, {u"y", Value(1)}}));
  const Value outline(platform::Dictionary{{u"path", Value(std::move(commands))}});
  const Value description(platform::Dictionary{{u"paths", Value(platform::Array(2000, outline))}});
  testsupport::ConsoleCapture console;
  HCShape shaped(u"shared", u"shared", nullptr);
  shaped.setWithProperties(description, nullptr);
  size_t built = 0;
  for (const auto& path : shaped.paths()) built += path.ops().size();
  EXPECT_GT(built, 0u);
  EXPECT_LE(built, HCShape::kMaxPathCommands + shaped.paths().size());
  EXPECT_TRUE(console.contains("shared"));
}

TEST(HalcyonTextureSizeTest, PowersOfTwoCutToTheLargest) {
  const std::tuple<float, int, int> cases[] = {
      {100, 4096, 128}, {30, 4096, 32}, {64, 4096, 64}, {0.5f, 4096, 1}, {5000, 4096, 4096}};
  for (const auto& [side, largest, want] : cases)
    EXPECT_EQ(HCShape::textureSide(side, largest), want) << side;
}

// Premultiplied RGBA texel of a built shape.
RGBA texel(const HCShape& s, int x, int y) {
  const size_t i = (size_t(y) * size_t(s.contentsSize().width) + size_t(x)) * 4;
  const auto& d = s.contentsData();
  return {d[i], d[i + 1], d[i + 2], d[i + 3]};
}

TEST_F(HalcyonAnimationTest, FillsPaintIntoTheTexture) {
  // A 4x4 image: top half red, bottom half blue.
  ASSERT_TRUE(platform::createDirectories(HCController::localFileBasePath()));
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16; ++i)
    pixels.insert(pixels.end(), {uint8_t(i < 8 ? 255 : 0), 0, uint8_t(i < 8 ? 0 : 255), 255});
  ASSERT_TRUE(platform::Image::fromRGBA(4, 4, pixels.data())
                  ->writePNG(HCController::localFileBasePath() / "tile.png"));
  const std::string stops =
      "<key>stops</key><array><dict><key>color</key><string>FF0000FF</string><key>ratio</key>"
      "<integer>0</integer></dict><dict><key>color</key><string>0000FFFF</string>"
      "<key>ratio</key><integer>255</integer></dict></array>";
  load(plList("<key>lin</key><dict><key>type</key><string>linear</string>" + stops +
                  "</dict><key>rad</key><dict><key>type</key><string>radial</string>" + stops +
                  "<key>radius</key><real>6</real><key>x</key><real>4</real><key>y</key>"
                  "<real>6</real></dict><key>img</key><dict><key>type</key><string>image</string>"
                  "<key>path</key><string>tile.png</string></dict>",
              plShape("tri", plPath(plCommand("m", {{"x", 0}, {"y", 0}}) +
                                        plCommand("l", {{"x", 32}, {"y", 0}}) +
                                        plCommand("l", {{"x", 0}, {"y", 32}}) + plCommand("z"),
                                    "#FF0000")) +
                  plRect("lin", 0, 0, 32, 8, "lin") + plRect("rad", 10, 10, 32, 32, "rad") +
                  plRect("img", 0, 0, 4, 4, "img")));
  auto built = [&](const char16_t* key) {
    auto s = std::static_pointer_cast<HCShape>(shape(key, key));
    EXPECT_TRUE(s->buildContents());
    return s;
  };
  auto tri = built(u"tri");
  EXPECT_EQ(texel(*tri, 28, 4), (RGBA{255, 0, 0, 255}));  // inside, near the right angle
  EXPECT_EQ(texel(*tri, 4, 28).a, 0);                     // beyond the hypotenuse
  auto lin = built(u"lin");
  EXPECT_GT(texel(*lin, 0, 4).r, 240);
  EXPECT_GT(texel(*lin, 31, 4).b, 240);
  auto rad = built(u"rad");  // centre at the bounds' origin plus (4, 6)
  EXPECT_GT(texel(*rad, 4, 6).r, 200);
  EXPECT_LT(texel(*rad, 4, 6).b, 60);
  EXPECT_GT(texel(*rad, 20, 20).b, 240);
  auto img = built(u"img");  // drawn upright: the image's top row at the top
  EXPECT_EQ(texel(*img, 1, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(texel(*img, 1, 3), (RGBA{0, 0, 255, 255}));
}

TEST_F(HalcyonAnimationTest, PathCheckingDecidesHitsInsideTheBounds) {
  load(plList("", plShape("tri", plPath(plCommand("l", {{"x", 20}, {"y", 0}}) +
                                            plCommand("l", {{"x", 0}, {"y", 20}}) + plCommand("z"),
                                        "#FF0000"))));
  HCSprite& s = placedSprite(u"s");
  auto tri = shape(u"tri", u"tri");
  s.placeObj(tri, 1);
  s.setTouchBeganCallback(u"t(%s)");
  const Point outsideOutline{3, 17};
  EXPECT_EQ(view->root()->hitTest(outsideOutline), tri.get());
  s.setUsePathChecking(true);
  EXPECT_NE(view->root()->hitTest(outsideOutline), tri.get());
  EXPECT_EQ(view->root()->hitTest({17, 3}), tri.get());
}

TEST_F(HalcyonAnimationTest, OversizedShapeIsScaledIntoTheLargestTexture) {
  view->setMaximumTextureSize(64);
  load(plList("", plRect("wide", 0, 0, 200, 16, "#FF0000")));
  auto wide = std::static_pointer_cast<HCShape>(shape(u"wide", u"wide"));
  view->root()->placeObj(wide, 1);
  const auto& image = frame();
  EXPECT_EQ(wide->contentsSize(), (platform::Size{64, 16}));
  EXPECT_TRUE(pixelIs(image, 60, 8, kRed, 8));
}

// Shapes whose one line reaches (5000, 5000) each ask for the largest texture: a few such
// shapes took gigabytes and a minute of the first frame. Textures are held to the view's
// budget, each frame's builds to their time, and the ad is told what was drawn smaller, not
// drawn or left for a later frame.
TEST_F(HalcyonAnimationTest, FarReachingShapesStayWithinTheTextureBudgets) {
  ASSERT_TRUE(view);
  view->setMaximumTextureSize(4096);
  constexpr int kShapes = 60;
  std::string shapes;
  for (int i = 0; i < kShapes; ++i)
    shapes += plShape("line" + std::to_string(i),
                      plPath(plCommand("l", {{"x", 5000}, {"y", 5000}}), "", "#00FF00", 2));
  load(plList("", shapes));
  std::vector<std::shared_ptr<HCShape>> placed;
  for (int i = 0; i < kShapes; ++i) {
    const String key = platform::fromUtf8("line" + std::to_string(i));
    placed.push_back(std::static_pointer_cast<HCShape>(shape(key.c_str(), key.c_str())));
    ASSERT_TRUE(view->root()->placeObj(placed.back(), uint32_t(i + 1)));
  }
  auto built = [&] {
    return std::count_if(placed.begin(), placed.end(), [](auto& s) { return s->hasTexture(); });
  };
  const HCTextureBudget budget = view->textureBudget();
  const auto most = int64_t(budget.bytes / budget.bytesPerTexture);

  testsupport::ConsoleCapture console;
  // A build takes 5 ms: one frame makes as many textures as its time allows.
  env.loop().setClock(std::make_shared<testsupport::SteppingClock>(env.clock, 0.005));
  frame();
  const auto first = built();
  EXPECT_GE(first, 1);
  EXPECT_LE(first, int64_t(budget.buildSeconds / 0.005) + 1);
  EXPECT_TRUE(console.contains("left for the next frame"));
  // The view draws again on its own until every shape has a texture or no room is left.
  env.runUntilIdle();
  env.loop().setClock(env.clock);
  EXPECT_EQ(built(), most);
  EXPECT_LE(view->textureBytes(), budget.bytes);
  for (const auto& s : placed) {
    if (!s->hasTexture()) continue;
    EXPECT_LE(uint64_t(s->contentsSize().width * s->contentsSize().height) * 4,
              budget.bytesPerTexture);
    EXPECT_TRUE(s->contentsData().empty());  // the driver holds the only copy
  }
  EXPECT_TRUE(console.contains("drawn smaller"));
  EXPECT_TRUE(console.contains("no room for its texture"));

  // Shapes without room are not tried again each frame; room given back is taken up.
  console.clear();
  frame();
  EXPECT_FALSE(console.contains("no room"));
  view->root()->removeObjectAtLayer(1);
  EXPECT_EQ(built(), most - 1);
  frame();
  EXPECT_EQ(built(), most);
  EXPECT_LE(view->textureBytes(), budget.bytes);
}

// Refused shapes are tried again whenever a texture is given back, which an animated ad does
// every frame: each refusal is logged once until the shape is drawn, and a frame like the one
// before logs nothing new.
TEST_F(HalcyonAnimationTest, RefusedShapesAreLoggedOnceWhateverTheFramesGiveBack) {
  ASSERT_TRUE(view);
  view->setMaximumTextureSize(1024);
  HCTextureBudget budget;
  budget.bytes = 2 * 1024 * 1024 + 32 * 32 * 4;  // two large textures and the small one
  view->setTextureBudget(budget);
  constexpr int kLarge = 7;
  std::string shapes = plRect("small", 0, 0, 32, 32, "#00FF00");
  for (int i = 0; i < kLarge; ++i)
    shapes += plRect("large" + std::to_string(i), 0, 0, 512, 512, "#FF0000");
  load(plList("", shapes));
  for (int i = 0; i < kLarge; ++i) {
    const String key = platform::fromUtf8("large" + std::to_string(i));
    ASSERT_TRUE(view->root()->placeObj(shape(key.c_str(), key.c_str()), uint32_t(i + 1)));
  }
  auto small = shape(u"small", u"small");
  ASSERT_TRUE(view->root()->placeObj(small, 100));
  testsupport::ConsoleCapture console;
  frame();
  env.runUntilIdle();
  EXPECT_TRUE(console.contains("no room for its texture"));
  console.clear();
  // Each frame the small shape gives its texture back and takes it again.
  for (int i = 0; i < 50; ++i) {
    view->root()->removeObjectAtLayer(100);
    ASSERT_TRUE(view->root()->placeObj(small, 100));
    frame();
    env.runUntilIdle();
    EXPECT_TRUE(std::static_pointer_cast<HCShape>(small)->hasTexture());
  }
  EXPECT_EQ(console.lines().size(), 0u);
  EXPECT_LE(view->textureBytes(), budget.bytes);
}

TEST(HalcyonPictureSizeTest, ReadFromTheHeaderAlone) {
  const auto png = [](uint32_t w, uint32_t h) {
    platform::Data d = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                        0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {w, h})
      for (int shift = 24; shift >= 0; shift -= 8) d.push_back(uint8_t(v >> shift));
    return d;
  };
  // SOI, an APP0 segment of 16 bytes, then SOF0 with height 300 and width 200.
  platform::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  jpeg.resize(jpeg.size() + 14, 0);
  for (uint8_t b : {0xFF, 0xC0, 0, 17, 8, 0x01, 0x2C, 0x00, 0xC8, 3}) jpeg.push_back(b);
  struct Case {
    const char* name;
    platform::Data bytes;
    std::optional<std::pair<int, int>> size;
  };
  const Case cases[] = {
      {"png", png(4096, 4096), std::pair{4096, 4096}},
      {"png of no pixels", png(0, 5), std::nullopt},
      {"png past 31 bits", png(0x80000000u, 1), std::nullopt},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x01, 0x20, 0x00}, std::pair{272, 32}},
      {"jpeg", jpeg, std::pair{200, 300}},
      {"jpeg cut short", platform::Data(jpeg.begin(), jpeg.begin() + 12), std::nullopt},
      {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HCPattern::pictureSize(c.bytes), c.size);
  }
}

// Image patterns: a picture file is made once for the view whatever number of patterns name
// it, its size read from its header and charged to the view's one drawing budget before it is
// made (a file of more pixels than the view reads is never decoded), and its making is part
// of the frame's build time, so a frame of many pictures leaves some for the next.
TEST_F(HalcyonAnimationTest, PicturesAreWeighedBeforeTheyAreDecodedAndDecodedOncePerFile) {
  ASSERT_TRUE(view);
  const std::filesystem::path folder = HCController::localFileBasePath();
  std::filesystem::create_directories(folder);
  // 4096 x 4096, 64 MiB once decoded, a few kilobytes as a file.
  ASSERT_TRUE(platform::Image::create(4096, 4096)->writePNG(folder / "huge.png"));
  EXPECT_LT(std::filesystem::file_size(folder / "huge.png"), 200'000u);
  constexpr int kTiles = 6, kNamings = 30;
  std::vector<uint8_t> pixels(4 * 4 * 4, 255);
  for (int t = 0; t < kTiles; ++t)
    ASSERT_TRUE(platform::Image::fromRGBA(4, 4, pixels.data())
                    ->writePNG(folder / ("tile" + std::to_string(t) + ".png")));
  std::string patterns, shapes;
  auto image = [](const std::string& key, const std::string& file) {
    return "<key>" + key +
           "</key><dict><key>type</key><string>image</string><key>path</key>"
           "<string>" +
           file + "</string></dict>";
  };
  for (int i = 0; i < kNamings; ++i) {
    const std::string n = std::to_string(i);
    patterns += image("huge" + n, "huge.png") +
                image("tile" + n, "tile" + std::to_string(i % kTiles) + ".png");
    shapes += plRect("h" + n, 0, 0, 16, 16, "huge" + n) + plRect("t" + n, 0, 0, 16, 16, "tile" + n);
  }
  load(plList(patterns, shapes));
  uint32_t layer = 1;
  for (int i = 0; i < kNamings; ++i) {
    for (const std::string prefix : {"h", "t"}) {
      const String key = platform::fromUtf8(prefix + std::to_string(i));
      ASSERT_TRUE(view->root()->placeObj(shape(key.c_str(), key.c_str()), layer++));
    }
  }
  testsupport::ConsoleCapture console;
  // Each reading of the clock 5 ms after the one before: a frame has time for a few builds.
  env.loop().setClock(std::make_shared<testsupport::SteppingClock>(env.clock, 0.005));
  frame();
  EXPECT_LT(view->pictureCount(), size_t(kTiles) + 1);
  env.runUntilIdle();
  env.loop().setClock(env.clock);
  EXPECT_EQ(view->pictureCount(), size_t(kTiles) + 1);  // one a file
  // The large one has more pixels than the view reads: refused once, whatever names it.
  EXPECT_EQ(view->picture(folder / "huge.png"), nullptr);
  EXPECT_NE(view->picture(folder / "tile0.png"), nullptr);
  const auto lines = console.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("huge.png") != std::string::npos; }),
      1);
  // The budget's own count: every texture, and each small picture once.
  uint64_t textures = 0;
  for (int i = 0; i < kNamings; ++i) {
    for (const std::string prefix : {"h", "t"}) {
      const String key = platform::fromUtf8(prefix + std::to_string(i));
      auto built = std::static_pointer_cast<HCShape>(view->characterInstanceWithKey(key));
      EXPECT_TRUE(built->hasTexture());
      textures += uint64_t(built->contentsSize().width * built->contentsSize().height) * 4;
    }
  }
  EXPECT_EQ(view->textureBytes(), textures + kTiles * 4 * 4 * 4);
}

// The largest allocation made while a flag is up, where the sanitizers' allocator tells each
// one (the clang build); elsewhere nothing is recorded and the budget's own count stands alone.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

class LargestAllocation {
 public:
  LargestAllocation() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks &&
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t size) {
              if (!watching().load()) return;
              size_t seen = largest().load();
              while (size > seen && !largest().compare_exchange_weak(seen, size)) {
              }
            },
            [](const volatile void*) {}) != 0;
    known_ = installed;
    largest() = 0;
    watching() = true;
  }
  ~LargestAllocation() { watching() = false; }
  // Absent where allocations are not told.
  std::optional<size_t> bytes() const {
    return known_ ? std::optional<size_t>(largest().load()) : std::nullopt;
  }

 private:
  static std::atomic<bool>& watching() {
    static std::atomic<bool> on{false};
    return on;
  }
  static std::atomic<size_t>& largest() {
    static std::atomic<size_t> most{0};
    return most;
  }
  bool known_ = false;
};

// A picture of 4096 x 4096 (64 MiB at its own size) as the pattern of shapes drawn small: in a
// view whose budget reads pictures of that many pixels it is made at the size drawn, charged
// before it is made, and drawn; where even the size drawn would pass the budget, or the file
// has more pixels than the budget reads, it is refused (logged once) and the shapes drawn
// without it. Nothing the frames allocate comes near the picture's own size.
TEST_F(HalcyonAnimationTest, ALargePictureIsMadeAtTheSizeDrawnOrRefusedPastTheBudget) {
  ASSERT_TRUE(view);
  const std::filesystem::path folder = HCController::localFileBasePath();
  std::filesystem::create_directories(folder);
  {
    auto red = platform::BitmapContext::create(platform::Size{4096, 4096});
    ASSERT_TRUE(red);
    red->setFillColor(platform::Color::rgb(1, 0, 0, 1));
    red->fillRect(Rect(0, 0, 4096, 4096));
    ASSERT_TRUE(red->makeImage()->writePNG(folder / "large.png"));
  }
  struct Case {
    const char* name;
    float side;              // of the shape's outline, in points
    uint64_t pictureBytes;   // what making one picture may hold
    uint64_t picturePixels;  // the most a file may hold
    int madeSide;            // 0: refused
  };
  const uint64_t kMade = HCTextureBudget().bytesPerPicture, kRead = 4096 * 4096;
  const Case cases[] = {
      {"drawn at 16 points", 16, kMade, kRead, 16},
      {"drawn at 100 points: the next power of two", 100, kMade, kRead, 128},
      // 5000 points drawn into a 512 x 512 texture: a 512 x 512 picture, held twice while it
      // is made, passes 1 MiB.
      {"past the budget at the size drawn", 5000, 1024 * 1024, kRead, 0},
      {"more pixels than the view reads", 16, kMade, HCTextureBudget().picturePixels, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->reset();
    HCTextureBudget budget;
    budget.bytesPerPicture = c.pictureBytes;
    budget.picturePixels = c.picturePixels;
    view->setTextureBudget(budget);
    view->setMaximumTextureSize(4096);
    load(plList(
        "<key>large</key><dict><key>type</key><string>image</string><key>path</key>"
        "<string>large.png</string></dict>",
        plRect("a", 0, 0, c.side, c.side, "large") + plRect("b", 0, 0, c.side, c.side, "large")));
    view->root()->placeObj(shape(u"a", u"a"), 1);
    testsupport::ConsoleCapture console;
    LargestAllocation largest;
    const bool firstRed = pixelIs(frame(), 2, 2, kRed);
    // A second shape and frame of the same picture neither make it again nor log again.
    view->root()->placeObj(shape(u"b", u"b"), 2);
    const platform::Image& drawn = frame();
    if (const auto bytes = largest.bytes()) {
      EXPECT_LT(*bytes, size_t(8) * 1024 * 1024);
    }
    const auto picture = view->picture(folder / "large.png");
    uint64_t textures = 0;
    for (const char16_t* key : {u"a", u"b"}) {
      auto built = std::static_pointer_cast<HCShape>(view->characterInstanceWithKey(key));
      EXPECT_TRUE(built->hasTexture());
      textures += uint64_t(built->contentsSize().width * built->contentsSize().height) * 4;
    }
    const auto lines = console.lines();
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("large.png") != std::string::npos;
    });
    if (c.madeSide) {
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->pixelWidth(), c.madeSide);
      EXPECT_EQ(picture->pixelHeight(), c.madeSide);
      EXPECT_EQ(view->textureBytes(), textures + uint64_t(c.madeSide) * c.madeSide * 4);
      EXPECT_TRUE(firstRed);
      EXPECT_TRUE(pixelIs(drawn, 8, 8, kRed));
      EXPECT_EQ(refusals, 0);
    } else {
      EXPECT_EQ(picture, nullptr);
      EXPECT_EQ(view->textureBytes(), textures);
      EXPECT_TRUE(pixelIs(drawn, 8, 8, kBlack));
      EXPECT_EQ(refusals, 1);
    }
  }
}

// Every drawing resource at its caps (a shape reaching 5000 points each way, filled with each
// kind of pattern, and one of the most outline commands a shape takes) is built within the
// drawing budget, by the budget's own count.
TEST_F(HalcyonAnimationTest, EveryDrawingResourceAtItsCapsStaysWithinTheDrawingBudget) {
  ASSERT_TRUE(view);
  view->setMaximumTextureSize(4096);
  const std::filesystem::path folder = HCController::localFileBasePath();
  std::filesystem::create_directories(folder);
  // The largest picture a pattern may decode: 1 Mi pixels.
  ASSERT_TRUE(platform::Image::create(1024, 1024)->writePNG(folder / "largest.png"));
  const std::string stops =
      "<key>stops</key><array><dict><key>color</key><string>FF0000FF</string><key>ratio</key>"
      "<integer>0</integer></dict><dict><key>color</key><string>0000FFFF</string>"
      "<key>ratio</key><integer>255</integer></dict></array>";
  const std::string list =
      plList("<key>lin</key><dict><key>type</key><string>linear</string>" + stops +
                 "</dict><key>rad</key><dict><key>type</key><string>radial</string>" + stops +
                 "<key>radius</key><real>5000</real></dict><key>img</key><dict><key>type</key>"
                 "<string>image</string><key>path</key><string>largest.png</string></dict>",
             plRect("solid", 0, 0, 5000, 5000, "#FF0000") + plRect("lin", 0, 0, 5000, 5000, "lin") +
                 plRect("rad", 0, 0, 5000, 5000, "rad") + plRect("img", 0, 0, 5000, 5000, "img"));
  auto read = platform::xml::readPropertyList(platform::Data(list.begin(), list.end()));
  ASSERT_TRUE(read);
  // The most outline commands a shape takes, filled and stroked.
  platform::Array commands;
  const Value curve(platform::Dictionary{{u"action", Value(u"q")},
                                         {u"x", Value(50.0)},
                                         {u"y", Value(50.0)},
                                         {u"cpX", Value(9.0)},
                                         {u"cpY", Value(1.0)}});
  commands.assign(HCShape::kMaxPathCommands, curve);
  const Value outline(platform::Dictionary{
      {u"paths",
       Value(platform::Array{Value(platform::Dictionary{{u"path", Value(std::move(commands))},
                                                        {u"fillId", Value(u"#00FF00")},
                                                        {u"strokeId", Value(u"#0000FF")},
                                                        {u"strokeWidth", Value(3.0)}})})}});
  platform::Dictionary shapes = (*read)[Value(u"shapes")].dictionary();
  shapes.set(Value(u"outline"), outline);
  platform::Dictionary whole = read->dictionary();
  whole.set(Value(u"shapes"), Value(std::move(shapes)));
  view->setLibrariesWithProperties(Value(std::move(whole)));
  const HCTextureBudget budget = view->textureBudget();
  for (const char16_t* key : {u"solid", u"lin", u"rad", u"img", u"outline"}) {
    SCOPED_TRACE(platform::toUtf8(key));
    auto built = std::static_pointer_cast<HCShape>(shape(key, key));
    EXPECT_FALSE(built->paths().empty());
    EXPECT_TRUE(built->buildContents());
    EXPECT_LE(uint64_t(built->contentsSize().width * built->contentsSize().height) * 4,
              budget.bytesPerTexture);
    EXPECT_LE(view->textureBytes(), budget.bytes);
  }
  EXPECT_NE(view->picture(folder / "largest.png"), nullptr);
}

}  // namespace
}  // namespace ombrix::testing_halcyon
