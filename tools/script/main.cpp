// ombrix-script IMAGE NAME [INT...]: loads a game script image as a game would (my id 1,
// room 1, game id 1, 320×480), calls one export with integer arguments and prints the result
// on one line. Log lines go to stderr. Exit 1 when the image cannot be read or loaded.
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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "game/script/STLScriptEngine.h"
#include "platform/gfx/GraphicsContext.h"
#include "tools/script/ScriptAssembler.h"
#include "tools/script/TurnGame.h"

namespace {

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
  if (argc == 3 && std::string(argv[1]) == "--turn-game") {
    const platform::Data image = ombrix::turnGameImage();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return !image.empty() && out ? 0 : 1;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: ombrix-script IMAGE NAME [INT...] | IMAGE --paint OUT.png\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "ombrix-script: cannot read %s\n", argv[1]);
    return 1;
  }
  platform::Data image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const bool painting = std::string(argv[2]) == "--paint";
  if (painting && argc != 4) {
    std::fprintf(stderr, "usage: ombrix-script IMAGE --paint OUT.png\n");
    return 2;
  }
  platform::Array args;
  for (int i = 3; i < argc && !painting; ++i) {
    char* end = nullptr;
    const long long n = std::strtoll(argv[i], &end, 10);
    if (!*argv[i] || *end) {
      std::fprintf(stderr, "ombrix-script: not an integer: %s\n", argv[i]);
      return 2;
    }
    args.emplace_back(n);
  }
  std::unique_ptr<ombrix::STLScriptEngine> engine;
  try {
    engine = std::make_unique<ombrix::STLScriptEngine>(std::move(image), 1, 1, 1, platform::Array{},
                                                       platform::Array{}, 320, 480);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ombrix-script: %s does not load: %s\n", argv[1], e.what());
    return 1;
  }
  if (painting) return paint(std::move(engine), argv[3]);
  const platform::Value result = engine->call(platform::fromUtf8(argv[2]), platform::Value(args));
  std::printf("%s\n", ombrix::formatScriptResult(result).c_str());
  return 0;
}
