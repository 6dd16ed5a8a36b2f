// The game script machine against Lua 5.4 on the same programs (four small ones, then the
// shapes of the work games do), each run as one host call from the engine (collection at its
// end included) and as one protected Lua call. main ends with one line per program:
// "ratio <program> <script ÷ lua CPU ns/op>" (CPU time, so that other work on a shared machine
// does not skew the comparison), then the peak memory of the data shape on both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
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

}  // namespace

int main(int argc, char** argv) {
  for (const Program& p : kPrograms) {
    if (!sameAnswer(p)) return 1;
    benchmark::RegisterBenchmark((std::string("script/") + p.name).c_str(), BM_Script, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), BM_Lua, &p)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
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
  return 0;
}
