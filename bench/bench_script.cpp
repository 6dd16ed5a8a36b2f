// The game script machine against Lua 5.4 on the same four programs, each run as one host
// call from the engine (collection at its end included) and as one protected Lua call. main
// ends with one line per program: "ratio <program> <script ÷ lua CPU ns/op>" (CPU time, so that
// other work on a shared machine does not skew the comparison).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/script/STLScriptEngine.h"
#include "tools/script/ScriptAssembler.h"

namespace {

struct Program {
  const char* name;
  // Export "run" (global 3) of the script; function run() of the Lua chunk. Both keep their
  // working values in locals and their functions in globals, as the games' compiler does.
  const char* script;
  const char* lua;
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
};

void BM_Script(benchmark::State& state, const Program* program) {
  std::string error;
  auto image = ombrix::assembleScript(program->script, &error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  for (auto _ : state) {
    platform::Value result = engine.call(u"run", platform::Value());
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
    if (lua_pcall(lua.get(), 0, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(lua.get(), -1));
    benchmark::DoNotOptimize(lua_tointeger(lua.get(), -1));
    lua_pop(lua.get(), 1);
  }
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
  benchmark::Shutdown();
  return 0;
}
