#pragma once
// The instruction set, in one table: each opcode with its number, name, operand kind and
// stack effect (words popped, words pushed; -1 where an operand decides). The enum, the
// names, the operand lengths (for the assembler, disassembler and fuzz seeds) and the
// interpreter's dispatch table are all generated from it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix {

// Operand kinds, in the order they follow the opcode byte.
enum class OperandKind : uint8_t {
  kNone,    // —
  kI8,      // signed byte
  kI16,     // signed 16-bit little-endian
  kI32,     // 32-bit little-endian
  kNative,  // u8 native id, i8 argument count
  kData16,  // i16 length n, then n bytes
  kText,    // bytes up to and including a zero byte
};

// X(code, NAME, operand kind, pops, pushes)
#define OMBRIX_SCRIPT_OPCODES(X)      \
  X(0, END, kNone, 0, 0)              \
  X(1, POP, kNone, 1, 0)              \
  X(2, JMP_TRUE_KEEP8, kI8, 1, 1)     \
  X(3, JMP_FALSE_KEEP8, kI8, 1, 1)    \
  X(4, NOT_IN, kNone, 2, 1)           \
  X(5, IN, kNone, 2, 1)               \
  X(6, NEG, kNone, 1, 1)              \
  X(7, NOT, kNone, 1, 1)              \
  X(8, MUL, kNone, 2, 1)              \
  X(9, DIV, kNone, 2, 1)              \
  X(10, MOD, kNone, 2, 1)             \
  X(11, ADD, kNone, 2, 1)             \
  X(12, SUB, kNone, 2, 1)             \
  X(13, INDEX_GET, kNone, 2, 1)       \
  X(14, SHL, kNone, 2, 1)             \
  X(15, SHR, kNone, 2, 1)             \
  X(16, AND, kNone, 2, 1)             \
  X(17, OR, kNone, 2, 1)              \
  X(18, XOR, kNone, 2, 1)             \
  X(19, COPY, kNone, 1, 1)            \
  X(20, SLICE_FROM, kNone, 2, 1)      \
  X(21, SLICE_TO, kNone, 2, 1)        \
  X(22, SLICE, kNone, 3, 1)           \
  X(23, PRINT, kI8, -1, 0)            \
  X(24, RETURN, kNone, -1, -1)        \
  X(25, JMP_TRUE_KEEP16, kI16, 1, 1)  \
  X(26, JMP_FALSE_KEEP16, kI16, 1, 1) \
  X(27, STORE16, kI16, 1, 0)          \
  X(28, CLEAR16, kI16, 0, 0)          \
  X(29, UNPACK, kI16, 1, -1)          \
  X(30, NOP, kNone, 0, 0)             \
  X(31, PUSH_INT32, kI32, 0, 1)       \
  X(32, LOAD16, kI16, 0, 1)           \
  X(33, MAKE_ARRAY, kI16, -1, 1)      \
  X(34, PUSH_DATA, kData16, 0, 1)     \
  X(35, JMP16, kI16, 0, 0)            \
  X(36, JMP_TRUE16, kI16, 1, 0)       \
  X(37, JMP_FALSE16, kI16, 1, 0)      \
  X(38, JMP8, kI8, 0, 0)              \
  X(39, PUSH_INT16, kI16, 0, 1)       \
  X(40, LT, kNone, 2, 1)              \
  X(41, GT, kNone, 2, 1)              \
  X(42, LE, kNone, 2, 1)              \
  X(43, GE, kNone, 2, 1)              \
  X(44, EQ, kNone, 2, 1)              \
  X(45, NE, kNone, 2, 1)              \
  X(46, NATIVE, kNative, -1, 1)       \
  X(47, CALL, kI8, -1, 2)             \
  X(48, PUSH_INT8, kI8, 0, 1)         \
  X(49, JMP_TRUE8, kI8, 1, 0)         \
  X(50, JMP_FALSE8, kI8, 1, 0)        \
  X(51, INDEX_SET, kNone, 3, 0)       \
  X(52, PUSH_ADDR16, kI16, 0, 1)      \
  X(53, PUSH_ADDR8, kI8, 0, 1)        \
  X(54, LOAD8, kI8, 0, 1)             \
  X(55, STORE8, kI8, 1, 0)            \
  X(56, CLEAR8, kI8, 0, 0)            \
  X(57, SKIP_TEXT, kText, 0, 0)       \
  X(58, INC_LOCAL8, kI8, 0, 0)

enum class Op : uint8_t {
#define OMBRIX_OP_ENUM(code, name, kind, pops, pushes) name = code,
  OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_ENUM)
#undef OMBRIX_OP_ENUM
};

struct OpcodeInfo {
  std::string_view name;
  OperandKind operands;
  int8_t pops;
  int8_t pushes;
};

inline constexpr OpcodeInfo kOpcodes[] = {
#define OMBRIX_OP_INFO(code, name, kind, pops, pushes) {#name, OperandKind::kind, pops, pushes},
    OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_INFO)
#undef OMBRIX_OP_INFO
};
inline constexpr int kOpcodeCount = sizeof(kOpcodes) / sizeof(kOpcodes[0]);

// The table lists every opcode once, in order, so kOpcodes[code] describes opcode `code`.
#define OMBRIX_OP_CHECK(code, op, kind, pops, pushes) \
  static_assert(kOpcodes[code].name == #op && static_cast<int>(Op::op) == code);
OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_CHECK)
#undef OMBRIX_OP_CHECK

// The binary instructions: each pops the word under and the word on top and pushes one result.
// X(row, NAME, family): ARITH integer arithmetic, DIVIDE a division (a zero divisor is logged),
// INDEX an array or data read, COMPARE a compare; `row` is handed through to X, so that one
// expansion makes a whole row of handlers.
#define OMBRIX_SCRIPT_BINARY_OPS(X, row) \
  X(row, MUL, ARITH)                     \
  X(row, DIV, DIVIDE)                    \
  X(row, MOD, DIVIDE)                    \
  X(row, ADD, ARITH)                     \
  X(row, SUB, ARITH)                     \
  X(row, INDEX_GET, INDEX)               \
  X(row, SHL, ARITH)                     \
  X(row, SHR, ARITH)                     \
  X(row, AND, ARITH)                     \
  X(row, OR, ARITH)                      \
  X(row, XOR, ARITH)                     \
  X(row, LT, COMPARE)                    \
  X(row, GT, COMPARE)                    \
  X(row, LE, COMPARE)                    \
  X(row, GE, COMPARE)                    \
  X(row, EQ, COMPARE)                    \
  X(row, NE, COMPARE)

// The compares, in the same way: X(row, NAME).
#define OMBRIX_SCRIPT_COMPARES(X, row) \
  X(row, LT)                           \
  X(row, GT)                           \
  X(row, LE)                           \
  X(row, GE)                           \
  X(row, EQ)                           \
  X(row, NE)

// The sequences of instructions the interpreter may run in one dispatch, in one table. Every
// instruction of a sequence still counts against the allowance, and a sequence whose operands
// do not suit it (not integers, a local out of range, an index outside the array, a full
// stack) runs its first instruction the plain way.
//   HANDLER  the loader installs a handler of its own where the sequence starts (its locals
//            are locals and its jump target inside the code, checked once at load);
//   OPERAND  a push of one operand (a local, or an 8-, 16- or 32-bit constant) followed by
//            any binary instruction: the instruction takes its right operand from where the
//            push would read it, and the word under it from the stack (one handler per
//            operand kind and instruction, made by rule from OMBRIX_SCRIPT_BINARY_OPS);
//   PAIR     a statement's whole right side: LOAD8 of the left operand, the push of the right
//            one (a local or a constant, as OPERAND) and any binary instruction, both operands
//            read where the pushes would read them (again one handler per kind and
//            instruction, by rule);
//   BRANCH   a PAIR whose instruction is a compare, then a conditional jump on it (8 or 16
//            bits) whose target lies inside the code: one handler per operand kind, compare
//            and jump width, the compare that makes the jump go (a JMP_FALSE's is the compare
//            negated), so that the handler decides nothing the loader knew;
//   SET      an index write whose container is a local and whose index a local or an 8-bit
//            constant, the value on the stack, in a local or an 8-bit constant (one handler
//            per value kind and index kind);
//   INLINE   the first instruction's own handler looks at the next one and runs it.
// The results of OPERAND and PAIR handlers and of the plain arithmetic go on the same way: a
// compare into its conditional jump, an integer (or a shared object) into the STORE8 after it.
// A core loaded with ScriptHandlers::kPlain runs none of them: each instruction is dispatched
// on its own, the reference the fused runs must agree with.
// X(kind, Name, sequence)
#define OMBRIX_SCRIPT_FUSIONS(X)                                                                \
  X(HANDLER, IncThenPair, "INC_LOCAL8, then a PAIR or BRANCH")                                  \
  X(HANDLER, ArithConstCall, "LOAD8 a, PUSH_INT8 k, ADD/SUB, CALL")                             \
  X(HANDLER, GlobalArithConstCall, "LOAD16 g, then ArithConstCall")                             \
  X(HANDLER, LoadReturn, "LOAD8 a, RETURN")                                                     \
  X(HANDLER, ConstReturn, "PUSH_INT8 k, RETURN")                                                \
  X(HANDLER, LocalsArith,                                                                       \
    "LOAD8 a, LOAD8 b, ADD/SUB/MUL/AND/OR/XOR [, LOAD8 k, MOD] [, ADD to the integer under "    \
    "them [, PUSH_INT32 k, MOD]]")                                                              \
  X(HANDLER, LoadLocalsArith, "LOAD8 c, then LocalsArith")                                      \
  X(OPERAND, Local, "LOAD8 a, binary instruction")                                              \
  X(OPERAND, Const8, "PUSH_INT8 k, binary instruction")                                         \
  X(OPERAND, Const16, "PUSH_INT16 k, binary instruction")                                       \
  X(OPERAND, Const32, "PUSH_INT32 k, binary instruction")                                       \
  X(PAIR, Local, "LOAD8 a, LOAD8 b, binary instruction")                                        \
  X(PAIR, Const8, "LOAD8 a, PUSH_INT8 k, binary instruction")                                   \
  X(PAIR, Const16, "LOAD8 a, PUSH_INT16 k, binary instruction")                                 \
  X(PAIR, Const32, "LOAD8 a, PUSH_INT32 k, binary instruction")                                 \
  X(BRANCH, Local, "LOAD8 a, LOAD8 b, compare, conditional jump")                               \
  X(BRANCH, Const8, "LOAD8 a, PUSH_INT8 k, compare, conditional jump")                          \
  X(BRANCH, Const16, "LOAD8 a, PUSH_INT16 k, compare, conditional jump")                        \
  X(BRANCH, Const32, "LOAD8 a, PUSH_INT32 k, compare, conditional jump")                        \
  X(SET, Stack, "LOAD8 c, LOAD8 i or PUSH_INT8 k, INDEX_SET: the value on the stack")           \
  X(SET, Local, "LOAD8 x, then the SET Stack sequence")                                         \
  X(SET, Const8, "PUSH_INT8 v, then the SET Stack sequence")                                    \
  X(INLINE, StoreResult,                                                                        \
    "an integer result (arithmetic, an array read, a call's return), STORE8 into a local that " \
    "holds an integer or into a call's next local")                                             \
  X(INLINE, AddStore, "ADD of two integers, STORE8 into a local")                               \
  X(INLINE, CompareThenJump, "compare, JMP_TRUE8/JMP_FALSE8/JMP_TRUE16/JMP_FALSE16")            \
  X(INLINE, Append, "NATIVE append 2 on an array [, POP]: the native's work without its call")  \
  X(INLINE, LoadLoad, "LOAD8, LOAD8 [, CALL]")                                                  \
  X(INLINE, IncThenJump, "INC_LOCAL8, JMP8/JMP16")                                              \
  X(INLINE, GlobalThenLoad, "LOAD16, LOAD8")

// How a core dispatches: the fused forms above where they apply, or every instruction on its
// own.
enum class ScriptHandlers : uint8_t { kFused, kPlain };

// The handlers of the HANDLER, OPERAND, PAIR, BRANCH and SET rows, numbered after the opcodes
// (an OPERAND or PAIR row's handlers in the order of OMBRIX_SCRIPT_BINARY_OPS, a BRANCH row's
// in that of OMBRIX_SCRIPT_COMPARES, for an 8-bit jump and then for a 16-bit one; a SET row's
// with a local index, then a constant one).
#define OMBRIX_FUSED_ENUM_HANDLER(name) k##name,
#define OMBRIX_FUSED_ENUM_BINARY(row, op, family) k##row##_##op,
#define OMBRIX_FUSED_ENUM_COMPARE(row, op) k##row##_##op,
#define OMBRIX_FUSED_ENUM_OPERAND(name) OMBRIX_SCRIPT_BINARY_OPS(OMBRIX_FUSED_ENUM_BINARY, name)
#define OMBRIX_FUSED_ENUM_PAIR(name) OMBRIX_SCRIPT_BINARY_OPS(OMBRIX_FUSED_ENUM_BINARY, Pair##name)
#define OMBRIX_FUSED_ENUM_BRANCH(name)                            \
  OMBRIX_SCRIPT_COMPARES(OMBRIX_FUSED_ENUM_COMPARE, Branch##name) \
  OMBRIX_SCRIPT_COMPARES(OMBRIX_FUSED_ENUM_COMPARE, Branch##name##Wide)
#define OMBRIX_FUSED_ENUM_SET(name) kSet##name##_Local, kSet##name##_Const8,
#define OMBRIX_FUSED_ENUM_INLINE(name)
#define OMBRIX_FUSED_ENUM(kind, name, sequence) OMBRIX_FUSED_ENUM_##kind(name)
enum class FusedScriptOp : uint16_t {
  kFirst = kOpcodeCount - 1,
  OMBRIX_SCRIPT_FUSIONS(OMBRIX_FUSED_ENUM) kEnd
};
#undef OMBRIX_FUSED_ENUM
#undef OMBRIX_FUSED_ENUM_HANDLER
#undef OMBRIX_FUSED_ENUM_BINARY
#undef OMBRIX_FUSED_ENUM_OPERAND
#undef OMBRIX_FUSED_ENUM_PAIR
#undef OMBRIX_FUSED_ENUM_BRANCH
#undef OMBRIX_FUSED_ENUM_COMPARE
#undef OMBRIX_FUSED_ENUM_SET
#undef OMBRIX_FUSED_ENUM_INLINE
inline constexpr int kHandlerCount = static_cast<int>(FusedScriptOp::kEnd);
static_assert(static_cast<int>(FusedScriptOp::kIncThenPair) == kOpcodeCount);
static_assert(kHandlerCount <= 256);

// The binary instructions in table order; an OPERAND or PAIR row's handler for the instruction
// at position i is its first handler plus i.
inline constexpr Op kBinaryOps[] = {
#define OMBRIX_BINARY_OP(row, op, family) Op::op,
    OMBRIX_SCRIPT_BINARY_OPS(OMBRIX_BINARY_OP, )
#undef OMBRIX_BINARY_OP
};
inline constexpr int kBinaryOpCount = sizeof(kBinaryOps) / sizeof(kBinaryOps[0]);

// Bytes of a fixed-length operand kind (kData16 and kText: their fixed part, 2 and 0).
constexpr int operandLength(OperandKind kind) {
  switch (kind) {
    case OperandKind::kNone:
    case OperandKind::kText:
      return 0;
    case OperandKind::kI8:
      return 1;
    case OperandKind::kI16:
    case OperandKind::kNative:
    case OperandKind::kData16:
      return 2;
    case OperandKind::kI32:
      return 4;
  }
  return 0;
}

inline std::optional<Op> opcodeNamed(std::string_view name) {
  for (int code = 0; code < kOpcodeCount; ++code)
    if (kOpcodes[code].name == name) return static_cast<Op>(code);
  return std::nullopt;
}

}  // namespace ombrix
