// The animation command set in the script host: its page library, argument texts, the
// commands on a live page driving the engine (frames, callbacks, touches), the commands'
// checks of what their keys name, and a picture of the web view with the animation over it.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <future>

#include "halcyon/JavascriptBridgeAnimationDelegate.h"
#include "platform/ui/Window.h"
#include "tests/halcyon/HalcyonAnimationFixture.h"
#include "tests/halcyon/HalcyonHostFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

namespace ombrix::testing_halcyon {
namespace {

using platform::AffineTransform;
using platform::RGBA;
using platform::String;
using platform::Value;
using testsupport::pixelIs;

// Checks the text of the injected page library without running it, so a renamed, added or dropped
// page function shows here before any live page uses it.
TEST(HalcyonAnimationScriptTest, OnePageFunctionPerBridgeCommand) {
  const std::string js = platform::toUtf8(JavascriptBridgeAnimationDelegate().bridgeScript());
  size_t functions = 0;
  // A definition is recognised by the tab before "self.", which keeps "var self" and "return self"
  // out of the count. Starting again at `at + 1` moves past the match just found; without it the
  // loop would not end.
  for (size_t at = js.find("\tself."); at != std::string::npos; at = js.find("\tself.", at + 1))
    ++functions;
  EXPECT_EQ(functions, 22u);
  // rfind with position 0 can match just at the start of the text, so this is a prefix test.
  EXPECT_EQ(js.rfind("var BridgeGraphics = function()\n{\n\tvar self = {};\n", 0), 0u);
  EXPECT_NE(
      js.find("\tself.setAnimationViewFrameXYWidthHeight = function(a_setAnimationViewFrameX, "
              "a_y, a_width, a_height)\n"),
      std::string::npos);
  EXPECT_NE(js.find("\tself.showFrame = function()\n\t{\n\t\tsendCommand(\"bridge_showFrame;\");"
                    "\n\t}\n\n"),
            std::string::npos);
  EXPECT_EQ(js.find("self.bridge"), std::string::npos);
  // The expected ending is 18 characters long: 13 for the tab and "return self;", one newline and
  // 4 for "}();". Change the number together with the text.
  EXPECT_EQ(js.substr(js.size() - 18), "\treturn self;\n}();");
}

// Calls the static parser directly on a sprite, with no page or view. Texts that give no usable
// value must leave the sprite as it was, not reset it.
TEST(HalcyonAnimationScriptTest, TransformAndAlphaTexts) {
  struct Case {
    Value transform, alpha;
    AffineTransform wantTransform;
    float wantOpacity;
  };
  // A doubled scale and an opacity of 0.75 differ from identity and from 1, so a reset to defaults
  // cannot pass for "unchanged". The second case has five numbers where six are needed and keeps
  // this transform; an alpha of -1, as text or as a number, keeps the opacity.
  const AffineTransform start{2, 0, 0, 2, 1, 1};
  const Case cases[] = {
      {Value(u"1,0,0,1,10,20"), Value(u"0.5"), {1, 0, 0, 1, 10, 20}, 0.5f},
      {Value(u"1,0,0,1,10"), Value(u"-1"), start, 0.75f},
      {Value(u"null"), Value(u"null"), start, 0.75f},
      {Value(), Value(-1.0), start, 0.75f},
  };
  for (const Case& c : cases) {
    HCSprite s(platform::Rect(0, 0, 1, 1), u"s");
    s.setTransform(start);
    s.setOpacity(0.75f);
    JavascriptBridgeAnimationDelegate::setTransform(c.transform, c.alpha, &s);
    EXPECT_EQ(s.transform(), c.wantTransform) << platform::toUtf8(c.transform.description());
    EXPECT_FLOAT_EQ(s.opacity(), c.wantOpacity) << platform::toUtf8(c.alpha.description());
  }
}

// Shared ground for the tests on a live page: statements go in through run(), and results are read
// from the animation view, its last picture or the page's `ran` array.
class HalcyonAnimationBridgeTest : public HalcyonHostTest {
 protected:
  void SetUp() override {
    start();
    // Callback statements push onto `ran`, so it has to exist in the page before a test triggers
    // one.
    eval(u"var ran = [];");
  }
  // Runs the page statement and the commands it queued.
  void run(const String& statement) {
    // Evaluating the statement just fills the page's command queue; the poll after it carries the
    // commands out. A test that wants to see the queued text calls eval() alone.
    eval(statement);
    poll();
  }
  // Null until the animation is initialised. The shared pointer lets a test go on looking at a
  // view after finalizeAnimation.
  std::shared_ptr<HCAnimationView> animationView() {
    return std::dynamic_pointer_cast<HCAnimationView>(
        ContentAccess::animationOwner(content()).animationView());
  }
  // Resources of the animation sit beside the client's page (its base URL).
  static std::filesystem::path contentFolder() {
    return HCController::localFileBasePath() / "HCContent";
  }
  // Call this before the run() that loads 'anim.plist'. A failed ASSERT in here leaves this helper
  // and not the calling test, which then goes on without the list.
  void writeList(const std::string& list) {
    ASSERT_TRUE(platform::createDirectories(contentFolder()));
    ASSERT_TRUE(platform::writeFileAtomically(contentFolder() / "anim.plist",
                                              platform::Data(list.begin(), list.end())));
  }
  // With no view or no presented picture a 1 x 1 image is returned, so the reference is valid
  // either way. It refers to the view's own picture, not to a copy; fetch it again after another
  // frame is drawn.
  const platform::Image& lastFrame() {
    static const auto empty = platform::Image::create(1, 1);
    auto view = animationView();
    return view && view->layer().presentedImage() ? *view->layer().presentedImage() : *empty;
  }
};

// Commands outside the span from initializeAnimation to finalizeAnimation are dropped, not kept
// for later: 'early' is still absent once the view exists.
TEST_F(HalcyonAnimationBridgeTest, CommandsBeforeInitializeChangeNothing) {
  run(u"BridgeGraphics.newSprite('early'); BridgeGraphics.showFrame();");
  EXPECT_FALSE(ContentAccess::animationOwner(content()).animationView());
  run(u"BridgeGraphics.initializeAnimation();");
  auto view = animationView();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->characterInstanceWithKey(u"early"));
  EXPECT_EQ(view->frame(), content().webView()->frame());
  // No showFrame has run since the view was made, so initialising by itself already presents an
  // opaque black picture.
  EXPECT_TRUE(pixelIs(lastFrame(), 10, 10, RGBA{0, 0, 0, 255}));
  run(u"BridgeGraphics.finalizeAnimation(); BridgeGraphics.newSprite('late');");
  EXPECT_FALSE(view->characterInstanceWithKey(u"late"));
}

// Follows one command from its queued text to its effect. The arguments are written in quotes
// between the parts of the command's name, and a newline ends the command.
TEST_F(HalcyonAnimationBridgeTest, PageFunctionsQueueQuotedCommands) {
  EXPECT_EQ(eval(u"BridgeGraphics.newShapeFromLibraryShape('X', 'Y'); commandList()"),
            u"bridge_newShape:\"X\" fromLibraryShape:\"Y\";\n");
  run(u"BridgeGraphics.initializeAnimation(); BridgeGraphics.newShapeFromLibraryShape('X', 'Y');"
      u"BridgeGraphics.setAnimationViewFrameXYWidthHeight(0, 10, 100, 50);");
  auto view = animationView();
  ASSERT_TRUE(view);
  auto shape = view->characterInstanceWithKey(u"X");
  ASSERT_TRUE(shape && shape->asShape());
  // No list was loaded, so a shape is created and remembers its library key even when the library
  // has no such entry.
  EXPECT_EQ(shape->libraryKey(), std::optional<String>(u"Y"));
  EXPECT_EQ(view->frame(), platform::Rect(0, 10, 100, 50));
}

// Mixes valid commands with ones that must be refused, all in one poll. The sprite 'after' comes
// last and proves that a refusal does not stop the commands behind it.
TEST_F(HalcyonAnimationBridgeTest, KindsAreCheckedAndThePollGoesOn) {
  writeList(plList("", plRect("sq", 0, 0, 4, 4, "#FF0000")));
  testsupport::ConsoleCapture console;
  run(u"var G = BridgeGraphics; G.initializeAnimation(); G.loadPropertyListFromFile('anim.plist');"
      u"G.newSprite('s'); G.newShapeFromLibraryShape('a', 'sq'); G.newShapeFromLibraryShape('b', "
      u"'sq');"
      u"G.placeObjectInSpriteLayerTransform('a', 's', 2, null);"
      u"G.placeClippingObjectInSpriteFirstLayerLastLayerTransform('b', 's', 2, 5, [1,0,0,1,3,4]);"
      // A shape named as sprite, an unknown clipping object, a property nobody may set.
      u"G.placeObjectInSpriteLayerTransform('a', 'b', 1, null);"
      u"G.placeClippingObjectInSpriteFirstLayerLastLayerTransform('nobody', 's', 2, 7, null);"
      u"G.placeObjectInSpriteLayerTransform('a', 's', -1, null);"
      u"G.setObjectPropertyValue('a', 'instanceKey', 'z');"
      u"G.setObjectPropertyValue('a', 'opacity', '0.25');"
      u"G.newSprite('after');");
  auto view = animationView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->characterInstanceWithKey(u"s"));
  HCSprite* s = view->characterInstanceWithKey(u"s")->asSprite();
  auto b = view->characterInstanceWithKey(u"b");
  ASSERT_TRUE(s && b && view->characterInstanceWithKey(u"a"));
  EXPECT_EQ(s->objectAtLayer(2), b.get());  // the unknown clipping object left it in place
  // The clip depth is the last layer minus the first: 5 - 2 = 3.
  EXPECT_EQ(b->clipDepth(), 3u);
  // Layers are unsigned 32-bit numbers, so the page's -1 wraps to 4294967295 and 'a' lands on the
  // highest layer instead of being refused.
  EXPECT_EQ(s->objectAtLayer(4294967295u), view->characterInstanceWithKey(u"a").get());
  EXPECT_EQ(b->transform(), AffineTransform::translation(3, 4));
  EXPECT_FLOAT_EQ(view->characterInstanceWithKey(u"a")->opacity(), 0.25f);
  // The refused write to instanceKey left the key alone, while the opacity given as the text
  // '0.25' was converted and set.
  EXPECT_EQ(view->characterInstanceWithKey(u"a")->instanceKey(), u"a");
  EXPECT_TRUE(view->characterInstanceWithKey(u"after"));
  EXPECT_TRUE(console.contains("is not a sprite"));
  EXPECT_TRUE(console.contains("no object nobody"));
  EXPECT_TRUE(console.contains("instanceKey"));
}

TEST_F(HalcyonAnimationBridgeTest, SceneFramesCallbacksAndTouches) {
  writeList(plList("", plRect("sq", 0, 0, 20, 20, "#FF0000")));
  run(u"var G = BridgeGraphics; G.initializeAnimation(); G.loadPropertyListFromFile('anim.plist');"
      u"G.newSprite('s'); G.newShapeFromLibraryShape('sq', 'sq');"
      u"G.setSpriteTouchBeganCallbackComplex('s', \"ran.push('touch %s')\", false);"
      u"G.placeObjectInSpriteLayerTransform('s', 'root', 1, null);"
      u"G.placeObjectInSpriteLayerTransformAlpha('sq', 's', 1, [1,0,0,1,30,40], 0.5);"
      u"G.showFrameWithCallback(\"ran.push('frame 1')\");"
      u"G.showFrameWithCallback(\"ran.push('frame 2')\"); G.showFrame();");
  auto view = animationView();
  ASSERT_TRUE(view);
  // Callbacks run in the order of their frames, and the plain showFrame adds no entry. The touch
  // callback further down therefore lands at index 2.
  EXPECT_EQ(eval(u"ran.join('|')"), u"frame 1|frame 2");
  EXPECT_FALSE(view->renderContext());
  // The 20-point square moved by (30, 40) covers this pixel. Red at opacity 0.5 over black gives
  // about 128.
  EXPECT_TRUE(pixelIs(lastFrame(), 35, 45, RGBA{128, 0, 0, 255}, 10));

  // A touch on the shape runs its sprite's callback in the page.
  auto touch = std::make_shared<platform::Touch>();
  // The point is chosen in the view's coordinates and converted before it is stored in the touch,
  // so the expected text holds wherever the view sits.
  touch->set(platform::TouchPhase::Began, view->convertPointToView({35, 45}, nullptr), 0);
  touch->setView(view);
  view->touchesBegan({touch}, platform::Event{0, {touch}});
  env.runUntilIdle();
  // The first pair is the point in the shape's own coordinates, (35, 45) less its offset (30, 40);
  // the second pair is the same point in the view.
  EXPECT_EQ(eval(u"ran[2]"), u"touch 1, 5.000000, 5.000000, 35.000000, 45.000000");

  // Moves go by layer; the fill-override place replaces the registered shape.
  run(u"G.moveObjectInSpriteLayerTransform('s', 1, [1,0,0,1,0,0]);"
      u"G.placeObjectInSpriteLayerTransformAlphaUseFill('sq', 's', 2, null, -1, '#0000FF');"
      u"G.clearLayerForObject(1, 's'); G.showFrame();");
  // Full blue, not half, shows that the replacement did not inherit the old shape's 0.5 opacity:
  // the alpha of -1 left its own default in place.
  EXPECT_TRUE(pixelIs(lastFrame(), 5, 5, RGBA{0, 0, 255, 255}, 10));
  EXPECT_EQ(view->characterInstanceWithKey(u"s")->asSprite()->objectAtLayer(2),
            view->characterInstanceWithKey(u"sq").get());
}

// A list on a web server: the poll goes on without waiting for it, and the commands after its
// load wait for it, in order, so they find its entries.
TEST_F(HalcyonAnimationBridgeTest, CommandsAfterAWebListWaitForIt) {
  // The server answers only once the test lets it.
  std::promise<void> answer;
  // A shared future can be copied, which the handler needs because it captures it by value.
  const std::shared_future<void> answered = answer.get_future().share();
  testsupport::HttpTestServer server;
  server.route("/lib/anim.plist", [answered](const testsupport::RecordedRequest&) {
    answered.wait();
    return testsupport::HttpReply::ok(plList("", plRect("sq", 0, 0, 20, 20, "#FF0000")));
  });
  run(u"BridgeGraphics.initializeAnimation();");
  auto view = animationView();
  // The ASSERT below returns from the test, so the promise is kept first and no handler is left
  // waiting while the server is destroyed. A promise can be set just once; the later set_value is
  // reached only when this one was skipped.
  if (!view) answer.set_value();
  ASSERT_TRUE(view);
  // The base has no closing slash, yet the request must arrive at "/lib/anim.plist", the route set
  // above.
  view->setBaseURL(platform::URL::parse(platform::fromUtf8(server.url("/lib"))));
  run(u"var G = BridgeGraphics; G.loadPropertyListFromFile('anim.plist');"
      u"G.newShapeFromLibraryShape('sq', 'sq');"
      u"G.placeObjectInSpriteLayerTransform('sq', 'root', 1, [1,0,0,1,30,40]);"
      u"G.showFrameWithCallback(\"ran.push('drawn')\");");
  // The loop goes idle although the reply is still held back, so the checks below see the waiting
  // state: no shape made and no callback run.
  env.runUntilIdle();
  EXPECT_TRUE(view->isLoadingProperties());
  EXPECT_FALSE(view->characterInstanceWithKey(u"sq"));
  EXPECT_EQ(eval(u"ran.join('|')"), u"");
  answer.set_value();
  // The reply comes from the server in real time, so the loop is pumped until the load ends. The
  // runUntilIdle after it lets the held commands and their callback finish.
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return !view->isLoadingProperties(); }));
  env.runUntilIdle();
  EXPECT_EQ(eval(u"ran.join('|')"), u"drawn");
  EXPECT_TRUE(pixelIs(lastFrame(), 35, 45, RGBA{255, 0, 0, 255}, 10));
}

TEST_F(HalcyonAnimationBridgeTest, PictureOfTheAnimationOverThePage) {
  // Two by two RGBA pixels in a checker of yellow and blue. Neither colour is black, which the
  // last pixel check relies on.
  const uint8_t pixels[] = {255, 200, 0, 255, 0, 120, 255, 255, 0, 120, 255, 255, 255, 200, 0, 255};
  ASSERT_TRUE(platform::createDirectories(contentFolder()));
  ASSERT_TRUE(platform::Image::fromRGBA(2, 2, pixels)->writePNG(contentFolder() / "check.png"));
  // Curve points are relative to the current point. From (160, 160) the first curve ends at (260,
  // 260), and the four together close a disc around (160, 260) that spans 60 to 260 across and 160
  // to 360 down.
  writeList(plList(
      "<key>sky</key><dict><key>type</key><string>linear</string><key>stops</key><array>"
      "<dict><key>color</key><string>2040C0FF</string><key>ratio</key><integer>0</integer></dict>"
      "<dict><key>color</key><string>F0A030FF</string><key>ratio</key><integer>255</integer>"
      "</dict></array></dict><key>check</key><dict><key>type</key><string>image</string>"
      "<key>path</key><string>check.png</string></dict>",
      plRect("band", 20, 20, 280, 120, "sky") + plRect("tiles", 20, 160, 280, 200, "check") +
          plShape("disc",
                  plPath(plCommand("m", {{"x", 160}, {"y", 160}}) +
                             plCommand("q", {{"cpX", 100}, {"cpY", 0}, {"x", 100}, {"y", 100}}) +
                             plCommand("q", {{"cpX", 0}, {"cpY", 100}, {"x", -100}, {"y", 100}}) +
                             plCommand("q", {{"cpX", -100}, {"cpY", 0}, {"x", -100}, {"y", -100}}) +
                             plCommand("q", {{"cpX", 0}, {"cpY", -100}, {"x", 100}, {"y", -100}}),
                         "#FFFFFF"))));
  // The disc on layer 2 clips up to layer 3, so it masks the tiles and leaves the band on layer 1
  // whole.
  run(u"var G = BridgeGraphics; G.initializeAnimation(); G.loadPropertyListFromFile('anim.plist');"
      u"G.newShapeFromLibraryShape('band', 'band'); G.newShapeFromLibraryShape('tiles', 'tiles'); "
      u"G.newShapeFromLibraryShape('disc', 'disc');"
      u"G.placeObjectInSpriteLayerTransform('band', 'root', 1, null);"
      u"G.placeClippingObjectInSpriteFirstLayerLastLayerTransform('disc', 'root', 2, 3, null);"
      u"G.placeObjectInSpriteLayerTransform('tiles', 'root', 3, null); G.showFrame();");
  auto view = animationView();
  ASSERT_TRUE(view);
  const auto& image = lastFrame();
  EXPECT_TRUE(pixelIs(image, 22, 80, RGBA{32, 64, 192, 255}, 12));  // the band's left end
  EXPECT_TRUE(pixelIs(image, 25, 350, RGBA{0, 0, 0, 255}, 4));      // tiles outside the disc
  EXPECT_FALSE(pixelIs(image, 160, 260, RGBA{0, 0, 0, 255}, 4));    // tiles inside it
  // Asserts nothing: it stores a render of the whole content view, page included, for a person to
  // look at.
  testsupport::saveRenderForInspection(*content().view(), "halcyon_animation_over_page");
}

}  // namespace
}  // namespace ombrix::testing_halcyon
