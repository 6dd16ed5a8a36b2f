#pragma once
// Assembled fixtures for the script machine's tests.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "tools/script/ScriptAssembler.h"

namespace scripttest {

inline platform::Data image(const std::string& source) {
  std::string error;
  auto assembled = ombrix::assembleScript(source, &error);
  EXPECT_TRUE(assembled) << error;
  return assembled.value_or(platform::Data{});
}

// An image whose export "f" (global 3) runs `body` with its arguments as locals.
inline platform::Data function(const std::string& body) {
  return image(".export f 3\n PUSH_ADDR16 f\n STORE16 3\n END\nf:\n" + body + "\n");
}

// Limits whose time never ends a call first: tests of memory and of instruction counts run
// loops that take a sanitizer build several times the optimised build's processor time, past a
// call's default 2 s.
inline ombrix::ScriptLimits untimedLimits(size_t memoryBytes = ombrix::ScriptLimits{}.memoryBytes) {
  ombrix::ScriptLimits limits;
  limits.memoryBytes = memoryBytes;
  limits.seconds = 60;
  return limits;
}

inline std::unique_ptr<ombrix::STLScriptEngine> engine(
    const platform::Data& script, ombrix::ScriptLimits limits = {},
    ombrix::ScriptHandlers handlers = ombrix::ScriptHandlers::kFused) {
  return std::make_unique<ombrix::STLScriptEngine>(script, 1, 7, 42, platform::Array{},
                                                   platform::Array{}, 320, 480, limits, handlers);
}

// Runs `body` as export "f" with the arguments and prints its result.
inline std::string run(const std::string& body, platform::Array args = {},
                       ombrix::ScriptHandlers handlers = ombrix::ScriptHandlers::kFused) {
  auto e = engine(function(body), {}, handlers);
  return ombrix::formatScriptResult(e->call(u"f", platform::Value(std::move(args))));
}

}  // namespace scripttest
