#pragma once
// The interpreter loop's private parts, shared by STLScriptCore.cpp alone: the operand readers
// and each integer instruction's meaning (for the plain handlers and every fused form), and
// STLScriptCore::Registers, the loop's hot state with the fused rows' templates.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/script/Opcodes.h"
#include "game/script/PObject.h"
#include "game/script/STLScriptCore.h"
#include "game/script/ScriptValue.h"
#include "game/script/ScriptValues.h"

namespace ombrix {

namespace scriptloop {

// Division of two 31-bit integers: 32-bit division is exact for them (no quotient overflows)
// and quicker than 64-bit.
inline int64_t quotient(int64_t a, int64_t b) {
  return static_cast<int32_t>(a) / static_cast<int32_t>(b);
}
inline int64_t remainder(int64_t a, int64_t b) {
  return static_cast<int32_t>(a) % static_cast<int32_t>(b);
}

// Operands are little-endian: on a little-endian host one load reads them (the compiler does
// not merge the byte reads itself).
inline int16_t int16At(const uint8_t* at) {
  int16_t value;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&value, at, sizeof value);
  else
    value = static_cast<int16_t>(at[0] | (at[1] << 8));
  return value;
}
inline int32_t int32At(const uint8_t* at) {
  int32_t value;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&value, at, sizeof value);
  else
    value = static_cast<int32_t>(at[0] | (at[1] << 8) | (at[2] << 16) |
                                 (static_cast<uint32_t>(at[3]) << 24));
  return value;
}

// The constant of width bytes at `at`, as the push gives it (31 bits).
inline int64_t constantAt(const uint8_t* at, int width) {
  if (width == 1) return static_cast<int8_t>(at[0]);
  if (width == 2) return int16At(at);
  return intOf(intValue(int32At(at)));
}

// The integer instructions on two 31-bit integers, computed in 64 bits (the push wraps the
// result to 31): each instruction's meaning, stated once for the plain handlers and every fused
// form. DIV and MOD are given no zero divisor.
template <Op op>
inline int64_t integerOp(int64_t a, int64_t b) {
  if constexpr (op == Op::MUL) return a * b;
  if constexpr (op == Op::DIV) return quotient(a, b);
  if constexpr (op == Op::MOD) return remainder(a, b);
  if constexpr (op == Op::ADD) return a + b;
  if constexpr (op == Op::SUB) return a - b;
  // Counts use their low 8 bits; 32 and beyond shift everything out.
  if constexpr (op == Op::SHL)
    return (b & 0xFF) >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 0xFF));
  if constexpr (op == Op::SHR) return (b & 0xFF) >= 32 ? (a < 0 ? -1 : 0) : (a >> (b & 0xFF));
  if constexpr (op == Op::AND) return a & b;
  if constexpr (op == Op::OR) return a | b;
  if constexpr (op == Op::XOR) return a ^ b;
}

// Whether a compare holds for its two operands (or a difference and 0).
template <Op op>
inline bool compareHolds(int32_t x, int32_t y) {
  if constexpr (op == Op::LT) return x < y;
  if constexpr (op == Op::GT) return x > y;
  if constexpr (op == Op::LE) return x <= y;
  if constexpr (op == Op::GE) return x >= y;
  if constexpr (op == Op::EQ) return x == y;
  if constexpr (op == Op::NE) return x != y;
}

// The same on two integer words, compared as they are: the encoding (2i + 1) keeps their order.
template <Op op>
inline bool compareWords(ScriptValue a, ScriptValue b) {
  return compareHolds<op>(static_cast<int32_t>(a), static_cast<int32_t>(b));
}

// Out of line, reached from the loop's one place for it: the next slice of the allowance (the
// budget then holds it), or ScriptError once the call's instructions or time are spent.
[[gnu::cold]] [[gnu::noinline]] int64_t nextSlice(ScriptBudget& budget, int64_t fuel);

// What a fused handler leaves to the loop once it has run (or found that it cannot). Each way
// on has its own dispatch in the handler: the instructions that follow one differ from those
// that follow another, and a shared jump predicted them worse (a tenth slower on some loops).
enum class Next : uint8_t {
  kRunPlain,       // its operands do not suit it: its first instruction runs the plain way
  kDispatch,       // done: on to the next instruction
  kTakenOn,        // done, and the instruction after it (a STORE8, a jump) ran here too
  kRefuel,         // done, and a jump after it taken with the slice spent: the next slice
  kIntegerResult,  // an integer result on top, which an ADD, SUB or STORE8 next may take
  kCompareResult,  // a compare's result on top, for a conditional jump next
};

// Where a fused handler reads a word: the operand stack, a local, or a constant of 1, 2 or 4
// bytes after the push's opcode.
enum class Source : uint8_t { kStack, kLocal, kConst8, kConst16, kConst32 };

// The local an operand byte names, where the loader saw that it names one (a negative byte).
constexpr size_t localIndex(uint8_t byte) {
  return static_cast<size_t>(byte ^ 0xffu);
}

// The instructions that may take an integer result on in the same dispatch.
inline constexpr auto kTakesResult = [] {
  std::array<bool, 256> takes{};
  takes[static_cast<uint8_t>(Op::ADD)] = takes[static_cast<uint8_t>(Op::SUB)] =
      takes[static_cast<uint8_t>(Op::STORE8)] = true;
  return takes;
}();

}  // namespace scriptloop

// The loop's hot state as its fused handlers see it: references to the loop's own locals, which
// stay in registers because every handler here is inlined where the loop runs it. A handler
// reports what is left to do (see Next): the gotos stay in the loop.
struct STLScriptCore::Registers {
  using Next = scriptloop::Next;
  using Source = scriptloop::Source;

  STLScriptCore& core;
  const uint8_t* const code;
  const int64_t size;
  const uint8_t*& ip;
  ScriptValue*& stack;
  uint32_t& top;
  uint32_t& capacity;
  uint32_t& floor;
  ScriptValue*& lv;
  size_t& ln;
  int64_t& fuel;
  // A compare's truth, for the compare results' shared tail.
  bool& holds;

  // Whether storing x over old in a local changes no owner and frees nothing (replaceLocal's
  // common case, here without its call): x is an integer or shared, old no local's own.
  [[gnu::always_inline]] bool ownersStay(ScriptValue x, ScriptValue old) {
    return (isInt(x) || core.pool_.object(x)->owner == PObject::kShared) &&
           (isInt(old) || core.pool_.object(old)->owner != PObject::kLocal);
  }
  [[gnu::always_inline]] bool truth(ScriptValue v) {
    return isInt(v) ? v != intValue(0) : checkTrue(core.pool_, v) != 0;
  }
  // A taken jump by offset from ip: it must land inside the code.
  [[gnu::always_inline]] void jump(int64_t offset) {
    const int64_t target = (ip - code) + offset;
    if (__builtin_expect(target < 0 || target > size, 0)) core.outsideCode(target);
    ip = code + target;
  }

  // The element of an array at an index in range (a negative one counts from the end), or
  // nullptr for anything else (the helpers then do what the machine defines).
  [[gnu::always_inline]] ScriptValue* arrayElement(ScriptValue c, int64_t i) {
    if (isInt(c)) return nullptr;
    PObject* object = core.pool_.object(c);
    if (object->type != PObject::kArray) return nullptr;
    ScriptWords& elements = static_cast<PArray*>(object)->elements;
    const auto n = static_cast<int64_t>(elements.size());
    if (__builtin_expect(static_cast<uint64_t>(i) < static_cast<uint64_t>(n), 1)) {
      ScriptValue* element = elements.data() + i;
      if (!element) __builtin_unreachable();  // in range: the callers' null tests fold away
      return element;
    }
    if (i < 0 && i + n >= 0) return elements.data() + (i + n);
    return nullptr;
  }
  // The byte of data at an index in range (a negative one counts from the end) as an integer
  // word, or kNoValue for anything else.
  [[gnu::always_inline]] ScriptValue dataByte(ScriptValue c, int64_t i) {
    if (isInt(c)) return kNoValue;
    PObject* object = core.pool_.object(c);
    if (object->type != PObject::kData) return kNoValue;
    const ScriptBytes& bytes = static_cast<PData*>(object)->bytes;
    if (i < 0) i += static_cast<int64_t>(bytes.size());
    return static_cast<uint64_t>(i) < bytes.size() ? intValue(bytes[i]) : kNoValue;
  }

  // Bytes of a right operand's push after its opcode.
  static constexpr int operandLength(Source right) {
    return right == Source::kConst16 ? 2 : right == Source::kConst32 ? 4 : 1;
  }
  // The right operand as its push at `at` (past the opcode) would give it; false where that
  // names a local past the frame's (the plain way reads null there).
  template <Source kRight>
  [[gnu::always_inline]] bool readOperand(const uint8_t* at, ScriptValue& operand) {
    if constexpr (kRight == Source::kLocal) {
      const size_t index = scriptloop::localIndex(at[0]);
      if (__builtin_expect(index >= ln, 0)) return false;
      operand = lv[index];
    } else {
      operand = intValue(scriptloop::constantAt(at, operandLength(kRight)));
    }
    return true;
  }
  // The word under a right operand and the operand: from the stack (kUnder kStack, the
  // OPERAND rows) or a local loaded just before (kLocal, the PAIR and BRANCH rows). First
  // checks that the plain way would find the stack as the handler assumes: room for its
  // pushes, and for a word under on the stack, one that is the frame's own.
  template <Source kUnder, Source kRight>
  [[gnu::always_inline]] bool readOperands(ScriptValue& under, ScriptValue& operand) {
    if constexpr (kUnder == Source::kStack) {
      if (__builtin_expect(top <= floor || top == capacity, 0)) return false;
      under = stack[top - 1];
      return readOperand<kRight>(ip, operand);
    } else {
      const size_t left = scriptloop::localIndex(ip[0]);
      if (__builtin_expect(left >= ln || top + 2 > capacity, 0)) return false;
      under = lv[left];
      return readOperand<kRight>(ip + 2, operand);
    }
  }

  // OPERAND and PAIR rows: the push of a right operand (after LOAD8 of the left one in a PAIR)
  // and the binary instruction kOp on it, in one dispatch. The result goes where the last
  // instruction would have left it, unless the instruction next takes it at once: a STORE8
  // into a local holding an integer, or an 8-bit conditional jump on a compare's truth.
  template <Source kUnder, Source kRight, Op kOp>
  [[gnu::always_inline]] Next binary() {
    // The form's pushes beyond the word under, the instructions it stands for and its bytes
    // from ip (which is past its first opcode).
    constexpr int pushes = kUnder == Source::kLocal ? 1 : 0;
    constexpr int counted = pushes + 1;
    constexpr int skipped = operandLength(kRight) + (kUnder == Source::kLocal ? 3 : 1);
    ScriptValue under, operand;
    if (!readOperands<kUnder, kRight>(under, operand)) return Next::kRunPlain;
    if constexpr (kOp >= Op::LT && kOp <= Op::NE) {
      if (__builtin_expect(!(under & operand & 1), 0)) return Next::kRunPlain;
      holds = scriptloop::compareWords<kOp>(under, operand);
      if (ip[skipped] == static_cast<uint8_t>(Op::JMP_TRUE8) ||
          ip[skipped] == static_cast<uint8_t>(Op::JMP_FALSE8)) {
        // The jump takes the truth at once: it never goes on the stack.
        const auto offset = static_cast<int8_t>(ip[skipped + 1]);
        const bool taken = holds == (ip[skipped] == static_cast<uint8_t>(Op::JMP_TRUE8));
        fuel -= counted + 1;
        ip += skipped + 2;
        top += pushes - 1;
        if (taken) {
          jump(offset);
          if (__builtin_expect(fuel < 0, 0)) return Next::kRefuel;
        }
        return Next::kTakenOn;
      }
      finish<pushes, counted, skipped>(intValue(holds ? 1 : 0));
      return Next::kCompareResult;
    } else {
      ScriptValue word;
      if constexpr (kOp == Op::INDEX_GET) {
        if (__builtin_expect(!isInt(operand), 0)) return Next::kRunPlain;
        if (const ScriptValue* element = arrayElement(under, intOf(operand)))
          word = *element;
        else if ((word = dataByte(under, intOf(operand))) == kNoValue)
          return Next::kRunPlain;
      } else {
        // A zero divisor runs the plain way, which logs it.
        constexpr bool kDivides = kOp == Op::DIV || kOp == Op::MOD;
        if (__builtin_expect(!(under & operand & 1) || (kDivides && operand == intValue(0)), 0))
          return Next::kRunPlain;
        word = intValue(scriptloop::integerOp<kOp>(intOf(under), intOf(operand)));
      }
      if (ip[skipped] == static_cast<uint8_t>(Op::STORE8)) {
        // Into a local holding an integer: the result never goes on the stack.
        const auto index = static_cast<size_t>(~static_cast<int8_t>(ip[skipped + 1]));
        if (index < ln && (word & lv[index] & 1)) {
          fuel -= counted + 1;
          ip += skipped + 2;
          top += pushes - 1;
          lv[index] = word;
          return Next::kTakenOn;
        }
      }
      finish<pushes, counted, skipped>(word);
      return scriptloop::kTakesResult[ip[0]] ? Next::kIntegerResult : Next::kDispatch;
    }
  }
  // Leaves a form's result where its last instruction would have and moves past the form.
  template <int kPushes, int kCounted, int kSkipped>
  [[gnu::always_inline]] void finish(ScriptValue word) {
    top += kPushes;
    stack[top - 1] = word;
    fuel -= kCounted;
    ip += kSkipped;
  }

  // BRANCH rows: a PAIR's compare and the conditional jump after it, which the loader found
  // inside the code; kOp is the compare that makes the jump go, and the jump is 8 bits wide
  // or (kWide) 16.
  template <Source kRight, Op kOp, bool kWide>
  [[gnu::always_inline]] Next branch() {
    constexpr int skipped = operandLength(kRight) + 3;
    ScriptValue under, operand;
    if (!readOperands<Source::kLocal, kRight>(under, operand) ||
        __builtin_expect(!(under & operand & 1), 0))
      return Next::kRunPlain;
    const int32_t offset =
        kWide ? scriptloop::int16At(ip + skipped + 1) : static_cast<int8_t>(ip[skipped + 1]);
    fuel -= 3;
    ip += skipped + 2 + kWide;
    // Taken or not, the row goes on through one dispatch; the spent slice is the cold way out
    // of the taken one. A dispatch of its own for each way doubled the rows' indirect jumps, and
    // a data-driven chain of them (decisions) ran 17% slower.
    if (scriptloop::compareWords<kOp>(under, operand)) {
      ip += offset;
      if (__builtin_expect(fuel < 0, 0)) return Next::kRefuel;
    }
    return Next::kDispatch;
  }

  // SET rows: LOAD8 c, then a local index or a constant one (kIndex), then INDEX_SET, storing
  // the word on the stack, a local or a constant (kValue, pushed first); an element in range
  // of an array only.
  template <Source kValue, Source kIndex>
  [[gnu::always_inline]] Next set() {
    // Where the container's LOAD8 starts, and the instructions the form stands for.
    constexpr int container = kValue == Source::kStack ? 0 : 2;
    constexpr int instructions = kValue == Source::kStack ? 3 : 4;
    ScriptValue x;
    if constexpr (kValue == Source::kStack) {
      if (__builtin_expect(top <= floor || top + 2 > capacity, 0)) return Next::kRunPlain;
      x = stack[top - 1];
    } else if constexpr (kValue == Source::kLocal) {
      const size_t value = scriptloop::localIndex(ip[0]);
      if (__builtin_expect(value >= ln || top + 3 > capacity, 0)) return Next::kRunPlain;
      x = lv[value];
    } else {
      if (__builtin_expect(top + 3 > capacity, 0)) return Next::kRunPlain;
      x = intValue(static_cast<int8_t>(ip[0]));
    }
    const size_t c = scriptloop::localIndex(ip[container]);
    if (__builtin_expect(c >= ln, 0)) return Next::kRunPlain;
    int32_t i;
    if constexpr (kIndex == Source::kLocal) {
      const size_t index = scriptloop::localIndex(ip[container + 2]);
      if (__builtin_expect(index >= ln || !isInt(lv[index]), 0)) return Next::kRunPlain;
      i = intOf(lv[index]);
    } else {
      i = static_cast<int8_t>(ip[container + 2]);
    }
    ScriptValue* element = arrayElement(lv[c], i);
    if (__builtin_expect(!element, 0)) return Next::kRunPlain;
    top -= instructions == 3;
    core.share(x);
    *element = x;
    fuel -= instructions - 1;
    ip += container + 4;
    return Next::kDispatch;
  }
};

}  // namespace ombrix
