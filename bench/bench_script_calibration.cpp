// The script machine's charges measured: every instruction family that works in bulk and every
// native of the machine's own on the input family that makes it work hardest (equal long texts
// and data, deep and wide arrays, one-byte elements, long UTF-8 texts of many-byte characters,
// many elements), at three sizes. Each run is one host call and prints the CPU time it took
// beside the time its charge allows, and their ratio; a run over twice its charge is marked
// "FAULT". The drawing natives have their own (bench_drawing_calibration).
//
// What a charge allows is its instructions at the interpreter's time for one: a counted loop of
// plain instructions measured in the same run (the "counted loop" row; so the ratio holds on a
// busy machine), or the 2.2 ns an instruction is declared at (200 M, about 0.44 s, one call's
// allowance), the larger. The inputs are made in C++ and handed to a first call ("start"), so
// that the measured call ("probe") holds only the work and the loop around it.
//
// What the script makes is fresh memory, as a game's is: every block of 64 KiB or more comes
// new from the system and goes back when freed (so no row writes into pages an earlier turn
// warmed), and the "first touch of fresh pages" row measures that memory's own cost beside
// its charge. The "main thread" rows run one call of work that makes or reads much more than
// a call may, as a paint on the main thread (0.2 s): each must end by 0.25 s of its thread's
// processor time whatever it makes (over that, "FAULT"), its wall time shown beside. First of
// all, so that one of them is the process's first large work.
//
// Flag (before the benchmark library's own): --hogs=N runs N threads that write memory
// without pause through every row, a load of N beside what the machine has.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCommandLine.h"
#include "bench/CalibrationRows.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/foundation/Value.h"
#include "tools/script/ScriptAssembler.h"

namespace {

constexpr double kDeclaredSecondsPerInstruction = 0.44 / 200e6;
// Out of reach: what is measured is the work, not where the allowance stopped it.
constexpr uint64_t kInstructions = uint64_t{1} << 40;

double& measuredSecondsPerInstruction() {
  static double seconds = 0;
  return seconds;
}

double secondsPerInstruction() {
  return std::max(measuredSecondsPerInstruction(), kDeclaredSecondsPerInstruction);
}

platform::Value text(const std::string& piece, int64_t bytes, const std::string& last = "") {
  std::string all;
  all.reserve(static_cast<size_t>(bytes) + last.size());
  while (static_cast<int64_t>(all.size() + piece.size()) <= bytes) all += piece;
  all += last;
  return platform::Value(platform::Data(all.begin(), all.end()));
}

platform::Value integers(int64_t n, int32_t value = 7) {
  return platform::Value(platform::Array(static_cast<size_t>(n), platform::Value(value)));
}

// `n` texts of `bytes`, equal but for their last byte (so every compare reads them whole).
platform::Value equalTexts(int64_t n, int64_t bytes) {
  platform::Array all;
  for (int64_t i = 0; i < n; ++i)
    all.push_back(text("a", bytes - 1, std::string(1, static_cast<char>('A' + (i * 7919) % 50))));
  return platform::Value(std::move(all));
}

// Arrays nested `depth` deep, each level holding `width` integers beside the next level.
platform::Value deepArray(int64_t depth, int64_t width) {
  platform::Value v = integers(width);
  for (int64_t i = 1; i < depth; ++i) {
    platform::Array level(static_cast<size_t>(width), platform::Value(3));
    level.push_back(std::move(v));
    v = platform::Value(std::move(level));
  }
  return v;
}

// The tagged encoding of an array of arrays of nulls: one byte an element.
platform::Value encodedNulls(int64_t n) {
  std::string bytes;
  const int64_t inner = 65535;
  const int64_t outer = std::max<int64_t>(1, n / inner);
  auto count16 = [&bytes](int64_t c) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  };
  bytes += '\x05';  // an array of a 2-byte count
  count16(outer);
  for (int64_t i = 0; i < outer; ++i) {
    bytes += '\x05';
    count16(std::min(inner, n));
    bytes.append(static_cast<size_t>(std::min(inner, n)), '\x00');  // null
  }
  return platform::Value(platform::Data(bytes.begin(), bytes.end()));
}

// One probe: the inputs "start" is handed (kept in globals 12, 13, ... in order), and what
// "probe" does with them in the measured call, as assembler text, for a size.
struct Probe {
  std::string name;
  std::vector<int64_t> sizes;
  std::function<platform::Array(int64_t)> inputs;
  std::function<std::string(int64_t)> probe;
};

// `body` run `times` times in a counted loop (global 11 the count).
std::string counted(const std::string& body, int64_t times) {
  return " PUSH_INT32 " + std::to_string(times) + "\n STORE16 11\nagain:\n" + body +
         " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n JMP_TRUE16 again\n";
}

std::string global(int g) {
  return " LOAD16 " + std::to_string(g) + "\n";
}

std::string native(const std::string& name, int args) {
  return " NATIVE " + name + " " + std::to_string(args) + "\n";
}

std::string integer(int64_t n) {
  return " PUSH_INT32 " + std::to_string(n) + "\n";
}

// As many turns as make `work` units about `total`, at least one.
int64_t turns(int64_t total, int64_t work) {
  return std::max<int64_t>(1, total / std::max<int64_t>(work, 1));
}

std::vector<Probe> probes() {
  const std::vector<int64_t> bytes{4 << 10, 256 << 10, 8 << 20};
  const std::vector<int64_t> elements{1 << 10, 32 << 10, 1 << 20};
  constexpr int64_t kWork = 64 << 20;  // bytes or elements a probe goes through
  std::vector<Probe> all;
  auto same = [](const platform::Value& v) { return platform::Array{v, v}; };
  // Comparisons: two texts equal but for their last byte, distinct objects.
  for (const char* op : {"EQ", "LT"}) {
    all.push_back({std::string(op) + " of two texts equal but the last byte, bytes", bytes,
                   [](int64_t n) {
                     return platform::Array{text("a", n - 1, "x"), text("a", n - 1, "y")};
                   },
                   [op](int64_t n) {
                     return counted(global(12) + global(13) + " " + op + "\n POP\n",
                                    turns(kWork, n));
                   }});
  }
  all.push_back({"EQ of two equal wide arrays, elements", elements,
                 [](int64_t n) {
                   return platform::Array{integers(n), integers(n)};
                 },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " EQ\n POP\n", turns(kWork / 4, n));
                 }});
  all.push_back({"EQ of two equal arrays 256 deep, elements a level",
                 {1, 64, 4096},
                 [](int64_t n) {
                   return platform::Array{deepArray(255, n), deepArray(255, n)};
                 },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " EQ\n POP\n", turns(kWork / 1024, n));
                 }});
  all.push_back({"IN of a text in a text, its worst product, bytes of the text",
                 {4 << 10, 16 << 10, 64 << 10},
                 [](int64_t n) {
                   return platform::Array{text("a", n / 8 - 1, "b"), text("a", n)};
                 },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " IN\n POP\n",
                                  turns(kWork * 4, n * n / 8));
                 }});
  all.push_back({"IN of a text among equal texts, texts of 4 KiB",
                 {16, 256, 4096},
                 [](int64_t n) {
                   return platform::Array{text("a", 4095, "!"), equalTexts(n, 4096)};
                 },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " IN\n POP\n", turns(kWork / 4096, n));
                 }});
  all.push_back({"ADD of two texts, bytes", bytes, [same](int64_t n) { return same(text("a", n)); },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " ADD\n POP\n", turns(kWork, n));
                 }});
  all.push_back({"ADD of two arrays, elements", elements,
                 [same](int64_t n) { return same(integers(n)); },
                 [](int64_t n) {
                   return counted(global(12) + global(13) + " ADD\n POP\n", turns(kWork / 4, n));
                 }});
  all.push_back({"MUL of a one-byte text, bytes made", bytes,
                 [](int64_t) { return platform::Array{text("a", 1)}; },
                 [](int64_t n) {
                   return counted(global(12) + integer(n) + " MUL\n POP\n", turns(kWork, n));
                 }});
  all.push_back({"SLICE of an array, elements", elements,
                 [](int64_t n) { return platform::Array{integers(n)}; },
                 [](int64_t n) {
                   return counted(global(12) + " PUSH_INT8 0\n PUSH_INT8 -1\n SLICE\n POP\n",
                                  turns(kWork / 4, n));
                 }});
  all.push_back({"COPY of a text, bytes", bytes,
                 [](int64_t n) { return platform::Array{text("a", n)}; },
                 [](int64_t n) { return counted(global(12) + " COPY\n POP\n", turns(kWork, n)); }});
  all.push_back({"UNPACK of an array, elements",
                 {16, 256, 4096},
                 [](int64_t n) { return platform::Array{integers(n)}; },
                 [](int64_t n) {
                   std::string drop;
                   for (int64_t left = n; left > 0; left -= 127)
                     drop += " PRINT " + std::to_string(std::min<int64_t>(left, 127)) + "\n";
                   return counted(global(12) + " UNPACK " + std::to_string(n) + "\n" + drop,
                                  turns(kWork / 64, n));
                 }});

  // Natives of one word or none.
  all.push_back({"abs, random, chr, intToString, hexString, sinDeg, byteValue, sizeOf, times",
                 {1000, 10000, 100000},
                 [](int64_t) { return platform::Array{text("ab", 2)}; },
                 [](int64_t n) {
                   return counted(
                       " PUSH_INT8 -5\n" + native("abs", 1) + " POP\n PUSH_INT8 100\n" +
                           native("random", 1) + " POP\n PUSH_INT8 65\n" + native("chr", 1) +
                           " POP\n" + integer(123456789) + native("intToString", 1) + " POP\n" +
                           integer(-1) + native("hexString", 1) + " POP\n PUSH_INT8 45\n" +
                           native("sinDeg", 1) + " POP\n" + global(12) + native("byteValue", 1) +
                           " POP\n" + global(12) + native("sizeOf", 1) + " POP\n",
                       n);
                 }});
  // Natives over many elements.
  auto overArray = [&](const std::string& name, const std::string& call, int64_t perTurn,
                       std::function<platform::Array(int64_t)> inputs) {
    all.push_back({name + ", elements", elements, std::move(inputs), [call, perTurn](int64_t n) {
                     return counted(call, turns(kWork / perTurn, n));
                   }});
  };
  auto oneArray = [](int64_t n) { return platform::Array{integers(n)}; };
  overArray("range", integer(0) + " LOAD16 14\n" + native("range", 2) + " POP\n", 4, [](int64_t n) {
    return platform::Array{platform::Value(), platform::Value(), platform::Value(n)};
  });
  overArray("zeroArray", " LOAD16 14\n" + native("zeroArray", 1) + " POP\n", 4, [](int64_t n) {
    return platform::Array{platform::Value(), platform::Value(), platform::Value(n)};
  });
  overArray("copyArray", global(12) + native("copyArray", 1) + " POP\n", 4, oneArray);
  overArray("deepCopy of an array of one-element arrays",
            global(12) + native("deepCopy", 1) + " POP\n", 64, [](int64_t n) {
              return platform::Array{
                  platform::Value(platform::Array(static_cast<size_t>(n), integers(1)))};
            });
  overArray("sum", global(12) + native("sum", 1) + " POP\n", 4, oneArray);
  overArray("removeAt 0 (and insertAt 0)",
            global(12) + " PUSH_INT8 0\n" + native("removeAt", 2) + " POP\n" + global(12) +
                " PUSH_INT8 0\n PUSH_INT8 7\n" + native("insertAt", 3) + " POP\n",
            8, oneArray);
  overArray("removeValue, nothing removed",
            global(12) + " PUSH_INT8 5\n" + native("removeValue", 2) + " POP\n", 4, oneArray);
  overArray("arrayIndexOf of an integer not there",
            global(12) + " PUSH_INT8 5\n" + native("arrayIndexOf", 2) + " POP\n", 4, oneArray);
  overArray("reverse of an array", global(12) + native("reverse", 1) + " POP\n", 4, oneArray);
  overArray("countOf an integer", global(12) + " PUSH_INT8 7\n" + native("countOf", 2) + " POP\n",
            4, oneArray);
  overArray("sort of equal integers", global(12) + native("sort", 1) + " POP\n", 64, oneArray);
  // Natives over equal long texts: 1 KiB each, n of them.
  auto overTexts = [&](const std::string& name, const std::string& call) {
    all.push_back({name + ", texts of 1 KiB",
                   {16, 256, 4096},
                   [](int64_t n) {
                     return platform::Array{equalTexts(n, 1024), text("a", 1023, "~")};
                   },
                   [call](int64_t n) { return counted(call, turns(kWork / 1024, n)); }});
  };
  overTexts("max of texts equal but the last byte", global(12) + native("max", 1) + " POP\n");
  overTexts("min of texts equal but the last byte", global(12) + native("min", 1) + " POP\n");
  overTexts("countOf a text among texts equal but the last byte",
            global(12) + global(13) + native("countOf", 2) + " POP\n");
  overTexts("arrayIndexOf a text among texts equal but the last byte",
            global(12) + global(13) + native("arrayIndexOf", 2) + " POP\n");
  all.push_back({"sort of texts equal but the last bytes, texts of 1 KiB",
                 {16, 256, 4096},
                 [](int64_t n) { return platform::Array{equalTexts(n, 1024)}; },
                 [](int64_t n) {
                   return counted(
                       global(12) + native("copyArray", 1) + native("sort", 1) + " POP\n",
                       turns(kWork / 1024 / 8, n));
                 }});
  // Natives over one long text.
  auto overText = [&](const std::string& name, const std::string& piece, const std::string& call,
                      int64_t perTurn = 1) {
    all.push_back(
        {name + ", bytes", bytes,
         [piece](int64_t n) {
           return platform::Array{text(piece, n), text("a", 1), platform::Value(n)};
         },
         [call, perTurn](int64_t n) { return counted(call, turns(kWork / perTurn, n)); }});
  };
  overText("countOf a byte in a text", "a",
           global(12) + global(13) + native("countOf", 2) + " POP\n");
  overText("parseInt of digits", "7", global(12) + native("parseInt", 1) + " POP\n");
  overText("trim of blanks", " ", global(12) + native("trim", 1) + " POP\n");
  overText("reverse of a text", "a", global(12) + native("reverse", 1) + " POP\n");
  overText("md5Hex", "a", global(12) + native("md5Hex", 1) + " POP\n");
  overText("searchData of a byte not there", "a",
           global(12) + " PUSH_DATA \"b\"\n" + native("searchData", 2) + " POP\n");
  overText("searchData of a 64-byte needle, its worst product", "a",
           global(12) + " PUSH_DATA \"" + std::string(63, 'a') + "b\"\n" + native("searchData", 2) +
               " POP\n",
           64);
  for (const auto& [family, piece] : std::vector<std::pair<std::string, std::string>>{
           {"ASCII", "a"}, {"two-byte", "\xc3\xa9"}, {"three-byte", "\xe2\x82\xac"}}) {
    overText("textLength of " + family + " characters", piece,
             global(12) + native("textLength", 1) + " POP\n");
    overText("substring of " + family + " characters, the whole", piece,
             global(12) + " PUSH_INT8 0\n" + native("substring", 2) + " POP\n");
    overText("toLowerCase of " + family + " characters", piece,
             global(12) + native("toLowerCase", 1) + " POP\n");
  }
  overText("toUpperCase of two-byte characters", "\xc3\xa9",
           global(12) + native("toUpperCase", 1) + " POP\n");
  overText("serialize of a text", "a", global(12) + native("serialize", 1) + " POP\n");
  overText("deserialize of a data value", "a",
           global(12) + native("serialize", 1) + native("deserialize", 1) + " POP\n");
  // One-byte elements.
  all.push_back({"deserialize of nulls, elements",
                 {64 << 10, 1 << 20, 4 << 20},
                 [](int64_t n) { return platform::Array{encodedNulls(n)}; },
                 [](int64_t n) {
                   return counted(global(12) + native("deserialize", 1) + " POP\n",
                                  turns(kWork / 8, n));
                 }});
  all.push_back({"serialize of integers, elements", {1000, 8000, 60000}, oneArray, [](int64_t n) {
                   return counted(global(12) + native("serialize", 1) + " POP\n",
                                  turns(kWork / 16, n));
                 }});
  // An array naming one 4,096-element array n times: converted at every reference.
  all.push_back({"serialize of one shared array named many times, references",
                 {16, 256, 4096},
                 [](int64_t n) {
                   return platform::Array{integers(4096), platform::Value(n)};
                 },
                 [](int64_t n) {
                   return " PUSH_INT8 0\n" + native("zeroArray", 1) + " STORE16 15\n" +
                          counted(" LOAD16 15\n" + global(12) + native("append", 2) + " POP\n", n) +
                          " LOAD16 15\n" + native("serialize", 1) + " POP\n";
                 }});
  return all;
}

// `prepare` runs at the end of "start", after the inputs are stored.
std::string scriptText(size_t inputs, const std::string& probe, const std::string& prepare = "") {
  std::string start;
  for (size_t i = 0; i < inputs; ++i)
    start += " LOAD8 " + std::to_string(-1 - static_cast<int>(i)) + "\n STORE16 " +
             std::to_string(12 + i) + "\n";
  return ".export start 3\n.export probe 4\n PUSH_ADDR16 start\n STORE16 3\n PUSH_ADDR16 probe\n"
         " STORE16 4\n END\nstart:\n" +
         start + prepare + " PUSH_INT8 7\n RETURN\nprobe:\n" + probe + " PUSH_INT8 7\n RETURN\n";
}

struct Run {
  double cpu = 0;
  uint64_t instructions = 0;
  std::string failure;
};

Run runScript(const platform::Array& inputs, const std::string& probe) {
  Run run;
  std::string error;
  const auto image = ombrix::assembleScript(scriptText(inputs.size(), probe), &error);
  if (!image) {
    run.failure = "assembly: " + error;
    return run;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480,
                                 ombrix::ScriptLimits{kInstructions, size_t{4} << 30, 1e9});
  if (engine.call(u"start", platform::Value(inputs)).isAbsent()) {
    run.failure = "start failed";
    return run;
  }
  const double began = platform::threadCpuSeconds();
  const platform::Value result = engine.call(u"probe", platform::Value(platform::Array{}));
  run.cpu = platform::threadCpuSeconds() - began;
  if (result.isAbsent()) run.failure = "the call failed";
  run.instructions = kInstructions - static_cast<uint64_t>(
                                         std::max<int64_t>(engine.core().budget().stepsLeft(), 0));
  return run;
}

void runProbe(benchmark::State& state, const Probe& probe, int64_t size) {
  Run run;
  for (auto _ : state) run = runScript(probe.inputs(size), probe.probe(size));
  if (!run.failure.empty()) {
    state.SkipWithError(run.failure.substr(0, 80).c_str());
    return;
  }
  const double allowed = static_cast<double>(run.instructions) * secondsPerInstruction();
  calibration::judge(state, run.cpu, allowed);
  state.counters["Minstr"] = static_cast<double>(run.instructions) / 1e6;
}

// The interpreter's own time for an instruction: a counted loop of 20 M turns.
void BM_CountedLoop(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = runScript({}, counted("", 20'000'000));
  if (!run.failure.empty() || run.instructions == 0) {
    state.SkipWithError(run.failure.empty() ? "nothing counted" : run.failure.c_str());
    return;
  }
  measuredSecondsPerInstruction() = run.cpu / static_cast<double>(run.instructions);
  state.counters["cpu_ms"] = run.cpu * 1e3;
  state.counters["ns_per_instruction"] = measuredSecondsPerInstruction() * 1e9;
  state.counters["Minstr"] = static_cast<double>(run.instructions) / 1e6;
}

// New memory as the allocator of the script's buffers makes it, its pages touched for the
// first time, against the instructions it is charged.
void BM_FreshPages(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  ombrix::ScriptBudget budget(ombrix::ScriptLimits{kInstructions, size_t{4} << 30, 1e9});
  budget.startCall();
  double cpu = 0;
  for (auto _ : state) {
    const double began = platform::threadCpuSeconds();
    ombrix::ScriptBytes block{ombrix::BudgetAllocator<uint8_t>(budget)};
    block.reserve(bytes);
    cpu = platform::threadCpuSeconds() - began;
  }
  const auto instructions = static_cast<double>(kInstructions - budget.stepsLeft());
  calibration::judge(state, cpu, instructions * secondsPerInstruction());
  state.counters["ns_per_byte"] = cpu / static_cast<double>(bytes) * 1e9;
}

// One call of work far past what a call may make or read, on a main thread as a paint runs:
// its inputs made by "start" on a thread of its own (2 s), "probe" then run on a thread that
// is the main one. Answers the call's processor and wall time, and whether it answered.
struct MainCall {
  double cpu = 0;
  double wall = 0;
  bool answered = false;
  std::string failure;
};

MainCall runOnMainThread(const platform::Array& inputs, const std::string& prepare,
                         const std::string& probe) {
  MainCall call;
  std::string error;
  const auto image = ombrix::assembleScript(scriptText(inputs.size(), probe, prepare), &error);
  if (!image) {
    call.failure = "assembly: " + error;
    return call;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  if (engine.call(u"start", platform::Value(inputs)).isAbsent()) {
    call.failure = "start failed";
    return call;
  }
  std::thread([&] {
    platform::RunLoop::setMainThisThread();
    const auto wallBegan = std::chrono::steady_clock::now();
    const double began = platform::threadCpuSeconds();
    call.answered = !engine.call(u"probe", platform::Value(platform::Array{})).isAbsent();
    call.cpu = platform::threadCpuSeconds() - began;
    call.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegan).count();
  }).join();
  return call;
}

struct MainProbe {
  std::string name;
  std::function<platform::Array()> inputs;
  std::string prepare;  // run by "start", off the main thread
  std::string probe;
};

std::vector<MainProbe> mainProbes() {
  constexpr int64_t kBig = 60 << 20;        // elements or bytes: far past a call's time
  constexpr int64_t kFullArray = 20 << 20;  // an array whose buffer is full, grown by one
  constexpr int64_t kLongText = 32 << 20;   // bytes of text read and made again
  auto none = [] { return platform::Array{}; };
  auto fullArray = [] {
    return platform::Array{platform::Value(), platform::Value(), platform::Value(kFullArray)};
  };
  auto longText = [] { return platform::Array{text("a", kLongText)}; };
  // zeroArray makes its array's buffer just as long: full.
  const std::string full = " LOAD16 14\n" + native("zeroArray", 1) + " STORE16 15\n";
  constexpr int64_t kNear = 24 << 20;  // elements made near a call's time on the main thread
  return {
      {"zeroArray of 24 Mi", none, "", integer(kNear) + native("zeroArray", 1) + " POP\n"},
      {"range of 24 Mi", none, "", integer(kNear) + native("range", 1) + " POP\n"},
      {"MUL of a one-byte text by 100 Mi", none, "",
       " PUSH_DATA \"a\"\n" + integer(100 << 20) + " MUL\n POP\n"},
      {"toLowerCase of 12 MiB", [] { return platform::Array{text("a", 12 << 20)}; }, "",
       global(12) + native("toLowerCase", 1) + " POP\n"},
      {"zeroArray of 60 Mi", none, "", integer(kBig) + native("zeroArray", 1) + " POP\n"},
      {"range of 60 Mi", none, "", integer(kBig) + native("range", 1) + " POP\n"},
      {"MUL of a one-byte text by 200 Mi", none, "",
       " PUSH_DATA \"a\"\n" + integer(200 << 20) + " MUL\n POP\n"},
      {"toLowerCase of 32 MiB", longText, "", global(12) + native("toLowerCase", 1) + " POP\n"},
      {"textLength of 32 MiB", longText, "", global(12) + native("textLength", 1) + " POP\n"},
      {"substring of 32 MiB, the whole", longText, "",
       global(12) + " PUSH_INT8 0\n" + native("substring", 2) + " POP\n"},
      {"insertAt 0 into a full array of 20 Mi", fullArray, full,
       " LOAD16 15\n PUSH_INT8 0\n PUSH_INT8 7\n" + native("insertAt", 3) + " POP\n"},
      {"append to a full array of 20 Mi", fullArray, full,
       " LOAD16 15\n PUSH_INT8 7\n" + native("append", 2) + " POP\n"},
  };
}

void runMainProbe(benchmark::State& state, const MainProbe& probe) {
  MainCall call;
  for (auto _ : state) call = runOnMainThread(probe.inputs(), probe.prepare, probe.probe);
  if (!call.failure.empty()) return state.SkipWithError(call.failure.c_str());
  state.counters["cpu_ms"] = call.cpu * 1e3;
  state.counters["wall_ms"] = call.wall * 1e3;
  state.counters["answered"] = call.answered ? 1 : 0;
  if (call.cpu > 0.25) state.SetLabel("FAULT");
}

// Threads that write memory without pause, a load beside the rows (--hogs=N).
class Hogs {
 public:
  explicit Hogs(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        std::vector<char> memory(size_t{32} << 20);
        for (char fill = 0; !stop_.load(std::memory_order_relaxed); ++fill)
          std::memset(memory.data(), fill, memory.size());
      });
  }
  ~Hogs() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

const bool registered = [] {
  // Every block of 64 KiB or more is new memory from the system, and goes back when freed.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  static const std::vector<MainProbe> onMain = mainProbes();
  for (const MainProbe& probe : onMain)
    benchmark::RegisterBenchmark(("main thread: " + probe.name).c_str(),
                                 [&probe](benchmark::State& state) { runMainProbe(state, probe); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RegisterBenchmark("counted loop", BM_CountedLoop)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("first touch of fresh pages, bytes", BM_FreshPages)
      ->Arg(1 << 20)
      ->Arg(16 << 20)
      ->Arg(128 << 20)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  static const std::vector<Probe> all = probes();
  calibration::registerProbes(all, runProbe);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // --hogs=N, taken out before the benchmark library reads the rest.
  int hogs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--hogs=", 7) != 0) continue;
    hogs = std::atoi(argv[i] + 7);
    std::copy(argv + i + 1, argv + argc + 1, argv + i);
    --argc;
    break;
  }
  if (std::optional<int> status =
          benchcommandline::initialize(&argc, argv, " [--hogs=N (memory-writing threads)]"))
    return *status;
  Hogs load(hogs);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
