// One game frame on 320×480: a "paint" of 300 fillRect, 200 sprites of a prepared ZAD4,
// 50 bitmap-font strings and 5 platform-font strings (goal: under 5 ms, a tenth of a frame);
// and decoding every pair of a 64-image ZAD4. A frame of 20 packet natives and 10 sound
// queries against the same script with the natives' arguments only popped (goal: the
// natives add under 50 µs).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include "bench/BenchCommandLine.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/OmbrixAppDelegate.h"
#include "game/graphics/ZAD4.h"
#include "game/room/GameRoomWebController.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/GraphicsContext.h"
#include "tests/support/SoundFixture.h"
#include "tools/gfx/GameGraphicsFixtures.h"
#include "tools/script/ScriptAssembler.h"
#include "tools/script/TurnGame.h"

namespace {

namespace gf = gfxfixtures;

// Makes count images of 16×16 that share one palette of four colours. Each image shifts the
// pattern by one index: image 0 begins 0, 1, 2, 3 and image 1 begins 1, 2, 3, 0, so all four
// entries are used in each.
gf::Zad4Spec sprites(int count) {
  gf::Zad4Spec spec{
      0, 8, {gf::Palette{{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, {0, 255, 200, 128}}}, {}};
  for (int i = 0; i < count; ++i) {
    gf::PaletteImage image = gf::solidImage(16, 16, 1);
    for (size_t p = 0; p < image.indices.size(); ++p)
      image.indices[p] = static_cast<uint8_t>((p + i) % 4);
    spec.images.push_back(image);
  }
  return spec;
}

std::string writeTemp(const std::filesystem::path& dir, const char* name,
                      const platform::Data& bytes) {
  const std::filesystem::path path = dir / name;
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before its path is returned to be read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string frameScript(const std::string& spritePath, const std::string& fontPath) {
  std::ostringstream s;
  // The opening code stores the address of start in global 3 and of paint in global 4, the slots
  // named by the .export lines. start leaves the images in global 10 and the font in global 11,
  // where paint loads them from and BM_GameFrame checks them.
  s << ".export start 3\n.export paint 4\n PUSH_ADDR16 start\n STORE16 3\n PUSH_ADDR16 paint\n"
       " STORE16 4\n END\n"
       "start: PUSH_DATA \""
    << spritePath
    << "\"\n NATIVE loadImages 1\n STORE16 10\n"
       " PUSH_DATA \""
    << fontPath
    << "\"\n NATIVE loadFont 1\n STORE16 11\n END\n"
       "paint: PUSH_INT8 0\n NATIVE selectBuffer 1\n POP\n";
  for (int i = 0; i < 300; ++i) {
    // The product wraps modulo 2^32 and its low 24 bits become the colour: i = 1 gives 0x3779B1.
    // The multiplier is odd, so no two rectangles share a colour. The positions stay below 300 and
    // 460, which keeps a 20×20 rectangle inside 320×480.
    s << " PUSH_INT32 " << (i * 2654435761u & 0xFFFFFF) << "\n NATIVE setColor 1\n POP\n"
      << " PUSH_INT16 " << (i * 7) % 300 << "\n PUSH_INT16 " << (i * 13) % 460
      << "\n PUSH_INT8 20\n PUSH_INT8 20\n NATIVE fillRect 4\n POP\n";
  }
  for (int i = 0; i < 200; ++i) {
    // The image index wraps at 16, the number of sprites BM_GameFrame writes; change both
    // together. The limits 304 and 464 are the screen size less 16, so each sprite is drawn whole.
    s << " LOAD16 10\n PUSH_INT8 " << i % 16 << "\n PUSH_INT8 0\n PUSH_INT16 " << (i * 11) % 304
      << "\n PUSH_INT16 " << (i * 17) % 464 << "\n NATIVE drawImage 5\n POP\n";
  }
  s << " LOAD16 11\n NATIVE setTextFont 1\n POP\n";
  for (int i = 0; i < 50; ++i) {
    // The number runs from 0 to 49 * 1234 = 60466, so the strings differ in length as well as in
    // content.
    s << " PUSH_DATA \"SCORE " << i * 1234 << "\"\n PUSH_INT16 " << (i * 5) % 200
      << "\n PUSH_INT16 " << (i * 9) % 460 << "\n NATIVE drawText 3\n POP\n";
  }
  // Replaces the bitmap font for the strings that follow, so it has to come after the fifty
  // scores.
  s << " PUSH_DATA \"Helvetica-Bold\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n";
  for (int i = 0; i < 5; ++i) {
    s << " PUSH_DATA \"Player " << i << " wins\"\n PUSH_INT16 160\n PUSH_INT16 " << 100 + i * 40
      << "\n PUSH_INT8 5\n NATIVE drawText 4\n POP\n";
  }
  s << " END\n";
  return s.str();
}

void BM_GameFrame(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ombrix-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string; from here on dir holds the
  // real folder name.
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string spritePath = writeTemp(dir, "sprites", gf::zad4(sprites(16)));
  const std::string fontPath = writeTemp(dir, "font", gf::sampleFont());
  std::string error;
  const auto image = ombrix::assembleScript(frameScript(spritePath, fontPath), &error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
  // The sprites and the font are loaded here, once, outside the timed loop.
  engine.call(u"start", platform::Value(platform::Array{}));
  const auto& globals = engine.core().globals();
  // The size is tested first because slots 10 and 11 are read next. Without this check a failed
  // load would leave a frame that times something other than the drawing intended.
  if (globals.size() < 12 || !engine.core().pool().nsObject(globals[10]) ||
      !engine.core().pool().nsObject(globals[11])) {
    state.SkipWithError("the sprites or the font did not load");
    return;
  }
  std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
  for (auto _ : state) {
    // Saving and restoring around each paint keeps changes to the graphics state from carrying
    // over or piling up from frame to frame.
    screen->saveGState();
    engine.setContext(screen, 0);
    benchmark::DoNotOptimize(engine.call(u"paint", platform::Value(platform::Array{})));
    screen->restoreGState();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond);

void BM_DecodeAllPairs(benchmark::State& state) {
  gf::Zad4Spec spec = sprites(64);
  // A second palette doubles the work: 64 images with 2 palettes make the 128 pairs counted as
  // items below.
  spec.palettes.push_back(gf::Palette{{0x111111, 0x222222, 0x333333, 0x444444}, {}});
  const platform::Data file = gf::zad4(spec);
  for (auto _ : state) {
    // A new object in each iteration keeps pairs decoded earlier from being reused. The file
    // itself is built once, outside the loop.
    std::unique_ptr<ombrix::ZAD4> zad = ombrix::ZAD4::initWithIData(file);
    // The two -1 arguments ask for all images with all palettes. The lookup after it takes the
    // last pair, image 63 with palette 1, both counted from zero.
    zad->buffer(-1, -1);
    benchmark::DoNotOptimize(zad->cached(63, 1));
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_DecodeAllPairs)->Unit(benchmark::kMillisecond);

// One frame of the turn game through the game room (frame lock, engine reference, "execute",
// repaint request), against the bare "execute" call: the difference is the controller's.
void BM_ControllerFrame(benchmark::State& state) {
  platform::RunLoop::setMainThisThread();
  auto room = std::make_shared<ombrix::GameRoomWebController>(ombrix::GameRoomHost{});
  // The message that opens the game is handed to the room directly, so no server is needed. Its 7,
  // 42 and single player match the engine in BM_ScriptExecuteOnly, which keeps the two benchmarks
  // comparable.
  room->handleServerResponseInternal(
      platform::Value::array({21, u"Bench", 7, 1, platform::Value::array({u"Bench"}),
                              platform::Value::array({u"1"}), ombrix::turnGameImage(), 42, 0, 4}));
  for (int i = 0; i < 4; ++i) room->executeScript();  // loaded and started
  for (auto _ : state) room->executeScript();
  room->connectionLost();
  // One turn of the main loop, made while the room still exists, for whatever is already waiting
  // there.
  platform::RunLoop::main().runFor(0);
}
BENCHMARK(BM_ControllerFrame)->Unit(benchmark::kMicrosecond);

void BM_ScriptExecuteOnly(benchmark::State& state) {
  ombrix::STLScriptEngine engine(ombrix::turnGameImage(), 1, 7, 42, {platform::Value(u"1")},
                                 {platform::Value(u"Bench")}, 320, 480);
  // start runs once and the state is set to 1 before the loop, so only execute is timed.
  engine.call(u"start", platform::Value());
  engine.setstate(1);
  for (auto _ : state) benchmark::DoNotOptimize(engine.call(u"execute", platform::Value()));
}
BENCHMARK(BM_ScriptExecuteOnly)->Unit(benchmark::kMicrosecond);

// "frame": 20 packets ([15, room, i, [i, i]]) and 10 sound queries of the player made by
// "start"; with `natives` false the same arguments are pushed and popped.
std::string nativesScript(const std::string& soundPath, bool natives) {
  std::ostringstream s;
  s << ".export start 3\n.export frame 4\n PUSH_ADDR16 start\n STORE16 3\n PUSH_ADDR16 frame\n"
       " STORE16 4\n END\n"
       "start: PUSH_DATA \""
    << soundPath << "\"\n NATIVE soundCreate 1\n STORE16 10\n LOAD16 10\n NATIVE soundPlay 1\n"
    << " END\nframe:\n";
  for (int i = 0; i < 20; ++i) {
    // MAKE_ARRAY takes the top two values, which leaves the stack holding i and [i, i]. The native
    // consumes both and leaves one result to pop; without it, two pops do the job. Either way the
    // stack ends each round as it began.
    s << " PUSH_INT8 " << i << "\n PUSH_INT8 " << i << "\n PUSH_INT8 " << i << "\n MAKE_ARRAY 2\n";
    s << (natives ? " NATIVE sendGameData 2\n POP\n" : " POP\n POP\n");
  }
  for (int i = 0; i < 10; ++i) {
    s << " LOAD16 10\n";
    // Odd rounds ask for the position and even ones whether the sound is playing, five of each.
    // With natives off, the loaded player is popped unused.
    s << (natives ? (i % 2 ? " NATIVE soundPosition 1\n POP\n" : " NATIVE soundIsPlaying 1\n POP\n")
                  : " POP\n");
  }
  s << " END\n";
  return s.str();
}

// Takes the place of a connection when the queue is emptied: each packet is reported as sent and
// then dropped.
class DrainOutlet : public ombrix::PacketOutlet {
 public:
  bool isValid() const override { return true; }
  bool sendOmbrixData(const platform::Value&) override { return true; }
  bool sendDataInBuffer() override { return true; }
};

// Both variants write the same sound file and run the same start, so their timed frames differ
// only in the native calls.
void nativesFrame(benchmark::State& state, bool natives) {
  std::string dir = (std::filesystem::temp_directory_path() / "ombrix-bench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string soundPath =
      writeTemp(dir, "tone.wav", platform::dataFromBytes(soundfixture::wav(1.0)));
  std::string error;
  const auto image = ombrix::assembleScript(nativesScript(soundPath, natives), &error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  ombrix::STLScriptEngine engine(*image, 1, 7, 42, {}, {}, 320, 480);
  engine.call(u"start", platform::Value(platform::Array{}));
  // Only the variant with natives queries the player in its frames, so only there does a missing
  // one spoil the measurement.
  if (natives && engine.core().audioPlayers().empty()) {
    state.SkipWithError("the sound did not open");
    return;
  }
  DrainOutlet outlet;
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.call(u"frame", platform::Value(platform::Array{})));
    // The network thread drains the queue; here it is emptied now and then, untimed.
    if (++frames % 256 == 0) {
      state.PauseTiming();
      ombrix::ombrix().sendQueue().drainInto(outlet);
      state.ResumeTiming();
    }
  }
  // Empties what is left from the last, incomplete group of 256 frames. The queue does not belong
  // to this engine, so the packets would otherwise outlast the benchmark.
  ombrix::ombrix().sendQueue().drainInto(outlet);
  std::filesystem::remove_all(dir);
}

void BM_NativesFrame(benchmark::State& state) {
  nativesFrame(state, true);
}
BENCHMARK(BM_NativesFrame)->Unit(benchmark::kMicrosecond);

void BM_NativesFrameScriptOnly(benchmark::State& state) {
  nativesFrame(state, false);
}
BENCHMARK(BM_NativesFrameScriptOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
