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
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchCommandLine.h"
#include "bench/CalibrationRows.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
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

std::string scriptText(size_t inputs, const std::string& probe) {
  std::string start;
  for (size_t i = 0; i < inputs; ++i)
    start += " LOAD8 " + std::to_string(-1 - static_cast<int>(i)) + "\n STORE16 " +
             std::to_string(12 + i) + "\n";
  return ".export start 3\n.export probe 4\n PUSH_ADDR16 start\n STORE16 3\n PUSH_ADDR16 probe\n"
         " STORE16 4\n END\nstart:\n" +
         start + " PUSH_INT8 7\n RETURN\nprobe:\n" + probe + " PUSH_INT8 7\n RETURN\n";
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

const bool registered = [] {
  benchmark::RegisterBenchmark("counted loop", BM_CountedLoop)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  static const std::vector<Probe> all = probes();
  calibration::registerProbes(all, runProbe);
  return true;
}();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
