#pragma once
// What every instruction and native shares about values: truth, order, copies, and the
// conversion to and from the host's platform values.
//
// Values can hold themselves (an array appended to itself). Nothing here recurses on the C++
// stack: walks keep their own stack, refuse nesting deeper than kMaxScriptNesting, and spend
// one step of the call's allowance per element, so a cycle or a hostile web of shared arrays
// ends in a ScriptError instead of a crash or an endless loop.
#include <cstdint>

#include "game/script/PObject.h"

namespace ombrix {

inline constexpr size_t kMaxScriptNesting = 256;

// Non-zero when the value is true: a non-zero integer, a non-empty array or data, a wrapper
// of anything but the null object.
int32_t checkTrue(const PObjectPool& pool, ScriptValue v);

// Three-way order: integers by value, null below everything, arrays element-wise then by
// length, data byte-wise then by length; values of different kinds by kind (null, integer,
// array, data, wrapper), distinct wrappers by slot. Consistent within a pool's life.
int32_t cmp(PObjectPool& pool, ScriptValue a, ScriptValue b);
inline bool cmpLesser(PObjectPool& pool, ScriptValue a, ScriptValue b) {
  return cmp(pool, a, b) < 0;
}
inline bool cmpGreater(PObjectPool& pool, ScriptValue a, ScriptValue b) {
  return cmp(pool, a, b) > 0;
}

// One-level copy: a new array of the same words, new data of the same bytes, a new wrapper
// of the same object; integers and null as they are; anything else null.
ScriptValue copy(ScriptValue v, PObjectPool& pool);
// Copy of nested arrays; data and wrappers stay shared.
ScriptValue deepArrayCopy(ScriptValue v, PObjectPool& pool);

// To the host: integers → numbers, null → null, arrays → arrays, data → data, a wrapper → its
// platform value (a wrapped object of a later subsystem → null), word 0 → absent. Each
// element and byte is charged to the call's instructions, a shared array at every reference,
// and the tree to its memory as it grows: until the conversion ends, or while `held` lives.
platform::Value convertToNS(ScriptValue v, PObjectPool& pool, ScratchCharge* held = nullptr);
// From the host: null → null, numbers → integers (32-bit value, wrapped to 31), arrays →
// arrays, data → data, strings → their UTF-8 as data, anything else (dictionaries, absent)
// → a wrapper.
ScriptValue convertFromNS(const platform::Value& obj, PObjectPool& pool);

}  // namespace ombrix
