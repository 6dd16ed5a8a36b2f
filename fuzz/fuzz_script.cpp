// Loads arbitrary bytes as a game script image and calls every export, with no arguments and
// with two integers, under small limits. Whatever the bytes, a load and each call must end in
// a result or a refusal, and the pool must keep the collector's rules.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sanitizer/lsan_interface.h>

#include "core/OmbrixAppDelegate.h"
#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "game/script/GameNatives.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Font.h"
#include "platform/ui/SavedPhotosAlbum.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsetup::quietConsole();
  // sleep advances a manual clock instead of waiting.
  platform::RunLoop::current().setClock(std::make_shared<platform::ManualClock>());
  // The game natives: this thread is the main one (screenshots render at once), and
  // whatever they store (cache files, album pictures) goes to a temporary home.
  platform::RunLoop::setMainThisThread();
  fuzzhome::make("script");
  ombrix::gamenatives::install();
  // Text the natives draw loads fontconfig's configuration, which sits behind pointers a leak
  // check cannot follow (it is released at exit): loaded here, out of the leak checks' sight,
  // it is not reported in the middle of a run.
  {
    __lsan::ScopedDisabler unchecked;
    (void)platform::sizeWithFont(u"x", *platform::Font::systemFont(12));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::ScriptLimits limits;
  // Most mutants loop until the budget ends them, and every instruction pays for its coverage
  // checks. Runs of 40 s reached as much code with 5,000 instructions as with 10,000 to
  // 50,000, at up to twice the inputs a second (one instruction pushes or gathers thousands
  // of words, so the deep stack paths stay in reach).
  limits.instructions = 5'000;
  limits.memoryBytes = 16 << 20;
  std::unique_ptr<ombrix::STLScriptEngine> engine;
  try {
    engine = std::make_unique<ombrix::STLScriptEngine>(platform::Data(data, data + size), 1, 1, 1,
                                                       platform::Array{}, platform::Array{}, 320,
                                                       480, limits);
  } catch (const ombrix::ScriptError&) {
    return 0;
  }
  const platform::Value argSets[] = {
      platform::Value(), platform::Value::array({platform::Value(3), platform::Value(-1)})};
  for (const auto& [name, global] : engine->core().exports()) {
    for (const platform::Value& args : argSets) {
      engine->call(name, args);
      if (const std::string broken = engine->core().pool().checkInvariants(); !broken.empty()) {
        std::fprintf(stderr, "pool invariant broken: %s\n", broken.c_str());
        std::abort();
      }
    }
  }
  // Packets the natives queued and pictures they saved go, so nothing grows run after run.
  ombrix::ombrix().sendQueue().clear();
  std::error_code ec;
  std::filesystem::remove_all(platform::SavedPhotosAlbum::directory(), ec);
  return 0;
}
