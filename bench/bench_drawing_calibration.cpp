// The drawing charges of game scripts measured: each drawing resource a script may spend (a
// rectangle painted, a picture drawn smaller or larger than it is, a buffer blended, a line,
// a text drawn or measured in the platform's font or a bitmap font, a ZAD4 picture or a PNG
// file decoded) on the input family that makes it work hardest, at three sizes. Each run is
// one host call and prints the CPU time it took beside the time its charge allows, and their
// ratio; a run over twice its charge is marked "FAULT".
//
// A call's charge is counted in two allowances, and the call ends at the first one spent:
// instructions (painting one per 16 pixels, a text 256 a unit, decoding 8 a pixel) and the
// pixels it may paint (16 Mi, declared some 50 ms of drawing). So the time a charge allows is
// the larger of its instructions at the interpreter's time for one and its painted pixels at
// the painting allowance's time for one. The interpreter's time is measured here too, on a
// counted loop of plain instructions (the "counted loop" row), and the larger of that and the
// 2 ns the decoding and text charges were set by is what an instruction allows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchCommandLine.h"
#include "bench/CalibrationRows.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"
#include "tools/gfx/GameGraphicsFixtures.h"
#include "tools/script/ScriptAssembler.h"

namespace {

namespace gf = gfxfixtures;

// The time the charges were declared at: a painted pixel (16 Mi of them, some 50 ms) and an
// instruction (8 M decoded pixels, 64 M instructions, about 0.15 s).
constexpr double kSecondsPerPaintedPixel = 0.05 / (16 << 20);
constexpr double kDeclaredSecondsPerInstruction = 0.15 / (64 << 20);
// Instructions of a call, out of reach: what is measured is the work, not where it stopped.
constexpr uint64_t kInstructions = uint64_t{1} << 40;
// What the painting allowance lets one call paint: a probe repeats its drawing up to this.
constexpr int64_t kPaintablePerCall = int64_t{15} << 20;

double& measuredSecondsPerInstruction() {
  static double seconds = 0;
  return seconds;
}

double secondsPerInstruction() {
  return std::max(measuredSecondsPerInstruction(), kDeclaredSecondsPerInstruction);
}

std::string& fileFolder() {
  static std::string folder = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "ombrix-bench-XXXXXX").string();
    return ::mkdtemp(dir.data()) ? dir : std::string();
  }();
  return folder;
}

std::string writeFile(const std::string& name, const platform::Data& bytes) {
  const std::string path = fileFolder() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A palette picture of side × side whose indices follow no run (deflate finds little to
// shorten, the decoder works for every byte).
gf::PaletteImage noisyImage(int side) {
  gf::PaletteImage image = gf::solidImage(side, side, 0);
  uint32_t seed = 2463534242u;
  for (auto& index : image.indices) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    index = static_cast<uint8_t>(seed & 3);
  }
  return image;
}

const gf::Palette& fourColours() {
  static const gf::Palette palette{{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {0, 255, 200, 128}};
  return palette;
}

// One probe: what "start" makes once (buffers, fonts, files) and what "probe" does in the
// measured call, both as assembler text for a size.
struct Probe {
  std::string name;
  std::vector<int64_t> sizes;
  std::function<std::string(int64_t)> start;
  std::function<std::string(int64_t)> probe;
};

std::string repeat(const std::string& text, int64_t times) {
  std::string all;
  for (int64_t i = 0; i < times; ++i) all += text;
  return all;
}

// `body` run `times` times in a counted loop (global 11 the count).
std::string counted(const std::string& body, int64_t times) {
  return " PUSH_INT32 " + std::to_string(times) + "\n STORE16 11\nagain:\n" + body +
         " LOAD16 11\n PUSH_INT8 1\n SUB\n STORE16 11\n LOAD16 11\n JMP_TRUE16 again\n";
}

// As many times as the painting allowance holds `pixels`, at most 256.
int64_t timesFor(int64_t pixels) {
  return std::clamp<int64_t>(kPaintablePerCall / std::max<int64_t>(pixels, 1), 1, 256);
}

// A new buffer, painted once (its memory touched) and left current: the probes measure
// drawing, not the system's first touch of new memory (the "first paint" probe does).
std::string newBuffer(int64_t width, int64_t height) {
  return " PUSH_INT16 " + std::to_string(width) + "\n PUSH_INT16 " + std::to_string(height) +
         "\n NATIVE newBuffer 2\n NATIVE selectBuffer 1\n POP\n PUSH_INT8 0\n PUSH_INT8 0\n"
         " PUSH_INT16 " +
         std::to_string(width) + "\n PUSH_INT16 " + std::to_string(height) +
         "\n NATIVE fillRect 4\n POP\n";
}

const char* const kSelectScreen = " PUSH_INT8 0\n NATIVE selectBuffer 1\n POP\n";
const char* const kSelectBuffer2 = " PUSH_INT8 2\n NATIVE selectBuffer 1\n POP\n";

// drawBuffer 2 at (0, 0) anchored top left, drawn w × h, at an alpha percentage (−1: none).
std::string drawBuffer2(int64_t w, int64_t h, int alpha = -1) {
  return " PUSH_INT8 2\n PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT16 " +
         std::to_string(w) + "\n PUSH_INT16 " + std::to_string(h) + "\n PUSH_INT8 " +
         std::to_string(alpha) + "\n NATIVE drawBuffer 7\n POP\n";
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Text of `units` characters without a space: wrapped, each line breaks inside the word.
std::string wordless(int64_t units) {
  std::string text;
  for (int64_t i = 0; i < units; ++i) text += static_cast<char>('A' + (i * 7) % 26);
  return text;
}

std::vector<Probe> probes() {
  std::vector<Probe> all;
  // The font system's first use (its files and caches) happens once a process, in "start".
  const auto nothing = [](int64_t) { return std::string(); };
  const auto warmFont = [](int64_t) {
    return std::string(kSelectScreen) +
           " PUSH_DATA \"Helvetica\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n"
           " PUSH_DATA \"WARM\"\n PUSH_INT8 0\n PUSH_INT8 0\n NATIVE drawText 3\n POP\n"
           " PUSH_DATA \"WARM\"\n PUSH_INT8 40\n PUSH_INT16 480\n PUSH_INT8 0\n"
           " NATIVE textSize 4\n POP\n";
  };
  all.push_back({"fillRect, the whole buffer",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(kSelectBuffer2) +
                          " PUSH_INT32 16777215\n NATIVE setColor 1\n"
                          " POP\n" +
                          repeat(" PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT16 " + std::to_string(side) +
                                     "\n PUSH_INT16 " + std::to_string(side) +
                                     "\n NATIVE fillRect 4\n POP\n",
                                 timesFor(side * side));
                 }});
  // A buffer made and painted in one call: the system's first touch of its memory.
  all.push_back(
      {"fillRect, the first paint of a new buffer", {256, 1024, 2048}, nothing, [](int64_t side) {
         return " PUSH_INT16 " + std::to_string(side) + "\n PUSH_INT16 " + std::to_string(side) +
                "\n NATIVE newBuffer 2\n NATIVE selectBuffer 1\n POP\n"
                " PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT16 " +
                std::to_string(side) + "\n PUSH_INT16 " + std::to_string(side) +
                "\n NATIVE fillRect 4\n POP\n";
       }});
  all.push_back({"drawLine, the buffer's diagonal",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(kSelectBuffer2) +
                          repeat(" PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT16 " + std::to_string(side) +
                                     "\n PUSH_INT16 " + std::to_string(side) +
                                     "\n NATIVE drawLine 4\n POP\n",
                                 timesFor(side * side));
                 }});
  // A buffer drawn into a corner of the screen: it reads every pixel it holds through the
  // filter that shrinks it.
  all.push_back({"drawBuffer, side x side drawn into 64 x 64",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(kSelectScreen) +
                          repeat(drawBuffer2(64, 64), timesFor(2 * side * side));
                 }});
  // A small buffer drawn over a large one: each pixel it covers is filtered from four.
  all.push_back({"drawBuffer, 16 x 16 drawn side x side",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(16, 16) + newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(" PUSH_INT8 3\n NATIVE selectBuffer 1\n POP\n") +
                          repeat(drawBuffer2(side, side), timesFor(side * side));
                 }});
  // A buffer drawn at its size at half alpha over another: every pixel blended.
  all.push_back({"drawBuffer, side x side blended at 50%",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(side, side) + newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(" PUSH_INT8 3\n NATIVE selectBuffer 1\n POP\n") +
                          repeat(drawBuffer2(side, side, 50), timesFor(side * side));
                 }});
  // A small buffer drawn at half alpha over a large one: the blend of a few pixels must not
  // cost the whole target.
  all.push_back({"drawBuffer, 16 x 16 blended at 50% over side x side",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(16, 16) + newBuffer(side, side); },
                 [](int64_t) {
                   return std::string(" PUSH_INT8 3\n NATIVE selectBuffer 1\n POP\n") +
                          counted(drawBuffer2(16, 16, 50), 4096);
                 }});
  // Many small drawings: what each drawing costs whatever its size.
  all.push_back({"fillRect, 1 x 1, times",
                 {1000, 10000, 100000},
                 [](int64_t) { return newBuffer(320, 480); },
                 [](int64_t times) {
                   return std::string(kSelectBuffer2) +
                          counted(
                              " PUSH_INT8 5\n PUSH_INT8 5\n PUSH_INT8 1\n PUSH_INT8 1\n"
                              " NATIVE fillRect 4\n POP\n",
                              times);
                 }});
  all.push_back({"strokeRect, 16 x 16, times",
                 {1000, 5000, 20000},
                 [](int64_t) { return newBuffer(320, 480); },
                 [](int64_t times) {
                   return std::string(kSelectBuffer2) +
                          counted(
                              " PUSH_INT8 5\n PUSH_INT8 5\n PUSH_INT8 16\n PUSH_INT8 16\n"
                              " NATIVE strokeRect 4\n POP\n",
                              times);
                 }});
  all.push_back({"drawLine, 16 long, times",
                 {1000, 5000, 20000},
                 [](int64_t) { return newBuffer(320, 480); },
                 [](int64_t times) {
                   return std::string(kSelectBuffer2) +
                          counted(
                              " PUSH_INT8 5\n PUSH_INT8 5\n PUSH_INT8 21\n PUSH_INT8 17\n"
                              " NATIVE drawLine 4\n POP\n",
                              times);
                 }});
  all.push_back({"drawBuffer, 1 x 1 drawn, times",
                 {1000, 10000, 100000},
                 [](int64_t) { return newBuffer(1, 1) + newBuffer(320, 480); },
                 [](int64_t times) {
                   return std::string(" PUSH_INT8 3\n NATIVE selectBuffer 1\n POP\n") +
                          counted(drawBuffer2(1, 1), times);
                 }});
  // A buffer drawn into itself: copied first, new memory each time.
  all.push_back({"drawBuffer, side x side drawn into itself",
                 {256, 1024, 2048},
                 [](int64_t side) { return newBuffer(side, side); },
                 [](int64_t side) {
                   return std::string(kSelectBuffer2) +
                          repeat(drawBuffer2(side, side), timesFor(2 * side * side));
                 }});
  all.push_back({"drawText, platform font, one unit, times",
                 {1000, 10000, 100000},
                 warmFont,
                 [](int64_t times) {
                   return std::string(kSelectScreen) +
                          " PUSH_DATA \"Helvetica\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n" +
                          counted(
                              " PUSH_DATA \"A\"\n PUSH_INT8 0\n PUSH_INT8 0\n NATIVE drawText 3\n"
                              " POP\n",
                              times);
                 }});
  all.push_back({"textSize, one unit, times", {1000, 10000, 100000}, warmFont, [](int64_t times) {
                   return counted(" PUSH_DATA \"A\"\n NATIVE textSize 1\n POP\n", times);
                 }});
  all.push_back({"resetClip, times", {1000, 10000, 100000}, nothing, [](int64_t times) {
                   return std::string(kSelectScreen) +
                          counted(
                              " PUSH_INT8 1\n PUSH_INT8 1\n PUSH_INT8 100\n PUSH_INT8 100\n"
                              " NATIVE resetClip 4\n POP\n",
                              times);
                 }});
  // Texts in the platform's font: drawn on the screen, and measured wrapped at 40 points
  // (each line breaks inside the one word).
  all.push_back(
      {"drawText, platform font, units", {1000, 4000, 16000}, warmFont, [](int64_t units) {
         return std::string(kSelectScreen) +
                " PUSH_DATA \"Helvetica\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n"
                " PUSH_DATA " +
                quoted(wordless(units)) +
                "\n PUSH_INT8 0\n PUSH_INT8 0\n NATIVE drawText 3\n POP\n";
       }});
  all.push_back({"drawText, platform font wrapped in 40 x 480, units",
                 {1000, 4000, 16000},
                 warmFont,
                 [](int64_t units) {
                   return std::string(kSelectScreen) +
                          " PUSH_DATA \"Helvetica\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n"
                          " PUSH_DATA " +
                          quoted(wordless(units)) +
                          "\n PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 40\n"
                          " PUSH_INT16 480\n PUSH_INT8 0\n NATIVE drawText 7\n POP\n";
                 }});
  all.push_back(
      {"textSize, wrapped at 40, units", {1000, 4000, 16000}, warmFont, [](int64_t units) {
         return " PUSH_DATA " + quoted(wordless(units)) +
                "\n PUSH_INT8 40\n PUSH_INT16 30000\n PUSH_INT8 0\n NATIVE textSize 4\n"
                " POP\n";
       }});
  // A bitmap font's text: every glyph drawn from the font's decoded picture.
  all.push_back({"drawText, bitmap font, units",
                 {1000, 4000, 16000},
                 [](int64_t) {
                   return " PUSH_DATA " + quoted(writeFile("font", gf::sampleFont())) +
                          "\n NATIVE loadFont 1\n STORE16 10\n";
                 },
                 [](int64_t units) {
                   return std::string(kSelectScreen) +
                          " LOAD16 10\n NATIVE setTextFont 1\n POP\n PUSH_DATA " +
                          quoted(wordless(units)) +
                          "\n PUSH_INT8 0\n PUSH_INT8 0\n NATIVE drawText 3\n POP\n";
                 }});
  // Pictures decoded: a ZAD4 of one noisy side × side image (loaded and decoded in the call),
  // and a PNG file of the same.
  all.push_back({"loadImages, one noisy side x side picture",
                 {256, 1024, 2048},
                 [](int64_t side) {
                   gf::Zad4Spec spec{1, 8, {fourColours()}, {noisyImage(static_cast<int>(side))}};
                   return " PUSH_DATA " +
                          quoted(writeFile("zad" + std::to_string(side), gf::zad4(spec))) +
                          "\n STORE16 10\n";
                 },
                 [](int64_t) { return std::string(" LOAD16 10\n NATIVE loadImages 1\n POP\n"); }});
  all.push_back(
      {"loadImageFile, a noisy side x side PNG",
       {256, 1024, 2048},
       [](int64_t side) {
         return " PUSH_DATA " +
                quoted(writeFile("png" + std::to_string(side),
                                 gf::png(noisyImage(static_cast<int>(side)), fourColours(), 8))) +
                "\n STORE16 10\n";
       },
       [](int64_t) { return std::string(" LOAD16 10\n NATIVE loadImageFile 1\n POP\n"); }});
  // A ZAD4 picture drawn into 64 x 64: it reads its whole source (and is decoded again for
  // each drawing past what the decoded cache keeps: as many as one call may decode).
  all.push_back(
      {"drawImage, a side x side ZAD4 picture drawn into 64 x 64",
       {256, 1024, 2048},
       [](int64_t side) {
         gf::Zad4Spec spec{1, 8, {fourColours()}, {noisyImage(static_cast<int>(side))}};
         return " PUSH_DATA " + quoted(writeFile("zadd" + std::to_string(side), gf::zad4(spec))) +
                "\n NATIVE loadImages 1\n STORE16 10\n";
       },
       [](int64_t side) {
         return std::string(kSelectScreen) +
                repeat(
                    " LOAD16 10\n PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 0\n"
                    " PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 64\n PUSH_INT8 64\n"
                    " NATIVE drawImage 8\n POP\n",
                    std::clamp<int64_t>((7 << 20) / (side * side), 1, timesFor(side * side)));
       }});
  return all;
}

std::string scriptText(const std::string& start, const std::string& probe) {
  return ".export start 3\n.export probe 4\n PUSH_ADDR16 start\n STORE16 3\n PUSH_ADDR16 probe\n"
         " STORE16 4\n END\nstart:\n" +
         start + " END\nprobe:\n" + probe + " PUSH_INT8 7\n RETURN\n";
}

struct Run {
  double cpu = 0;
  uint64_t instructions = 0;
  int64_t painted = 0;
  std::string failure;
};

// Runs "probe" once after "start" on a 320 × 480 screen.
Run runScript(const std::string& start, const std::string& probe) {
  Run run;
  std::string error;
  const auto image = ombrix::assembleScript(scriptText(start, probe), &error);
  if (!image) {
    run.failure = "assembly: " + error;
    return run;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480,
                                 ombrix::ScriptLimits{kInstructions, size_t{1} << 30});
  std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
  screen->saveGState();
  engine.setContext(screen, 0);
  engine.call(u"start", platform::Value(platform::Array{}));
  const double began = platform::threadCpuSeconds();
  const platform::Value result = engine.call(u"probe", platform::Value(platform::Array{}));
  run.cpu = platform::threadCpuSeconds() - began;
  if (result.isAbsent()) run.failure = "the call failed";
  run.instructions = kInstructions - static_cast<uint64_t>(
                                         std::max<int64_t>(engine.core().budget().stepsLeft(), 0));
  run.painted = engine.core().drawState().paintedPixels;
  return run;
}

void runProbe(benchmark::State& state, const Probe& probe, int64_t size) {
  Run run;
  for (auto _ : state) run = runScript(probe.start(size), probe.probe(size));
  if (!run.failure.empty()) {
    state.SkipWithError(run.failure.substr(0, 80).c_str());
    return;
  }
  const double allowed = std::max(static_cast<double>(run.instructions) * secondsPerInstruction(),
                                  static_cast<double>(run.painted) * kSecondsPerPaintedPixel);
  calibration::judge(state, run.cpu, allowed);
  state.counters["Minstr"] = static_cast<double>(run.instructions) / 1e6;
  state.counters["Mpx"] = static_cast<double>(run.painted) / 1e6;
}

// The interpreter's own time for an instruction: a counted loop of 20 M turns.
void BM_CountedLoop(benchmark::State& state) {
  Run run;
  for (auto _ : state) {
    run = runScript("",
                    " PUSH_INT32 20000000\n STORE16 11\nagain: LOAD16 11\n PUSH_INT8 1\n SUB\n"
                    " STORE16 11\n LOAD16 11\n JMP_TRUE16 again\n");
  }
  if (!run.failure.empty() || run.instructions == 0) {
    state.SkipWithError(run.failure.empty() ? "nothing counted" : run.failure.c_str());
    return;
  }
  measuredSecondsPerInstruction() = run.cpu / static_cast<double>(run.instructions);
  state.counters["cpu_ms"] = run.cpu * 1e3;
  state.counters["ns_per_instruction"] = measuredSecondsPerInstruction() * 1e9;
  state.counters["Minstr"] = static_cast<double>(run.instructions) / 1e6;
}

// Small drawings under a global alpha on a 2048 x 2048 bitmap, through the graphics context
// as the UI kit and Halcyon draw them (a script sets an alpha for its pictures alone): each
// beside what a script's drawing of the same is charged, its fixed instructions or its
// pixels, the larger. Such a drawing was drawn on a temporary the size of the whole clip.
struct AlphaProbe {
  const char* name;
  uint64_t steps;  // a script's fixed charge for the drawing
  int64_t pixels;  // the pixels it is charged for
  std::function<void(platform::GraphicsContext&, int64_t)> draw;
};

void BM_UnderAlpha(benchmark::State& state, const AlphaProbe& probe, int64_t times) {
  auto target = platform::BitmapContext::create(2048, 2048);
  if (!target) {
    state.SkipWithError("no bitmap");
    return;
  }
  target->setFillColor(platform::Color::white());
  target->fillRect(platform::Rect(0, 0, 2048, 2048));  // its memory touched first
  target->setFillColor(platform::Color::rgb(0.8f, 0.1f, 0.1f));
  target->setStrokeColor(platform::Color::rgb(0.1f, 0.1f, 0.8f));
  target->setAlpha(0.5f);
  probe.draw(*target, 0);  // the font system's first use
  double cpu = 0;
  for (auto _ : state) {
    const double began = platform::threadCpuSeconds();
    for (int64_t i = 0; i < times; ++i) probe.draw(*target, i);
    cpu = platform::threadCpuSeconds() - began;
  }
  const double allowed = static_cast<double>(times) *
                         std::max(static_cast<double>(probe.steps) * secondsPerInstruction(),
                                  static_cast<double>(probe.pixels) * kSecondsPerPaintedPixel);
  calibration::judge(state, cpu, allowed);
}

const std::vector<AlphaProbe>& alphaProbes() {
  // Spread over the bitmap, as drawings over a large one are.
  const auto at = [](int64_t i) {
    return platform::Point{static_cast<float>((i * 131) % 2000),
                           static_cast<float>((i * 71) % 2000)};
  };
  static const platform::FontPtr font = platform::Font::boldSystemFont(14);
  static const std::vector<AlphaProbe> all{
      {"fillRect 16 x 16 at 50% alpha on 2048 x 2048, times", 256, 16 * 16,
       [at](platform::GraphicsContext& c, int64_t i) {
         c.fillRect(platform::Rect(at(i), platform::Size{16, 16}));
       }},
      {"strokeRect 16 x 16 at 50% alpha on 2048 x 2048, times", 1024, 18 * 18,
       [at](platform::GraphicsContext& c, int64_t i) {
         c.strokeRect(platform::Rect(at(i), platform::Size{16, 16}));
       }},
      {"drawText one unit at 50% alpha on 2048 x 2048, times", 4096 + 256, 0,
       [at](platform::GraphicsContext& c, int64_t i) {
         platform::drawAtPoint(c, u"A", at(i), *font);
       }},
  };
  return all;
}

const bool registered = [] {
  benchmark::RegisterBenchmark("counted loop", BM_CountedLoop)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  static const std::vector<Probe> all = probes();
  calibration::registerProbes(all, runProbe);
  for (const AlphaProbe& probe : alphaProbes())
    calibration::registerSizes(
        probe.name, {1000, 10000, 100000},
        [&probe](benchmark::State& state, int64_t times) { BM_UnderAlpha(state, probe, times); });
  return true;
}();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
