// ombrix-script IMAGE NAME [INT...]: loads a game script image as a game would (my id 1,
// room 1, game id 1, 320×480), calls one export with integer arguments and prints the result
// on one line. Log lines go to stderr. Exit 1 when the image cannot be read (a folder, a file
// larger than a game's files may be) or loaded, the export is missing or the call fails.
//
// ombrix-script IMAGE --paint OUT.png: gives the game a transparent 320×480 buffer 0, sets
// state 1, calls "paint" and writes buffer 0 as a PNG for a person to look at.
//
// Either way the script runs on the machine alone, with its own and the drawing natives: no
// client is linked, so the natives that reach it (packets, the game cache, the game screen and
// the games tab, sounds, screenshots) give null, as an unbound number does.
//
// ombrix-script --turn-game OUT: writes the turn-game fixture's image (for ombrix-gamepeer's
// --game).
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/CommandLine.h"
#include "platform/gfx/GraphicsContext.h"
#include "tools/script/ScriptAssembler.h"
#include "tools/script/ScriptImageFile.h"
#include "tools/script/TurnGame.h"

namespace {

namespace commandline = platform::commandline;

constexpr const char* kProgram = "ombrix-script";
constexpr const char* kUsage =
    "usage: ombrix-script IMAGE NAME [INT...]     calls one export, prints its result\n"
    "       ombrix-script IMAGE --paint OUT.png   paints state 1 into a PNG\n"
    "       ombrix-script --turn-game OUT         writes the turn game's image\n"
    "       ombrix-script --help | --version\n";

int paint(std::unique_ptr<ombrix::STLScriptEngine> engine, const char* out) {
  std::shared_ptr<platform::BitmapContext> screen = platform::BitmapContext::create(320, 480);
  screen->saveGState();
  engine->setContext(screen, 0);
  engine->setstate(1);
  engine->call(u"paint", platform::Value(platform::Array{}));
  const bool written = screen->makeImage()->writePNG(out);
  if (!written) std::fprintf(stderr, "ombrix-script: cannot write %s\n", out);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [args, exitStatus] = commandline::startProgram(argc, argv, kProgram, kUsage);
  if (exitStatus) return *exitStatus;
  // Options stand where the usage puts them; anything else that looks like one (a negative
  // integer does not) is named, not read as an image or an export.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --paint in another place is one a person knows, missing its image: said so.
    if (arg == "--paint" && i != 1)
      return commandline::refuse(kProgram, "--paint comes after an IMAGE (IMAGE --paint OUT.png)");
    const bool known = (i == 0 && arg == "--turn-game") || (i == 1 && arg == "--paint");
    if (!known && arg.size() > 1 && arg[0] == '-' &&
        !std::isdigit(static_cast<unsigned char>(arg[1])))
      return commandline::refuse(kProgram, "unknown argument " + arg);
  }
  if (!args.empty() && args[0] == "--turn-game") {
    if (args.size() != 2) return commandline::refuse(kProgram, "--turn-game needs one OUT file");
    const platform::Data image = ombrix::turnGameImage();
    std::ofstream out(args[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return !image.empty() && out ? 0 : 1;
  }
  if (args.size() < 2) return commandline::refuse(kProgram, "needs an IMAGE and an export NAME");
  const bool painting = args[1] == "--paint";
  if (painting && args.size() != 3) return commandline::refuse(kProgram, "--paint needs OUT.png");
  platform::Array callArgs;
  for (size_t i = 2; i < args.size() && !painting; ++i) {
    const std::optional<long long> n = commandline::parseInteger(args[i], INT64_MIN, INT64_MAX);
    if (!n) return commandline::refuse(kProgram, "not an integer: " + args[i]);
    callArgs.emplace_back(*n);
  }
  std::string error;
  std::optional<platform::Data> image = ombrix::readScriptImageFile(args[0], error);
  if (!image) {
    std::fprintf(stderr, "ombrix-script: cannot read %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  std::unique_ptr<ombrix::STLScriptEngine> engine;
  try {
    engine = std::make_unique<ombrix::STLScriptEngine>(
        std::move(*image), 1, 1, 1, platform::Array{}, platform::Array{}, 320, 480);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ombrix-script: %s does not load: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  if (painting) return paint(std::move(engine), args[2].c_str());
  const platform::String name = platform::fromUtf8(args[1]);
  const auto& exports = engine->core().exports();
  if (const auto found = exports.find(name); found == exports.end() || found->second <= 0) {
    std::fprintf(stderr, "ombrix-script: %s exports no %s\n", args[0].c_str(), args[1].c_str());
    return 1;
  }
  const platform::Value result = engine->call(name, platform::Value(callArgs));
  // An absent result is a failed call (its reason is logged above).
  if (result.isAbsent()) {
    std::fprintf(stderr, "ombrix-script: %s failed\n", args[1].c_str());
    return 1;
  }
  std::printf("%s\n", ombrix::formatScriptResult(result).c_str());
  return 0;
}
