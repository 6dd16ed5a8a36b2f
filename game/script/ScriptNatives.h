#pragma once
// Native functions of the script machine, called by number with instruction NATIVE. One
// table from number to name and function; numbers without a function give null.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/script/ScriptValue.h"

namespace ombrix {

class STLScriptCore;
class ScriptBudget;

// The arguments of one native call, in push order. A missing argument reads as null.
class NativeArgs {
 public:
  NativeArgs(const ScriptValue* words, uint32_t count) : words_(words), count_(count) {}
  uint32_t count() const { return count_; }
  ScriptValue operator[](uint32_t i) const { return i < count_ ? words_[i] : kNullValue; }
  // The integer of argument i: a missing or non-integer argument reads 0.
  int32_t intAt(uint32_t i) const { return toInt((*this)[i]); }

 private:
  const ScriptValue* words_;
  uint32_t count_;
};

using NativeFunction = ScriptValue (*)(STLScriptCore& core, const NativeArgs& args);

// What a native does with the words it is given, so that the interpreter can free short-lived
// data early (see STLScriptCore). By default it may keep any argument anywhere.
enum NativeEffects : uint8_t {
  kMayKeepArguments = 0,
  // Keeps no argument and answers no argument: its arguments are dropped when it returns.
  kKeepsNoArgument = 1,
  // Its result (data, or an array), unless it is one of its arguments, is new: nothing but
  // the result names it. An array's elements are not new (deepCopy's inner copies included);
  // they wait for the collection.
  kMakesNewData = 2,
  // Changes its first argument in place without keeping it; may keep the others.
  kKeepsOnlyLaterArguments = 4,
};

struct NativeEntry {
  std::string_view name;  // empty: no native at this number
  NativeFunction function = nullptr;
  uint8_t effects = kMayKeepArguments;
};

inline constexpr int kNativeCount = 256;
// append(array, x), which the interpreter runs itself when it may (see OMBRIX_SCRIPT_FUSIONS).
inline constexpr uint8_t kAppendNative = 16;
extern const std::array<NativeEntry, kNativeCount> kNatives;

// Runs native `id`; null when the number has no function.
ScriptValue callNative(uint8_t id, STLScriptCore& core, const NativeArgs& args);

// The natives that reach the client (GameNatives.h: packets, the game screen, sounds,
// screenshots) are linked by the client alone, so that a tool that only runs scripts does not
// load the client's network, storage and sound libraries. Their numbers stay bound in
// kNatives; each runs what the client installed at its number (gamenatives::install), and
// gives null until then. The table must outlive every call; any thread may install it.
using ClientNativeTable = std::array<NativeFunction, kNativeCount>;
void installClientNatives(const ClientNativeTable* table);

// The reentrant generator behind `random`: Park–Miller "minimal standard",
// x ← 16807·x mod (2^31 − 1). The state is taken modulo 2^31 − 1 first; a state of 0 (which
// the recurrence would keep at 0 for ever) starts from kZeroSeedState. Answers the new state.
inline constexpr uint32_t kZeroSeedState = 0x2545F491;
int32_t rand_r(uint32_t* state);

// Text helpers. Decoded characters keep only their low 8 bits (the natives work on Latin-1);
// text that is not well-formed UTF-8 decodes as empty.
// A long text's decoding looks at the clock of `budget`, when given, now and then.
void makeUTF8String(std::string& out, std::string_view data, ScriptBudget* budget = nullptr);
void makeUTF8CaseString(std::string& out, std::string_view data, bool lower,
                        ScriptBudget* budget = nullptr);
void makeUTF8Data(std::string& out, std::string_view latin1);
// Digits of the unsigned value in base 2^shift, most significant first, no leading zeros.
void toUnsignedString(uint32_t value, int shift, std::string& out);

}  // namespace ombrix
