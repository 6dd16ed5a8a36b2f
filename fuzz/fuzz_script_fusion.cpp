// Loads arbitrary bytes as a game script image twice, once with the fused handlers and once
// with every instruction dispatched on its own, and runs both the same way (the top level,
// then every export with no arguments and with two integers). Each step must end alike on
// both: the same result or the same error, the same log lines (the ERROR lines name the
// instruction's offset), the same instructions spent and the same memory charged, at the end
// and at the peak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "game/script/STLScriptCore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "tools/script/ScriptAssembler.h"

namespace {

std::string gLog;

// What one step left behind, on one side.
struct Outcome {
  std::string error;
  platform::Value result;
  std::string log;
  int64_t stepsLeft = 0;
  size_t used = 0;
  size_t peak = 0;
  int32_t pc = 0;
};

void expectSame(const Outcome& fused, const Outcome& plain, const std::string& step) {
  auto differ = [&](const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s: %s differs\n  fused: %s\n  plain: %s\n", step.c_str(), what,
                 a.c_str(), b.c_str());
    std::abort();
  };
  if (fused.error != plain.error) differ("error", fused.error, plain.error);
  if (!(fused.result == plain.result))
    differ("result", ombrix::formatScriptResult(fused.result),
           ombrix::formatScriptResult(plain.result));
  if (fused.log != plain.log) differ("log", fused.log, plain.log);
  if (fused.stepsLeft != plain.stepsLeft)
    differ("instructions left", std::to_string(fused.stepsLeft), std::to_string(plain.stepsLeft));
  if (fused.used != plain.used)
    differ("memory charged", std::to_string(fused.used), std::to_string(plain.used));
  if (fused.peak != plain.peak)
    differ("peak memory", std::to_string(fused.peak), std::to_string(plain.peak));
  if (fused.pc != plain.pc) differ("offset", std::to_string(fused.pc), std::to_string(plain.pc));
}

template <class Step>
Outcome run(ombrix::STLScriptCore* core, Step step) {
  Outcome out;
  gLog.clear();
  if (core) core->budget().resetPeak();
  try {
    out.result = step();
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.log = gLog;
  if (core) {
    out.stepsLeft = core->budget().stepsLeft();
    out.used = core->budget().used();
    out.peak = core->budget().peak();
    out.pc = core->pc();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::setConsoleSink([](const platform::String& line) { gLog += platform::toUtf8(line); });
  // The clock native reads a clock that stands still; sleep advances the run loop's own.
  platform::Clock::setShared(std::make_shared<platform::ManualClock>());
  platform::RunLoop::current().setClock(std::make_shared<platform::ManualClock>());
  platform::RunLoop::setMainThisThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::ScriptLimits limits;
  // Most mutants run until the allowance ends them, on both sides, and the bulk instructions
  // charge one instruction per 16 words: 5,000 let every call fill, gather or copy 80,000
  // words. The end checks the same at any allowance (both sides stop at the same instruction
  // with the same charge). 1,500 ran about twice the inputs a second and reached as much code
  // over the seeds, and leaves a call room for a 1 ms sleep (1,000 instructions). What only
  // long runs reached, seeds reach early: a full stack under pushes and fused forms
  // (stack-growth-by-pushes, stack-full-fused-forms), a recursion whose frames' locals outgrow
  // what is kept (deep-recursion-wide-frames), a sleep that turns the run loop (sleep-early),
  // natives that corpus inputs met only late (natives-early).
  limits.instructions = 1'500;
  limits.memoryBytes = 16 << 20;
  const platform::Data image(data, data + size);
  std::unique_ptr<ombrix::STLScriptCore> cores[2];
  Outcome loaded[2];
  for (int i = 0; i < 2; ++i) {
    const auto handlers = i == 0 ? ombrix::ScriptHandlers::kFused : ombrix::ScriptHandlers::kPlain;
    loaded[i] = run(nullptr, [&] {
      cores[i] = std::make_unique<ombrix::STLScriptCore>(image, nullptr, nullptr, limits, handlers);
      return platform::Value();
    });
    if (cores[i]) {
      loaded[i].stepsLeft = cores[i]->budget().stepsLeft();
      loaded[i].used = cores[i]->budget().used();
      loaded[i].peak = cores[i]->budget().peak();
      loaded[i].pc = cores[i]->pc();
    }
  }
  expectSame(loaded[0], loaded[1], "load");
  if (!cores[0]) return 0;
  // The generators were seeded from the wall clock: both draw the same numbers.
  cores[1]->seeds() = cores[0]->seeds();
  const platform::Array argSets[] = {{}, {platform::Value(3), platform::Value(-1)}};
  for (const auto& [name, global] : cores[0]->exports()) {
    for (const platform::Array& args : argSets) {
      Outcome outcomes[2];
      for (int i = 0; i < 2; ++i)
        outcomes[i] = run(cores[i].get(), [&] { return cores[i]->call(name, args); });
      expectSame(outcomes[0], outcomes[1],
                 "call " + platform::toUtf8(name) + " with " + std::to_string(args.size()));
    }
  }
  return 0;
}
