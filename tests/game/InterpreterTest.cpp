#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "game/script/Opcodes.h"
#include "game/script/ScriptRates.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadClock.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"

using namespace ombrix;
using scripttest::run;

TEST(InterpreterTest, SnippetTable) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"PUSH_INT32 2147483647\n RETURN", "-1"},
      {"PUSH_INT32 1073741823\n PUSH_INT8 1\n ADD\n RETURN", "-1073741824"},
      {"PUSH_INT8 7\n PUSH_INT8 -2\n DIV\n RETURN", "-3"},
      {"PUSH_INT8 7\n PUSH_INT8 -2\n MOD\n RETURN", "1"},
      {"PUSH_INT8 -7\n PUSH_INT8 2\n MOD\n RETURN", "-1"},
      {"PUSH_INT8 7\n PUSH_INT8 0\n DIV\n RETURN", "0"},
      {"PUSH_INT8 6\n PUSH_INT8 7\n MUL\n PUSH_INT8 2\n SUB\n RETURN", "40"},
      {"PUSH_INT8 5\n NEG\n RETURN", "-5"},
      {"PUSH_INT8 0\n NOT\n RETURN", "1"},
      {"PUSH_INT8 1\n PUSH_INT8 40\n SHL\n RETURN", "0"},
      {"PUSH_INT8 1\n PUSH_INT16 258\n SHL\n RETURN", "4"},  // low 8 bits of the count
      {"PUSH_INT8 -8\n PUSH_INT8 1\n SHR\n RETURN", "-4"},
      {"PUSH_INT8 -8\n PUSH_INT8 99\n SHR\n RETURN", "-1"},
      {"PUSH_INT8 12\n PUSH_INT8 10\n AND\n PUSH_INT8 1\n OR\n PUSH_INT8 3\n XOR\n RETURN", "10"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n PUSH_INT8 3\n MUL\n RETURN",
       "[1, 2, 1, 2, 1, 2]"},
      {"PUSH_INT8 0\n PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n MUL\n RETURN", "[1, 2]"},
      {"PUSH_DATA \"\\x01\\x02\"\n PUSH_DATA \"\\x03\\x04\"\n ADD\n RETURN",
       "\"\\x01\\x02\\x03\\x04\""},
      {"PUSH_INT8 1\n MAKE_ARRAY 1\n PUSH_INT8 2\n MAKE_ARRAY 1\n ADD\n RETURN", "[1, 2]"},
      {"PUSH_INT8 1\n PUSH_DATA \"a\"\n ADD\n RETURN", "null"},
      {"PUSH_DATA \"a\"\n PUSH_DATA \"b\"\n MUL\n RETURN", "null"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 3\n MAKE_ARRAY 3\n PUSH_INT8 -1\n INDEX_GET\n RETURN",
       "3"},
      {"PUSH_DATA \"abc\"\n PUSH_INT8 1\n INDEX_GET\n RETURN", "98"},
      {"PUSH_INT8 9\n PUSH_INT8 1\n INDEX_GET\n RETURN", "null"},
      {"PUSH_INT8 9\n PUSH_DATA \"abc\"\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 0\n INDEX_SET\n LOAD8 "
       "-1\n RETURN",
       "\"\\x09bc\""},
      {"PUSH_DATA \"zz\"\n PUSH_INT8 1\n MAKE_ARRAY 1\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 0\n "
       "INDEX_SET\n LOAD8 -1\n RETURN",
       "[\"zz\"]"},
      {"PUSH_DATA \"abcde\"\n PUSH_INT8 1\n PUSH_INT8 -1\n SLICE\n RETURN", "\"bcd\""},
      {"PUSH_DATA \"abcde\"\n PUSH_INT8 3\n SLICE_FROM\n RETURN", "\"de\""},
      {"PUSH_DATA \"abcde\"\n PUSH_INT8 2\n SLICE_TO\n RETURN", "\"ab\""},
      {"PUSH_DATA \"abcde\"\n PUSH_INT8 4\n PUSH_INT8 99\n SLICE\n RETURN", "\"e\""},
      {"PUSH_DATA \"abcde\"\n PUSH_INT8 4\n PUSH_INT8 1\n SLICE\n RETURN", "\"\""},
      {"PUSH_DATA \"ab\"\n COPY\n RETURN", "\"ab\""},
      {"PUSH_INT8 4\n COPY\n RETURN", "null"},
      {"PUSH_DATA \"b\"\n PUSH_DATA \"abc\"\n IN\n RETURN", "1"},
      {"PUSH_INT8 2\n PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n NOT_IN\n RETURN", "0"},
      {"PUSH_INT8 2\n PUSH_DATA \"abc\"\n IN\n RETURN", "0"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n LT\n PUSH_INT8 1\n PUSH_INT8 2\n GT\n PUSH_INT8 2\n PUSH_INT8 "
       "2\n LE\n "
       "PUSH_INT8 1\n PUSH_INT8 2\n GE\n PUSH_DATA \"a\"\n PUSH_DATA \"a\"\n EQ\n PUSH_INT8 1\n "
       "PUSH_INT8 2\n NE\n "
       "MAKE_ARRAY 6\n RETURN",
       "[1, 0, 1, 0, 1, 1]"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n UNPACK 3\n MAKE_ARRAY 3\n RETURN",
       "[1, 2, null]"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 3\n PRINT 2\n RETURN", "1"},
      {"NOP\n SKIP_TEXT \"comment\"\n .byte 99\n PUSH_INT8 4\n RETURN", "4"},  // 99: no opcode
      {"PUSH_INT8 5\n STORE16 500\n LOAD16 500\n LOAD16 501\n MAKE_ARRAY 2\n RETURN", "[5, null]"},
      {"PUSH_INT8 5\n STORE8 -1\n CLEAR8 -1\n CLEAR16 -9\n LOAD8 -1\n LOAD8 -9\n MAKE_ARRAY 2\n "
       "RETURN",
       "[null, null]"},
      {"PUSH_INT8 5\n STORE8 -2\n INC_LOCAL8 -2\n INC_LOCAL8 -2\n INC_LOCAL8 0\n INC_LOCAL8 -7\n "
       "LOAD8 -2\n "
       "RETURN",
       "7"},
      {"PUSH_INT8 0\n JMP_TRUE_KEEP8 a\n JMP_FALSE_KEEP8 a\n PUSH_INT8 9\na: RETURN", "0"},
      {"PUSH_INT8 1\n JMP_FALSE_KEEP16 a\n JMP_TRUE_KEEP16 a\n PUSH_INT8 9\na: RETURN", "1"},
      {"PUSH_INT8 1\n JMP_TRUE8 a\n PUSH_INT8 9\n RETURN\na: PUSH_INT8 0\n JMP_FALSE16 b\n "
       "PUSH_INT8 8\n "
       "RETURN\nb: PUSH_INT8 1\n JMP_TRUE16 c\n PUSH_INT8 7\n RETURN\nc: PUSH_INT8 0\n JMP_FALSE8 "
       "d\n "
       "RETURN\nd: JMP16 e\n PUSH_INT8 6\ne: JMP8 g\n PUSH_INT8 5\ng: PUSH_INT8 42\n RETURN",
       "42"},
      {"PUSH_ADDR8 here\nhere: PUSH_ADDR16 here\n SUB\n RETURN", "0"},
      {"END", "null"},
      {"RETURN", "null"},
      {"POP\n POP\n ADD\n RETURN", "null"},  // empty pops read null
      {"PUSH_INT8 3\n PUSH_INT8 4\n MAKE_ARRAY 3\n RETURN", "[null, 3, 4]"},
      {"NATIVE 200 0\n RETURN", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.body), c.expected) << c.body;
}

TEST(InterpreterTest, FibonacciAndCallsWithSpreading) {
  const char* fib =
      ".export fib 3\n"
      " PUSH_ADDR16 fib\n STORE16 3\n END\n"
      "fib: LOAD8 -1\n PUSH_INT8 2\n LT\n JMP_FALSE8 rec\n LOAD8 -1\n RETURN\n"
      "rec: LOAD16 3\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n"
      " LOAD16 3\n LOAD8 -1\n PUSH_INT8 2\n SUB\n CALL 1\n ADD\n RETURN\n";
  auto e = scripttest::engine(scripttest::image(fib));
  EXPECT_EQ(e->call(u"fib", platform::Value::array({20})), platform::Value(6765));

  // count −2: one plain argument, then the three elements of an array.
  const char* spread =
      ".export f 3\n"
      " PUSH_ADDR16 f\n STORE16 3\n END\n"
      "f: PUSH_ADDR16 g\n PUSH_INT8 9\n PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 3\n MAKE_ARRAY 3\n "
      "CALL -2\n"
      " RETURN\n"
      "g: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n LOAD8 -4\n LOAD8 -5\n MAKE_ARRAY 5\n RETURN\n"
      ".export h 4\n";
  std::string error;
  EXPECT_FALSE(assembleScript(spread, &error));  // exports must come first
  auto s = scripttest::engine(
      scripttest::image(std::string(spread).substr(0, std::string(spread).rfind(".export"))));
  EXPECT_EQ(formatScriptResult(s->call(u"f", {})), "[9, 1, 2, 3, null]");
  EXPECT_EQ(scripttest::run("PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n NATIVE sum -1\n RETURN"),
            "3");
}

TEST(InterpreterTest, EndInANestedCallLeavesTheWholeRun) {
  EXPECT_EQ(run("PUSH_ADDR16 g\n CALL 0\n PUSH_INT8 5\n RETURN\ng: END"), "null");
  EXPECT_EQ(run("PUSH_ADDR16 g\n CALL 0\n PUSH_INT8 1\n ADD\n RETURN\ng: PUSH_INT8 5\n RETURN"),
            "6");
}

// A call's locals go back to the pool when it returns, unless code has read below its frame:
// here the callee takes its caller's locals (the frame word) into a global, and they must
// stay the caller's live locals.
TEST(InterpreterTest, LocalsTakenFromBelowTheFrameStayAlive) {
  const char* taken =
      "PUSH_INT8 7\n STORE8 -1\n PUSH_ADDR16 g\n CALL 0\n POP\n"
      " PUSH_INT8 9\n STORE8 -1\n LOAD16 5\n RETURN\n"
      "g: STORE8 -1\n STORE8 -2\n LOAD8 -2\n STORE16 5\n LOAD8 -2\n LOAD8 -1\n"
      " PUSH_INT8 0\n RETURN";
  auto e = scripttest::engine(scripttest::function(taken));
  EXPECT_EQ(formatScriptResult(e->call(u"f", {})), "[9]");
  EXPECT_EQ(e->core().pool().checkInvariants(), "");
  // Ordinary calls, many deep, leave a sound pool behind.
  const char* sum =
      "PUSH_ADDR16 g\n PUSH_INT16 300\n CALL 1\n RETURN\n"
      "g: LOAD8 -1\n JMP_FALSE8 base\n PUSH_ADDR16 g\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n"
      " LOAD8 -1\n ADD\n RETURN\n"
      "base: PUSH_INT8 0\n RETURN";
  auto d = scripttest::engine(scripttest::function(sum));
  EXPECT_EQ(d->call(u"f", {}), platform::Value(45150));
  EXPECT_EQ(d->core().pool().checkInvariants(), "");
}

// Calls keep their locals on one stack until code reads below its frame; then every live
// frame gets its array, and the frame words that name them must be those arrays. Here the
// innermost call takes its caller's frame word, writes through it, and returns through it.
TEST(InterpreterTest, FramesBelowAReadFromUnderTheStackKeepTheirLocals) {
  const char* chain =
      "PUSH_INT8 1\n STORE8 -1\n PUSH_ADDR16 g\n CALL 0\n LOAD8 -1\n ADD\n RETURN\n"
      "g: PUSH_INT8 10\n STORE8 -1\n PUSH_ADDR16 h\n CALL 0\n LOAD8 -1\n ADD\n RETURN\n"
      "h: PUSH_INT8 100\n STORE8 -1\n PUSH_ADDR16 i\n CALL 0\n LOAD8 -1\n ADD\n RETURN\n"
      "i: STORE8 -1\n STORE8 -2\n PUSH_INT16 1000\n LOAD8 -2\n PUSH_INT8 0\n INDEX_SET\n"
      " LOAD8 -2\n LOAD8 -1\n PUSH_INT8 7\n RETURN";
  auto e = scripttest::engine(scripttest::function(chain));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(e->call(u"f", {}), platform::Value(1018));
    EXPECT_EQ(e->core().pool().checkInvariants(), "");
  }
  // The locals of a deep recursion (100 words a call) are charged while it runs and given
  // back after it.
  const char* deep =
      "PUSH_ADDR16 g\n PUSH_INT16 2000\n CALL 1\n RETURN\n"
      "g: PUSH_INT8 0\n STORE8 -100\n LOAD8 -1\n JMP_FALSE8 base\n"
      " PUSH_ADDR16 g\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n RETURN\n"
      "base: PUSH_INT8 5\n RETURN";
  ScriptLimits limits;
  limits.memoryBytes = 4 << 20;
  auto d = scripttest::engine(scripttest::function(deep), limits);
  EXPECT_EQ(d->call(u"f", {}), platform::Value(5));
  EXPECT_LT(d->core().budget().used(), size_t{256} << 10);
  limits.memoryBytes = 512 << 10;
  auto small = scripttest::engine(scripttest::function(deep), limits);
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(small->call(u"f", {}).isAbsent());
  EXPECT_TRUE(console.contains("script memory limit reached"));
}

// Handlers are chosen per byte offset when the image loads, some running a whole sequence at
// once: code entered in the middle of a sequence, or inside another instruction's operand,
// runs as written, and a sequence whose operands do not suit it runs the plain way.
TEST(InterpreterTest, FusedSequencesRunAsWritten) {
  struct Case {
    const char* body;
    const char* result;
  };
  const Case cases[] = {
      {"PUSH_INT8 5\n STORE8 -1\n PUSH_INT8 7\n STORE8 -2\n PUSH_INT8 100\n JMP8 mid\n"
       " LOAD8 -1\nmid: LOAD8 -2\n ADD\n STORE8 -3\n LOAD8 -3\n RETURN",
       "107"},
      // PUSH_INT32 whose operand is LOAD8 -1, LOAD8 -2.
      {"PUSH_INT8 5\n STORE8 -1\n PUSH_INT8 7\n STORE8 -2\n JMP8 in\n .byte 31\n"
       "in: .byte 54, 0xFF, 54, 0xFE\n ADD\n STORE8 -3\n LOAD8 -3\n RETURN",
       "12"},
      {"PUSH_DATA \"a\"\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 1\n LT\n JMP_TRUE8 yes\n"
       " PUSH_INT8 0\n RETURN\nyes: PUSH_INT8 1\n RETURN",
       "0"},
      {"LOAD8 -5\n PUSH_INT8 1\n LT\n JMP_TRUE8 yes\n PUSH_INT8 0\n RETURN\n"
       "yes: PUSH_INT8 1\n RETURN",
       "1"},
      // The constant wraps to 31 bits (−1) before the compare.
      {"PUSH_INT8 0\n STORE8 -1\n LOAD8 -1\n PUSH_INT32 2147483647\n GT\n JMP_FALSE8 no\n"
       " PUSH_INT8 1\n RETURN\nno: PUSH_INT8 0\n RETURN",
       "1"},
      {"PUSH_DATA \"a\"\n STORE8 -1\n PUSH_INT8 2\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n ADD\n"
       " STORE8 -3\n LOAD8 -3\n RETURN",
       "null"},
      {"PUSH_INT8 3\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 4\n ADD\n LOAD8 -1\n PUSH_INT8 4\n SUB\n"
       " MAKE_ARRAY 2\n RETURN",
       "[7, -1]"},
      // An element or byte read through two locals: array, data, from the end, past it.
      {"PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n STORE8 -1\n PUSH_INT8 -1\n STORE8 -2\n"
       " LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -3\n LOAD8 -3\n RETURN",
       "2"},
      {"PUSH_DATA \"abc\"\n STORE8 -1\n PUSH_INT8 1\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n"
       " INDEX_GET\n RETURN",
       "98"},
      {"PUSH_INT8 1\n MAKE_ARRAY 1\n STORE8 -1\n PUSH_INT8 4\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n"
       " INDEX_GET\n RETURN",
       "null"},
      {"PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n STORE8 -1\n PUSH_INT8 -1\n STORE8 -2\n"
       " PUSH_INT8 9\n LOAD8 -1\n LOAD8 -2\n INDEX_SET\n PUSH_DATA \"ab\"\n LOAD8 -1\n PUSH_INT8 "
       "0\n"
       " INDEX_SET\n LOAD8 -1\n RETURN",
       "[\"ab\", 9]"},
      // Two locals compared: integers in one dispatch, anything else the plain way.
      {"PUSH_INT8 3\n STORE8 -1\n PUSH_INT8 5\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n GE\n"
       " JMP_TRUE8 yes\n PUSH_INT8 0\n RETURN\nyes: PUSH_INT8 1\n RETURN",
       "0"},
      {"PUSH_INT8 3\n STORE8 -1\n PUSH_DATA \"a\"\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n LT\n"
       " JMP_TRUE8 yes\n PUSH_INT8 0\n RETURN\nyes: PUSH_INT8 1\n RETURN",
       "1"},
      // A constant and the integer instruction after it, wrapped to 31 bits; on data, or a
      // division by zero, the plain way.
      {"PUSH_INT8 5\n PUSH_INT32 2147483647\n ADD\n PUSH_INT16 1000\n MUL\n PUSH_INT8 7\n MOD\n"
       " RETURN",
       "3"},
      {"PUSH_DATA \"a\"\n PUSH_INT8 1\n ADD\n RETURN", "null"},
      {"PUSH_INT8 9\n PUSH_INT8 0\n MOD\n PUSH_INT8 3\n XOR\n RETURN", "3"},
      // A run of constants and integer instructions after a load: each step wraps; a
      // division by zero inside it, or an instruction that takes no constant, the plain way.
      {"PUSH_INT8 5\n STORE8 -1\n LOAD8 -1\n PUSH_INT32 1073741823\n ADD\n PUSH_INT8 2\n"
       " DIV\n PUSH_INT8 0\n DIV\n PUSH_INT8 3\n ADD\n STORE8 -1\n LOAD8 -1\n RETURN",
       "3"},
      {"PUSH_INT8 5\n STORE8 -1\n LOAD8 -1\n PUSH_INT32 1073741823\n ADD\n PUSH_INT8 2\n"
       " DIV\n RETURN",
       "-536870910"},
      {"PUSH_INT8 5\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 2\n MUL\n PUSH_INT8 11\n LT\n"
       " PUSH_INT8 4\n SHL\n RETURN",
       "16"},
      {"PUSH_INT8 5\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 2\n MUL\n JMP8 in\n PUSH_INT8 100\n"
       "in: PUSH_INT8 3\n ADD\n RETURN",
       "13"},
      // A call's result stored over a local that holds an integer.
      {"PUSH_INT8 1\n STORE8 -1\n PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n STORE8 -1\n LOAD8 -1\n"
       " RETURN\ng: LOAD8 -1\n PUSH_INT8 7\n ADD\n RETURN",
       "8"},
      // An integer result stored over a local that holds data.
      {"PUSH_DATA \"a\"\n STORE8 -1\n PUSH_INT8 6\n PUSH_INT8 7\n MUL\n STORE8 -1\n LOAD8 -1\n"
       " RETURN",
       "42"},
      // Two locals and an integer instruction, each result wrapped, and an ADD of it to the
      // integer under it; data in a local, or under the product, the plain way.
      {"PUSH_INT8 5\n STORE8 -1\n PUSH_INT32 1073741823\n STORE8 -2\n PUSH_INT8 2\n STORE8 -3\n"
       " LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MUL\n ADD\n LOAD8 -2\n LOAD8 -3\n SUB\n"
       " LOAD8 -2\n LOAD8 -3\n XOR\n MAKE_ARRAY 3\n RETURN",
       "[3, 1073741821, 1073741821]"},
      {"PUSH_DATA \"a\"\n STORE8 -1\n PUSH_INT8 2\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n MUL\n"
       " PUSH_DATA \"x\"\n LOAD8 -2\n LOAD8 -2\n MUL\n ADD\n MAKE_ARRAY 2\n RETURN",
       "[\"aa\", null]"},
      {"PUSH_DATA \"a\"\n STORE8 -1\n PUSH_INT8 2\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n LOAD8 -2\n "
       "MUL\n"
       " ADD\n LOAD8 -2\n LOAD8 -1\n LOAD8 -2\n MUL\n MAKE_ARRAY 3\n RETURN",
       "[null, 2, \"aa\"]"},
      // A local and a constant: remainder and quotient toward zero, a constant wrapped to −1;
      // data in the local, the plain way.
      {"PUSH_INT8 -7\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 2\n MOD\n LOAD8 -1\n PUSH_INT16 1000\n"
       " DIV\n LOAD8 -1\n PUSH_INT32 2147483647\n MUL\n PUSH_DATA \"a\"\n STORE8 -2\n LOAD8 -2\n"
       " PUSH_INT8 2\n MUL\n MAKE_ARRAY 4\n RETURN",
       "[-1, 0, 7, \"aa\"]"},
      // A constant compared with the integer under it, then a jump; data under it, or nothing
      // under it in the frame, the plain way.
      {"PUSH_INT8 7\n PUSH_INT8 3\n MOD\n PUSH_INT8 1\n EQ\n JMP_FALSE8 no\n PUSH_INT8 -1\n"
       " PUSH_INT32 2147483647\n NE\n JMP_TRUE8 no\n PUSH_DATA \"a\"\n PUSH_INT8 1\n GT\n"
       " JMP_FALSE8 no\n PUSH_INT8 1\n RETURN\nno: PUSH_INT8 0\n RETURN",
       "1"},
      {"PUSH_INT8 0\n EQ\n JMP_TRUE8 yes\n PUSH_INT8 0\n RETURN\nyes: PUSH_INT8 1\n RETURN", "0"},
      // acc + x * y, then a remainder by a 32-bit constant: the sum wraps to 31 bits first.
      {"PUSH_INT32 100000000\n STORE8 -1\n PUSH_INT16 1000\n STORE8 -2\n PUSH_INT32 1000000\n"
       " STORE8 -3\n LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MUL\n ADD\n PUSH_INT32 1000003\n MOD\n"
       " STORE8 -1\n LOAD8 -1\n RETURN",
       "-480507"},
      // A local incremented past the largest integer, then compared: it wraps to the least.
      {"PUSH_INT32 1073741823\n STORE8 -1\n INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT8 0\n LT\n"
       " JMP_FALSE8 no\n LOAD8 -1\n RETURN\nno: PUSH_INT8 0\n RETURN",
       "-1073741824"},
      // Two locals multiplied, then a remainder by a third: the product wraps first; a zero
      // divisor the plain way.
      {"PUSH_INT32 100000\n STORE8 -1\n PUSH_INT32 100000\n STORE8 -2\n PUSH_INT8 7\n STORE8 -3\n"
       " PUSH_INT8 0\n STORE8 -4\n LOAD8 -1\n LOAD8 -2\n MUL\n LOAD8 -3\n MOD\n"
       " LOAD8 -1\n LOAD8 -2\n MUL\n LOAD8 -4\n MOD\n MAKE_ARRAY 2\n RETURN",
       "[-6, 0]"},
      // An element at a constant index of an array in a local: from the end, past it; a byte
      // of data the plain way.
      {"PUSH_INT8 4\n PUSH_INT8 5\n MAKE_ARRAY 2\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 1\n INDEX_GET\n"
       " LOAD8 -1\n PUSH_INT8 -2\n INDEX_GET\n LOAD8 -1\n PUSH_INT8 2\n INDEX_GET\n"
       " PUSH_DATA \"ab\"\n STORE8 -2\n LOAD8 -2\n PUSH_INT8 1\n INDEX_GET\n MAKE_ARRAY 4\n RETURN",
       "[5, 4, null, 98]"},
      // append on an array, its null popped or kept; on an integer, nothing.
      {"MAKE_ARRAY 0\n STORE8 -1\n LOAD8 -1\n PUSH_INT8 1\n NATIVE append 2\n POP\n"
       " LOAD8 -1\n PUSH_INT8 2\n NATIVE append 2\n PUSH_INT8 3\n PUSH_INT8 4\n NATIVE append 2\n"
       " LOAD8 -1\n MAKE_ARRAY 3\n RETURN",
       "[null, null, [1, 2]]"},
      // A compare and a 16-bit conditional jump.
      {"PUSH_INT8 3\n STORE8 -1\n PUSH_INT8 5\n STORE8 -2\n LOAD8 -1\n LOAD8 -2\n LT\n"
       " JMP_FALSE16 no\n LOAD8 -1\n PUSH_INT8 3\n EQ\n JMP_TRUE16 yes\nno: PUSH_INT8 0\n RETURN\n"
       "yes: PUSH_INT8 1\n RETURN",
       "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.body), c.result) << c.body;
    EXPECT_EQ(run(c.body, {}, ScriptHandlers::kPlain), c.result) << c.body;
  }
}

// Every binary instruction after a push of its right operand (a local, or a constant of each
// width) runs in one dispatch where the operands suit it, and the plain way where they do not:
// each pairing of left and right words (integers at the edges, zero divisors, data, an array,
// null) gives what the plain handlers give, with the same log lines, instructions and memory,
// a compare's conditional jump (8 and 16 bits, inside the code and outside it) included, and with
// no word under it in the frame.
namespace {

// What a function's call gives, spends, charges and logs, fused and plain.
void expectBothWaysAlike(const std::string& body) {
  std::string outcome[2];
  for (int i = 0; i < 2; ++i) {
    testsupport::ConsoleCapture console;
    auto e = scripttest::engine(scripttest::function(body), {},
                                i == 0 ? ScriptHandlers::kFused : ScriptHandlers::kPlain);
    outcome[i] = formatScriptResult(e->call(u"f", {}));
    outcome[i] += " steps " + std::to_string(e->core().budget().stepsLeft());
    outcome[i] += " used " + std::to_string(e->core().budget().used());
    outcome[i] += " peak " + std::to_string(e->core().budget().peak());
    for (const std::string& line : console.lines()) outcome[i] += "\n" + line;
  }
  EXPECT_EQ(outcome[0], outcome[1]) << body;
}

}  // namespace

TEST(InterpreterTest, OperandFormsAgreeWithThePlainWay) {
  const std::vector<std::string> lefts = {
      "PUSH_INT8 7", "PUSH_INT8 -7",      "PUSH_INT32 1073741823",
      "PUSH_INT8 0", "PUSH_DATA \"abc\"", "PUSH_INT8 5\n PUSH_INT8 6\n PUSH_INT8 7\n MAKE_ARRAY 3"};
  const std::vector<std::string> rights = {"0", "-1", "40"};
  for (Op op : kBinaryOps) {
    const std::string name(kOpcodes[static_cast<int>(op)].name);
    const bool compare = op >= Op::LT && op <= Op::NE;
    // What may take the result on: a jump, a store, an ADD or SUB with the word under it
    // (an integer, a text or nothing in the frame), a small constant's compare and its jump.
    const std::vector<std::string> tails =
        compare
            ? std::vector<std::string>{" JMP_TRUE8 yes\n", " JMP_FALSE8 yes\n", " JMP_TRUE16 yes\n",
                                       " JMP_FALSE16 yes\n", " STORE8 -3\n",
                                       // outside the code, before and after it
                                       " JMP_TRUE8 -100\n", " JMP_FALSE16 30000\n"}
            : std::vector<std::string>{" STORE8 -3\n",
                                       " STORE8 -1\n LOAD8 -1\n RETURN\n",
                                       " ADD\n STORE8 -3\n",
                                       " SUB\n RETURN\n",
                                       " PUSH_INT8 0\n EQ\n JMP_FALSE8 yes\n",
                                       " PUSH_INT8 2\n GE\n JMP_TRUE8 yes\n"};
    const std::vector<std::string> unders = {"", "PUSH_INT8 4\n ", "PUSH_DATA \"u\"\n "};
    for (const std::string& left : lefts) {
      std::vector<std::string> operands;
      for (const std::string& k : rights) {
        operands.push_back("PUSH_INT8 " + k);
        operands.push_back("PUSH_INT16 " + k + "00");
        operands.push_back("PUSH_INT32 " + k + "0000000");
        operands.push_back("PUSH_INT8 " + k + "\n STORE8 -2\n LOAD8 -2");
      }
      operands.push_back("PUSH_DATA \"b\"\n STORE8 -2\n LOAD8 -2");
      operands.push_back("LOAD8 -9");  // a local past the frame's: null
      for (const std::string& operand : operands)
        for (const std::string& tail : tails)
          for (const std::string& under : unders)
            if (under.empty() || tail.find("ADD") != std::string::npos ||
                tail.find("SUB") != std::string::npos)
              expectBothWaysAlike(under + left + "\n STORE8 -1\n LOAD8 -1\n " + operand + "\n " +
                                  name + "\n" + tail +
                                  " LOAD8 -3\n RETURN\nyes: PUSH_INT8 99\n RETURN");
    }
    // Nothing under the operand in the frame: the plain pops read null.
    expectBothWaysAlike("PUSH_INT8 3\n " + name + "\n RETURN");
    expectBothWaysAlike("PUSH_INT8 3\n STORE8 -1\n LOAD8 -1\n " + name + "\n RETURN");
  }
}

// Index writes of a value on the stack, in a local or a constant into a local's container at a
// local or constant index: arrays, data, integers and null as the container, indexes inside,
// outside, negative and not integers.
TEST(InterpreterTest, IndexWriteFormsAgreeWithThePlainWay) {
  const std::vector<std::string> containers = {
      "PUSH_INT8 5\n PUSH_INT8 6\n PUSH_INT8 7\n MAKE_ARRAY 3", "PUSH_DATA \"abc\"", "PUSH_INT8 4",
      "LOAD8 -9"};
  const std::vector<std::string> indexes = {"PUSH_INT8 0",  "PUSH_INT8 2",  "PUSH_INT8 3",
                                            "PUSH_INT8 -1", "PUSH_INT8 -4", "LOAD8 -2"};
  const std::vector<std::string> indexValues = {"PUSH_INT8 1", "PUSH_INT8 5", "PUSH_DATA \"x\""};
  const std::vector<std::string> values = {"PUSH_INT8 9\n PUSH_INT8 1\n ADD\n",
                                           "LOAD8 -3\n",
                                           "PUSH_INT8 -2\n",
                                           "LOAD8 -1\n",
                                           "",
                                           "LOAD8 -12\n"};
  for (const std::string& container : containers)
    for (const std::string& index : indexes)
      for (const std::string& indexValue : indexValues)
        for (const std::string& value : values)
          expectBothWaysAlike(container + "\n STORE8 -1\n " + indexValue +
                              "\n STORE8 -2\n PUSH_DATA \"v\"\n STORE8 -3\n " + value +
                              " LOAD8 -1\n " + index + "\n INDEX_SET\n LOAD8 -1\n RETURN");
}

// A constant or a local stored into a local: a fresh local past the frame's, one that holds an
// integer, a text or an array (freed when nothing else names it), and a global; the value an
// integer of each width, a text or an array held by a local, or the local itself.
TEST(InterpreterTest, AssignmentsAgreeWithThePlainWay) {
  const std::vector<std::string> olds = {"PUSH_INT8 1", "PUSH_DATA \"old\"",
                                         "PUSH_INT8 2\n MAKE_ARRAY 1", ""};
  const std::vector<std::string> values = {"PUSH_INT8 -3", "PUSH_INT16 300", "PUSH_INT32 100000",
                                           "LOAD8 -1",     "LOAD8 -2",       "LOAD8 -3",
                                           "LOAD8 -20"};
  for (const std::string& old : olds)
    for (const std::string& value : values)
      for (const char* target : {"STORE8 -3", "STORE8 -4", "STORE8 -1", "STORE16 9"})
        expectBothWaysAlike("PUSH_INT8 7\n STORE8 -1\n PUSH_DATA \"t\"\n STORE8 -2\n " +
                            (old.empty() ? std::string() : old + "\n STORE8 -3\n ") + value +
                            "\n " + target +
                            "\n LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n LOAD8 -4\n"
                            " LOAD16 9\n MAKE_ARRAY 5\n RETURN");
}

// Every instruction of a fused sequence counts against the allowance: each program runs with
// exactly the instructions it has taken at its last taken jump, call or return, and fails with
// one fewer, with its sequences fused or each instruction dispatched on its own.
TEST(InterpreterTest, FusedSequencesCountEveryInstruction) {
  struct Case {
    const char* body;
    uint64_t instructions;
  };
  const Case cases[] = {
      {"PUSH_INT8 0\n STORE8 -1\nloop: INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT8 10\n LT\n"
       " JMP_TRUE8 loop\n LOAD8 -1\n RETURN",
       2 + 9 * 5},
      {"PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
       "loop: LOAD8 -1\n LOAD8 -1\n ADD\n STORE8 -2\n INC_LOCAL8 -1\n LOAD8 -1\n"
       " PUSH_INT16 300\n LT\n JMP_TRUE8 loop\n LOAD8 -2\n RETURN",
       4 + 299 * 9},
      {"PUSH_ADDR16 g\n STORE16 4\n PUSH_INT8 5\n STORE8 -1\n LOAD16 4\n LOAD8 -1\n"
       " PUSH_INT8 1\n SUB\n CALL 1\n RETURN\ng: LOAD8 -1\n RETURN",
       4 + 5 + 2},
      {"PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 5\n STORE8 -3\n PUSH_INT8 7\n MAKE_ARRAY 1\n STORE8 "
       "-2\n"
       " PUSH_INT8 0\n STORE8 -5\n"
       "loop: LOAD8 -2\n LOAD8 -5\n INDEX_GET\n STORE8 -4\n INC_LOCAL8 -1\n LOAD8 -1\n LOAD8 -3\n"
       " LT\n JMP_TRUE8 loop\n LOAD8 -4\n RETURN",
       9 + 1 + 4 * 9},  // MAKE_ARRAY 1 pays for its element
      {"PUSH_INT8 0\n STORE8 -1\n"
       "loop: LOAD8 -1\n PUSH_INT8 3\n MUL\n PUSH_INT8 1\n ADD\n STORE8 -2\n INC_LOCAL8 -1\n"
       " LOAD8 -1\n PUSH_INT8 5\n LT\n JMP_TRUE8 loop\n LOAD8 -2\n RETURN",
       2 + 4 * 11},
      {"PUSH_ADDR16 g\n STORE16 4\n PUSH_INT8 5\n STORE8 -1\n LOAD16 4\n LOAD8 -1\n LOAD8 -1\n"
       " CALL 2\n STORE8 -1\n PUSH_INT8 0\n JMP_FALSE8 end\nend: LOAD8 -1\n RETURN\n"
       "g: LOAD8 -1\n PUSH_INT16 300\n MUL\n PUSH_INT8 0\n DIV\n PUSH_INT8 1\n ADD\n RETURN",
       8 + 8 + 3},
      // s = (s + i * j) % 7, and one more when j % 3 is 0, for j from 0 to 4; the last jump
      // taken skips that for j = 4.
      {"PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 3\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
       "loop: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MUL\n ADD\n PUSH_INT8 7\n MOD\n STORE8 -1\n"
       " LOAD8 -3\n PUSH_INT8 3\n MOD\n PUSH_INT8 0\n NE\n JMP_TRUE8 skip\n"
       " LOAD8 -1\n PUSH_INT8 1\n ADD\n STORE8 -1\n"
       "skip: INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT8 5\n LT\n JMP_TRUE8 loop\n LOAD8 -1\n RETURN",
       6 + 23 + 19 + 19 + 23 + 14},
      // The same with a 32-bit modulus, an equality jumped on when false, a 16-bit bound.
      {"PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 3\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
       "loop: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MUL\n ADD\n PUSH_INT32 1000003\n MOD\n STORE8 -1\n"
       " LOAD8 -3\n PUSH_INT8 3\n MOD\n PUSH_INT8 0\n EQ\n JMP_FALSE8 skip\n"
       " LOAD8 -1\n PUSH_INT8 1\n ADD\n STORE8 -1\n"
       "skip: INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT16 5\n LT\n JMP_TRUE8 loop\n LOAD8 -1\n RETURN",
       6 + 23 + 19 + 19 + 23 + 14},
      // append and the POP after it, a 16-bit jump after a compare.
      {"PUSH_INT8 0\n STORE8 -1\n MAKE_ARRAY 0\n STORE8 -2\n"
       "loop: LOAD8 -2\n LOAD8 -1\n NATIVE append 2\n POP\n INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT8 "
       "3\n"
       " LT\n JMP_TRUE16 loop\n LOAD8 -2\n PUSH_INT8 0\n INDEX_GET\n RETURN",
       4 + 2 * 9},
  };
  testsupport::ConsoleCapture console;
  for (const Case& c : cases) {
    for (ScriptHandlers handlers : {ScriptHandlers::kFused, ScriptHandlers::kPlain}) {
      for (uint64_t allowance : {c.instructions, c.instructions - 1}) {
        ScriptLimits limits;
        limits.instructions = allowance;
        auto e = scripttest::engine(scripttest::function(c.body), limits, handlers);
        EXPECT_EQ(e->call(u"f", {}).isAbsent(), allowance < c.instructions) << c.body;
      }
    }
  }
}

TEST(InterpreterTest, IndexOutOfBoundsLogsTheLine) {
  testsupport::ConsoleCapture console;
  EXPECT_EQ(run("PUSH_INT8 1\n PUSH_INT8 2\n PUSH_INT8 3\n MAKE_ARRAY 3\n PUSH_INT8 5\n "
                "INDEX_GET\n RETURN"),
            "null");
  EXPECT_TRUE(console.contains("game 42, index out of bound, PC 26, index 5, array size 3"))
      << (console.lines().empty() ? "" : console.lines().back());
  EXPECT_TRUE(console.contains("STLScriptEngine.cpp"));
  EXPECT_TRUE(console.contains("execute"));

  // A loop that fails every turn logs a bounded number of lines per call.
  console.clear();
  EXPECT_EQ(run("PUSH_INT16 1000\n STORE8 -1\n"
                "again: PUSH_INT8 1\n PUSH_INT8 0\n DIV\n POP\n LOAD8 -1\n PUSH_INT8 1\n SUB\n"
                " STORE8 -1\n LOAD8 -1\n JMP_TRUE8 again\n LOAD8 -1\n RETURN"),
            "0");
  EXPECT_EQ(console.lines().size(), static_cast<size_t>(STLScriptCore::kMaxErrorLinesPerCall));
}

TEST(InterpreterTest, StackGrowsPast2000WordsAndKeepsItsSize) {
  auto e = scripttest::engine(scripttest::function(
      "PUSH_INT16 0\n STORE8 -1\n"
      "loop: LOAD8 -1\n INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT16 2500\n LT\n JMP_TRUE8 loop\n"
      " MAKE_ARRAY 2500\n NATIVE sizeOf 1\n RETURN"));
  EXPECT_EQ(e->call(u"f", {}), platform::Value(2500));
  EXPECT_GE(e->core().stackCapacity(), 2500u);
  EXPECT_EQ(e->core().stackCapacity() % 1000, 0u);
}

TEST(InterpreterTest, HostileBytecodeEndsInAnErrorOrAResult) {
  testsupport::ConsoleCapture console;
  ScriptLimits limits;
  limits.instructions = 2'000'000;
  limits.memoryBytes = 16 << 20;
  struct Case {
    const char* body;
    bool fails;
  };
  const Case cases[] = {
      {"JMP16 -30000", true},                                           // before the image
      {"JMP16 30000", true},                                            // past the end
      {"PUSH_INT32 99999\n CALL 0", true},                              // call outside
      {"PUSH_INT8 1\n PUSH_INT32 99999\n PUSH_INT8 1\n RETURN", true},  // return outside
      {"loop: JMP8 loop", true},                                        // endless
      {"PUSH_INT8 1\n MAKE_ARRAY 1\n PUSH_INT32 1000000000\n MUL\n RETURN", true},  // [1] * 10^9
      {"MAKE_ARRAY 0\n PUSH_INT32 1000000000\n MUL\n RETURN", false},
      {"again: PUSH_INT16 30000\n NATIVE zeroArray 1\n JMP8 again",
       true},                              // memory, a bit at a time
      {"POP\n POP\n POP\n CALL 5", true},  // null callee
      {".byte 34", true},                  // truncated data
      {".byte 34, 0x10, 0x00", true},      // data past the end
      {".byte 31, 1", false},              // truncated operand reads zeros
  };
  for (const Case& c : cases) {
    auto e = scripttest::engine(scripttest::function(c.body), limits);
    console.clear();
    e->call(u"f", {});
    EXPECT_EQ(console.contains("call exception"), c.fails) << c.body;
    EXPECT_EQ(e->core().pool().checkInvariants(), "");
    // The engine stays usable and its garbage is gone.
    EXPECT_LT(e->core().budget().used(), size_t{1} << 20) << c.body;
  }
}

TEST(InterpreterTest, OpcodeTableMatchesTheInstructionSet) {
  EXPECT_EQ(kOpcodeCount, 59);
  EXPECT_EQ(kOpcodes[static_cast<int>(Op::NATIVE)].name, "NATIVE");
  EXPECT_EQ(operandLength(kOpcodes[static_cast<int>(Op::PUSH_INT32)].operands), 4);
  // The disassembler reads back what the assembler wrote.
  const platform::Data fib =
      scripttest::function("PUSH_INT8 -3\n NATIVE random 2\n PUSH_DATA \"a\"\n RETURN");
  const std::string text = disassembleScript(fib);
  EXPECT_NE(text.find(".export f 3"), std::string::npos) << text;
  EXPECT_NE(text.find("NATIVE random 2"), std::string::npos) << text;
  EXPECT_NE(text.find("PUSH_DATA \"a\""), std::string::npos) << text;
  EXPECT_NE(disassembleScript(platform::Data{1, 0}).find("truncated"), std::string::npos);
}

TEST(InterpreterTest, InstructionLimitHoldsThroughSlowPaths) {
  // A loop whose every turn takes the empty-stack path, found by the fuzzer.
  testsupport::ConsoleCapture console;
  ScriptLimits limits;
  limits.instructions = 100'000;
  auto e = scripttest::engine(scripttest::function("again: NOP\n JMP_FALSE8 again"), limits);
  EXPECT_TRUE(e->call(u"f", {}).isAbsent());
  EXPECT_TRUE(console.contains("call exception script instruction limit reached"));
}

// One instruction or native that moves many words, or copies, skips or reads a long text,
// pays for every one of them at its rate, as the natives' bulk work does: a loop spreading a
// 30,000-element array into a call ran 15 minutes of a host call's allowance.
TEST(InterpreterTest, BulkWorkPaysForEveryElement) {
  namespace rates = scriptrates;
  testsupport::ConsoleCapture console;
  const std::string array = "PUSH_INT16 30000\n NATIVE zeroArray 1\n STORE8 -1\n";
  // What an array costs: its elements, and its buffer's new pages.
  auto made = [](uint64_t elements) {
    return elements * rates::kMakeElement / 16 +
           BudgetAllocator<ScriptValue>::cost(elements) * rates::kFreshByte / 16;
  };
  const uint64_t kArray = made(30000);
  const uint64_t kWords = made(32767);
  // Words pushed onto the stack (its growth is the first call's).
  constexpr uint64_t kSpread = 30000 * rates::kMakeElement / 16;
  constexpr uint64_t kPushed = 32767 * rates::kMakeElement / 16;
  struct Case {
    std::string body;
    uint64_t allowance;
    bool fails;
  };
  const Case cases[] = {
      {"MAKE_ARRAY 32767\n POP\n JMP8 on\n on: RETURN", kWords + 100, false},
      {"MAKE_ARRAY 32767\n POP\n JMP8 on\n on: RETURN", kWords - 100, true},
      {"PUSH_INT8 0\n MAKE_ARRAY 1\n UNPACK 32767\n JMP8 on\n on: RETURN", kPushed - 100, true},
      {"SKIP_TEXT \"" + std::string(32000, 'x') + "\"\n JMP8 on\n on: RETURN", 1000, true},
      {"SKIP_TEXT \"" + std::string(32000, 'x') + "\"\n JMP8 on\n on: RETURN", 3000, false},
      {"PUSH_DATA \"" + std::string(32000, 'x') + "\"\n POP\n JMP8 on\n on: RETURN",
       32000 * rates::kMakeByte / 16 - 100, true},
      {"PUSH_DATA \"" + std::string(30000, ' ') + "\"\n NATIVE parseInt 1\n JMP8 on\n on: RETURN",
       30000 * (rates::kMakeByte + rates::kParseByte) / 16 - 100, true},
      {"PUSH_DATA \"" + std::string(30000, 'x') +
           "\"\n NATIVE deserialize 1\n JMP8 on\n on: RETURN",
       30000 * (rates::kMakeByte + 1) / 16 - 100, true},
      {array + " PUSH_ADDR16 g\n LOAD8 -1\n CALL -1\n RETURN\n g: PUSH_INT8 0\n RETURN",
       kArray + kSpread - 100, true},
      {array + " LOAD8 -1\n NATIVE sizeOf -1\n RETURN", kArray + kSpread - 100, true},
      {array + " LOAD8 -1\n NATIVE sizeOf -1\n RETURN", kArray + kSpread + 100, false},
  };
  for (const Case& c : cases) {
    // A first call grows the operand stack, which keeps its size (and its charge) after.
    auto e = scripttest::engine(scripttest::function(c.body));
    e->call(u"f", {});
    ScriptLimits limits;
    limits.instructions = c.allowance;
    e->core().budget().setLimits(limits);
    console.clear();
    e->call(u"f", {});
    EXPECT_EQ(console.contains("script instruction limit reached"), c.fails)
        << c.body << " with " << c.allowance;
  }
}

// Texts built and dropped in a loop are freed as soon as nothing names them, so a call that
// makes millions of them runs in a small, fixed amount of memory.
TEST(InterpreterTest, ShortLivedTextsAreFreedWhenNothingNamesThem) {
  const char* build =
      "PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
      "loop: PUSH_DATA \"item\"\n LOAD8 -2\n NATIVE intToString 1\n ADD\n PUSH_DATA \":\"\n ADD\n"
      " LOAD8 -2\n PUSH_INT8 97\n MOD\n NATIVE intToString 1\n ADD\n PUSH_DATA \";\"\n ADD\n"
      " STORE8 -4\n LOAD8 -3\n LOAD8 -4\n NATIVE sizeOf 1\n ADD\n STORE8 -3\n"
      " PUSH_DATA \"x\"\n NATIVE textLength 1\n POP\n PUSH_DATA \"y\"\n POP\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n LOAD8 -1\n LT\n JMP_TRUE8 loop\n LOAD8 -3\n RETURN";
  constexpr int kTexts = 200'000;
  int64_t expected = 0;
  for (int i = 0; i < kTexts; ++i)
    expected += 6 + std::to_string(i).size() + std::to_string(i % 97).size();
  auto e = scripttest::engine(scripttest::function(build), scripttest::untimedLimits(256 << 10));
  EXPECT_EQ(e->call(u"f", platform::Value::array({kTexts})), platform::Value(expected));
  EXPECT_EQ(e->core().pool().checkInvariants(), "");

  // Wherever a text is still named (a global, another local, a stack word, an array, a
  // callee's frame, or the locals of a frame read from below), it must stay as it was while
  // the next texts are made.
  const std::string abc = "PUSH_DATA \"ab\"\n PUSH_DATA \"c\"\n ADD\n STORE8 -1\n";
  const std::string overwrite = " PUSH_DATA \"x\"\n STORE8 -1\n PUSH_DATA \"qq\"\n STORE8 -3\n";
  struct Case {
    std::string body;
    const char* result;
  };
  const Case cases[] = {
      {abc + " LOAD8 -1\n STORE16 5\n" + overwrite + " LOAD16 5\n RETURN", "\"abc\""},
      {abc + " LOAD8 -1\n STORE8 -2\n" + overwrite + " LOAD8 -2\n RETURN", "\"abc\""},
      {abc + " LOAD8 -1\n" + overwrite + " RETURN", "\"abc\""},
      {abc + " LOAD8 -1\n POP\n LOAD8 -1\n RETURN", "\"abc\""},
      {abc + " MAKE_ARRAY 0\n STORE8 -2\n LOAD8 -2\n LOAD8 -1\n NATIVE append 2\n POP\n" +
           overwrite + " LOAD8 -2\n RETURN",
       "[\"abc\"]"},
      {abc + " LOAD8 -1\n MAKE_ARRAY 1\n STORE8 -2\n" + overwrite + " LOAD8 -2\n RETURN",
       "[\"abc\"]"},
      {abc + " LOAD8 -1\n LOAD8 -1\n PUSH_INT8 0\n INDEX_SET\n LOAD8 -1\n RETURN", "\"abc\""},
      {abc + " PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n POP\n" + overwrite + " LOAD16 5\n RETURN\n" +
           "g: LOAD8 -1\n STORE16 5\n PUSH_INT8 0\n RETURN",
       "\"abc\""},
      {" PUSH_ADDR16 g\n PUSH_DATA \"a\"\n PUSH_DATA \"b\"\n ADD\n CALL 1\n STORE8 -1\n"
       " PUSH_ADDR16 g\n PUSH_DATA \"c\"\n CALL 1\n STORE8 -2\n PUSH_DATA \"x\"\n STORE8 -3\n"
       " LOAD8 -1\n LOAD8 -2\n MAKE_ARRAY 2\n RETURN\n"
       "g: LOAD8 -1\n STORE8 -2\n PUSH_DATA \"zz\"\n STORE8 -1\n PUSH_DATA \"w\"\n STORE8 -3\n"
       " LOAD8 -2\n RETURN",
       "[\"ab\", \"c\"]"},
      {"PUSH_DATA \"a\"\n STORE8 -1\n LOAD8 -1\n PUSH_DATA \"b\"\n ADD\n STORE8 -2\n"
       " LOAD8 -1\n LOAD8 -2\n MAKE_ARRAY 2\n RETURN",
       "[\"a\", \"ab\"]"},
      {abc + " PUSH_ADDR16 g\n CALL 0\n POP\n" + overwrite + " LOAD16 5\n RETURN\n" +
           "g: STORE8 -1\n STORE8 -2\n LOAD8 -2\n NATIVE copyArray 1\n STORE16 5\n"
           " LOAD8 -2\n LOAD8 -1\n PUSH_INT8 0\n RETURN",
       "[\"abc\"]"},
  };
  for (const Case& c : cases) {
    auto engine = scripttest::engine(scripttest::function(c.body));
    EXPECT_EQ(formatScriptResult(engine->call(u"f", {})), c.result) << c.body;
    EXPECT_EQ(engine->core().pool().checkInvariants(), "") << c.body;
  }
}

// So are arrays a local held, once the local is overwritten, and locals handed to a call as
// arguments once the call has returned: a loop that makes 200,000 arrays and keys and looks
// each key up through a function runs in a small, fixed amount of memory.
// A sum of integers stored over a local that names a text frees the text, fused or not: 20,000
// texts held to the collection would pass the limit.
TEST(InterpreterTest, AnIntegerStoredOverALocalTextFreesIt) {
  const char* body =
      "PUSH_INT8 0\n STORE8 -2\n"
      "loop: PUSH_DATA \"abcdefgh\"\n PUSH_DATA \"ijklmnop\"\n ADD\n STORE8 -1\n"
      " PUSH_INT8 1\n LOAD8 -2\n ADD\n STORE8 -1\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 20000\n LT\n JMP_TRUE8 loop\n LOAD8 -1\n RETURN";
  for (ScriptHandlers handlers : {ScriptHandlers::kFused, ScriptHandlers::kPlain}) {
    ScriptLimits limits;
    limits.memoryBytes = 256 << 10;
    auto e = scripttest::engine(scripttest::function(body), limits, handlers);
    EXPECT_EQ(e->call(u"f", {}), platform::Value(20000));
  }
}

TEST(InterpreterTest, ShortLivedArraysAndLentLocalsAreFreedWhenNothingNamesThem) {
  const char* build =
      "PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
      "loop: LOAD8 -2\n LOAD8 -2\n MAKE_ARRAY 2\n STORE8 -4\n"
      " LOAD8 -4\n LOAD8 -2\n NATIVE append 2\n POP\n"
      " LOAD8 -2\n NATIVE intToString 1\n STORE8 -5\n"
      " PUSH_ADDR16 size\n LOAD8 -5\n CALL 1\n LOAD8 -4\n NATIVE sizeOf 1\n ADD\n"
      " LOAD8 -3\n ADD\n STORE8 -3\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n LOAD8 -1\n LT\n JMP_TRUE8 loop\n LOAD8 -3\n RETURN\n"
      "size: LOAD8 -1\n NATIVE sizeOf 1\n RETURN";
  constexpr int kArrays = 200'000;
  int64_t expected = 0;
  for (int i = 0; i < kArrays; ++i) expected += 3 + std::to_string(i).size();
  auto e = scripttest::engine(scripttest::function(build), scripttest::untimedLimits(256 << 10));
  EXPECT_EQ(e->call(u"f", platform::Value::array({kArrays})), platform::Value(expected));
  EXPECT_EQ(e->core().pool().checkInvariants(), "");

  // Wherever an array or a lent local is still named (a stack word, a global, another array,
  // a deeper call, the caller's local), it must stay as it was while the next objects are made.
  const std::string abc = "PUSH_DATA \"ab\"\n PUSH_DATA \"c\"\n ADD\n STORE8 -1\n";
  const std::string array = "PUSH_INT8 1\n PUSH_INT8 2\n MAKE_ARRAY 2\n STORE8 -1\n";
  const std::string overwrite =
      " PUSH_DATA \"x\"\n STORE8 -1\n PUSH_INT8 9\n MAKE_ARRAY 1\n STORE8 -3\n"
      " PUSH_DATA \"qq\"\n STORE8 -4\n";
  struct Case {
    std::string body;
    const char* result;
  };
  const Case cases[] = {
      {array + " LOAD8 -1\n" + overwrite + " RETURN", "[1, 2]"},
      {array + " LOAD8 -1\n STORE16 5\n" + overwrite + " LOAD16 5\n RETURN", "[1, 2]"},
      {array + " LOAD8 -1\n MAKE_ARRAY 1\n STORE8 -2\n" + overwrite + " LOAD8 -2\n RETURN",
       "[[1, 2]]"},
      {array + " LOAD8 -1\n LOAD8 -1\n NATIVE append 2\n POP\n" + overwrite +
           " PUSH_INT8 0\n RETURN",
       "0"},
      {array + " MAKE_ARRAY 0\n STORE8 -2\n LOAD8 -2\n LOAD8 -1\n NATIVE append 2\n POP\n" +
           overwrite + " LOAD8 -2\n RETURN",
       "[[1, 2]]"},
      // Lent: the callee keeps it, overwrites its argument, hands it on, gives it back.
      {abc + " PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n POP\n" + overwrite + " LOAD16 5\n RETURN\n" +
           "g: LOAD8 -1\n STORE16 5\n PUSH_INT8 0\n RETURN",
       "\"abc\""},
      {abc + " PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n POP\n LOAD8 -1\n RETURN\n" +
           "g: PUSH_ADDR16 h\n LOAD8 -1\n CALL 1\n POP\n PUSH_DATA \"zz\"\n STORE8 -1\n"
           " PUSH_DATA \"w\"\n STORE8 -2\n PUSH_INT8 0\n RETURN\n"
           "h: PUSH_DATA \"yy\"\n STORE8 -1\n PUSH_INT8 0\n RETURN",
       "\"abc\""},
      {abc + " PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n STORE8 -2\n" + overwrite +
           " LOAD8 -2\n RETURN\n" + "g: LOAD8 -1\n RETURN",
       "\"abc\""},
      {array + " PUSH_ADDR16 g\n LOAD8 -1\n LOAD8 -1\n CALL 2\n POP\n" + overwrite +
           " LOAD16 5\n RETURN\n" +
           "g: LOAD8 -2\n MAKE_ARRAY 1\n STORE16 5\n PUSH_INT8 3\n STORE8 -1\n PUSH_INT8 0\n "
           "RETURN",
       "[[1, 2]]"},
      // Taken back: after the call, overwriting the local frees what it held, nothing else.
      {abc + " PUSH_ADDR16 g\n LOAD8 -1\n CALL 1\n STORE8 -2\n" + overwrite +
           " LOAD8 -2\n RETURN\n" + "g: LOAD8 -1\n NATIVE sizeOf 1\n RETURN",
       "3"},
  };
  for (const Case& c : cases) {
    auto engine = scripttest::engine(scripttest::function(c.body));
    EXPECT_EQ(formatScriptResult(engine->call(u"f", {})), c.result) << c.body;
    EXPECT_EQ(engine->core().pool().checkInvariants(), "") << c.body;
  }
}

// A grid made afresh each turn (zeroArray into the same local) goes when the next one takes
// its local: 2,000 grids of 1,000 words run within a quarter of a MiB; the one a global still
// names stays as it was.
TEST(InterpreterTest, GridsFromZeroArrayAreFreedWhenNothingNamesThem) {
  const char* body =
      "PUSH_INT8 0\n STORE8 -2\n"
      "loop: PUSH_INT16 1000\n NATIVE zeroArray 1\n STORE8 -1\n"
      " LOAD8 -2\n LOAD8 -1\n PUSH_INT8 5\n INDEX_SET\n"
      " LOAD8 -2\n PUSH_INT16 999\n EQ\n JMP_FALSE8 next\n LOAD8 -1\n STORE16 5\n"
      "next: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 2000\n LT\n JMP_TRUE8 loop\n"
      " LOAD16 5\n PUSH_INT8 5\n INDEX_GET\n RETURN";
  ScriptLimits limits;
  limits.memoryBytes = 256 << 10;
  auto e = scripttest::engine(scripttest::function(body), limits);
  EXPECT_EQ(e->call(u"f", {}), platform::Value(999));
  EXPECT_EQ(e->core().pool().checkInvariants(), "");
}

// t = t + x + ";" makes one copy of t per turn, not two: the sum gets room for the constant
// added next, so a text of about 49 KB grows within 140 KB (with a second copy, doubled, it
// needed about four times its size).
TEST(InterpreterTest, ATextGrownByConcatenationIsCopiedOncePerTurn) {
  const char* build =
      "PUSH_DATA \"\"\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
      "loop: LOAD8 -2\n LOAD8 -3\n NATIVE intToString 1\n ADD\n PUSH_DATA \";\"\n ADD\n STORE8 -2\n"
      " INC_LOCAL8 -3\n LOAD8 -3\n LOAD8 -1\n LT\n JMP_TRUE8 loop\n LOAD8 -2\n NATIVE sizeOf 1\n"
      " RETURN";
  constexpr int kPieces = 10'000;
  int64_t expected = 0;
  for (int i = 0; i < kPieces; ++i) expected += std::to_string(i).size() + 1;
  auto e = scripttest::engine(scripttest::function(build), scripttest::untimedLimits(140 << 10));
  EXPECT_EQ(e->call(u"f", platform::Value::array({kPieces})), platform::Value(expected));
  EXPECT_EQ(e->core().pool().checkInvariants(), "");
}

// Division and remainder by a constant (done by multiplication) give what dividing gives, at
// the ends of the 31-bit range and across signs, from the stack and from a local.
TEST(InterpreterTest, DivisionByAConstantTruncatesTowardZero) {
  const int32_t dividends[] = {0,        1,         -1,         7,           -7,        1000002,
                               -1000003, 123456789, 1073741823, -1073741824, 536870912, -536870913};
  const int32_t divisors[] = {1,       -1,       2,     -2,         3,           7,        -7,
                              1000003, -1000003, 65521, 1073741823, -1073741824, 536870912};
  for (int32_t d : divisors) {
    std::string body = "PUSH_INT32 " + std::to_string(d) + "\n STORE8 -2\n";
    std::string expected = "[";
    for (int32_t n : dividends) {
      const std::string push = " PUSH_INT32 " + std::to_string(n) + "\n";
      const std::string constant = " PUSH_INT32 " + std::to_string(d) + "\n";
      body += push + constant + "DIV\n" + push + constant + "MOD\n" + push + "STORE8 -1\n" +
              " LOAD8 -1\n" + constant + "DIV\n LOAD8 -1\n" + constant + "MOD\n";
      const int64_t q = intOf(intValue(int64_t{n} / d)), r = int64_t{n} % d;
      for (int64_t v : {q, r, q, r})
        expected += (expected.size() > 1 ? ", " : "") + std::to_string(v);
    }
    body += " MAKE_ARRAY " + std::to_string(4 * std::size(dividends)) + "\n RETURN";
    EXPECT_EQ(run(body), expected + "]") << "divisor " << d;
  }
}

// An image loaded after another (whose memory the machine may reuse) sees none of it: code
// that runs off its end meets zeros and ends, whatever the image before held there, in
// both dispatches.
TEST(InterpreterTest, AnImageLoadedAfterAnotherSeesNoneOfIt) {
  const std::string shorter = "PUSH_INT8 1\n POP";
  const std::string longer = shorter + "\n PUSH_INT8 7\n RETURN";
  for (const auto handlers : {ScriptHandlers::kFused, ScriptHandlers::kPlain}) {
    auto first = scripttest::engine(scripttest::function(longer), {}, handlers);
    EXPECT_EQ(formatScriptResult(first->call(u"f", {})), "7");
    first.reset();
    auto second = scripttest::engine(scripttest::function(shorter), {}, handlers);
    EXPECT_EQ(formatScriptResult(second->call(u"f", {})), "null");
  }
}

// A call ends when its thread has used its time, read from the thread's processor clock at
// every slice of instructions: on the main thread (a paint, a touch) at what any source may
// hold it in one go, elsewhere at its limits' time. Here each read of the clock moves it 10 ms.
TEST(InterpreterTest, ACallEndsWhenItsThreadHasUsedItsTime) {
  testsupport::ConsoleCapture console;
  struct Case {
    bool mainThread;
    double seconds;  // the limits' time
    int slices;      // slices run before the call ends: its time over 10 ms a read
  };
  const Case cases[] = {{true, 2.0, 20}, {true, 0.1, 10}, {false, 0.5, 50}};
  for (const Case& c : cases) {
    platform::RunLoop::resetMainForTesting();
    if (c.mainThread) platform::RunLoop::setMainThisThread();
    ScriptLimits limits;
    limits.seconds = c.seconds;
    auto e = scripttest::engine(scripttest::function("again: NOP\n JMP8 again"), limits);
    platform::ManualThreadClock clock(0.01);
    e->core().budget().setThreadClock(&clock);
    console.clear();
    EXPECT_TRUE(e->call(u"f", {}).isAbsent());
    EXPECT_TRUE(console.contains("call exception script time limit reached"));
    // The clock was read at the start and once a slice: the call ended in the slice after its
    // time ran out, whatever instructions were left.
    const auto spent = static_cast<int64_t>(limits.instructions) - e->core().budget().stepsLeft();
    EXPECT_GE(spent, c.slices * ScriptBudget::kInstructionSlice) << c.seconds;
    EXPECT_LE(spent, (c.slices + 2) * ScriptBudget::kInstructionSlice) << c.seconds;
    e->core().budget().setThreadClock(nullptr);
  }
  platform::RunLoop::resetMainForTesting();
}

// On the real clock, read only once the monotonic time since its last reading could take the
// call past its time: the call still ends in its time's error, and not before its thread has
// used that time.
TEST(InterpreterTest, OnTheRealClockACallEndsOnceItsThreadHasUsedItsTime) {
  testsupport::ConsoleCapture console;
  platform::RunLoop::resetMainForTesting();
  ScriptLimits limits;
  limits.seconds = 0.05;
  limits.instructions = uint64_t{1} << 40;
  auto e = scripttest::engine(scripttest::function("again: NOP\n JMP8 again"), limits);
  const double before = platform::threadCpuSeconds();
  EXPECT_TRUE(e->call(u"f", {}).isAbsent());
  EXPECT_GE(platform::threadCpuSeconds() - before, limits.seconds);
  EXPECT_TRUE(console.contains("call exception script time limit reached"));
}
