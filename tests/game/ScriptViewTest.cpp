/*
 * Checks how a `ScriptView` turns touches into script calls and lets a script paint. The touch
 * tests attach an engine running a generated script whose handlers append their arguments to one
 * global, call the view's touch methods directly, then read the log back through the engine.
 * Single-touch and multi-touch modes reach different exports with differently shaped arguments,
 * and only the single-touch test expects repaint requests. The last test draws a real game into a
 * bitmap before and after it is started.
 */
#include "tests/support/TestPrelude.h"

#include "game/room/ScriptView.h"

#include <gtest/gtest.h>

#include "tests/game/ScriptTestSupport.h"
#include "tests/support/UiTestEnvironment.h"
#include "tools/script/TurnGame.h"

using namespace ombrix;
using platform::Value;

namespace {

// A game whose touch entry points append their arguments to global 10, read by "log".
std::shared_ptr<STLScriptEngine> touchLogger() {
  std::string src = ".export log 3\n";
  const char* names[] = {"touch",        "touchMove",    "untouch",
                         "touchesBegan", "touchesMoved", "touchesEnded"};
  // The index ties three things together: name `i` is exported from global 4 + `i`, which holds
  // the address of label `h` + `i`, and the handler logs `i`. For example, `untouch` is 2, global
  // 6 and `h2`.
  for (int i = 0; i < 6; ++i)
    src += ".export " + std::string(names[i]) + " " + std::to_string(4 + i) + "\n";
  src += " PUSH_ADDR16 log\n STORE16 3\n";
  for (int i = 0; i < 6; ++i)
    src += " PUSH_ADDR16 h" + std::to_string(i) + "\n STORE16 " + std::to_string(4 + i) + "\n";
  // Global 10 must hold an empty array before any handler runs, because each one adds to it.
  src += " MAKE_ARRAY 0\n STORE16 10\n END\nlog: LOAD16 10\n RETURN\n";
  // `MAKE_ARRAY 3` builds [i, first, second], and `MAKE_ARRAY 1` wraps it so that `ADD`, which
  // joins arrays, appends one entry instead of three loose items.
  for (int i = 0; i < 6; ++i)
    src += "h" + std::to_string(i) + ": LOAD16 10\n PUSH_INT8 " + std::to_string(i) +
           "\n LOAD8 -1\n LOAD8 -2\n MAKE_ARRAY 3\n MAKE_ARRAY 1\n ADD\n STORE16 10\n RETURN\n";
  auto data = scripttest::image(src);
  return std::make_shared<STLScriptEngine>(data, 1, 7, 42, platform::Array{}, platform::Array{},
                                           320, 480);
}

std::shared_ptr<platform::Touch> touchAt(platform::TouchPhase phase, float x, float y, double t) {
  auto touch = std::make_shared<platform::Touch>();
  touch->set(phase, {x, y}, t);
  return touch;
}

}  // namespace

TEST(ScriptViewTest, SingleTouchesCallTheScriptAndRepaint) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<ScriptView>(platform::Rect(0, 0, 320, 480));
  auto engine = touchLogger();
  view->setParent(engine);
  // Fractions are cut off: 10.7 and 20.2 reach the script as 10 and 20.
  auto a = touchAt(platform::TouchPhase::Began, 10.7f, 20.2f, 1);
  view->touchesBegan({a}, {});
  a->set(platform::TouchPhase::Moved, {11, 21}, 1.1);
  view->touchesMoved({a}, {});
  a->set(platform::TouchPhase::Ended, {12, 22}, 1.2);
  view->touchesEnded({a}, {});
  // A cancelled touch after the end adds no log entry and no repaint request, so both totals below
  // stay at three.
  view->touchesCancelled({a}, {});
  EXPECT_EQ(formatScriptResult(engine->call(u"log", Value())),
            "[[0, 10, 20], [1, 11, 21], [2, 12, 22]]");
  EXPECT_EQ(view->displayRequestCount(), 3u);
}

TEST(ScriptViewTest, MultiTouchIdsInFirstTouchOrder) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<ScriptView>(platform::Rect(0, 0, 320, 480));
  view->setMultipleTouchEnabled(true);
  auto engine = touchLogger();
  view->setParent(engine);
  auto a = touchAt(platform::TouchPhase::Began, 1, 2, 1.5);
  auto b = touchAt(platform::TouchPhase::Began, 3, 4, 1.5);
  view->touchesBegan({a, b}, {});
  // The same `Touch` object is reused, so its end is reported under id 1, the id it got when it
  // began.
  a->set(platform::TouchPhase::Ended, {5, 6}, 2.25);
  view->touchesEnded({a}, {});
  // Milliseconds wrap to 32 bits.
  auto c = touchAt(platform::TouchPhase::Began, 7, 8, 4294967.296 + 0.001);
  // 4294967.296 s is 2^32 ms, so one millisecond more wraps to 1. The new touch gets id 3,
  // although id 1 has already ended.
  view->touchesBegan({c}, {});
  EXPECT_EQ(formatScriptResult(engine->call(u"log", Value())),
            "[[3, [[1, 1, 2, 1500], [2, 3, 4, 1500]], null], [5, [[1, 5, 6, 2250]], null], "
            "[3, [[3, 7, 8, 1]], null]]");
  // In this mode the view asks for no repaint itself, unlike with single touches.
  EXPECT_EQ(view->displayRequestCount(), 0u);
}

TEST(ScriptViewTest, PaintsTheTurnGameOnItsOwnSurface) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<ScriptView>(platform::Rect(0, 0, 320, 480));
  auto engine = std::make_shared<STLScriptEngine>(turnGameImage(), 1, 7, 42, platform::Array{},
                                                  platform::Array{}, 320, 480);
  view->setParent(engine);
  // Both draws share this bitmap, so the transparent pixel after the first shows that the colours
  // below come from the second.
  auto out = platform::BitmapContext::create(320, 480);
  view->drawRect(*out, view->bounds());  // loading: nothing painted
  EXPECT_EQ(out->pixelAt(50, 50).a, 0);
  engine->call(u"start", Value());
  engine->setstate(1);
  view->drawRect(*out, view->bounds());
  EXPECT_EQ(out->pixelAt(50, 50), (platform::RGBA{255, 0, 0, 255}));           // the box
  EXPECT_EQ(out->pixelAt(300, 400), (platform::RGBA{0x20, 0x30, 0x40, 255}));  // the ground
}
