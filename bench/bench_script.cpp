// The game script machine against Lua 5.4 on the same programs, two ways.
//
// In process: four small programs, then the shapes of the work games do, each run as one host
// call from the engine (collection at its end included) and as one protected Lua call; one
// line per program, "ratio <program> <script ÷ lua CPU ns/op>" (CPU time, so that other work
// on a shared machine does not skew the comparison), then the peak memory of the data shape
// on both sides.
//
// Whole processes: six programs of the shapes games are made of, each as an image run by
// ombrix-script and as a chunk run by the lua5.4 interpreter, timed in paired rounds by the
// CPU time (user + system) each process took, less that tool's start-up (a program that
// returns at once); one line per shape, "process-ratio <shape> <script ÷ lua>", and the
// start-up of each tool on its own. Flags (before the benchmark library's own):
//   --processes-only / --no-processes   run only / skip the whole-process comparisons
//   --rounds=N          paired rounds (default 5); the medians are compared, the minimums shown
//   --cpu=N             pins every timed process to CPU N
//   --tool=PATH         the ombrix-script to time (default: this build's)
//   --lua=PATH          the Lua interpreter (default: lua5.4 found when configured)
//   --only=A,B,...      times only the named shapes (and the start-up)
//   --write-images=DIR  writes the image of every program and shape into DIR (one file
//                       each, named after it: fuzz seeds), and each process shape's Lua
//                       chunk beside its image (NAME.lua), and exits
#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "bench/BenchCommandLine.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "tools/script/ScriptAssembler.h"

namespace {

struct Program {
  const char* name;
  // Export "run" (global 3) of the script; function run() of the Lua chunk. Both keep their
  // working values in locals and their functions in globals, as the games' compiler does.
  const char* script;
  const char* lua;
  // The one integer argument of run, or none when negative.
  int argument = -1;
};

const Program kPrograms[] = {
    {"fib25",
     ".export run 3\n"
     " PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 fib\n STORE16 4\n END\n"
     "run: LOAD16 4\n PUSH_INT8 25\n CALL 1\n RETURN\n"
     "fib: LOAD8 -1\n PUSH_INT8 2\n LT\n JMP_FALSE8 rec\n LOAD8 -1\n RETURN\n"
     "rec: LOAD16 4\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n"
     " LOAD16 4\n LOAD8 -1\n PUSH_INT8 2\n SUB\n CALL 1\n ADD\n RETURN\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(25) end\n"},
    {"loop_add_1e6",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
     "loop: LOAD8 -2\n LOAD8 -1\n ADD\n STORE8 -2\n INC_LOCAL8 -1\n"
     " LOAD8 -1\n PUSH_INT32 1000000\n LT\n JMP_TRUE8 loop\n LOAD8 -2\n RETURN\n",
     "function run() local i, s = 0, 0 while i < 1000000 do s = s + i i = i + 1 end return s "
     "end\n"},
    {"int_to_string_1000",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_DATA \"\"\n STORE8 -2\n PUSH_INT8 1\n STORE8 -1\n"
     "loop: LOAD8 -2\n LOAD8 -1\n NATIVE intToString 1\n ADD\n STORE8 -2\n INC_LOCAL8 -1\n"
     " LOAD8 -1\n PUSH_INT16 1000\n LE\n JMP_TRUE8 loop\n LOAD8 -2\n NATIVE sizeOf 1\n RETURN\n",
     "function run() local t, i = '', 1 while i <= 1000 do t = t .. tostring(i) i = i + 1 end "
     "return #t end\n"},
    {"pairs_1e5",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: MAKE_ARRAY 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -1\n"
     "loop: LOAD8 -2\n LOAD8 -1\n LOAD8 -1\n MAKE_ARRAY 2\n NATIVE append 2\n POP\n INC_LOCAL8 -1\n"
     " LOAD8 -1\n PUSH_INT32 100000\n LT\n JMP_TRUE8 loop\n LOAD8 -2\n NATIVE sizeOf 1\n RETURN\n",
     "function run() local l, i = {}, 0 while i < 100000 do l[#l + 1] = {i, i} i = i + 1 end "
     "local n = #l l = nil collectgarbage('collect') return n end\n"},
    // The shapes of the work games do. Each Lua chunk states the script's algorithm statement
    // by statement (while loops, the same calls), as a person would write it in Lua.
    // Recursive calls.
    {"shape_calls_fib27",
     ".export run 3\n"
     " PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 fib\n STORE16 4\n END\n"
     "run: LOAD16 4\n PUSH_INT8 27\n CALL 1\n RETURN\n"
     "fib: LOAD8 -1\n PUSH_INT8 2\n LT\n JMP_FALSE8 rec\n LOAD8 -1\n RETURN\n"
     "rec: LOAD16 4\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n"
     " LOAD16 4\n LOAD8 -1\n PUSH_INT8 2\n SUB\n CALL 1\n ADD\n RETURN\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(27) end\n"},
    // A sieve of the primes up to 100,000 over an array the zeroArray native makes (in Lua,
    // a loop fills the table).
    {"shape_sieve_1e5",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_INT32 100001\n NATIVE zeroArray 1\n STORE8 -1\n"
     " PUSH_INT8 0\n STORE8 -3\n PUSH_INT8 2\n STORE8 -2\n"
     "outer: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n JMP_TRUE8 next\n INC_LOCAL8 -3\n"
     " LOAD8 -2\n PUSH_INT16 316\n GT\n JMP_TRUE8 next\n"
     " LOAD8 -2\n LOAD8 -2\n MUL\n STORE8 -4\n"
     "inner: LOAD8 -4\n PUSH_INT32 100000\n GT\n JMP_TRUE8 next\n"
     " PUSH_INT8 1\n LOAD8 -1\n LOAD8 -4\n INDEX_SET\n"
     " LOAD8 -4\n LOAD8 -2\n ADD\n STORE8 -4\n JMP8 inner\n"
     "next: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 100000\n LE\n JMP_TRUE8 outer\n"
     " LOAD8 -3\n RETURN\n",
     "function run() local n = 100000 local flags, i = {}, 0\n"
     " while i <= n do flags[i] = 0 i = i + 1 end\n"
     " local count = 0 i = 2\n"
     " while i <= n do\n"
     "  if flags[i] == 0 then count = count + 1\n"
     "   if i <= 316 then local j = i * i while j <= n do flags[j] = 1 j = j + i end end\n"
     "  end\n"
     "  i = i + 1\n"
     " end\n"
     " return count end\n"},
    // Nested integer loops: multiply and modulo into a global, counters in locals.
    {"shape_int_loops_300x1000",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_INT8 0\n STORE16 5\n PUSH_INT8 0\n STORE8 -1\n"
     "outer: PUSH_INT8 0\n STORE8 -2\n"
     "inner: LOAD16 5\n LOAD8 -1\n LOAD8 -2\n MUL\n ADD\n PUSH_INT32 1000003\n MOD\n"
     " STORE16 5\n INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 1000\n LT\n JMP_TRUE8 inner\n"
     " INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT16 300\n LT\n JMP_TRUE8 outer\n"
     " LOAD16 5\n RETURN\n",
     "function run() acc = 0 local i = 0\n"
     " while i < 300 do local j = 0\n"
     "  while j < 1000 do acc = (acc + i * j) % 1000003 j = j + 1 end\n"
     "  i = i + 1 end\n"
     " return acc end\n"},
    // Many short-lived arrays: each made empty, filled with eight appends, summed by a loop.
    {"shape_short_arrays_1e4",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -4\n"
     "outer: MAKE_ARRAY 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
     "fill: LOAD8 -2\n LOAD8 -3\n LOAD8 -1\n ADD\n NATIVE append 2\n POP\n"
     " INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT8 8\n LT\n JMP_TRUE8 fill\n"
     " PUSH_INT8 0\n STORE8 -3\n"
     "sum: LOAD8 -4\n LOAD8 -2\n LOAD8 -3\n INDEX_GET\n ADD\n STORE8 -4\n"
     " INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT8 8\n LT\n JMP_TRUE8 sum\n"
     " INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT16 10000\n LT\n JMP_TRUE8 outer\n"
     " LOAD8 -4\n RETURN\n",
     "function run() local k, total = 0, 0\n"
     " while k < 10000 do local a, i = {}, 0\n"
     "  while i < 8 do a[#a + 1] = i + k i = i + 1 end\n"
     "  i = 0 while i < 8 do total = total + a[i + 1] i = i + 1 end\n"
     "  k = k + 1 end\n"
     " return total end\n"},
    // A hash table written in script over two arrays: open addressing with linear probing,
    // 3,000 keys inserted, then each found and its value updated three times.
    {"shape_hash_table_3000",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 slot\n STORE16 4\n END\n"
     // slot(keys, key): the index that holds key, or the empty one where it goes.
     "slot: LOAD8 -2\n PUSH_INT8 31\n MUL\n PUSH_INT16 4095\n AND\n STORE8 -3\n"
     "probe: LOAD8 -1\n LOAD8 -3\n INDEX_GET\n STORE8 -4\n"
     " LOAD8 -4\n PUSH_INT8 0\n EQ\n JMP_TRUE8 found\n"
     " LOAD8 -4\n LOAD8 -2\n EQ\n JMP_TRUE8 found\n"
     " LOAD8 -3\n PUSH_INT8 1\n ADD\n PUSH_INT16 4095\n AND\n STORE8 -3\n JMP8 probe\n"
     "found: LOAD8 -3\n RETURN\n"
     // run: keys -1, values -2, k -3, h -4, round -5, key -6.
     "run: PUSH_INT16 4096\n NATIVE zeroArray 1\n STORE8 -1\n"
     " PUSH_INT16 4096\n NATIVE zeroArray 1\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
     "insert: LOAD8 -3\n PUSH_INT16 7919\n MUL\n PUSH_INT32 1000003\n MOD\n PUSH_INT8 1\n"
     " ADD\n STORE8 -6\n LOAD16 4\n LOAD8 -1\n LOAD8 -6\n CALL 2\n STORE8 -4\n"
     " LOAD8 -6\n LOAD8 -1\n LOAD8 -4\n INDEX_SET\n LOAD8 -3\n LOAD8 -2\n LOAD8 -4\n INDEX_SET\n"
     " INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT16 3000\n LT\n JMP_TRUE8 insert\n"
     " PUSH_INT8 0\n STORE8 -5\n"
     "round: PUSH_INT8 0\n STORE8 -3\n"
     "update: LOAD8 -3\n PUSH_INT16 7919\n MUL\n PUSH_INT32 1000003\n MOD\n PUSH_INT8 1\n"
     " ADD\n STORE8 -6\n LOAD16 4\n LOAD8 -1\n LOAD8 -6\n CALL 2\n STORE8 -4\n"
     " LOAD8 -2\n LOAD8 -4\n INDEX_GET\n PUSH_INT8 1\n ADD\n LOAD8 -2\n LOAD8 -4\n INDEX_SET\n"
     " INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT16 3000\n LT\n JMP_TRUE8 update\n"
     " INC_LOCAL8 -5\n LOAD8 -5\n PUSH_INT8 3\n LT\n JMP_TRUE8 round\n"
     " LOAD8 -2\n LOAD16 4\n LOAD8 -1\n PUSH_INT16 2999\n PUSH_INT16 7919\n MUL\n"
     " PUSH_INT32 1000003\n MOD\n PUSH_INT8 1\n ADD\n CALL 2\n INDEX_GET\n RETURN\n",
     "function slot(keys, key) local h = (key * 31) & 4095\n"
     " while true do local k = keys[h + 1] if k == 0 or k == key then return h end\n"
     "  h = (h + 1) & 4095 end end\n"
     "function run() local keys, values, k = {}, {}, 0\n"
     " local i = 1 while i <= 4096 do keys[i] = 0 values[i] = 0 i = i + 1 end\n"
     " while k < 3000 do local key = k * 7919 % 1000003 + 1 local h = slot(keys, key)\n"
     "  keys[h + 1] = key values[h + 1] = k k = k + 1 end\n"
     " local round = 0 while round < 3 do k = 0\n"
     "  while k < 3000 do local key = k * 7919 % 1000003 + 1 local h = slot(keys, key)\n"
     "   values[h + 1] = values[h + 1] + 1 k = k + 1 end\n"
     "  round = round + 1 end\n"
     " return values[slot(keys, 2999 * 7919 % 1000003 + 1) + 1] end\n"},
    // Many short data values built by concatenation and measured: n texts of the form
    // "item<i>:<i mod 97>;", the sum of their lengths. The argument is n.
    {"shape_data_concat_2e4",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     "run: PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
     "loop: PUSH_DATA \"item\"\n LOAD8 -2\n NATIVE intToString 1\n ADD\n PUSH_DATA \":\"\n ADD\n"
     " LOAD8 -2\n PUSH_INT8 97\n MOD\n NATIVE intToString 1\n ADD\n PUSH_DATA \";\"\n ADD\n"
     " STORE8 -4\n LOAD8 -3\n LOAD8 -4\n NATIVE sizeOf 1\n ADD\n STORE8 -3\n"
     " INC_LOCAL8 -2\n LOAD8 -2\n LOAD8 -1\n LT\n JMP_TRUE8 loop\n LOAD8 -3\n RETURN\n",
     "function run(n) local i, total = 0, 0\n"
     " while i < n do local s = 'item' .. tostring(i) .. ':' .. tostring(i % 97) .. ';'\n"
     "  total = total + #s i = i + 1 end\n"
     " return total end\n",
     20000},
};

void BM_Script(benchmark::State& state, const Program* program) {
  std::string error;
  auto image = ombrix::assembleScript(program->script, &error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  const platform::Value args = program->argument < 0
                                   ? platform::Value()
                                   : platform::Value::array({platform::Value(program->argument)});
  for (auto _ : state) {
    platform::Value result = engine.call(u"run", args);
    if (result.isAbsent()) state.SkipWithError("script failed");
    benchmark::DoNotOptimize(result);
  }
}

void BM_Lua(benchmark::State& state, const Program* program) {
  std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
  luaL_openlibs(lua.get());
  if (luaL_dostring(lua.get(), program->lua) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua.get(), -1));
    return;
  }
  for (auto _ : state) {
    lua_getglobal(lua.get(), "run");
    if (program->argument >= 0) lua_pushinteger(lua.get(), program->argument);
    if (lua_pcall(lua.get(), program->argument >= 0 ? 1 : 0, 1, 0) != LUA_OK)
      state.SkipWithError(lua_tostring(lua.get(), -1));
    benchmark::DoNotOptimize(lua_tointeger(lua.get(), -1));
    lua_pop(lua.get(), 1);
  }
}

// The memory of Lua's heap, counted by its allocator.
struct LuaHeap {
  size_t used = 0;
  size_t peak = 0;
  static void* allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto* heap = static_cast<LuaHeap*>(self);
    if (block) heap->used -= oldSize;
    if (newSize == 0) {
      std::free(block);
      return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (!grown) {
      if (block) heap->used += oldSize;
      return nullptr;
    }
    heap->used += newSize;
    heap->peak = std::max(heap->peak, heap->used);
    return grown;
  }
};

// One call of the data shape with 200,000 iterations on each side: the most memory the
// script's pool (objects, buffers and stack, as its budget counts them) and Lua's heap held.
void reportDataMemory(const Program& program) {
  constexpr int kIterations = 200'000;
  std::string error;
  auto image = ombrix::assembleScript(program.script, &error);
  if (!image) return;
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  ombrix::ScriptBudget& budget = engine.core().budget();
  budget.resetPeak();
  const platform::Value result =
      engine.call(u"run", platform::Value::array({platform::Value(kIterations)}));
  const size_t scriptPeak = budget.peak();

  LuaHeap heap;
  std::unique_ptr<lua_State, void (*)(lua_State*)> lua(lua_newstate(LuaHeap::allocate, &heap),
                                                       lua_close);
  luaL_openlibs(lua.get());
  if (luaL_dostring(lua.get(), program.lua) != LUA_OK) return;
  heap.peak = heap.used;
  lua_getglobal(lua.get(), "run");
  lua_pushinteger(lua.get(), kIterations);
  const bool luaDone = lua_pcall(lua.get(), 1, 1, 0) == LUA_OK;
  std::printf("memory %s n=%d script %.1f KiB (%s) lua %.1f KiB (%s) ratio %.2f\n", program.name,
              kIterations, scriptPeak / 1024.0, result.isAbsent() ? "failed" : "completed",
              heap.peak / 1024.0, luaDone ? "completed" : "failed",
              static_cast<double>(scriptPeak) / static_cast<double>(heap.peak));
}

// One call of the program on each side: both must give the same answer, or the ratio
// compares different work.
bool sameAnswer(const Program& program) {
  std::string error;
  auto image = ombrix::assembleScript(program.script, &error);
  if (!image) return false;
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  const platform::Value args = program.argument < 0
                                   ? platform::Value()
                                   : platform::Value::array({platform::Value(program.argument)});
  const platform::Value script = engine.call(u"run", args);
  std::unique_ptr<lua_State, void (*)(lua_State*)> lua(luaL_newstate(), lua_close);
  luaL_openlibs(lua.get());
  if (luaL_dostring(lua.get(), program.lua) != LUA_OK) return false;
  lua_getglobal(lua.get(), "run");
  if (program.argument >= 0) lua_pushinteger(lua.get(), program.argument);
  if (lua_pcall(lua.get(), program.argument >= 0 ? 1 : 0, 1, 0) != LUA_OK) return false;
  // Script integers have 31 bits: Lua's answer wraps as they do.
  const int64_t expected = ombrix::intOf(ombrix::intValue(lua_tointeger(lua.get(), -1)));
  const bool same = script.isNumber() && script.longLongValue() == expected;
  if (!same)
    std::printf("answer %s script %lld lua %lld differ\n", program.name,
                static_cast<long long>(script.isNumber() ? script.longLongValue() : -1),
                static_cast<long long>(expected));
  return same;
}

// Remembers the time per iteration of every run, by name, as it reports it.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        nsPerOp[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerOp;
};

// --- Whole processes

struct Shape {
  const char* name;
  // Export "run" (global 3), called with no arguments; the Lua chunk prints run().
  const char* script;
  const char* lua;
};

// The programs games are made of, each written once for the machine (locals for working
// values, globals for functions, as the games' compiler leaves them) and once in Lua statement
// by statement. Both print the same integer.
const Shape kShapes[] = {
    // A hash table in script: 257 buckets, each a pair [keys, vals]; 4,000 text keys made by
    // intToString, hashed byte by byte (sizeOf, byteValue), found with arrayIndexOf in their
    // bucket's keys, counted in its vals; 1,000,000 lookups, then a pass over every bucket
    // that reads each key back with parseInt.
    {"hash_table_text",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 hash\n STORE16 4\n END\n"
     // hash(key): locals key -1, h -2, j -3, n -4.
     "hash: LOAD8 -1\n NATIVE sizeOf 1\n STORE8 -4\n PUSH_INT8 0\n STORE8 -2\n"
     " PUSH_INT8 0\n STORE8 -3\n"
     "byte: LOAD8 -3\n LOAD8 -4\n LT\n JMP_FALSE8 hashed\n"
     " LOAD8 -2\n PUSH_INT8 31\n MUL\n LOAD8 -1\n LOAD8 -3\n INDEX_GET\n NATIVE byteValue 1\n ADD\n"
     " PUSH_INT32 65521\n MOD\n STORE8 -2\n INC_LOCAL8 -3\n JMP8 byte\n"
     "hashed: LOAD8 -2\n PUSH_INT16 257\n MOD\n RETURN\n"
     // run: buckets -1, i -2, key -3, h -4, bucket -5, keys -6, idx -7, vals -8, total -9,
     // j -10, n -11.
     "run: PUSH_INT16 257\n NATIVE zeroArray 1\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
     "make: MAKE_ARRAY 0\n MAKE_ARRAY 0\n MAKE_ARRAY 2\n LOAD8 -1\n LOAD8 -2\n INDEX_SET\n"
     " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 257\n LT\n JMP_TRUE8 make\n"
     " PUSH_INT8 0\n STORE8 -2\n"
     "lookup: LOAD8 -2\n PUSH_INT16 4000\n MOD\n NATIVE intToString 1\n STORE8 -3\n"
     " LOAD16 4\n LOAD8 -3\n CALL 1\n STORE8 -4\n"
     " LOAD8 -1\n LOAD8 -4\n INDEX_GET\n STORE8 -5\n"
     " LOAD8 -5\n PUSH_INT8 0\n INDEX_GET\n STORE8 -6\n"
     " LOAD8 -5\n PUSH_INT8 1\n INDEX_GET\n STORE8 -8\n"
     " LOAD8 -6\n LOAD8 -3\n NATIVE arrayIndexOf 2\n STORE8 -7\n"
     " LOAD8 -7\n PUSH_INT8 0\n LT\n JMP_FALSE8 found\n"
     " LOAD8 -6\n LOAD8 -3\n NATIVE append 2\n POP\n"
     " LOAD8 -8\n PUSH_INT8 1\n NATIVE append 2\n POP\n JMP8 next\n"
     "found: LOAD8 -8\n LOAD8 -7\n INDEX_GET\n PUSH_INT8 1\n ADD\n LOAD8 -8\n LOAD8 -7\n "
     "INDEX_SET\n"
     "next: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 1000000\n LT\n JMP_TRUE16 lookup\n"
     " PUSH_INT8 0\n STORE8 -9\n PUSH_INT8 0\n STORE8 -2\n"
     "bucket: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -5\n"
     " LOAD8 -5\n PUSH_INT8 0\n INDEX_GET\n STORE8 -6\n"
     " LOAD8 -5\n PUSH_INT8 1\n INDEX_GET\n STORE8 -8\n"
     " LOAD8 -6\n NATIVE sizeOf 1\n STORE8 -11\n PUSH_INT8 0\n STORE8 -10\n"
     "entry: LOAD8 -10\n LOAD8 -11\n LT\n JMP_FALSE8 entries\n"
     " LOAD8 -9\n LOAD8 -6\n LOAD8 -10\n INDEX_GET\n NATIVE parseInt 1\n"
     " LOAD8 -8\n LOAD8 -10\n INDEX_GET\n MUL\n ADD\n PUSH_INT32 1000003\n MOD\n STORE8 -9\n"
     " INC_LOCAL8 -10\n JMP8 entry\n"
     "entries: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 257\n LT\n JMP_TRUE8 bucket\n"
     " LOAD8 -9\n RETURN\n",
     "function hash(key) local n = #key local h, j = 0, 0\n"
     " while j < n do h = (h * 31 + (string.byte(key, j + 1) & 255)) % 65521 j = j + 1 end\n"
     " return h % 257 end\n"
     "local function arrayIndexOf(t, x) local i, n = 1, #t\n"
     " while i <= n do if t[i] == x then return i - 1 end i = i + 1 end\n"
     " return -1 end\n"
     "function run() local buckets, i = {}, 0\n"
     " while i < 257 do buckets[i + 1] = {{}, {}} i = i + 1 end\n"
     " i = 0\n"
     " while i < 1000000 do local key = tostring(i % 4000) local h = hash(key)\n"
     "  local bucket = buckets[h + 1] local keys, vals = bucket[1], bucket[2]\n"
     "  local idx = arrayIndexOf(keys, key)\n"
     "  if idx < 0 then keys[#keys + 1] = key vals[#vals + 1] = 1\n"
     "  else vals[idx + 1] = vals[idx + 1] + 1 end\n"
     "  i = i + 1 end\n"
     " local total = 0 i = 0\n"
     " while i < 257 do local bucket = buckets[i + 1] local keys, vals = bucket[1], bucket[2]\n"
     "  local n, j = #keys, 0\n"
     "  while j < n do total = (total + math.tointeger(tonumber(keys[j + 1])) * vals[j + 1]) "
     "% 1000003 j = j + 1 end\n"
     "  i = i + 1 end\n"
     " return total end\n"
     "print(run())\n"},
    // Many short-lived small arrays: 1,000,000 made with two elements, grown to 2-8 by
    // appends, read at both ends and in the middle, and dropped; one array that contains
    // itself held in a global.
    {"short_arrays",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n"
     " MAKE_ARRAY 0\n STORE16 4\n LOAD16 4\n LOAD16 4\n NATIVE append 2\n POP\n END\n"
     // run: total -1, i -2, a -3, n -4, k -5.
     "run: PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
     "loop: LOAD8 -2\n LOAD8 -2\n PUSH_INT8 1\n ADD\n MAKE_ARRAY 2\n STORE8 -3\n"
     " LOAD8 -2\n PUSH_INT8 7\n MOD\n PUSH_INT8 2\n ADD\n STORE8 -4\n PUSH_INT8 2\n STORE8 -5\n"
     "fill: LOAD8 -5\n LOAD8 -4\n LT\n JMP_FALSE8 filled\n"
     " LOAD8 -3\n LOAD8 -2\n LOAD8 -5\n MUL\n NATIVE append 2\n POP\n INC_LOCAL8 -5\n JMP8 fill\n"
     "filled: LOAD8 -1\n LOAD8 -3\n PUSH_INT8 0\n INDEX_GET\n ADD\n"
     " LOAD8 -3\n PUSH_INT8 -1\n INDEX_GET\n ADD\n"
     " LOAD8 -3\n LOAD8 -2\n LOAD8 -4\n MOD\n INDEX_GET\n ADD\n"
     " PUSH_INT32 1000003\n MOD\n STORE8 -1\n"
     " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 1000000\n LT\n JMP_TRUE8 loop\n"
     " LOAD8 -1\n LOAD16 4\n NATIVE sizeOf 1\n ADD\n"
     " LOAD16 4\n PUSH_INT8 0\n INDEX_GET\n NATIVE sizeOf 1\n ADD\n RETURN\n",
     "g = {} g[#g + 1] = g\n"
     "function run() local total, i = 0, 0\n"
     " while i < 1000000 do local a = {i, i + 1}\n"
     "  local n = i % 7 + 2 local k = 2\n"
     "  while k < n do a[#a + 1] = i * k k = k + 1 end\n"
     "  total = (total + a[1] + a[#a] + a[i % n + 1]) % 1000003\n"
     "  i = i + 1 end\n"
     " return total + #g + #g[1] end\n"
     "print(run())\n"},
    // Nested integer loops over locals: 3,000 × 2,000 steps of multiply, add, modulo and a
    // compare.
    {"int_loops",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     // run: s -1, i -2, j -3.
     "run: PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
     "outer: PUSH_INT8 0\n STORE8 -3\n"
     "inner: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MUL\n ADD\n PUSH_INT32 1000003\n MOD\n STORE8 -1\n"
     " LOAD8 -3\n PUSH_INT8 3\n MOD\n PUSH_INT8 0\n EQ\n JMP_FALSE8 skip\n"
     " LOAD8 -1\n PUSH_INT8 7\n ADD\n STORE8 -1\n"
     "skip: INC_LOCAL8 -3\n LOAD8 -3\n PUSH_INT16 2000\n LT\n JMP_TRUE8 inner\n"
     " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 3000\n LT\n JMP_TRUE8 outer\n"
     " LOAD8 -1\n RETURN\n",
     "function run() local s, i = 0, 0\n"
     " while i < 3000 do local j = 0\n"
     "  while j < 2000 do s = (s + i * j) % 1000003\n"
     "   if j % 3 == 0 then s = s + 7 end\n"
     "   j = j + 1 end\n"
     "  i = i + 1 end\n"
     " return s end\n"
     "print(run())\n"},
    // The same loops in a function whose bounds and divisor are its arguments: the sum of
    // (i * j) mod k kept modulo a prime.
    {"int_loops_args",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 loops\n STORE16 4\n END\n"
     "run: LOAD16 4\n PUSH_INT16 3000\n PUSH_INT16 2000\n PUSH_INT8 7\n CALL 3\n RETURN\n"
     // loops(n, m, k): s -4, i -5, j -6.
     "loops: PUSH_INT8 0\n STORE8 -4\n PUSH_INT8 0\n STORE8 -5\n"
     "outer: PUSH_INT8 0\n STORE8 -6\n"
     "inner: LOAD8 -4\n LOAD8 -5\n LOAD8 -6\n MUL\n LOAD8 -3\n MOD\n ADD\n PUSH_INT32 1000003\n"
     " MOD\n STORE8 -4\n INC_LOCAL8 -6\n LOAD8 -6\n LOAD8 -2\n LT\n JMP_TRUE8 inner\n"
     " INC_LOCAL8 -5\n LOAD8 -5\n LOAD8 -1\n LT\n JMP_TRUE8 outer\n"
     " LOAD8 -4\n RETURN\n",
     "function loops(n, m, k) local s, i = 0, 0\n"
     " while i < n do local j = 0\n"
     "  while j < m do s = (s + i * j % k) % 1000003 j = j + 1 end\n"
     "  i = i + 1 end\n"
     " return s end\n"
     "function run() return loops(3000, 2000, 7) end\n"
     "print(run())\n"},
    // Recursive calls with one argument: fib(32).
    {"recursive_fib",
     ".export run 3\n"
     " PUSH_ADDR16 run\n STORE16 3\n PUSH_ADDR16 fib\n STORE16 4\n END\n"
     "run: LOAD16 4\n PUSH_INT8 32\n CALL 1\n RETURN\n"
     "fib: LOAD8 -1\n PUSH_INT8 2\n LT\n JMP_FALSE8 rec\n LOAD8 -1\n RETURN\n"
     "rec: LOAD16 4\n LOAD8 -1\n PUSH_INT8 1\n SUB\n CALL 1\n"
     " LOAD16 4\n LOAD8 -1\n PUSH_INT8 2\n SUB\n CALL 1\n ADD\n RETURN\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(32) end\n"
     "print(run())\n"},
    // A long text: 12,000 numbers, each followed by ";", appended by concatenation; then its
    // size, its separators (countOf), the last place of one number (searchData) and the
    // length of a part of it (substring, textLength).
    {"long_text",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     // run: t -1, i -2.
     "run: PUSH_DATA \"\"\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
     "loop: LOAD8 -1\n LOAD8 -2\n NATIVE intToString 1\n ADD\n PUSH_DATA \";\"\n ADD\n STORE8 -1\n"
     " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 12000\n LT\n JMP_TRUE8 loop\n"
     " LOAD8 -1\n NATIVE sizeOf 1\n"
     " LOAD8 -1\n PUSH_DATA \";\"\n NATIVE countOf 2\n ADD\n"
     " LOAD8 -1\n PUSH_DATA \"11999;\"\n NATIVE searchData 2\n ADD\n"
     " LOAD8 -1\n PUSH_INT8 100\n PUSH_INT16 200\n NATIVE substring 3\n NATIVE textLength 1\n ADD\n"
     " RETURN\n",
     "function run() local t, i = '', 0\n"
     " while i < 12000 do t = t .. tostring(i) .. ';' i = i + 1 end\n"
     " local r = #t\n"
     " local _, separators = string.gsub(t, ';', ';') r = r + separators\n"
     " r = r + string.find(t, '11999;', 1, true) - 1\n"
     " r = r + #string.sub(t, 101, 200)\n"
     " return r end\n"
     "print(run())\n"},
    // A sieve of the primes up to 2,000,000 over an array the zeroArray native makes (in Lua,
    // a loop fills the table).
    {"sieve",
     ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
     // run: flags -1, i -2, count -3, j -4.
     "run: PUSH_INT32 2000001\n NATIVE zeroArray 1\n STORE8 -1\n"
     " PUSH_INT8 0\n STORE8 -3\n PUSH_INT8 2\n STORE8 -2\n"
     "outer: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n JMP_TRUE8 next\n INC_LOCAL8 -3\n"
     " LOAD8 -2\n PUSH_INT16 1414\n GT\n JMP_TRUE8 next\n"
     " LOAD8 -2\n LOAD8 -2\n MUL\n STORE8 -4\n"
     "inner: LOAD8 -4\n PUSH_INT32 2000000\n GT\n JMP_TRUE8 next\n"
     " PUSH_INT8 1\n LOAD8 -1\n LOAD8 -4\n INDEX_SET\n"
     " LOAD8 -4\n LOAD8 -2\n ADD\n STORE8 -4\n JMP8 inner\n"
     "next: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 2000000\n LE\n JMP_TRUE8 outer\n"
     " LOAD8 -3\n RETURN\n",
     "function run() local n = 2000000 local flags, i = {}, 0\n"
     " while i <= n do flags[i] = 0 i = i + 1 end\n"
     " local count = 0 i = 2\n"
     " while i <= n do\n"
     "  if flags[i] == 0 then count = count + 1\n"
     "   if i <= 1414 then local j = i * i while j <= n do flags[j] = 1 j = j + i end end\n"
     "  end\n"
     "  i = i + 1\n"
     " end\n"
     " return count end\n"
     "print(run())\n"},
};

// A call that returns at once: what each tool spends to start.
const Shape kStartup = {"startup",
                        ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
                        "run: PUSH_INT8 0\n RETURN\n",
                        "function run() return 0 end\nprint(run())\n"};

// Shapes made for several sizes and layouts, so that neither side is tuned to one program.
// Their texts live as long as the benchmark.
std::string& kept(std::string text) {
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text));
}

std::string replaced(std::string text,
                     std::initializer_list<std::pair<const char*, std::string>> values) {
  for (const auto& [key, value] : values)
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, std::strlen(key), value);
  return text;
}

// A decoder of the state text a server sends: `records` records of `fields` numbers, "id,f1,f2;"
// (field f of record r is (r * (7 + 6f) + f * f) mod `modulus`, the first the id), built once
// with intToString and ADD; then each of `rounds` rounds scans the text byte by byte (data
// INDEX_GET), folds the digits into numbers, appends each number to its record and each
// record to the round's list, and folds every field of every record into the answer.
Shape decoderShape(const char* name, int records, int fields, int modulus, int rounds) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: text -1, r -2, total -3, round -4, n -5, list -6, rec -7, num -8, i -9, c -10,
      // k -11, m -12, x -13, j -14, w -15.
      "run: PUSH_DATA \"\"\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
      "build: LOAD8 -1\n LOAD8 -2\n NATIVE intToString 1\n ADD\n";
  for (int f = 1; f < fields; ++f)
    script += replaced(
        " PUSH_DATA \",\"\n ADD\n LOAD8 -2\n PUSH_INT16 @MUL@\n MUL\n PUSH_INT16 @SQUARE@\n ADD\n"
        " PUSH_INT32 @MODULUS@\n MOD\n NATIVE intToString 1\n ADD\n",
        {{"@MUL@", std::to_string(7 + 6 * f)}, {"@SQUARE@", std::to_string(f * f)}});
  script +=
      " PUSH_DATA \";\"\n ADD\n STORE8 -1\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @RECORDS@\n LT\n JMP_TRUE16 build\n"
      " PUSH_INT8 0\n STORE8 -3\n PUSH_INT8 0\n STORE8 -4\n LOAD8 -1\n NATIVE sizeOf 1\n STORE8 "
      "-5\n"
      "round: MAKE_ARRAY 0\n STORE8 -6\n MAKE_ARRAY 0\n STORE8 -7\n PUSH_INT8 0\n STORE8 -8\n"
      " PUSH_INT8 0\n STORE8 -9\n"
      "scan: LOAD8 -9\n LOAD8 -5\n LT\n JMP_FALSE16 scanned\n"
      " LOAD8 -1\n LOAD8 -9\n INDEX_GET\n STORE8 -10\n"
      " LOAD8 -10\n PUSH_INT8 44\n EQ\n JMP_FALSE8 other\n"
      " LOAD8 -7\n LOAD8 -8\n NATIVE append 2\n POP\n PUSH_INT8 0\n STORE8 -8\n JMP8 step\n"
      "other: LOAD8 -10\n PUSH_INT8 59\n EQ\n JMP_FALSE8 digit\n"
      " LOAD8 -7\n LOAD8 -8\n NATIVE append 2\n POP\n LOAD8 -6\n LOAD8 -7\n NATIVE append 2\n POP\n"
      " MAKE_ARRAY 0\n STORE8 -7\n PUSH_INT8 0\n STORE8 -8\n JMP8 step\n"
      "digit: LOAD8 -8\n PUSH_INT8 10\n MUL\n LOAD8 -10\n ADD\n PUSH_INT8 48\n SUB\n STORE8 -8\n"
      "step: INC_LOCAL8 -9\n JMP16 scan\n"
      "scanned: PUSH_INT8 0\n STORE8 -11\n LOAD8 -6\n NATIVE sizeOf 1\n STORE8 -12\n"
      "pass: LOAD8 -11\n LOAD8 -12\n LT\n JMP_FALSE8 passed\n"
      " LOAD8 -6\n LOAD8 -11\n INDEX_GET\n STORE8 -13\n"
      " LOAD8 -13\n NATIVE sizeOf 1\n STORE8 -15\n PUSH_INT8 0\n STORE8 -14\n"
      "field: LOAD8 -14\n LOAD8 -15\n LT\n JMP_FALSE8 fielded\n"
      " LOAD8 -3\n PUSH_INT8 31\n MUL\n LOAD8 -13\n LOAD8 -14\n INDEX_GET\n ADD\n"
      " PUSH_INT32 1000003\n MOD\n STORE8 -3\n INC_LOCAL8 -14\n JMP8 field\n"
      "fielded: INC_LOCAL8 -11\n JMP8 pass\n"
      "passed: INC_LOCAL8 -4\n LOAD8 -4\n PUSH_INT32 @ROUNDS@\n LT\n JMP_TRUE16 round\n"
      " LOAD8 -3\n RETURN\n";
  std::string lua =
      "function run() local text, r = '', 0\n while r < @RECORDS@ do text = text .. tostring(r)";
  for (int f = 1; f < fields; ++f)
    lua += replaced(" .. ',' .. tostring((r * @MUL@ + @SQUARE@) % @MODULUS@)",
                    {{"@MUL@", std::to_string(7 + 6 * f)}, {"@SQUARE@", std::to_string(f * f)}});
  lua +=
      " .. ';' r = r + 1 end\n"
      " local total, round, n = 0, 0, #text\n"
      " while round < @ROUNDS@ do local list, rec, num, i = {}, {}, 0, 0\n"
      "  while i < n do local c = string.byte(text, i + 1)\n"
      "   if c == 44 then rec[#rec + 1] = num num = 0\n"
      "   elseif c == 59 then rec[#rec + 1] = num list[#list + 1] = rec rec = {} num = 0\n"
      "   else num = num * 10 + c - 48 end\n"
      "   i = i + 1 end\n"
      "  local k, m = 0, #list\n"
      "  while k < m do local x = list[k + 1] local j, w = 0, #x\n"
      "   while j < w do total = (total * 31 + x[j + 1]) % 1000003 j = j + 1 end\n"
      "   k = k + 1 end\n"
      "  round = round + 1 end\n"
      " return total end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@RECORDS@", std::to_string(records)},
      {"@MODULUS@", std::to_string(modulus)},
      {"@ROUNDS@", std::to_string(rounds)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// A merge sort of records: `count` arrays [score, id] (and a third element when `wide`),
// score = id * 7919 mod 10007, merged bottom-up pass after pass into new arrays by comparing
// their scores (stable), the records shared between the passes; the answer folds the sorted
// ids.
Shape mergeSortShape(const char* name, int count, bool wide) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: src -1, n -2, width -3, dst -4, lo -5, mid -6, hi -7, i -8, j -9, a -10, b -11,
      // k -12, total -13.
      "run: MAKE_ARRAY 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -12\n"
      "make: LOAD8 -1\n LOAD8 -12\n PUSH_INT16 7919\n MUL\n PUSH_INT16 10007\n MOD\n LOAD8 -12\n";
  script += wide ? " LOAD8 -12\n PUSH_INT8 13\n MOD\n MAKE_ARRAY 3\n" : " MAKE_ARRAY 2\n";
  script +=
      " NATIVE append 2\n POP\n"
      " INC_LOCAL8 -12\n LOAD8 -12\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE8 make\n"
      " LOAD8 -1\n NATIVE sizeOf 1\n STORE8 -2\n PUSH_INT8 1\n STORE8 -3\n"
      "pass: LOAD8 -3\n LOAD8 -2\n LT\n JMP_FALSE16 sorted\n"
      " MAKE_ARRAY 0\n STORE8 -4\n PUSH_INT8 0\n STORE8 -5\n"
      "merge: LOAD8 -5\n LOAD8 -2\n LT\n JMP_FALSE16 merged\n"
      " LOAD8 -5\n LOAD8 -3\n ADD\n STORE8 -6\n"
      " LOAD8 -6\n LOAD8 -2\n GT\n JMP_FALSE8 midset\n LOAD8 -2\n STORE8 -6\n"
      "midset: LOAD8 -6\n LOAD8 -3\n ADD\n STORE8 -7\n"
      " LOAD8 -7\n LOAD8 -2\n GT\n JMP_FALSE8 hiset\n LOAD8 -2\n STORE8 -7\n"
      "hiset: LOAD8 -5\n STORE8 -8\n LOAD8 -6\n STORE8 -9\n"
      "both: LOAD8 -8\n LOAD8 -6\n LT\n JMP_FALSE8 restA\n LOAD8 -9\n LOAD8 -7\n LT\n"
      " JMP_FALSE8 restA\n"
      " LOAD8 -1\n LOAD8 -8\n INDEX_GET\n STORE8 -10\n LOAD8 -1\n LOAD8 -9\n INDEX_GET\n STORE8 "
      "-11\n"
      " LOAD8 -10\n PUSH_INT8 0\n INDEX_GET\n LOAD8 -11\n PUSH_INT8 0\n INDEX_GET\n LE\n"
      " JMP_FALSE8 takeB\n"
      " LOAD8 -4\n LOAD8 -10\n NATIVE append 2\n POP\n INC_LOCAL8 -8\n JMP8 both\n"
      "takeB: LOAD8 -4\n LOAD8 -11\n NATIVE append 2\n POP\n INC_LOCAL8 -9\n JMP8 both\n"
      "restA: LOAD8 -8\n LOAD8 -6\n LT\n JMP_FALSE8 restB\n"
      " LOAD8 -4\n LOAD8 -1\n LOAD8 -8\n INDEX_GET\n NATIVE append 2\n POP\n INC_LOCAL8 -8\n"
      " JMP8 restA\n"
      "restB: LOAD8 -9\n LOAD8 -7\n LT\n JMP_FALSE8 next\n"
      " LOAD8 -4\n LOAD8 -1\n LOAD8 -9\n INDEX_GET\n NATIVE append 2\n POP\n INC_LOCAL8 -9\n"
      " JMP8 restB\n"
      "next: LOAD8 -7\n STORE8 -5\n JMP16 merge\n"
      "merged: LOAD8 -4\n STORE8 -1\n LOAD8 -3\n LOAD8 -3\n ADD\n STORE8 -3\n JMP16 pass\n"
      "sorted: PUSH_INT8 0\n STORE8 -13\n PUSH_INT8 0\n STORE8 -12\n"
      "sum: LOAD8 -12\n LOAD8 -2\n LT\n JMP_FALSE8 done\n"
      " LOAD8 -13\n PUSH_INT8 31\n MUL\n LOAD8 -1\n LOAD8 -12\n INDEX_GET\n PUSH_INT8 1\n "
      "INDEX_GET\n"
      " ADD\n PUSH_INT32 1000003\n MOD\n STORE8 -13\n INC_LOCAL8 -12\n JMP8 sum\n"
      "done: LOAD8 -13\n RETURN\n";
  std::string lua = "function run() local src, k = {}, 0\n while k < @COUNT@ do src[#src + 1] = ";
  lua += wide ? "{k * 7919 % 10007, k, k % 13}" : "{k * 7919 % 10007, k}";
  lua +=
      " k = k + 1 end\n"
      " local n, width = #src, 1\n"
      " while width < n do local dst, lo = {}, 0\n"
      "  while lo < n do\n"
      "   local mid = lo + width if mid > n then mid = n end\n"
      "   local hi = mid + width if hi > n then hi = n end\n"
      "   local i, j = lo, mid\n"
      "   while i < mid and j < hi do local a, b = src[i + 1], src[j + 1]\n"
      "    if a[1] <= b[1] then dst[#dst + 1] = a i = i + 1 else dst[#dst + 1] = b j = j + 1 end\n"
      "   end\n"
      "   while i < mid do dst[#dst + 1] = src[i + 1] i = i + 1 end\n"
      "   while j < hi do dst[#dst + 1] = src[j + 1] j = j + 1 end\n"
      "   lo = hi end\n"
      "  src = dst width = width * 2 end\n"
      " local total = 0 k = 0\n"
      " while k < n do total = (total * 31 + src[k + 1][2]) % 1000003 k = k + 1 end\n"
      " return total end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@COUNT@", std::to_string(count)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// A frame update of sprites: `count` records held in an array, each [x, y, vx, vy] (with
// `wide`, [id, hits, x, y, vx, vy]: the same fields further in), moved in place every frame
// (two fields read, added, compared with the field's edges, the speed negated on a bounce,
// the position written back into the same record); then each sprite counted into a grid of
// cells by integer division, in a fresh zeroArray per frame, and the pairs sharing a cell
// (the collision candidates) folded into the answer.
Shape spriteShape(const char* name, int count, int frames, bool wide, int cell) {
  const int base = wide ? 2 : 0;
  const int columns = (1000 + cell - 1) / cell, rows = (700 + cell - 1) / cell;
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: sprites -1, i -2, s -3, x -4, v -5, frame -6, grid -7, c -8, total -9.
      "run: MAKE_ARRAY 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
      "make: LOAD8 -1\n";
  if (wide) script += " LOAD8 -2\n PUSH_INT8 0\n";
  script +=
      " LOAD8 -2\n PUSH_INT8 37\n MUL\n PUSH_INT16 1000\n MOD\n"
      " LOAD8 -2\n PUSH_INT8 91\n MUL\n PUSH_INT16 700\n MOD\n"
      " LOAD8 -2\n PUSH_INT8 7\n MOD\n PUSH_INT8 3\n SUB\n"
      " LOAD8 -2\n PUSH_INT8 5\n MOD\n PUSH_INT8 2\n SUB\n MAKE_ARRAY @FIELDS@\n NATIVE append 2\n"
      " POP\n INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE8 make\n"
      " PUSH_INT8 0\n STORE8 -9\n PUSH_INT8 0\n STORE8 -6\n"
      "frame: PUSH_INT8 0\n STORE8 -2\n"
      "move: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -3\n";
  for (int axis = 0; axis < 2; ++axis)
    script += replaced(
        " LOAD8 -3\n PUSH_INT8 @P@\n INDEX_GET\n LOAD8 -3\n PUSH_INT8 @V@\n INDEX_GET\n ADD\n"
        " STORE8 -4\n LOAD8 -4\n PUSH_INT8 0\n LT\n JMP_TRUE8 bounce@A@\n"
        " LOAD8 -4\n PUSH_INT16 @EDGE@\n LT\n JMP_TRUE8 keep@A@\n"
        "bounce@A@: LOAD8 -3\n PUSH_INT8 @V@\n INDEX_GET\n NEG\n STORE8 -5\n"
        " LOAD8 -5\n LOAD8 -3\n PUSH_INT8 @V@\n INDEX_SET\n"
        " LOAD8 -3\n PUSH_INT8 @P@\n INDEX_GET\n LOAD8 -5\n ADD\n STORE8 -4\n"
        "keep@A@: LOAD8 -4\n LOAD8 -3\n PUSH_INT8 @P@\n INDEX_SET\n",
        {{"@P@", std::to_string(base + axis)},
         {"@V@", std::to_string(base + 2 + axis)},
         {"@A@", std::to_string(axis)},
         {"@EDGE@", axis == 0 ? "1000" : "700"}});
  script +=
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE16 move\n"
      " PUSH_INT16 @CELLS@\n NATIVE zeroArray 1\n STORE8 -7\n PUSH_INT8 0\n STORE8 -2\n"
      "count: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -3\n"
      " LOAD8 -3\n PUSH_INT8 @Y@\n INDEX_GET\n PUSH_INT8 @CELL@\n DIV\n PUSH_INT8 @COLUMNS@\n MUL\n"
      " LOAD8 -3\n PUSH_INT8 @X@\n INDEX_GET\n PUSH_INT8 @CELL@\n DIV\n ADD\n STORE8 -8\n"
      " LOAD8 -7\n LOAD8 -8\n INDEX_GET\n PUSH_INT8 1\n ADD\n LOAD8 -7\n LOAD8 -8\n INDEX_SET\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE16 count\n"
      " PUSH_INT8 0\n STORE8 -2\n"
      "pairs: LOAD8 -7\n LOAD8 -2\n INDEX_GET\n STORE8 -8\n"
      " LOAD8 -9\n LOAD8 -8\n LOAD8 -8\n PUSH_INT8 1\n SUB\n MUL\n PUSH_INT8 2\n DIV\n ADD\n"
      " PUSH_INT32 1000003\n MOD\n STORE8 -9\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT16 @CELLS@\n LT\n JMP_TRUE8 pairs\n"
      " INC_LOCAL8 -6\n LOAD8 -6\n PUSH_INT16 @FRAMES@\n LT\n JMP_TRUE16 frame\n"
      " LOAD8 -9\n RETURN\n";
  // Lua indexes from 1: field f of the script is [f + 1].
  std::string lua =
      "function run() local sprites, i = {}, 0\n"
      " while i < @COUNT@ do sprites[#sprites + 1] = {";
  if (wide) lua += "i, 0, ";
  lua +=
      "i * 37 % 1000, i * 91 % 700, i % 7 - 3, i % 5 - 2} i = i + 1 end\n"
      " local total, frame = 0, 0\n"
      " while frame < @FRAMES@ do i = 0\n"
      "  while i < @COUNT@ do local s = sprites[i + 1]\n";
  for (int axis = 0; axis < 2; ++axis)
    lua += replaced(
        "   local x = s[@P@] + s[@V@]\n"
        "   if x < 0 or x >= @EDGE@ then local v = -s[@V@] s[@V@] = v x = s[@P@] + v end\n"
        "   s[@P@] = x\n",
        {{"@P@", std::to_string(base + axis + 1)},
         {"@V@", std::to_string(base + 3 + axis)},
         {"@EDGE@", axis == 0 ? "1000" : "700"}});
  lua +=
      "   i = i + 1 end\n"
      "  local grid = {} i = 0 while i < @CELLS@ do grid[i + 1] = 0 i = i + 1 end\n"
      "  i = 0\n"
      "  while i < @COUNT@ do local s = sprites[i + 1]\n"
      "   local c = s[@Y1@] // @CELL@ * @COLUMNS@ + s[@X1@] // @CELL@\n"
      "   grid[c + 1] = grid[c + 1] + 1 i = i + 1 end\n"
      "  i = 0\n"
      "  while i < @CELLS@ do local c = grid[i + 1] total = (total + c * (c - 1) // 2) % 1000003\n"
      "   i = i + 1 end\n"
      "  frame = frame + 1 end\n"
      " return total end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@COUNT@", std::to_string(count)},     {"@FRAMES@", std::to_string(frames)},
      {"@FIELDS@", std::to_string(base + 4)}, {"@CELLS@", std::to_string(columns * rows)},
      {"@CELL@", std::to_string(cell)},       {"@COLUMNS@", std::to_string(columns)},
      {"@X1@", std::to_string(base + 1)},     {"@Y1@", std::to_string(base + 2)},
      {"@X@", std::to_string(base)},          {"@Y@", std::to_string(base + 1)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// A branchy state machine: `steps` symbols 0..7 from a linear congruential generator drive
// five states through chains of compares, scoring on the way. With `table`, each state is a
// function found in an array of functions by the state's number and called with the symbol;
// it answers the next state and adds to a global score.
Shape stateMachineShape(const char* name, int steps, bool table) {
  // The states' rules, written once for each side:
  //   0: sym < 3 -> 1; sym == 7 -> 4, score + 1; else stays
  //   1: sym == 0 -> 2; sym > 5 -> 0; else score + sym
  //   2: odd sym -> 1, else -> 3; score + 2
  //   3: -> sym & 3; score + 5 when that is 3
  //   4: -> 0; score + score % 7
  std::string script;
  std::string lua;
  if (!table) {
    script =
        ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
        // run: seed -1, s -2, score -3, sym -4, n -5.
        "run: PUSH_INT8 1\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -3\n"
        " PUSH_INT8 0\n STORE8 -5\n"
        "step: LOAD8 -1\n PUSH_INT16 1103\n MUL\n PUSH_INT16 12345\n ADD\n PUSH_INT32 65536\n MOD\n"
        " STORE8 -1\n LOAD8 -1\n PUSH_INT8 5\n SHR\n PUSH_INT8 7\n AND\n STORE8 -4\n"
        " LOAD8 -2\n PUSH_INT8 0\n EQ\n JMP_FALSE8 s1\n"
        " LOAD8 -4\n PUSH_INT8 3\n LT\n JMP_FALSE8 s0b\n PUSH_INT8 1\n STORE8 -2\n JMP16 next\n"
        "s0b: LOAD8 -4\n PUSH_INT8 7\n EQ\n JMP_FALSE16 next\n PUSH_INT8 4\n STORE8 -2\n"
        " INC_LOCAL8 -3\n JMP16 next\n"
        "s1: LOAD8 -2\n PUSH_INT8 1\n EQ\n JMP_FALSE8 s2\n"
        " LOAD8 -4\n PUSH_INT8 0\n EQ\n JMP_FALSE8 s1b\n PUSH_INT8 2\n STORE8 -2\n JMP8 next\n"
        "s1b: LOAD8 -4\n PUSH_INT8 5\n GT\n JMP_FALSE8 s1c\n PUSH_INT8 0\n STORE8 -2\n JMP8 next\n"
        "s1c: LOAD8 -3\n LOAD8 -4\n ADD\n STORE8 -3\n JMP8 next\n"
        "s2: LOAD8 -2\n PUSH_INT8 2\n EQ\n JMP_FALSE8 s3\n"
        " LOAD8 -4\n PUSH_INT8 2\n MOD\n PUSH_INT8 1\n EQ\n JMP_FALSE8 s2b\n PUSH_INT8 1\n"
        " STORE8 -2\n JMP8 s2c\n"
        "s2b: PUSH_INT8 3\n STORE8 -2\n"
        "s2c: LOAD8 -3\n PUSH_INT8 2\n ADD\n STORE8 -3\n JMP8 next\n"
        "s3: LOAD8 -2\n PUSH_INT8 3\n EQ\n JMP_FALSE8 s4\n"
        " LOAD8 -4\n PUSH_INT8 3\n AND\n STORE8 -2\n"
        " LOAD8 -2\n PUSH_INT8 3\n EQ\n JMP_FALSE8 next\n LOAD8 -3\n PUSH_INT8 5\n ADD\n STORE8 "
        "-3\n"
        " JMP8 next\n"
        "s4: PUSH_INT8 0\n STORE8 -2\n LOAD8 -3\n LOAD8 -3\n PUSH_INT8 7\n MOD\n ADD\n STORE8 -3\n"
        "next: LOAD8 -3\n PUSH_INT32 1000003\n MOD\n STORE8 -3\n"
        " INC_LOCAL8 -5\n LOAD8 -5\n PUSH_INT32 @STEPS@\n LT\n JMP_TRUE16 step\n"
        " LOAD8 -3\n LOAD8 -2\n ADD\n RETURN\n";
    lua =
        "function run() local seed, s, score, n = 1, 0, 0, 0\n"
        " while n < @STEPS@ do seed = (seed * 1103 + 12345) % 65536\n"
        "  local sym = (seed >> 5) & 7\n"
        "  if s == 0 then if sym < 3 then s = 1 elseif sym == 7 then s = 4 score = score + 1 end\n"
        "  elseif s == 1 then if sym == 0 then s = 2 elseif sym > 5 then s = 0\n"
        "   else score = score + sym end\n"
        "  elseif s == 2 then if sym % 2 == 1 then s = 1 else s = 3 end score = score + 2\n"
        "  elseif s == 3 then s = sym & 3 if s == 3 then score = score + 5 end\n"
        "  else s = 0 score = score + score % 7 end\n"
        "  score = score % 1000003 n = n + 1 end\n"
        " return score + s end\n"
        "print(run())\n";
  } else {
    script =
        ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n"
        " PUSH_ADDR16 f0\n PUSH_ADDR16 f1\n PUSH_ADDR16 f2\n PUSH_ADDR16 f3\n PUSH_ADDR16 f4\n"
        " MAKE_ARRAY 5\n STORE16 4\n PUSH_INT8 0\n STORE16 5\n END\n"
        // Each state function: sym -1; answers the next state; the score is global 5.
        "f0: LOAD8 -1\n PUSH_INT8 3\n LT\n JMP_FALSE8 f0b\n PUSH_INT8 1\n RETURN\n"
        "f0b: LOAD8 -1\n PUSH_INT8 7\n EQ\n JMP_FALSE8 f0c\n LOAD16 5\n PUSH_INT8 1\n ADD\n"
        " STORE16 5\n PUSH_INT8 4\n RETURN\n"
        "f0c: PUSH_INT8 0\n RETURN\n"
        "f1: LOAD8 -1\n PUSH_INT8 0\n EQ\n JMP_FALSE8 f1b\n PUSH_INT8 2\n RETURN\n"
        "f1b: LOAD8 -1\n PUSH_INT8 5\n GT\n JMP_FALSE8 f1c\n PUSH_INT8 0\n RETURN\n"
        "f1c: LOAD16 5\n LOAD8 -1\n ADD\n STORE16 5\n PUSH_INT8 1\n RETURN\n"
        "f2: LOAD16 5\n PUSH_INT8 2\n ADD\n STORE16 5\n"
        " LOAD8 -1\n PUSH_INT8 2\n MOD\n PUSH_INT8 1\n EQ\n JMP_FALSE8 f2b\n PUSH_INT8 1\n RETURN\n"
        "f2b: PUSH_INT8 3\n RETURN\n"
        "f3: LOAD8 -1\n PUSH_INT8 3\n AND\n STORE8 -2\n LOAD8 -2\n PUSH_INT8 3\n EQ\n"
        " JMP_FALSE8 f3b\n LOAD16 5\n PUSH_INT8 5\n ADD\n STORE16 5\n"
        "f3b: LOAD8 -2\n RETURN\n"
        "f4: LOAD16 5\n LOAD16 5\n PUSH_INT8 7\n MOD\n ADD\n STORE16 5\n PUSH_INT8 0\n RETURN\n"
        // run: seed -1, s -2, sym -3, n -4, states -5.
        "run: PUSH_INT8 1\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -4\n"
        " LOAD16 4\n STORE8 -5\n"
        "step: LOAD8 -1\n PUSH_INT16 1103\n MUL\n PUSH_INT16 12345\n ADD\n PUSH_INT32 65536\n MOD\n"
        " STORE8 -1\n LOAD8 -1\n PUSH_INT8 5\n SHR\n PUSH_INT8 7\n AND\n STORE8 -3\n"
        " LOAD8 -5\n LOAD8 -2\n INDEX_GET\n LOAD8 -3\n CALL 1\n STORE8 -2\n"
        " LOAD16 5\n PUSH_INT32 1000003\n MOD\n STORE16 5\n"
        " INC_LOCAL8 -4\n LOAD8 -4\n PUSH_INT32 @STEPS@\n LT\n JMP_TRUE8 step\n"
        " LOAD16 5\n LOAD8 -2\n ADD\n RETURN\n";
    lua =
        "score = 0\n"
        "local function f0(sym) if sym < 3 then return 1 elseif sym == 7 then score = score + 1\n"
        " return 4 end return 0 end\n"
        "local function f1(sym) if sym == 0 then return 2 elseif sym > 5 then return 0 end\n"
        " score = score + sym return 1 end\n"
        "local function f2(sym) score = score + 2 if sym % 2 == 1 then return 1 end return 3 end\n"
        "local function f3(sym) local s = sym & 3 if s == 3 then score = score + 5 end return s "
        "end\n"
        "local function f4(sym) score = score + score % 7 return 0 end\n"
        "states = {f0, f1, f2, f3, f4}\n"
        "function run() local seed, s, n = 1, 0, 0 local st = states\n"
        " while n < @STEPS@ do seed = (seed * 1103 + 12345) % 65536\n"
        "  local sym = (seed >> 5) & 7\n"
        "  s = st[s + 1](sym) score = score % 1000003 n = n + 1 end\n"
        " return score + s end\n"
        "print(run())\n";
  }
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@STEPS@", std::to_string(steps)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// Table lookups: `walkers` walkers each take `steps` steps over a tile map of `side` × `side`
// tiles (made once from a formula into a zeroArray); each step reads the tile under the walker,
// then the tile's cost and its stride from two constant tables (MAKE_ARRAY), adds the cost and
// moves on by the stride, wrapping at the map's end.
Shape tileWalkShape(const char* name, int side, int walkers, int steps) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: map -1, costs -2, strides -3, i -4, w -5, pos -6, t -7, total -8, k -9, size -10.
      "run: PUSH_INT32 @SIZE@\n STORE8 -10\n LOAD8 -10\n NATIVE zeroArray 1\n STORE8 -1\n"
      " PUSH_INT8 0\n STORE8 -4\n"
      "fill: LOAD8 -4\n PUSH_INT8 13\n MUL\n PUSH_INT8 7\n ADD\n LOAD8 -4\n PUSH_INT16 @SIDE@\n"
      " DIV\n XOR\n PUSH_INT8 15\n AND\n LOAD8 -1\n LOAD8 -4\n INDEX_SET\n"
      " INC_LOCAL8 -4\n LOAD8 -4\n LOAD8 -10\n LT\n JMP_TRUE8 fill\n"
      " PUSH_INT8 1\n PUSH_INT8 3\n PUSH_INT8 2\n PUSH_INT8 5\n PUSH_INT8 1\n PUSH_INT8 8\n"
      " PUSH_INT8 4\n PUSH_INT8 2\n PUSH_INT8 7\n PUSH_INT8 1\n PUSH_INT8 6\n PUSH_INT8 3\n"
      " PUSH_INT8 9\n PUSH_INT8 2\n PUSH_INT8 4\n PUSH_INT8 1\n MAKE_ARRAY 16\n STORE8 -2\n"
      " PUSH_INT8 1\n PUSH_INT8 7\n PUSH_INT16 @SIDE@\n PUSH_INT8 3\n PUSH_INT8 11\n PUSH_INT8 1\n"
      " PUSH_INT8 5\n PUSH_INT16 @SIDE1@\n PUSH_INT8 2\n PUSH_INT8 13\n PUSH_INT8 1\n"
      " PUSH_INT8 17\n PUSH_INT8 4\n PUSH_INT16 @SIDE@\n PUSH_INT8 19\n PUSH_INT8 1\n MAKE_ARRAY "
      "16\n"
      " STORE8 -3\n PUSH_INT8 0\n STORE8 -8\n PUSH_INT8 0\n STORE8 -5\n"
      "walker: LOAD8 -5\n PUSH_INT16 4099\n MUL\n LOAD8 -10\n MOD\n STORE8 -6\n PUSH_INT8 0\n"
      " STORE8 -9\n"
      "walk: LOAD8 -1\n LOAD8 -6\n INDEX_GET\n STORE8 -7\n"
      " LOAD8 -8\n LOAD8 -2\n LOAD8 -7\n INDEX_GET\n ADD\n STORE8 -8\n"
      " LOAD8 -6\n LOAD8 -3\n LOAD8 -7\n INDEX_GET\n ADD\n STORE8 -6\n"
      " LOAD8 -6\n LOAD8 -10\n LT\n JMP_TRUE8 inside\n LOAD8 -6\n LOAD8 -10\n SUB\n STORE8 -6\n"
      "inside: INC_LOCAL8 -9\n LOAD8 -9\n PUSH_INT32 @STEPS@\n LT\n JMP_TRUE8 walk\n"
      " LOAD8 -8\n PUSH_INT32 1000003\n MOD\n STORE8 -8\n"
      " INC_LOCAL8 -5\n LOAD8 -5\n PUSH_INT32 @WALKERS@\n LT\n JMP_TRUE8 walker\n"
      " LOAD8 -8\n RETURN\n";
  std::string lua =
      "function run() local size = @SIZE@ local map, i = {}, 0\n"
      " while i < size do map[i + 1] = ((i * 13 + 7) ~ (i // @SIDE@)) & 15 i = i + 1 end\n"
      " local costs = {1, 3, 2, 5, 1, 8, 4, 2, 7, 1, 6, 3, 9, 2, 4, 1}\n"
      " local strides = {1, 7, @SIDE@, 3, 11, 1, 5, @SIDE1@, 2, 13, 1, 17, 4, @SIDE@, 19, 1}\n"
      " local total, w = 0, 0\n"
      " while w < @WALKERS@ do local pos, k = w * 4099 % size, 0\n"
      "  while k < @STEPS@ do local t = map[pos + 1]\n"
      "   total = total + costs[t + 1]\n"
      "   pos = pos + strides[t + 1]\n"
      "   if pos >= size then pos = pos - size end\n"
      "   k = k + 1 end\n"
      "  total = total % 1000003 w = w + 1 end\n"
      " return total end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@SIZE@", std::to_string(side * side)},
      {"@SIDE1@", std::to_string(side + 1)},
      {"@SIDE@", std::to_string(side)},
      {"@WALKERS@", std::to_string(walkers)},
      {"@STEPS@", std::to_string(steps)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// Byte scanning: a text of `words` words ("w<i*7919 mod 100000>" and, every third, an upper-case
// "X" word, separated by spaces) built once with intToString and ADD, then scanned `rounds`
// times byte by byte (data INDEX_GET) with range compares: words counted, digits summed,
// capitals counted.
Shape byteScanShape(const char* name, int words, int rounds) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: text -1, i -2, n -3, round -4, c -5, inWord -6, total -7.
      "run: PUSH_DATA \"\"\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
      "build: LOAD8 -1\n PUSH_DATA \"w\"\n ADD\n LOAD8 -2\n PUSH_INT16 7919\n MUL\n"
      " PUSH_INT32 100000\n MOD\n NATIVE intToString 1\n ADD\n PUSH_DATA \" \"\n ADD\n STORE8 -1\n"
      " LOAD8 -2\n PUSH_INT8 3\n MOD\n PUSH_INT8 0\n EQ\n JMP_FALSE8 built\n"
      " LOAD8 -1\n PUSH_DATA \"XyZ \"\n ADD\n STORE8 -1\n"
      "built: INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @WORDS@\n LT\n JMP_TRUE8 build\n"
      " LOAD8 -1\n NATIVE sizeOf 1\n STORE8 -3\n PUSH_INT8 0\n STORE8 -7\n PUSH_INT8 0\n STORE8 "
      "-4\n"
      "round: PUSH_INT8 0\n STORE8 -2\n PUSH_INT8 0\n STORE8 -6\n"
      "scan: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -5\n"
      " LOAD8 -5\n PUSH_INT8 32\n EQ\n JMP_FALSE8 letter\n PUSH_INT8 0\n STORE8 -6\n JMP8 step\n"
      "letter: LOAD8 -6\n JMP_TRUE8 inword\n PUSH_INT8 1\n STORE8 -6\n LOAD8 -7\n PUSH_INT8 1\n"
      " ADD\n STORE8 -7\n"
      "inword: LOAD8 -5\n PUSH_INT8 48\n GE\n JMP_FALSE8 upper\n LOAD8 -5\n PUSH_INT8 57\n LE\n"
      " JMP_FALSE8 upper\n LOAD8 -7\n LOAD8 -5\n ADD\n PUSH_INT8 48\n SUB\n STORE8 -7\n JMP8 step\n"
      "upper: LOAD8 -5\n PUSH_INT8 65\n GE\n JMP_FALSE8 step\n LOAD8 -5\n PUSH_INT8 90\n LE\n"
      " JMP_FALSE8 step\n LOAD8 -7\n PUSH_INT8 3\n ADD\n STORE8 -7\n"
      "step: INC_LOCAL8 -2\n LOAD8 -2\n LOAD8 -3\n LT\n JMP_TRUE8 scan\n"
      " LOAD8 -7\n PUSH_INT32 1000003\n MOD\n STORE8 -7\n"
      " INC_LOCAL8 -4\n LOAD8 -4\n PUSH_INT16 @ROUNDS@\n LT\n JMP_TRUE16 round\n"
      " LOAD8 -7\n RETURN\n";
  std::string lua =
      "function run() local text, i = '', 0\n"
      " while i < @WORDS@ do text = text .. 'w' .. tostring(i * 7919 % 100000) .. ' '\n"
      "  if i % 3 == 0 then text = text .. 'XyZ ' end i = i + 1 end\n"
      " local n, total, round = #text, 0, 0\n"
      " while round < @ROUNDS@ do local inWord = 0 i = 0\n"
      "  while i < n do local c = string.byte(text, i + 1)\n"
      "   if c == 32 then inWord = 0\n"
      "   else if inWord == 0 then inWord = 1 total = total + 1 end\n"
      "    if c >= 48 and c <= 57 then total = total + c - 48\n"
      "    elseif c >= 65 and c <= 90 then total = total + 3 end end\n"
      "   i = i + 1 end\n"
      "  total = total % 1000003 round = round + 1 end\n"
      " return total end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@WORDS@", std::to_string(words)}, {"@ROUNDS@", std::to_string(rounds)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// String building: `count` status lines "score 123 lives 4 t=56|" made from pieces by
// concatenation (constant texts and intToString of computed numbers), each measured (sizeOf),
// its middle byte read, and every `every`-th line appended to a log text that is measured at
// the end.
Shape statusTextShape(const char* name, int count, int every) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: i -1, total -2, line -3, log -4.
      "run: PUSH_INT8 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n PUSH_DATA \"\"\n STORE8 -4\n"
      "loop: PUSH_DATA \"score \"\n LOAD8 -1\n PUSH_INT8 37\n MUL\n NATIVE intToString 1\n ADD\n"
      " PUSH_DATA \" lives \"\n ADD\n LOAD8 -1\n PUSH_INT8 5\n MOD\n NATIVE intToString 1\n ADD\n"
      " PUSH_DATA \" t=\"\n ADD\n LOAD8 -1\n PUSH_INT8 60\n DIV\n NATIVE intToString 1\n ADD\n"
      " PUSH_DATA \"|\"\n ADD\n STORE8 -3\n"
      " LOAD8 -2\n LOAD8 -3\n NATIVE sizeOf 1\n ADD\n LOAD8 -3\n LOAD8 -3\n NATIVE sizeOf 1\n"
      " PUSH_INT8 2\n DIV\n INDEX_GET\n ADD\n STORE8 -2\n"
      " LOAD8 -1\n PUSH_INT16 @EVERY@\n MOD\n PUSH_INT8 0\n EQ\n JMP_FALSE8 next\n"
      " LOAD8 -4\n LOAD8 -3\n ADD\n STORE8 -4\n"
      "next: INC_LOCAL8 -1\n LOAD8 -1\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE16 loop\n"
      " LOAD8 -2\n LOAD8 -4\n NATIVE sizeOf 1\n ADD\n RETURN\n";
  std::string lua =
      "function run() local i, total, log = 0, 0, ''\n"
      " while i < @COUNT@ do\n"
      "  local line = 'score ' .. tostring(i * 37) .. ' lives ' .. tostring(i % 5) .. ' t=' .."
      " tostring(i // 60) .. '|'\n"
      "  total = total + #line + string.byte(line, #line // 2 + 1)\n"
      "  if i % @EVERY@ == 0 then log = log .. line end\n"
      "  i = i + 1 end\n"
      " return total + #log end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@COUNT@", std::to_string(count)}, {"@EVERY@", std::to_string(every)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// A particle system: `count` records of six fields [x, y, vx, vy, life, kind] (in the order
// `layout` names them) moved `frames` frames: position plus velocity, gravity on vy, a floor
// bounce halving vy, a ceiling clamp, a horizontal wrap, life counted down and the particle
// respawned when it runs out; the fields written back in place and every position folded
// into the answer.
Shape particleShape(const char* name, int count, int frames, const char* layout) {
  // layout: the six letters x y u v l k (u = vx, v = vy, l = life, k = kind) in record order.
  const char* made[6][2] = {
      {" LOAD8 -2\n PUSH_INT8 17\n MUL\n PUSH_INT16 500\n MOD\n", "i * 17 % 500"},
      {" LOAD8 -2\n PUSH_INT8 29\n MUL\n PUSH_INT16 300\n MOD\n", "i * 29 % 300"},
      {" LOAD8 -2\n PUSH_INT8 9\n MOD\n PUSH_INT8 4\n SUB\n", "i % 9 - 4"},
      {" LOAD8 -2\n PUSH_INT8 5\n MOD\n PUSH_INT8 2\n SUB\n", "i % 5 - 2"},
      {" LOAD8 -2\n PUSH_INT8 50\n MOD\n PUSH_INT8 10\n ADD\n", "i % 50 + 10"},
      {" LOAD8 -2\n PUSH_INT8 3\n MOD\n", "i % 3"}};
  const std::string letters = "xyuvlk";
  std::string fields, luaFields;
  std::string at[6];
  for (int f = 0; f < 6; ++f) {
    const int which = static_cast<int>(letters.find(layout[f]));
    fields += made[which][0];
    luaFields += std::string(f ? ", " : "") + made[which][1];
    at[which] = std::to_string(f);
  }
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n END\n"
      // run: ps -1, i -2, p -3, x -4, y -5, vy -6, frame -7, total -8, life -9.
      "run: MAKE_ARRAY 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
      "make: LOAD8 -1\n" +
      fields +
      " MAKE_ARRAY 6\n NATIVE append 2\n POP\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE8 make\n"
      " PUSH_INT8 0\n STORE8 -8\n PUSH_INT8 0\n STORE8 -7\n"
      "frame: PUSH_INT8 0\n STORE8 -2\n"
      "move: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -3\n"
      " LOAD8 -3\n PUSH_INT8 @X@\n INDEX_GET\n LOAD8 -3\n PUSH_INT8 @U@\n INDEX_GET\n ADD\n"
      " STORE8 -4\n"
      " LOAD8 -3\n PUSH_INT8 @V@\n INDEX_GET\n PUSH_INT8 1\n ADD\n STORE8 -6\n"
      " LOAD8 -3\n PUSH_INT8 @Y@\n INDEX_GET\n LOAD8 -6\n ADD\n STORE8 -5\n"
      " LOAD8 -5\n PUSH_INT16 300\n GT\n JMP_FALSE8 ceiling\n"
      " PUSH_INT16 300\n STORE8 -5\n PUSH_INT8 0\n LOAD8 -6\n PUSH_INT8 2\n DIV\n SUB\n STORE8 -6\n"
      "ceiling: LOAD8 -5\n PUSH_INT8 0\n LT\n JMP_FALSE8 left\n"
      " PUSH_INT8 0\n STORE8 -5\n PUSH_INT8 0\n STORE8 -6\n"
      "left: LOAD8 -4\n PUSH_INT8 0\n LT\n JMP_FALSE8 right\n"
      " LOAD8 -4\n PUSH_INT16 500\n ADD\n STORE8 -4\n"
      "right: LOAD8 -4\n PUSH_INT16 500\n GE\n JMP_FALSE8 aging\n"
      " LOAD8 -4\n PUSH_INT16 500\n SUB\n STORE8 -4\n"
      "aging: LOAD8 -3\n PUSH_INT8 @L@\n INDEX_GET\n PUSH_INT8 1\n SUB\n STORE8 -9\n"
      " LOAD8 -9\n PUSH_INT8 0\n LE\n JMP_FALSE8 store\n"
      " LOAD8 -2\n PUSH_INT8 17\n MUL\n LOAD8 -7\n ADD\n PUSH_INT16 500\n MOD\n STORE8 -4\n"
      " PUSH_INT8 0\n STORE8 -5\n PUSH_INT8 0\n STORE8 -6\n"
      " LOAD8 -2\n PUSH_INT8 20\n MOD\n PUSH_INT8 40\n ADD\n STORE8 -9\n"
      "store: LOAD8 -4\n LOAD8 -3\n PUSH_INT8 @X@\n INDEX_SET\n"
      " LOAD8 -5\n LOAD8 -3\n PUSH_INT8 @Y@\n INDEX_SET\n"
      " LOAD8 -6\n LOAD8 -3\n PUSH_INT8 @V@\n INDEX_SET\n"
      " LOAD8 -9\n LOAD8 -3\n PUSH_INT8 @L@\n INDEX_SET\n"
      " LOAD8 -8\n LOAD8 -4\n PUSH_INT8 3\n MUL\n ADD\n LOAD8 -5\n ADD\n PUSH_INT32 1000003\n MOD\n"
      " STORE8 -8\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @COUNT@\n LT\n JMP_TRUE16 move\n"
      " INC_LOCAL8 -7\n LOAD8 -7\n PUSH_INT16 @FRAMES@\n LT\n JMP_TRUE16 frame\n"
      " LOAD8 -8\n RETURN\n";
  // Lua indexes from 1.
  std::string lua =
      "function run() local ps, i = {}, 0\n"
      " while i < @COUNT@ do ps[#ps + 1] = {" +
      luaFields +
      "} i = i + 1 end\n"
      " local total, frame = 0, 0\n"
      " while frame < @FRAMES@ do i = 0\n"
      "  while i < @COUNT@ do local p = ps[i + 1]\n"
      "   local x = p[@X1@] + p[@U1@]\n"
      "   local vy = p[@V1@] + 1\n"
      "   local y = p[@Y1@] + vy\n"
      "   if y > 300 then y = 300 vy = 0 - vy // 2 end\n"
      "   if y < 0 then y = 0 vy = 0 end\n"
      "   if x < 0 then x = x + 500 end\n"
      "   if x >= 500 then x = x - 500 end\n"
      "   local life = p[@L1@] - 1\n"
      "   if life <= 0 then x = (i * 17 + frame) % 500 y = 0 vy = 0 life = i % 20 + 40 end\n"
      "   p[@X1@] = x p[@Y1@] = y p[@V1@] = vy p[@L1@] = life\n"
      "   total = (total + x * 3 + y) % 1000003\n"
      "   i = i + 1 end\n"
      "  frame = frame + 1 end\n"
      " return total end\n"
      "print(run())\n";
  auto one = [](const std::string& index) { return std::to_string(std::stoi(index) + 1); };
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@COUNT@", std::to_string(count)},
      {"@FRAMES@", std::to_string(frames)},
      {"@X1@", one(at[0])},
      {"@Y1@", one(at[1])},
      {"@U1@", one(at[2])},
      {"@V1@", one(at[3])},
      {"@L1@", one(at[4])},
      {"@X@", at[0]},
      {"@Y@", at[1]},
      {"@U@", at[2]},
      {"@V@", at[3]},
      {"@L@", at[4]}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// A branchy decision tree: `agents` records [hp, ammo, dist, ...] (hp at `hp`, ammo and dist
// after it, the record `width` long) ticked `ticks` times; each tick every agent takes damage,
// a function chooses its action from its three fields through nested compares, and a chain of
// compares on the action's number applies it to the record and scores it.
Shape decisionShape(const char* name, int agents, int ticks, int hp, int width) {
  std::string script =
      ".export run 3\n PUSH_ADDR16 run\n STORE16 3\n"
      " PUSH_ADDR16 decide\n STORE16 4\n END\n"
      // decide: hp -1, ammo -2, dist -3.
      "decide: LOAD8 -1\n PUSH_INT8 20\n LT\n JMP_FALSE8 armed\n"
      " LOAD8 -3\n PUSH_INT8 10\n LT\n JMP_FALSE8 heal\n PUSH_INT8 0\n RETURN\n"
      "heal: PUSH_INT8 1\n RETURN\n"
      "armed: LOAD8 -2\n PUSH_INT8 0\n EQ\n JMP_FALSE8 far\n PUSH_INT8 2\n RETURN\n"
      "far: LOAD8 -3\n PUSH_INT8 50\n GT\n JMP_FALSE8 near\n PUSH_INT8 3\n RETURN\n"
      "near: LOAD8 -3\n PUSH_INT8 5\n LT\n JMP_FALSE8 shoot\n"
      " LOAD8 -1\n PUSH_INT8 60\n GT\n JMP_FALSE8 shoot\n PUSH_INT8 4\n RETURN\n"
      "shoot: PUSH_INT8 5\n RETURN\n"
      // run: agents -1, i -2, a -3, act -4, tick -5, score -6, h -7, d -8.
      "run: MAKE_ARRAY 0\n STORE8 -1\n PUSH_INT8 0\n STORE8 -2\n"
      "make: LOAD8 -1\n";
  for (int f = 0; f < width; ++f) {
    if (f == hp) {
      script += " LOAD8 -2\n PUSH_INT8 37\n MUL\n PUSH_INT8 101\n MOD\n";
    } else if (f == hp + 1) {
      script += " LOAD8 -2\n PUSH_INT8 7\n MOD\n";
    } else if (f == hp + 2) {
      script += " LOAD8 -2\n PUSH_INT8 53\n MUL\n PUSH_INT8 100\n MOD\n";
    } else {
      script += " LOAD8 -2\n";
    }
  }
  script +=
      " MAKE_ARRAY @WIDTH@\n NATIVE append 2\n POP\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @AGENTS@\n LT\n JMP_TRUE8 make\n"
      " PUSH_INT8 0\n STORE8 -6\n PUSH_INT8 0\n STORE8 -5\n"
      "tick: PUSH_INT8 0\n STORE8 -2\n"
      "agent: LOAD8 -1\n LOAD8 -2\n INDEX_GET\n STORE8 -3\n"
      " LOAD8 -3\n PUSH_INT8 @H@\n INDEX_GET\n LOAD8 -5\n LOAD8 -2\n ADD\n PUSH_INT8 4\n MOD\n "
      "SUB\n"
      " STORE8 -7\n LOAD8 -7\n PUSH_INT8 0\n LT\n JMP_FALSE8 alive\n PUSH_INT8 0\n STORE8 -7\n"
      "alive: LOAD8 -3\n PUSH_INT8 @D@\n INDEX_GET\n STORE8 -8\n"
      " LOAD16 4\n LOAD8 -7\n LOAD8 -3\n PUSH_INT8 @A@\n INDEX_GET\n LOAD8 -8\n CALL 3\n STORE8 "
      "-4\n"
      " LOAD8 -4\n PUSH_INT8 0\n EQ\n JMP_FALSE8 a1\n"
      " LOAD8 -8\n PUSH_INT8 3\n ADD\n STORE8 -8\n LOAD8 -7\n PUSH_INT8 1\n ADD\n STORE8 -7\n"
      " JMP16 apply\n"
      "a1: LOAD8 -4\n PUSH_INT8 1\n EQ\n JMP_FALSE8 a2\n"
      " LOAD8 -7\n PUSH_INT8 5\n ADD\n STORE8 -7\n JMP16 apply\n"
      "a2: LOAD8 -4\n PUSH_INT8 2\n EQ\n JMP_FALSE8 a3\n"
      " PUSH_INT8 6\n LOAD8 -3\n PUSH_INT8 @A@\n INDEX_SET\n JMP16 apply\n"
      "a3: LOAD8 -4\n PUSH_INT8 3\n EQ\n JMP_FALSE8 a4\n"
      " LOAD8 -8\n PUSH_INT8 4\n SUB\n STORE8 -8\n JMP16 apply\n"
      "a4: LOAD8 -4\n PUSH_INT8 4\n EQ\n JMP_FALSE8 a5\n"
      " LOAD8 -7\n PUSH_INT8 7\n SUB\n STORE8 -7\n LOAD8 -6\n PUSH_INT8 3\n ADD\n STORE8 -6\n"
      " JMP8 apply\n"
      "a5: LOAD8 -3\n PUSH_INT8 @A@\n INDEX_GET\n PUSH_INT8 1\n SUB\n LOAD8 -3\n PUSH_INT8 @A@\n"
      " INDEX_SET\n LOAD8 -8\n LOAD8 -5\n LOAD8 -2\n ADD\n PUSH_INT8 3\n MOD\n ADD\n PUSH_INT8 1\n"
      " SUB\n STORE8 -8\n INC_LOCAL8 -6\n"
      "apply: LOAD8 -7\n PUSH_INT8 100\n GT\n JMP_FALSE8 hpok\n PUSH_INT8 100\n STORE8 -7\n"
      "hpok: LOAD8 -8\n PUSH_INT8 0\n LT\n JMP_FALSE8 dok\n PUSH_INT8 0\n STORE8 -8\n"
      "dok: LOAD8 -8\n PUSH_INT8 99\n GT\n JMP_FALSE8 dset\n PUSH_INT8 99\n STORE8 -8\n"
      "dset: LOAD8 -7\n LOAD8 -3\n PUSH_INT8 @H@\n INDEX_SET\n"
      " LOAD8 -8\n LOAD8 -3\n PUSH_INT8 @D@\n INDEX_SET\n"
      " INC_LOCAL8 -2\n LOAD8 -2\n PUSH_INT32 @AGENTS@\n LT\n JMP_TRUE16 agent\n"
      " LOAD8 -6\n PUSH_INT32 1000003\n MOD\n STORE8 -6\n"
      " INC_LOCAL8 -5\n LOAD8 -5\n PUSH_INT32 @TICKS@\n LT\n JMP_TRUE16 tick\n"
      " LOAD8 -6\n RETURN\n";
  std::string lua =
      "local function decide(hp, ammo, dist)\n"
      " if hp < 20 then if dist < 10 then return 0 end return 1 end\n"
      " if ammo == 0 then return 2 end\n"
      " if dist > 50 then return 3 end\n"
      " if dist < 5 and hp > 60 then return 4 end\n"
      " return 5 end\n"
      "function run() local agents, i = {}, 0\n"
      " while i < @AGENTS@ do local a = {}\n"
      "  for f = 1, @WIDTH@ do a[f] = i end\n"
      "  a[@H1@] = i * 37 % 101 a[@A1@] = i % 7 a[@D1@] = i * 53 % 100\n"
      "  agents[#agents + 1] = a i = i + 1 end\n"
      " local score, tick = 0, 0\n"
      " while tick < @TICKS@ do i = 0\n"
      "  while i < @AGENTS@ do local a = agents[i + 1]\n"
      "   local h = a[@H1@] - (tick + i) % 4\n"
      "   if h < 0 then h = 0 end\n"
      "   local d = a[@D1@]\n"
      "   local act = decide(h, a[@A1@], d)\n"
      "   if act == 0 then d = d + 3 h = h + 1\n"
      "   elseif act == 1 then h = h + 5\n"
      "   elseif act == 2 then a[@A1@] = 6\n"
      "   elseif act == 3 then d = d - 4\n"
      "   elseif act == 4 then h = h - 7 score = score + 3\n"
      "   else a[@A1@] = a[@A1@] - 1 d = d + (tick + i) % 3 - 1 score = score + 1 end\n"
      "   if h > 100 then h = 100 end\n"
      "   if d < 0 then d = 0 end\n"
      "   if d > 99 then d = 99 end\n"
      "   a[@H1@] = h a[@D1@] = d\n"
      "   i = i + 1 end\n"
      "  score = score % 1000003 tick = tick + 1 end\n"
      " return score end\n"
      "print(run())\n";
  const std::initializer_list<std::pair<const char*, std::string>> sizes = {
      {"@AGENTS@", std::to_string(agents)}, {"@TICKS@", std::to_string(ticks)},
      {"@WIDTH@", std::to_string(width)},   {"@H1@", std::to_string(hp + 1)},
      {"@A1@", std::to_string(hp + 2)},     {"@D1@", std::to_string(hp + 3)},
      {"@H@", std::to_string(hp)},          {"@A@", std::to_string(hp + 1)},
      {"@D@", std::to_string(hp + 2)}};
  return {name, kept(replaced(script, sizes)).c_str(), kept(replaced(lua, sizes)).c_str()};
}

// Every shape timed as whole processes: the fixed ones, then the made ones.
std::vector<const Shape*> processShapes() {
  static const Shape made[] = {
      decoderShape("decode_state", 2000, 3, 1000, 60),
      decoderShape("decode_state_wide", 300, 8, 100000, 150),
      mergeSortShape("merge_sort_pairs", 20000, false),
      mergeSortShape("merge_sort_triples", 50000, true),
      spriteShape("sprites", 2000, 300, false, 50),
      spriteShape("sprites_wide", 300, 2000, true, 25),
      stateMachineShape("state_machine", 3000000, false),
      stateMachineShape("state_table", 2000000, true),
      tileWalkShape("tile_walk", 256, 200, 10000),
      tileWalkShape("tile_walk_small", 32, 2000, 1000),
      byteScanShape("byte_scan", 4000, 60),
      statusTextShape("status_text", 200000, 100),
      particleShape("particles", 5000, 200, "xyuvlk"),
      particleShape("particles_long", 300, 4000, "klvuyx"),
      decisionShape("decisions", 3000, 400, 0, 4),
      decisionShape("decisions_wide", 200, 5000, 3, 7),
  };
  std::vector<const Shape*> shapes;
  for (const Shape& shape : kShapes) shapes.push_back(&shape);
  for (const Shape& shape : made) shapes.push_back(&shape);
  return shapes;
}

struct ProcessOptions {
  bool run = true;
  bool only = false;
  int rounds = 5;
  int cpu = -1;
  std::string tool = OMBRIX_SCRIPT_EXECUTABLE;
  std::string lua = OMBRIX_LUA;
  std::string imagesDir;
  // Names of the shapes to time (empty: all), each followed by a comma.
  std::string names;
};

// One run of a command: what it printed and the CPU time it took, or nothing when it could
// not run or failed.
struct ProcessRun {
  std::string output;
  double cpuMs = 0;
};

std::optional<ProcessRun> runProcess(const std::vector<std::string>& command, int cpu) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  ProcessRun result;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// The script's image and the Lua chunk of a shape, written to files in dir.
struct ShapeFiles {
  std::string image, chunk;
};

std::optional<ShapeFiles> writeShape(const Shape& shape, const std::filesystem::path& dir) {
  std::string error;
  auto image = ombrix::assembleScript(shape.script, &error);
  if (!image) {
    std::printf("shape %s does not assemble: %s\n", shape.name, error.c_str());
    return std::nullopt;
  }
  ShapeFiles files{(dir / (std::string(shape.name) + ".img")).string(),
                   (dir / (std::string(shape.name) + ".lua")).string()};
  std::ofstream(files.image, std::ios::binary)
      .write(reinterpret_cast<const char*>(image->data()),
             static_cast<std::streamsize>(image->size()));
  std::ofstream(files.chunk) << shape.lua;
  return files;
}

// Times every shape and the start-up in paired rounds (the script, then Lua, each round
// alternating which goes first); false when a program fails or the two answers differ.
bool compareProcesses(const ProcessOptions& options) {
  if (options.lua.empty() || access(options.lua.c_str(), X_OK) != 0 ||
      access(options.tool.c_str(), X_OK) != 0) {
    std::printf("processes: no lua5.4 or ombrix-script to run (%s, %s)\n", options.lua.c_str(),
                options.tool.c_str());
    return options.lua.empty();
  }
  char pattern[] = "/tmp/bench_script.XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::filesystem::path dir = pattern;
  struct Timed {
    const Shape* shape;
    ShapeFiles files;
    std::vector<double> script, lua;
  };
  std::vector<Timed> timed;
  bool ok = true;
  std::vector<const Shape*> shapes = processShapes();
  if (!options.names.empty()) {
    std::vector<const Shape*> named;
    for (const Shape* shape : shapes)
      if (options.names.find(std::string(shape->name) + ",") != std::string::npos)
        named.push_back(shape);
    shapes = named;
  }
  shapes.insert(shapes.begin(), &kStartup);
  for (const Shape* shape : shapes) {
    auto files = writeShape(*shape, dir);
    if (!files) ok = false;
    if (files) timed.push_back({shape, *files, {}, {}});
  }
  // The start-up is short: more runs of it per round.
  constexpr int kStartupRuns = 10;
  for (int round = 0; round < options.rounds && ok; ++round) {
    for (Timed& t : timed) {
      const int runs = t.shape == &kStartup ? kStartupRuns : 1;
      for (int r = 0; r < runs && ok; ++r) {
        std::optional<ProcessRun> sides[2];
        for (int side = 0; side < 2; ++side) {
          const int which = (round + r + side) % 2;  // 0: the script
          sides[which] = which == 0 ? runProcess({options.tool, t.files.image, "run"}, options.cpu)
                                    : runProcess({options.lua, t.files.chunk}, options.cpu);
        }
        if (!sides[0] || !sides[1] || sides[0]->output != sides[1]->output) {
          std::printf("process %s: script %s, lua %s\n", t.shape->name,
                      sides[0] ? sides[0]->output.c_str() : "failed\n",
                      sides[1] ? sides[1]->output.c_str() : "failed\n");
          ok = false;
          break;
        }
        t.script.push_back(sides[0]->cpuMs);
        t.lua.push_back(sides[1]->cpuMs);
      }
    }
  }
  std::filesystem::remove_all(dir);
  if (!ok) return false;
  const Timed& startup = timed.front();
  const double scriptStart = median(startup.script), luaStart = median(startup.lua);
  std::printf(
      "process-startup ombrix-script %.1f ms (min %.1f) lua5.4 %.1f ms (min %.1f), "
      "CPU, median of %zu\n",
      scriptStart, minimum(startup.script), luaStart, minimum(startup.lua), startup.script.size());
  for (const Timed& t : timed) {
    if (t.shape == &kStartup) continue;
    const double script = median(t.script) - scriptStart, lua = median(t.lua) - luaStart;
    const double fastestScript = minimum(t.script) - minimum(startup.script);
    const double fastestLua = minimum(t.lua) - minimum(startup.lua);
    std::printf(
        "process %-16s script %8.1f ms lua %8.1f ms (less start-up, median of %d) "
        "minimums %.2f\n",
        t.shape->name, script, lua, options.rounds, fastestScript / fastestLua);
  }
  for (const Timed& t : timed) {
    if (t.shape == &kStartup) continue;
    std::printf("process-ratio %s %.2f\n", t.shape->name,
                (median(t.script) - scriptStart) / (median(t.lua) - luaStart));
  }
  return true;
}

// Takes this benchmark's own flags out of argv.
ProcessOptions parseProcessOptions(int& argc, char** argv) {
  ProcessOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view flag) -> std::optional<std::string> {
      if (arg.rfind(flag, 0) != 0) return std::nullopt;
      return std::string(arg.substr(flag.size()));
    };
    if (arg == "--processes-only") {
      options.only = true;
    } else if (arg == "--no-processes") {
      options.run = false;
    } else if (auto rounds = value("--rounds=")) {
      options.rounds = std::max(1, std::atoi(rounds->c_str()));
    } else if (auto cpu = value("--cpu=")) {
      options.cpu = std::atoi(cpu->c_str());
    } else if (auto tool = value("--tool=")) {
      options.tool = *tool;
    } else if (auto lua = value("--lua=")) {
      options.lua = *lua;
    } else if (auto only = value("--only=")) {
      options.names = *only + ",";
    } else if (auto dir = value("--write-images=")) {
      options.imagesDir = *dir;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

bool writeImages(const std::filesystem::path& dir) {
  auto write = [&](const char* name, const char* source) {
    std::string error;
    auto image = ombrix::assembleScript(source, &error);
    if (!image) {
      std::printf("%s does not assemble: %s\n", name, error.c_str());
      return false;
    }
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image->data()),
              static_cast<std::streamsize>(image->size()));
    return static_cast<bool>(out);
  };
  bool ok = true;
  for (const Program& p : kPrograms) ok = write(p.name, p.script) && ok;
  for (const Shape* shape : processShapes()) {
    ok = write(shape->name, shape->script) && ok;
    std::ofstream lua(dir / (std::string(shape->name) + ".lua"));
    ok = static_cast<bool>(lua << shape->lua) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const ProcessOptions processes = parseProcessOptions(argc, argv);
  if (std::optional<int> status = benchcommandline::initialize(
          &argc, argv,
          " [--processes-only | --no-processes] [--rounds=N] [--cpu=N] [--tool=PATH] [--lua=PATH]"
          " [--only=NAME,...] [--write-images=DIR]"))
    return *status;
  if (!processes.imagesDir.empty()) return writeImages(processes.imagesDir) ? 0 : 1;
  if (processes.only) return compareProcesses(processes) ? 0 : 1;
  for (const Program& p : kPrograms) {
    if (!sameAnswer(p)) return 1;
    benchmark::RegisterBenchmark((std::string("script/") + p.name).c_str(), BM_Script, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), BM_Lua, &p)
        ->Unit(benchmark::kMicrosecond);
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Program& p : kPrograms) {
    auto script = reporter.nsPerOp.find(std::string("script/") + p.name);
    auto lua = reporter.nsPerOp.find(std::string("lua/") + p.name);
    if (script != reporter.nsPerOp.end() && lua != reporter.nsPerOp.end() && lua->second > 0)
      std::printf("ratio %s %.2f\n", p.name, script->second / lua->second);
  }
  for (const Program& p : kPrograms)
    if (std::string(p.name).rfind("shape_data", 0) == 0) reportDataMemory(p);
  benchmark::Shutdown();
  return !processes.run || compareProcesses(processes) ? 0 : 1;
}
