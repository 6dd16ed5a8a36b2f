// ombrix-script IMAGE NAME [INT...]: loads a game script image as a game would (my id 1,
// room 1, game id 1, 320×480), calls one export with integer arguments and prints the result
// on one line. Log lines go to stderr. Exit 1 when the image cannot be read or loaded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "game/script/STLScriptEngine.h"
#include "tools/script/ScriptAssembler.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ombrix-script IMAGE NAME [INT...]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "ombrix-script: cannot read %s\n", argv[1]);
    return 1;
  }
  platform::Data image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  platform::Array args;
  for (int i = 3; i < argc; ++i) {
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
  const platform::Value result = engine->call(platform::fromUtf8(argv[2]), platform::Value(args));
  std::printf("%s\n", ombrix::formatScriptResult(result).c_str());
  return 0;
}
