#include "tests/support/TestPrelude.h"

#include "game/script/STLScriptEngine.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Clock.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"

using namespace ombrix;

TEST(ScriptEngineTest, ExportsStateAndResults) {
  auto e = scripttest::engine(scripttest::image(
      ".export \"\" 3\n.export zero 0\n.export unset 5\n.export state 4\n.export data 6\n"
      " PUSH_ADDR16 state\n STORE16 4\n PUSH_ADDR16 empty\n STORE16 3\n PUSH_ADDR16 data\n STORE16 "
      "6\n"
      " LOAD16 2\n STORE16 7\n END\n"
      "empty: PUSH_INT8 7\n RETURN\n"
      "state: LOAD16 2\n LOAD16 7\n LOAD16 1\n MAKE_ARRAY 3\n RETURN\n"
      "data: PUSH_DATA \"d\"\n PUSH_INT8 1\n PUSH_DATA \"e\"\n MAKE_ARRAY 2\n MAKE_ARRAY 2\n "
      "RETURN\n"));
  testsupport::ConsoleCapture console;
  EXPECT_EQ(e->call(u"", {}), platform::Value(7));  // the empty name is a name
  EXPECT_TRUE(e->call(u"zero", {}).isAbsent());     // global 0 runs nothing
  EXPECT_TRUE(e->call(u"paint", {}).isAbsent());    // not exported
  EXPECT_TRUE(console.lines().empty());
  // Global 2 read −1 during the top level, and follows every state change.
  EXPECT_EQ(formatScriptResult(e->call(u"state", {})), "[-1, -1, 1]");
  e->setstate(1);
  EXPECT_EQ(e->state(), 1);
  EXPECT_EQ(formatScriptResult(e->call(u"state", {})), "[1, -1, 1]");
  EXPECT_EQ(
      e->call(u"data", {}),
      platform::Value::array({platform::Value(platform::Data{'d'}),
                              platform::Value::array({1, platform::Value(platform::Data{'e'})})}));
  // An export whose global holds no code address fails the call, not the process.
  EXPECT_TRUE(e->call(u"unset", {}).isAbsent());
  EXPECT_TRUE(console.contains("call exception unset holds no code address"));
}

TEST(ScriptEngineTest, ImagesThatDoNotLoad) {
  const platform::Data bad[] = {
      {},                        // no export count
      {1, 0},                    // a missing record
      {1, 0, 5, 0, 'a', 'b'},    // a name past the end
      {1, 0, 1, 0, 0xFF, 3, 0},  // not UTF-8
      {1, 0, 1, 0, 'a', 3},      // truncated global index
  };
  for (const platform::Data& image : bad) EXPECT_THROW(scripttest::engine(image), ScriptError);
  EXPECT_NO_THROW(scripttest::engine(platform::Data{0, 0}));  // no exports, empty top level
  EXPECT_NO_THROW(scripttest::engine(platform::Data{0xFF, 0xFF, 0}));  // negative count: none
}

TEST(ScriptEngineTest, SeedsDependOnTheSecondOnly) {
  auto clock = std::make_shared<platform::ManualClock>(1'700'000'000.25);
  platform::Clock::setShared(clock);
  const platform::Data image =
      scripttest::function("PUSH_INT32 1000000\n PUSH_INT8 7\n NATIVE random 2\n RETURN");
  auto a = scripttest::engine(image);
  clock->advance(0.5);
  auto b = scripttest::engine(image);
  clock->advance(1.0);
  auto c = scripttest::engine(image);
  EXPECT_EQ(a->core().seeds(), b->core().seeds());
  EXPECT_NE(a->core().seeds(), c->core().seeds());
  EXPECT_EQ(a->call(u"f", {}), b->call(u"f", {}));
  platform::Clock::setShared(nullptr);
}

TEST(ScriptEngineTest, EveryFailingCallLogsAndTheEngineStaysUsable) {
  testsupport::ConsoleCapture console;
  auto e = scripttest::engine(
      scripttest::image(".export execute 3\n.export ok 4\n"
                        " PUSH_ADDR16 bad\n STORE16 3\n PUSH_ADDR16 ok\n STORE16 4\n END\n"
                        "bad: PUSH_INT32 123456\n CALL 0\n"
                        "ok: PUSH_INT8 5\n RETURN\n"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(e->call(u"execute", {}).isAbsent());
  int lines = 0;
  for (const std::string& line : console.lines())
    if (line.find("call exception") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 3);
  EXPECT_TRUE(console.contains("-[STLScriptEngine call:args:]"));
  EXPECT_EQ(e->call(u"ok", {}), platform::Value(5));
}

TEST(ScriptEngineTest, CallsFromTwoThreadsRunOneAtATime) {
  // Global 4 counts; each call reads, adds one and stores, with no atomicity of its own.
  auto e = scripttest::engine(scripttest::image(
      ".export inc 3\n PUSH_INT8 0\n STORE16 4\n PUSH_ADDR16 inc\n STORE16 3\n END\n"
      "inc: LOAD16 4\n PUSH_INT8 1\n ADD\n STORE16 4\n LOAD16 4\n RETURN\n"));
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) e->call(u"inc", {});
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(e->call(u"inc", {}), platform::Value(2001));
}

TEST(ScriptEngineTest, CollectionKeepsGlobalsAndTheResult) {
  auto e = scripttest::engine(
      scripttest::image(".export keep 3\n.export temp 4\n"
                        " PUSH_ADDR16 keep\n STORE16 3\n PUSH_ADDR16 temp\n STORE16 4\n END\n"
                        "keep: PUSH_INT8 1\n MAKE_ARRAY 1\n STORE16 5\n LOAD16 5\n RETURN\n"
                        "temp: PUSH_INT16 1000\n NATIVE zeroArray 1\n STORE8 -1\n LOAD8 -1\n "
                        "NATIVE sizeOf 1\n RETURN\n"));
  // The top level's locals array and its garbage array wait for the first call's collection.
  auto top = scripttest::engine(
      scripttest::image(".export f 3\n PUSH_INT8 7\n MAKE_ARRAY 1\n POP\n PUSH_ADDR16 f\n "
                        "STORE16 3\n END\nf: PUSH_INT8 0\n RETURN\n"));
  EXPECT_EQ(top->core().pool().liveCount(), 2u);
  EXPECT_EQ(top->call(u"f", {}), platform::Value(0));
  EXPECT_EQ(top->core().pool().liveCount(), 0u);
  // So does a first call that finds nothing to run: a name not exported, one whose global is
  // 0, one whose global holds no code address.
  for (const char16_t* name : {u"missing", u"zero", u"nocode"}) {
    testsupport::ConsoleCapture console;
    auto idle = scripttest::engine(
        scripttest::image(".export zero 0\n.export nocode 3\n PUSH_INT8 7\n MAKE_ARRAY 1\n POP\n "
                          "PUSH_INT16 30000\n STORE16 3\n END\n"));
    ASSERT_EQ(idle->core().pool().liveCount(), 2u);
    EXPECT_TRUE(idle->call(name, {}).isAbsent());
    EXPECT_EQ(idle->core().pool().liveCount(), 0u) << platform::toUtf8(name);
  }

  EXPECT_EQ(e->call(u"keep", {}), platform::Value::array({1}));
  const size_t live = e->core().pool().liveCount();
  EXPECT_EQ(e->call(u"temp", {}), platform::Value(1000));
  EXPECT_EQ(e->core().pool().liveCount(), live);  // the local array is gone
  // A dictionary handed in comes back as the same dictionary, kept by the result itself.
  auto echo = scripttest::engine(scripttest::function("LOAD8 -1\n RETURN"));
  const platform::Value dict(platform::Dictionary{{platform::Value(u"k"), platform::Value(1)}});
  EXPECT_EQ(echo->call(u"f", platform::Value::array({dict})), dict);
  EXPECT_EQ(echo->core().pool().liveCount(), 0u);
  EXPECT_EQ(echo->call(u"f", platform::Value(u"abc")),
            platform::Value(platform::dataFromBytes("abc")));
}
