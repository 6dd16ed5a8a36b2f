#include "tests/support/TestPrelude.h"

#include "game/script/ScriptNatives.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/script/ScriptRates.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"

using namespace ombrix;
using scripttest::run;

TEST(ScriptNativesTest, TableNamesAreUniqueAndMatchTheList) {
  const std::pair<int, std::string_view> expected[] = {
      {0, "sleep"},
      {1, "random"},
      {2, "abs"},
      {3, "chr"},
      {4, "hexString"},
      {5, "range"},
      {6, "clock"},
      {7, "intToString"},
      {8, "sinDeg"},
      {9, "cosDeg"},
      {10, "sizeOf"},
      {11, "copyArray"},
      {12, "deepCopy"},
      {13, "min"},
      {14, "max"},
      {15, "sum"},
      {16, "append"},
      {17, "removeAt"},
      {18, "insertAt"},
      {19, "removeValue"},
      {20, "arrayIndexOf"},
      {21, "reverse"},
      {22, "countOf"},
      {23, "sort"},
      {24, "parseInt"},
      {25, "byteValue"},
      {28, "trim"},
      {29, "searchData"},
      {30, "searchData2"},
      {34, "serialize"},
      {35, "deserialize"},
      {36, "substring"},
      {37, "textLength"},
      {38, "toLowerCase"},
      {39, "toUpperCase"},
      {40, "zeroArray"},
      {44, "selectBuffer"},
      {45, "newBuffer"},
      {46, "screenSize"},
      {47, "md5Hex"},
      {48, "setColor"},
      {50, "drawLine"},
      {52, "strokeRect"},
      {56, "fillRect"},
      {59, "setTextFont"},
      {60, "fixed20"},
      {62, "drawText"},
      {64, "resetClip"},
      {65, "drawImage"},
      {66, "drawBuffer"},
      {72, "loadImages"},
      {73, "translate"},
      {74, "prepareFont"},
      {76, "loadFont"},
      {78, "addFontColor"},
      {79, "setFontColor"},
      {80, "clipRect"},
      {81, "setSeed"},
      {85, "loadImageFile"},
      {98, "textSize"},
      {41, "cacheRequest"},
      {42, "cacheTake"},
      {43, "sendGameData"},
      {82, "hostPlatform"},
      {83, "hostVersion"},
      {84, "sendScoreReport"},
      {86, "playerIds"},
      {87, "drawPlayerName"},
      {88, "requestMyScore"},
      {89, "placeChat"},
      {90, "openChatInput"},
      {91, "openUserCard"},
      {92, "sendGameDataSecondary"},
      {93, "closeGuide"},
      {94, "confirmQuit"},
      {95, "erasePlayerName"},
      {96, "showScriptAlert"},
      {97, "openPage"},
      {99, "playerName"},
      {101, "roomFlag400"},
      {103, "fixedZero"},
      {104, "fixedZero"},
      {105, "purchase"},
      {106, "fixedZero"},
      {107, "fixedZero"},
      {109, "openWebDialog"},
      {110, "highlightTap"},
      {111, "soundCreate"},
      {112, "soundPlay"},
      {113, "soundPause"},
      {114, "soundStop"},
      {115, "soundDestroy"},
      {116, "soundIsPlaying"},
      {117, "soundDuration"},
      {118, "soundPosition"},
      {119, "soundPrepare"},
      {120, "soundSeek"},
      {121, "soundEnabled"},
      {122, "takeScreenshot"},
      {123, "encodeImage"},
      {124, "saveToAlbum"},
  };
  // A name is bound to one function, under one or more numbers.
  std::map<std::string_view, NativeFunction> functions;
  int bound = 0;
  for (int id = 0; id < kNativeCount; ++id) {
    const NativeEntry& entry = kNatives[id];
    EXPECT_EQ(entry.name.empty(), entry.function == nullptr) << id;
    if (entry.name.empty()) continue;
    ++bound;
    EXPECT_GE(id, 0);
    EXPECT_LE(id, 124) << entry.name;
    const auto [it, added] = functions.emplace(entry.name, entry.function);
    EXPECT_EQ(it->second, entry.function) << entry.name;
  }
  for (const auto& [id, name] : expected) EXPECT_EQ(kNatives[id].name, name) << id;
  // Every bound number is listed above, and the table holds the 101 bound numbers.
  EXPECT_EQ(bound, static_cast<int>(std::size(expected)));
  EXPECT_EQ(bound, 101);
}

TEST(ScriptNativesTest, CaseTable) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"PUSH_INT8 5\n NATIVE range 1\n RETURN", "[0, 1, 2, 3, 4]"},
      {"PUSH_INT8 10\n PUSH_INT8 0\n PUSH_INT8 -3\n NATIVE range 3\n RETURN", "[10, 7, 4, 1]"},
      {"PUSH_INT8 3\n PUSH_INT8 3\n NATIVE range 2\n RETURN", "[]"},
      {"PUSH_INT8 1\n PUSH_INT8 9\n PUSH_INT8 0\n NATIVE range 3\n RETURN", "[]"},
      {"PUSH_INT8 90\n NATIVE sinDeg 1\n PUSH_INT8 30\n NATIVE sinDeg 1\n PUSH_INT8 60\n NATIVE "
       "cosDeg 1\n "
       "MAKE_ARRAY 3\n RETURN",
       "[1000, 499, 500]"},
      {"PUSH_INT16 255\n NATIVE hexString 1\n PUSH_INT8 -1\n NATIVE hexString 1\n PUSH_INT8 0\n "
       "NATIVE "
       "hexString 1\n MAKE_ARRAY 3\n RETURN",
       "[\"ff\", \"ffffffff\", \"0\"]"},
      {"PUSH_INT8 -7\n NATIVE abs 1\n PUSH_INT16 321\n NATIVE chr 1\n PUSH_INT8 -45\n NATIVE "
       "intToString 1\n "
       "MAKE_ARRAY 3\n RETURN",
       "[7, \"A\", \"-45\"]"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 3\n MAKE_ARRAY 3\n STORE8 -1\n LOAD8 -1\n NATIVE "
       "removeAt 1\n "
       "LOAD8 -1\n PUSH_INT8 -1\n PUSH_INT8 9\n NATIVE insertAt 3\n POP\n LOAD8 -1\n MAKE_ARRAY "
       "2\n RETURN",
       "[3, [1, 9, 2]]"},
      {"MAKE_ARRAY 0\n NATIVE removeAt 1\n MAKE_ARRAY 0\n PUSH_INT8 9\n NATIVE removeAt 2\n "
       "MAKE_ARRAY 2\n RETURN",
       "[null, null]"},
      {"PUSH_INT8 1\n MAKE_ARRAY 1\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 5\n PUSH_INT8 7\n NATIVE "
       "insertAt 3\n POP\n "
       "LOAD8 -1\n RETURN",
       "[1]"},
      {"PUSH_DATA \"x\"\n NATIVE trim 1\n PUSH_DATA \"  \"\n NATIVE trim 1\n PUSH_DATA \"\\t a "
       "b\\r\\n\"\n NATIVE "
       "trim 1\n MAKE_ARRAY 3\n RETURN",
       "[\"x\", \"\", \"a b\"]"},
      {"PUSH_DATA \"abcabc\"\n PUSH_DATA \"bc\"\n NATIVE searchData 2\n PUSH_DATA \"abcabc\"\n "
       "PUSH_DATA "
       "\"bc\"\n PUSH_INT8 0\n PUSH_INT8 3\n NATIVE searchData2 4\n PUSH_DATA \"ab\"\n PUSH_DATA "
       "\"x\"\n NATIVE "
       "searchData 2\n MAKE_ARRAY 3\n RETURN",
       "[4, 1, -1]"},
      {"PUSH_DATA \"12ab\"\n NATIVE parseInt 1\n PUSH_DATA \"ab\"\n NATIVE parseInt 1\n PUSH_DATA "
       "\" -7\"\n "
       "NATIVE parseInt 1\n PUSH_INT8 4\n NATIVE parseInt 1\n MAKE_ARRAY 0\n NATIVE parseInt 1\n "
       "MAKE_ARRAY 5\n "
       "RETURN",
       "[12, 0, -7, 4, null]"},
      {"PUSH_INT8 3\n PUSH_INT8 0\n NOT\n POP\n LOAD8 -9\n PUSH_INT8 1\n MAKE_ARRAY 3\n STORE8 "
       "-1\n LOAD8 -1\n "
       "NATIVE sort 1\n POP\n LOAD8 -1\n RETURN",
       "[null, 1, 3]"},
      {"PUSH_INT8 3\n PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 3\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 "
       "1\n NATIVE sort "
       "2\n POP\n LOAD8 -1\n RETURN",
       "[3, 2, 1]"},
      {"PUSH_INT8 4\n PUSH_INT8 2\n PUSH_INT8 9\n NATIVE min 3\n PUSH_INT8 4\n PUSH_INT8 2\n "
       "PUSH_INT8 9\n "
       "MAKE_ARRAY 3\n NATIVE max 1\n MAKE_ARRAY 0\n NATIVE min 1\n PUSH_INT8 4\n PUSH_INT8 5\n "
       "NATIVE sum 2\n "
       "MAKE_ARRAY 4\n RETURN",
       "[2, 9, 0, 9]"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 1\n MAKE_ARRAY 3\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 "
       "1\n NATIVE "
       "countOf 2\n LOAD8 -1\n PUSH_INT8 2\n NATIVE arrayIndexOf 2\n LOAD8 -1\n PUSH_INT8 1\n "
       "PUSH_INT8 1\n NATIVE "
       "arrayIndexOf 3\n LOAD8 -1\n PUSH_INT8 1\n NATIVE removeValue 2\n POP\n LOAD8 -1\n "
       "MAKE_ARRAY 4\n RETURN",
       "[2, 1, 2, [2]]"},
      {"PUSH_DATA \"abc\"\n NATIVE reverse 1\n PUSH_DATA \"abca\"\n PUSH_DATA \"a\"\n NATIVE "
       "countOf 2\n PUSH_DATA "
       "\"\"\n NATIVE byteValue 1\n PUSH_INT16 300\n NATIVE byteValue 1\n MAKE_ARRAY 4\n RETURN",
       "[\"cba\", 2, null, 44]"},
      {"PUSH_DATA \"h\\xc3\\xa9llo\"\n STORE8 -1\n LOAD8 -1\n NATIVE textLength 1\n LOAD8 -1\n "
       "PUSH_INT8 1\n "
       "PUSH_INT8 3\n NATIVE substring 3\n LOAD8 -1\n NATIVE toUpperCase 1\n PUSH_DATA "
       "\"AbC\\xc3\\x89\"\n NATIVE "
       "toLowerCase 1\n PUSH_DATA \"\\xff\"\n NATIVE textLength 1\n MAKE_ARRAY 5\n RETURN",
       "[5, \"\\xc3\\xa9l\", \"H\\xc3\\x89LLO\", \"abc\\xc3\\xa9\", 0]"},
      {"PUSH_INT8 3\n NATIVE zeroArray 1\n PUSH_DATA \"abc\"\n NATIVE md5Hex 1\n MAKE_ARRAY 2\n "
       "RETURN",
       "[[0, 0, 0], \"900150983cd24fb0d6963f7d28e17f72\"]"},
      {"PUSH_INT8 1\n PUSH_DATA \"a\"\n MAKE_ARRAY 2\n STORE8 -1\n LOAD8 -1\n NATIVE copyArray 1\n "
       "LOAD8 -1\n EQ\n "
       "LOAD8 -1\n NATIVE deepCopy 1\n LOAD8 -1\n EQ\n LOAD8 -1\n NATIVE sizeOf 1\n PUSH_INT8 1\n "
       "NATIVE sizeOf 1\n "
       "MAKE_ARRAY 4\n RETURN",
       "[1, 1, 2, null]"},
      {"PUSH_INT8 7\n PUSH_DATA \"x\"\n PUSH_INT8 2\n MAKE_ARRAY 1\n MAKE_ARRAY 3\n NATIVE "
       "serialize 1\n NATIVE "
       "deserialize 1\n PUSH_DATA \"\\xee\"\n NATIVE deserialize 1\n MAKE_ARRAY 2\n RETURN",
       "[[7, \"x\", [2]], null]"},
      {"PUSH_INT8 0\n NATIVE random 1\n PUSH_INT8 5\n PUSH_INT8 99\n NATIVE random 2\n POP\n "
       "MAKE_ARRAY 1\n RETURN",
       "[0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.body), c.expected) << c.body;
}

TEST(ScriptNativesTest, RandomIsTheMinimalStandardGenerator) {
  uint32_t state = 1;
  const int32_t golden[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
  for (int32_t g : golden) EXPECT_EQ(ombrix::rand_r(&state), g);
  uint32_t zero = 0, fixed = kZeroSeedState;
  EXPECT_EQ(ombrix::rand_r(&zero), ombrix::rand_r(&fixed));
  // setSeed then random draws from that generator; a bad index leaves the seeds alone.
  EXPECT_EQ(run("PUSH_INT8 1\n PUSH_INT8 3\n NATIVE setSeed 2\n POP\n PUSH_INT8 1\n PUSH_INT8 8\n "
                "NATIVE setSeed 2\n POP\n "
                "PUSH_INT16 1000\n PUSH_INT8 3\n NATIVE random 2\n PUSH_INT16 1000\n PUSH_INT8 3\n "
                "NATIVE random 2\n "
                "MAKE_ARRAY 2\n RETURN"),
            "[807, 249]");
}

TEST(ScriptNativesTest, SleepRunsTheThreadsTimersAndRefusesANestedCall) {
  testsupport::ConsoleCapture console;
  auto clock = std::make_shared<platform::ManualClock>();
  platform::RunLoop& loop = platform::RunLoop::current();
  loop.setClock(clock);
  auto e = scripttest::image(
      ".export f 3\n.export g 4\n"
      " PUSH_ADDR16 f\n STORE16 3\n PUSH_ADDR16 g\n STORE16 4\n END\n"
      "f: PUSH_INT16 500\n NATIVE sleep 1\n POP\n PUSH_INT8 1\n RETURN\n"
      "g: PUSH_INT8 2\n RETURN\n");
  auto engine = scripttest::engine(e);
  int fired = 0;
  platform::Value nested;
  loop.addTimer(0.2, [&] {
    ++fired;
    nested = engine->call(u"g", {});
  });
  loop.addTimer(0.9, [&] { ++fired; });
  const double start = clock->monotonic();
  EXPECT_EQ(engine->call(u"f", {}), platform::Value(1));
  EXPECT_EQ(fired, 1);  // the 0.2 s timer ran inside the sleep, the 0.9 s one did not
  EXPECT_NEAR(clock->monotonic() - start, 0.5, 0.011);
  EXPECT_TRUE(nested.isAbsent());
  EXPECT_TRUE(console.contains("call exception nested call of g refused"));
  EXPECT_EQ(engine->call(u"g", {}), platform::Value(2));

  // Sleeping spends the call's allowance: a sleep beyond it is refused before it starts.
  ScriptLimits limits;
  limits.instructions = 400'000;
  auto bounded = scripttest::engine(e, limits);
  const double before = clock->monotonic();
  EXPECT_TRUE(bounded->call(u"f", {}).isAbsent());
  EXPECT_EQ(clock->monotonic(), before);
  EXPECT_TRUE(console.contains("call exception script instruction limit reached"));
  loop.setClock(nullptr);
}

// arrayIndexOf finds by the machine's order (data by its bytes, arrays element by element,
// anything else by its word) and pays one instruction per element it looks at.
TEST(ScriptNativesTest, ArrayIndexOfFindsByTheOrderAndPaysPerElementLookedAt) {
  const std::string a =
      "PUSH_INT8 1\n PUSH_DATA \"ab\"\n LOAD16 0\n PUSH_INT8 1\n MAKE_ARRAY 1\n PUSH_DATA \"ab\"\n"
      " PUSH_INT8 5\n MAKE_ARRAY 6\n STORE8 -1\n";
  EXPECT_EQ(run(a + " LOAD8 -1\n PUSH_DATA \"ab\"\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n LOAD16 0\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n PUSH_INT8 1\n MAKE_ARRAY 1\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n PUSH_INT8 5\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n PUSH_DATA \"ab\"\n PUSH_INT8 2\n NATIVE arrayIndexOf 3\n"
                    " LOAD8 -1\n PUSH_DATA \"abc\"\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n PUSH_DATA \"a\"\n NATIVE arrayIndexOf 2\n"
                    " LOAD8 -1\n PUSH_INT8 1\n PUSH_INT8 -5\n NATIVE arrayIndexOf 3\n"
                    " LOAD8 -1\n PUSH_INT8 1\n PUSH_INT8 0\n PUSH_INT8 0\n NATIVE arrayIndexOf 4\n"
                    " PUSH_INT8 5\n PUSH_INT8 1\n NATIVE arrayIndexOf 2\n MAKE_ARRAY 10\n RETURN"),
            "[1, 2, 3, 5, 4, -1, -1, -1, -1, null]");

  // 30,000 elements: the match at 100 costs about 100 instructions, no match all 30,000.
  testsupport::ConsoleCapture console;
  // The array's cost: its elements, and its buffer's new pages.
  constexpr uint64_t kZeros =
      30000 * scriptrates::kMakeElement / 16 +
      BudgetAllocator<ScriptValue>::cost(30000) * scriptrates::kFreshByte / 16;
  const std::string zeros =
      "PUSH_INT16 30000\n NATIVE zeroArray 1\n STORE8 -1\n"
      " PUSH_DATA \"x\"\n LOAD8 -1\n PUSH_INT8 100\n INDEX_SET\n PUSH_INT8 7\n LOAD8 -1\n"
      " PUSH_INT8 101\n INDEX_SET\n";
  struct Case {
    const char* needle;
    uint64_t allowance;
    bool fails;
  };
  const Case cases[] = {
      {"PUSH_DATA \"x\"", kZeros + 1000, false},  {"PUSH_INT8 7", kZeros + 1000, false},
      {"PUSH_DATA \"y\"", kZeros + 1000, true},   {"PUSH_INT8 8", kZeros + 1000, true},
      {"PUSH_DATA \"y\"", kZeros + 31000, false}, {"PUSH_INT8 8", kZeros + 31000, false},
  };
  for (const Case& c : cases) {
    ScriptLimits limits;
    limits.instructions = c.allowance;
    auto e =
        scripttest::engine(scripttest::function(zeros + " LOAD8 -1\n " + c.needle +
                                                "\n NATIVE arrayIndexOf 2\n JMP8 on\n on: RETURN"),
                           limits);
    console.clear();
    const platform::Value result = e->call(u"f", {});
    EXPECT_EQ(console.contains("script instruction limit reached"), c.fails)
        << c.needle << " with " << c.allowance;
    if (!c.fails) {
      EXPECT_TRUE(result.isNumber()) << c.needle;
    }
  }
}

// What a native makes anew (data or an array) goes when the next one takes its local: each
// made 2,000 times into the same variable runs within 64 KiB, where keeping them until the
// call ends needs hundreds of KiB (a game copying its board every turn). The loop
// must end with what one call of the native gives. deepCopy gives a non-array back as it is:
// a local text stays the local's after that result is dropped.
TEST(ScriptNativesTest, WhatANativeMakesGoesWhenNothingNamesIt) {
  const std::string board = "PUSH_INT8 64\n NATIVE zeroArray 1\n STORE8 -3\n";
  const std::string text = "PUSH_DATA \" Abc  \"\n STORE8 -3\n";
  struct Case {
    std::string setUp;
    const char* make;
  };
  const Case cases[] = {
      {board, "LOAD8 -3\n NATIVE copyArray 1"},
      {board, "LOAD8 -3\n NATIVE deepCopy 1"},
      {board, "LOAD8 -3\n NATIVE reverse 1"},
      {board, "LOAD8 -3\n COPY"},
      {board, "LOAD8 -3\n NATIVE serialize 1"},
      {board, "LOAD8 -3\n NATIVE serialize 1\n NATIVE deserialize 1"},
      {"", "PUSH_INT8 64\n NATIVE zeroArray 1"},
      {"", "PUSH_INT8 64\n NATIVE range 1"},
      {"", "NATIVE screenSize 0"},
      {"", "PUSH_DATA \"HH\"\n NATIVE textSize 1"},
      {text, "LOAD8 -3\n NATIVE reverse 1"},
      {text, "LOAD8 -3\n NATIVE trim 1"},
      {text, "LOAD8 -3\n PUSH_INT8 1\n PUSH_INT8 3\n NATIVE substring 3"},
      {text, "LOAD8 -3\n NATIVE toLowerCase 1"},
      {text, "LOAD8 -3\n NATIVE toUpperCase 1"},
      {text, "LOAD8 -3\n NATIVE md5Hex 1"},
      {"", "PUSH_INT16 -12345\n NATIVE intToString 1"},
      {"", "PUSH_INT16 20000\n NATIVE hexString 1"},
      {"", "PUSH_INT8 65\n NATIVE chr 1"},
  };
  for (const Case& c : cases) {
    const std::string once = run(c.setUp + " " + c.make + "\n RETURN");
    const std::string body = c.setUp + " PUSH_INT8 0\n STORE8 -2\n loop: " + c.make +
                             "\n STORE8 -1\n INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 2000\n LT\n"
                             " JMP_TRUE8 loop\n LOAD8 -1\n RETURN";
    for (const auto handlers : {ScriptHandlers::kFused, ScriptHandlers::kPlain}) {
      ScriptLimits limits;
      limits.memoryBytes = 64 << 10;
      auto e = scripttest::engine(scripttest::function(body), limits, handlers);
      EXPECT_EQ(formatScriptResult(e->call(u"f", {})), once) << c.make;
      EXPECT_EQ(e->core().pool().checkInvariants(), "") << c.make;
    }
  }

  EXPECT_EQ(run("PUSH_DATA \"ab\"\n STORE8 -1\n LOAD8 -1\n NATIVE deepCopy 1\n POP\n"
                " PUSH_DATA \"x\"\n PUSH_DATA \"y\"\n ADD\n POP\n LOAD8 -1\n RETURN"),
            "\"ab\"");
}

// Work that reads or makes much is charged by what it reads and makes: a comparison its common
// length, a search its worst product, a decoded text its bytes and copies, a decoded or
// converted tree its values (a shared array at every reference), in instructions and in the
// script's memory while the native runs. Each row's charge is what the call spends beyond the
// same call without the work; it must reach what the row reads and makes at its rate, and stay
// within twice that (plus the loop around it).
TEST(ScriptNativesTest, WorkIsChargedByWhatItReadsAndMakes) {
  namespace rates = scriptrates;
  constexpr uint64_t n = 16 << 10;  // a long text's bytes
  // A text of n bytes of "a" but its last, in a local.
  auto text = [](uint64_t bytes, const char* last, int local) {
    return "PUSH_DATA \"a\"\n PUSH_INT32 " + std::to_string(bytes - 1) + "\n MUL\n PUSH_DATA \"" +
           last + "\"\n ADD\n STORE8 " + std::to_string(local) + "\n";
  };
  // Eight distinct copies of local -1 (so no comparison is of a word with itself), in -3.
  std::string copies;
  for (int i = 0; i < 8; ++i) copies += " LOAD8 -1\n COPY\n";
  copies += " MAKE_ARRAY 8\n STORE8 -3\n";
  const std::string texts = text(n, "x", -1) + text(n, "y", -2) + copies;
  const std::string search = text(n / 8, "b", -1) + text(n, "a", -2);
  // The tagged encoding of an array of 4,096 nulls, one byte each.
  const std::string nulls =
      "PUSH_DATA \"\\x05\\x00\\x10\"\n PUSH_DATA \"\\x00\"\n PUSH_INT16 4096\n MUL\n ADD\n"
      " STORE8 -1\n";
  // An array naming one 1,000-element array 64 times.
  std::string shared = "PUSH_INT16 1000\n NATIVE zeroArray 1\n STORE8 -1\n";
  for (int i = 0; i < 64; ++i) shared += " LOAD8 -1\n";
  shared += " MAKE_ARRAY 64\n STORE8 -2\n";
  const std::string manyBytes =
      "PUSH_DATA \"\\xc3\\xa9\"\n PUSH_INT32 " + std::to_string(n / 2) + "\n MUL\n STORE8 -1\n";
  constexpr uint64_t kValue = sizeof(platform::Value);
  struct Row {
    const char* what;
    std::string setup;
    std::string work;
    uint64_t instructions;  // what the work reads and makes, at its rates
    uint64_t bytes;         // what it holds of the script's memory at once, at least
  };
  const uint64_t compared = n * rates::kCompareByte / 16;
  const Row rows[] = {
      {"EQ of texts equal but the last byte", texts, "LOAD8 -1\n LOAD8 -2\n EQ\n", compared, 0},
      {"LT of the same", texts, "LOAD8 -1\n LOAD8 -2\n LT\n", compared, 0},
      {"countOf a text among 8 copies", texts, "LOAD8 -3\n LOAD8 -2\n NATIVE countOf 2\n",
       8 * compared, 0},
      {"max of 8 copies", texts, "LOAD8 -3\n NATIVE max 1\n", 7 * compared, 0},
      {"sort of 8 copies", texts, "LOAD8 -3\n NATIVE sort 1\n", 12 * compared, 0},
      {"arrayIndexOf a text among 8 copies", texts, "LOAD8 -3\n LOAD8 -2\n NATIVE arrayIndexOf 2\n",
       8 * compared, 0},
      {"IN of a text at its worst product", search, "LOAD8 -1\n LOAD8 -2\n IN\n",
       (n - n / 8 + 1) * (n / 8) * rates::kSearchStep / 16, 0},
      {"deserialize of one-byte nulls", nulls, "LOAD8 -1\n NATIVE deserialize 1\n",
       4097 * rates::kDecodeValue / 16, 4097 * kValue},
      {"textLength of two-byte characters", manyBytes, "LOAD8 -1\n NATIVE textLength 1\n",
       n * rates::kDecodeByte / 16, 3 * n},
      {"toLowerCase of two-byte characters", manyBytes, "LOAD8 -1\n NATIVE toLowerCase 1\n",
       n * (rates::kDecodeByte + rates::kEncodeChar) / 16, 5 * n},
      {"substring of two-byte characters", manyBytes,
       "LOAD8 -1\n PUSH_INT8 0\n NATIVE substring 2\n",
       n * rates::kDecodeByte / 16 + n / 2 * rates::kEncodeChar / 16, 4 * n},
      {"md5Hex of a text", manyBytes, "LOAD8 -1\n NATIVE md5Hex 1\n", n * rates::kDigestByte / 16,
       0},
      {"serialize of an array named 64 times", shared, "LOAD8 -2\n NATIVE serialize 1\n",
       64'000 * rates::kConvertElement / 16, 64'000 * kValue},
  };
  for (const Row& row : rows) {
    uint64_t spent[2];
    size_t peak[2];
    for (int with = 0; with < 2; ++with) {
      ScriptLimits limits;
      limits.seconds = 1e9;
      auto e =
          scripttest::engine(scripttest::function(row.setup + (with ? row.work + " POP\n" : "") +
                                                  " PUSH_INT8 1\n RETURN"),
                             limits);
      ScriptBudget& budget = e->core().budget();
      budget.resetPeak();
      const size_t before = budget.used();
      EXPECT_EQ(e->call(u"f", {}), platform::Value(1)) << row.what;
      spent[with] = limits.instructions - static_cast<uint64_t>(budget.stepsLeft());
      peak[with] = budget.peak() - before;
    }
    const uint64_t charged = spent[1] - spent[0];
    EXPECT_GE(charged, row.instructions) << row.what;
    EXPECT_LE(charged, 2 * row.instructions + 64) << row.what;
    EXPECT_GE(peak[1], peak[0] + row.bytes) << row.what;
  }
}

// Work that makes memory is judged whole before anything is made: its instructions, the first
// touch of its new pages and (a native's charges together) everything it charges. Each row
// runs on a call given time for `instructions` at the declared rate, on a clock that does not
// move, less than the work needs but more than any one of its charges took alone before: it
// ends in the time limit's error, nothing made (the memory's peak), and what it would have
// grown left as it was. The arrays are made in an earlier call with time to spare.
TEST(ScriptNativesTest, MakingMemoryIsChargedWholeBeforeItIsMade) {
  testsupport::ConsoleCapture console;
  constexpr int64_t kMade = 16 << 20;  // elements made
  constexpr int64_t kFull = 8 << 20;   // elements of a full array grown by one
  constexpr int64_t kText = 32 << 10;  // bytes of a text whose case is changed
  struct Row {
    const char* what;
    std::string setup;  // stores global 5
    std::string work;
    double instructions;    // the call's time, in instructions
    std::string sizeAfter;  // global 5's size after the call
  };
  const std::string full = "PUSH_INT32 " + std::to_string(kFull) + "\n NATIVE zeroArray 1\n";
  const Row rows[] = {
      {"zeroArray", "PUSH_INT8 0\n",
       "PUSH_INT32 " + std::to_string(kMade) + "\n NATIVE zeroArray 1\n", 2.0 * kMade, "null"},
      {"range", "PUSH_INT8 0\n", "PUSH_INT32 " + std::to_string(kMade) + "\n NATIVE range 1\n",
       2.0 * kMade, "null"},
      {"append to a full array", full, "LOAD16 5\n PUSH_INT8 7\n NATIVE append 2\n", 2.0 * kFull,
       "8388608"},
      {"insertAt into a full array", full,
       "LOAD16 5\n PUSH_INT8 0\n PUSH_INT8 7\n NATIVE insertAt 3\n", 2.0 * kFull, "8388608"},
      // Decoding and encoding each take 1.5 instructions a byte.
      {"toLowerCase", "PUSH_DATA \"a\"\n PUSH_INT32 " + std::to_string(kText) + "\n MUL\n",
       "LOAD16 5\n NATIVE toLowerCase 1\n", 2.0 * kText, std::to_string(kText)},
  };
  for (const Row& row : rows) {
    const std::string source =
        ".export setup 3\n.export f 4\n.export size 6\n PUSH_ADDR16 setup\n"
        " STORE16 3\n PUSH_ADDR16 f\n STORE16 4\n PUSH_ADDR16 size\n"
        " STORE16 6\n END\nsetup: " +
        row.setup + " STORE16 5\n PUSH_INT8 1\n RETURN\nf: " + row.work +
        " POP\n PUSH_INT8 1\n RETURN\nsize: LOAD16 5\n NATIVE sizeOf 1\n RETURN\n";
    auto e = scripttest::engine(scripttest::image(source));
    ASSERT_EQ(e->call(u"setup", {}), platform::Value(1)) << row.what;
    ScriptBudget& budget = e->core().budget();
    platform::ManualThreadClock clock;
    budget.setThreadClock(&clock);
    ScriptLimits tight;
    tight.seconds = row.instructions * ScriptBudget::kDeclaredSecondsPerInstruction;
    budget.setLimits(tight);
    budget.resetPeak();
    const size_t before = budget.used();
    console.clear();
    EXPECT_TRUE(e->call(u"f", {}).isAbsent()) << row.what;
    EXPECT_TRUE(console.contains("script time limit reached")) << row.what;
    EXPECT_LT(budget.peak() - before, size_t{1} << 20) << row.what;
    budget.setLimits({});
    EXPECT_EQ(formatScriptResult(e->call(u"size", {})), row.sizeAfter) << row.what;
    budget.setThreadClock(nullptr);
  }
}
