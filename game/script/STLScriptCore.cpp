#include "game/script/STLScriptCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Tracer.h"
#include "game/graphics/vFont.h"
#include "game/script/BaseScriptEngine.h"
#include "game/script/Opcodes.h"
#include "game/script/STLScriptRegisters.h"
#include "game/script/ScriptNatives.h"
#include "game/script/ScriptRates.h"
#include "game/script/ScriptValues.h"
#include "platform/foundation/Clock.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"

// The machine's log lines read as the engine's, in the function "execute".
#define SCRIPT_EXECUTE_ERROR(...)                                                     \
  ::ombrix::Tracer::sharedTracer().output("STLScriptEngine.cpp", __LINE__, "execute", \
                                          ::ombrix::kTraceError, __VA_ARGS__)

namespace ombrix {

namespace scriptloop {

int64_t nextSlice(ScriptBudget& budget, int64_t fuel) {
  budget.setSliceLeft(fuel);
  budget.nextSlice();
  return budget.sliceLeft();
}

}  // namespace scriptloop

namespace {

using scriptloop::compareHolds;
using scriptloop::compareWords;
using scriptloop::constantAt;
using scriptloop::int16At;
using scriptloop::int32At;
using scriptloop::integerOp;
using scriptloop::kTakesResult;
using scriptloop::localIndex;
using scriptloop::Next;
using scriptloop::Source;

// Zero bytes after the code: no operand read can leave the buffer, and an opcode fetched
// past the end is END.
constexpr int32_t kCodePadding = 16;
// Seconds from 1970-01-01 to 2001-01-01, the seeding clock's origin.
constexpr double kSeedEpoch = 978307200.0;

struct Range {
  size_t start, end;
};

// Slice bounds: a negative bound gets the length added once; then both are clamped to the
// object and an end before the start gives an empty range.
Range sliceRange(size_t length, int64_t start, int64_t end) {
  const auto n = static_cast<int64_t>(length);
  if (start < 0) start += n;
  if (end < 0) end += n;
  start = std::clamp<int64_t>(start, 0, n);
  end = std::clamp<int64_t>(end, start, n);
  return {static_cast<size_t>(start), static_cast<size_t>(end)};
}

constexpr uint8_t fusedCode(FusedScriptOp op) {
  return static_cast<uint8_t>(op);
}

// The same, for an instruction known only at run time (one of the arithmetic ones above).
inline int64_t integerOp(uint8_t op, int64_t a, int64_t b) {
  switch (static_cast<Op>(op)) {
#define OMBRIX_INTEGER_OP_CASE(name) \
  case Op::name:                     \
    return integerOp<Op::name>(a, b);
    OMBRIX_INTEGER_OP_CASE(MUL)
    OMBRIX_INTEGER_OP_CASE(DIV)
    OMBRIX_INTEGER_OP_CASE(MOD)
    OMBRIX_INTEGER_OP_CASE(ADD)
    OMBRIX_INTEGER_OP_CASE(SUB)
    OMBRIX_INTEGER_OP_CASE(SHL)
    OMBRIX_INTEGER_OP_CASE(SHR)
    OMBRIX_INTEGER_OP_CASE(AND)
    OMBRIX_INTEGER_OP_CASE(OR)
#undef OMBRIX_INTEGER_OP_CASE
    default:
      return integerOp<Op::XOR>(a, b);
  }
}

// The compare that holds where `op` does not.
constexpr Op negated(Op op) {
  switch (op) {
    case Op::LT:
      return Op::GE;
    case Op::GE:
      return Op::LT;
    case Op::GT:
      return Op::LE;
    case Op::LE:
      return Op::GT;
    case Op::EQ:
      return Op::NE;
    default:
      return Op::EQ;
  }
}

}  // namespace

STLScriptCore::STLScriptCore(const platform::Data& script, BaseScriptEngine* engine,
                             std::shared_ptr<platform::GraphicsContext> context,
                             ScriptLimits limits, ScriptHandlers handlers)
    : engine_(engine),
      budget_(limits),
      pool_(budget_),
      handlers_(handlers),
      buffers_(kBufferCount),
      context_(context),
      stack_(BudgetAllocator<ScriptValue>(budget_)),
      frameLocals_(BudgetAllocator<ScriptValue>(budget_)),
      frames_(budget_) {
  startTime_ = platform::Clock::shared().monotonic();
  if (script.size() > ScriptCode::kHandlerDistance - kCodePadding)
    throw ScriptError("script image too large");
  code_ = ScriptCode(script.size() + kCodePadding);
  if (!script.empty()) std::memcpy(code_.code(), script.data(), script.size());
  codeSize_ = static_cast<int32_t>(script.size());
  buffers_[0] = std::move(context);
  setFont(nullptr, 0);
  budget_.startCall();
  stack_.resize(kInitialStackWords);
  readExports();
  translate();
  globals_ = {kNullValue, intValue(engine_ ? engine_->myId() : 0), intValue(-1)};
  PArray* locals = pool_.newArray();
  execute(locals);
  seedGenerators();
  // No collection here: what the top level made waits for the end of the first host call.
}

STLScriptCore::~STLScriptCore() {
  // The sounds the script did not destroy stop with the game.
  if (soundCloser_) soundCloser_(audioPlayers_);
  audioPlayers_.clear();
}

int16_t STLScriptCore::readShort() {
  const auto at = static_cast<size_t>(pc_);
  const uint8_t* code = code_.code();
  const int16_t value = int16At(code + at);
  pc_ += 2;
  return value;
}

int32_t STLScriptCore::readInt() {
  const auto at = static_cast<size_t>(pc_);
  const uint8_t* code = code_.code();
  const int32_t value = int32At(code + at);
  pc_ += 4;
  return value;
}

void STLScriptCore::readExports() {
  auto need = [this](int32_t bytes) {
    if (bytes < 0 || codeSize_ - pc_ < bytes) throw ScriptError("truncated export table");
  };
  need(2);
  const int16_t count = readShort();
  for (int16_t i = 0; i < count; ++i) {
    need(2);
    const int16_t length = readShort();
    need(length);
    std::optional<platform::String> name = platform::fromUtf8Strict(
        {reinterpret_cast<const char*>(code_.code() + pc_), static_cast<size_t>(length)});
    if (!name) throw ScriptError("export name is not UTF-8");
    pc_ += length;
    need(2);
    exports_[*name] = readShort();
  }
}

// Chooses the handler of every byte offset, so that a jump to any offset (into the middle of
// an instruction too) runs the code at that offset as written. A fused form is chosen only
// where its whole sequence lies inside the code and its locals are locals. The forms are
// chosen by rule from the operand kinds that start them: a right operand's push (OPERAND),
// a statement's left and right operands (PAIR), an index write's value, container and index
// (SET); the few HANDLER rows the rule does not make are tried first.
void STLScriptCore::translate() {
  const uint8_t* code = code_.code();
  const int32_t n = codeSize_;
  static_assert(static_cast<uint8_t>(Op::END) == 0);
  uint8_t* handlers = code_.handlers();  // zero: END, the padding's
  auto is = [&](int32_t at, Op op) { return at < n && code[at] == static_cast<uint8_t>(op); };
  auto local = [&](int32_t at) { return at < n && static_cast<int8_t>(code[at]) < 0; };
  auto loadsLocal = [&](int32_t at) { return is(at, Op::LOAD8) && local(at + 1); };
  // The binary instruction at `at`: its position in OMBRIX_SCRIPT_BINARY_OPS, or -1.
  auto binary = [&](int32_t at) {
    for (int i = 0; at < n && i < kBinaryOpCount; ++i)
      if (code[at] == static_cast<uint8_t>(kBinaryOps[i])) return i;
    return -1;
  };
  // The push of a right operand at `at` (a local or a constant): its length and the OPERAND
  // and PAIR rows its kind chooses; length 0 for none.
  struct Operand {
    int length = 0;
    FusedScriptOp operandRow{}, pairRow{}, branchRow{};
  };
  auto operandAt = [&](int32_t at) -> Operand {
    if (loadsLocal(at))
      return {2, FusedScriptOp::kLocal_MUL, FusedScriptOp::kPairLocal_MUL,
              FusedScriptOp::kBranchLocal_LT};
    if (is(at, Op::PUSH_INT8))
      return {2, FusedScriptOp::kConst8_MUL, FusedScriptOp::kPairConst8_MUL,
              FusedScriptOp::kBranchConst8_LT};
    if (is(at, Op::PUSH_INT16))
      return {3, FusedScriptOp::kConst16_MUL, FusedScriptOp::kPairConst16_MUL,
              FusedScriptOp::kBranchConst16_LT};
    if (is(at, Op::PUSH_INT32))
      return {5, FusedScriptOp::kConst32_MUL, FusedScriptOp::kPairConst32_MUL,
              FusedScriptOp::kBranchConst32_LT};
    return {};
  };
  // A compare at `at` and a conditional jump after it whose target is inside the code: the
  // position in OMBRIX_SCRIPT_COMPARES of the compare that makes the jump go (after the
  // compares' count for a 16-bit jump, the order of a BRANCH row's handlers), or -1.
  auto branchAt = [&](int32_t at) {
#define OMBRIX_COMPARE_OP(row, op) Op::op,
    static constexpr Op kCompares[] = {OMBRIX_SCRIPT_COMPARES(OMBRIX_COMPARE_OP, )};
#undef OMBRIX_COMPARE_OP
    auto position = [](Op op) {
      return static_cast<int>(std::find(std::begin(kCompares), std::end(kCompares), op) -
                              std::begin(kCompares));
    };
    constexpr int kCompareCount = sizeof(kCompares) / sizeof(kCompares[0]);
    int compare = -1;
    for (int i = 0; i < kCompareCount; ++i)
      if (is(at, kCompares[i])) compare = i;
    const int32_t jump = at + 1;
    const bool ifTrue = is(jump, Op::JMP_TRUE8) || is(jump, Op::JMP_TRUE16);
    const bool wide = is(jump, Op::JMP_TRUE16) || is(jump, Op::JMP_FALSE16);
    if (compare < 0 || !(ifTrue || wide || is(jump, Op::JMP_FALSE8))) return -1;
    const int32_t end = jump + (wide ? 3 : 2);
    if (end > n) return -1;
    const int64_t target = end + (wide ? int64_t{int16At(code + jump + 1)}
                                       : int64_t{static_cast<int8_t>(code[jump + 1])});
    if (target < 0 || target > n) return -1;
    return (ifTrue ? compare : position(negated(kCompares[compare]))) + (wide ? kCompareCount : 0);
  };
  // LOAD8 c, LOAD8 i or PUSH_INT8 k, INDEX_SET at `at`: 0 for a local index, 1 for a constant
  // one (the order of a SET row's handlers), -1 for none.
  auto setAt = [&](int32_t at) {
    if (!loadsLocal(at) || !is(at + 4, Op::INDEX_SET)) return -1;
    return loadsLocal(at + 2) ? 0 : is(at + 2, Op::PUSH_INT8) ? 1 : -1;
  };
  auto arithConstCall = [&](int32_t p) {
    return loadsLocal(p) && is(p + 2, Op::PUSH_INT8) &&
           (is(p + 4, Op::ADD) || is(p + 4, Op::SUB)) && is(p + 5, Op::CALL) && p + 6 < n;
  };
  auto localsArith = [&](int32_t p) {
    if (!loadsLocal(p) || !loadsLocal(p + 2) || p + 4 >= n) return false;
    const uint8_t op = code[p + 4];
    return op == static_cast<uint8_t>(Op::ADD) || op == static_cast<uint8_t>(Op::SUB) ||
           op == static_cast<uint8_t>(Op::MUL) || op == static_cast<uint8_t>(Op::AND) ||
           op == static_cast<uint8_t>(Op::OR) || op == static_cast<uint8_t>(Op::XOR);
  };
  auto row = [](FusedScriptOp first, int i) { return static_cast<uint8_t>(fusedCode(first) + i); };
  const bool fuse = handlers_ == ScriptHandlers::kFused;
  for (int32_t p = n - 1; p >= 0; --p) {
    const uint8_t op = code[p];
    uint8_t handler = op < kOpcodeCount ? op : static_cast<uint8_t>(Op::NOP);
    if (!fuse) {
      // Every instruction on its own.
    } else if (op == static_cast<uint8_t>(Op::LOAD8)) {
      const Operand right = operandAt(p + 2);
      if (arithConstCall(p)) {
        handler = fusedCode(FusedScriptOp::kArithConstCall);
      } else if (is(p + 2, Op::RETURN)) {
        handler = fusedCode(FusedScriptOp::kLoadReturn);
      } else if (localsArith(p)) {
        handler = fusedCode(FusedScriptOp::kLocalsArith);
      } else if (local(p + 1) && handlers[p + 2] == fusedCode(FusedScriptOp::kLocalsArith)) {
        handler = fusedCode(FusedScriptOp::kLoadLocalsArith);
      } else if (local(p + 1) && setAt(p + 2) >= 0) {
        handler = row(FusedScriptOp::kSetLocal_Local, setAt(p + 2));
      } else if (setAt(p) >= 0) {
        handler = row(FusedScriptOp::kSetStack_Local, setAt(p));
      } else if (const int go = branchAt(p + 2 + right.length);
                 local(p + 1) && right.length && go >= 0) {
        handler = row(right.branchRow, go);
      } else if (local(p + 1) && right.length && binary(p + 2 + right.length) >= 0) {
        handler = row(right.pairRow, binary(p + 2 + right.length));
      } else if (local(p + 1) && binary(p + 2) >= 0) {
        handler = row(FusedScriptOp::kLocal_MUL, binary(p + 2));
      }
    } else if (op == static_cast<uint8_t>(Op::PUSH_INT8) && is(p + 2, Op::RETURN)) {
      handler = fusedCode(FusedScriptOp::kConstReturn);
    } else if (op == static_cast<uint8_t>(Op::PUSH_INT8) && setAt(p + 2) >= 0) {
      handler = row(FusedScriptOp::kSetConst8_Local, setAt(p + 2));
    } else if (const Operand right = operandAt(p); right.length && binary(p + right.length) >= 0) {
      handler = row(right.operandRow, binary(p + right.length));
    } else if (op == static_cast<uint8_t>(Op::INC_LOCAL8) && p + 2 < n &&
               handlers[p + 2] >= fusedCode(FusedScriptOp::kPairLocal_MUL) &&
               handlers[p + 2] <= fusedCode(FusedScriptOp::kBranchConst32Wide_NE)) {
      handler = fusedCode(FusedScriptOp::kIncThenPair);
    } else if (op == static_cast<uint8_t>(Op::LOAD16) && p + 3 < n && int16At(code + p + 1) >= 0 &&
               handlers[p + 3] == fusedCode(FusedScriptOp::kArithConstCall)) {
      handler = fusedCode(FusedScriptOp::kGlobalArithConstCall);
    }
    handlers[p] = handler;
  }
}

void STLScriptCore::seedGenerators() {
  const double seconds = std::floor(platform::Clock::shared().now() - kSeedEpoch);
  auto generator = static_cast<uint32_t>(static_cast<int64_t>(seconds));
  for (uint32_t& seed : seeds_) seed = static_cast<uint32_t>(rand_r(&generator));
}

int32_t STLScriptCore::gameId() const {
  return engine_ ? engine_->gameId() : 0;
}

void STLScriptCore::setGlobal(size_t index, ScriptValue value) {
  if (index >= globals_.size()) globals_.resize(index + 1, kNullValue);
  globals_[index] = value;
}

void STLScriptCore::setState(int32_t state) {
  state_.store(state);
  setGlobal(2, intValue(state));
}

void STLScriptCore::setContext(std::shared_ptr<platform::GraphicsContext> context, int32_t index) {
  if (index < 0 || index >= kMaxBufferCount) return;
  if (static_cast<size_t>(index) >= buffers_.size()) buffers_.resize(index + 1);
  buffers_[index] = std::move(context);
}

const std::shared_ptr<platform::GraphicsContext>& STLScriptCore::buffer(int32_t index) const {
  static const std::shared_ptr<platform::GraphicsContext> none;
  return index >= 0 && static_cast<size_t>(index) < buffers_.size() ? buffers_[index] : none;
}

int32_t STLScriptCore::width() const {
  return engine_ ? engine_->width() : 0;
}

int32_t STLScriptCore::height() const {
  return engine_ ? engine_->height() : 0;
}

std::shared_ptr<platform::GraphicsContext> STLScriptCore::makeBitmap(int32_t w, int32_t h) {
  const int64_t pixels = int64_t{w} * h;
  if (w <= 0 || h <= 0 || pixels > kMaxBufferPixels - bufferPixels_) return nullptr;
  std::shared_ptr<platform::GraphicsContext> bitmap = platform::BitmapContext::create(w, h);
  if (bitmap) bufferPixels_ += pixels;
  return bitmap;
}

void STLScriptCore::setBuffer(int32_t index) {
  if (index < 0 || index >= kMaxBufferCount) {
    context_ = nullptr;
    return;
  }
  if (static_cast<size_t>(index) >= buffers_.size()) buffers_.resize(index + 1);
  if (!buffers_[index]) buffers_[index] = makeBitmap(width(), height());
  context_ = buffers_[index];
}

int32_t STLScriptCore::addBuffer(int32_t w, int32_t h) {
  if (nextBuffer_ >= kMaxBufferCount) return -1;
  const int32_t index = nextBuffer_++;
  if (static_cast<size_t>(index) >= buffers_.size()) buffers_.resize(index + 1);
  buffers_[index] = makeBitmap(w, h);
  if (buffers_[index]) buffers_[index]->saveGState();
  return index;
}

void STLScriptCore::setFont(const platform::String* name, float size) {
  font_ = name ? platform::Font::fontWithName(*name, size) : platform::Font::boldSystemFont(14);
}

void STLScriptCore::outsideCode(int64_t target) const {
  throw ScriptError("jump outside the code to " + std::to_string(target));
}

platform::Value STLScriptCore::call(const platform::String& name, const platform::Array& args) {
  if (executing_) throw ScriptError("nested call of " + platform::toUtf8(name) + " refused");
  // Whatever happens, what the globals do not reach is collected: a failed call must not
  // leave its garbage charged to the next one, and the top level's waits for the first call,
  // even one that finds nothing to run.
  struct Collect {
    STLScriptCore& core;
    ~Collect() { core.pool_.freePool(core.globals_); }
  } collect{*this};
  auto found = exports_.find(name);
  if (found == exports_.end() || found->second <= 0) return {};
  const auto index = static_cast<size_t>(found->second);
  const ScriptValue address = index < globals_.size() ? globals_[index] : kNullValue;
  if (!isInt(address) || intOf(address) < 0 || intOf(address) > codeSize_)
    throw ScriptError(platform::toUtf8(name) + " holds no code address");

  budget_.startCall();
  drawState_ = {};
  pc_ = intOf(address);
  PArray* locals = pool_.newArray();
  locals->elements.reserve(args.size());
  for (const platform::Value& arg : args) locals->elements.push_back(convertFromNS(arg, pool_));
  const ScriptValue result = execute(locals);
  return convertToNS(result, pool_);
}

void STLScriptCore::growStack() {
  stack_.resize(stack_.size() + kStackGrowthWords);
}

// Pops from too shallow a stack read null: the missing words are nulls under the rest.
void STLScriptCore::underflow(uint32_t depth) {
  while (stack_.size() < depth) growStack();
  const uint32_t missing = depth - top_;
  std::memmove(stack_.data() + missing, stack_.data(), top_ * sizeof(ScriptValue));
  std::fill(stack_.data(), stack_.data() + missing, kNullValue);
  top_ = depth;
}

// A negative argument count: the top word's elements, when it is an array, join the
// −count − 1 arguments under it.
uint32_t STLScriptCore::spread(int32_t count) {
  if (top_ < 1) underflow(1);
  const ScriptValue last = stack_[--top_];
  auto n = static_cast<uint32_t>(-count - 1);
  if (const PArray* array = pool_.array(last)) {
    const size_t m = array->elements.size();
    // Bulk work, one instruction per 16 words: calls spreading a long array in a loop must
    // not outrun the allowance.
    budget_.spendOn(m, scriptrates::kMakeElement);
    while (stack_.size() - top_ < m) growStack();
    std::copy(array->elements.begin(), array->elements.end(), stack_.begin() + top_);
    top_ += static_cast<uint32_t>(m);
    n += static_cast<uint32_t>(m);
  }
  return n;
}

inline ScriptValue STLScriptCore::load(const PArray* locals, int32_t variable) const {
  if (variable >= 0)
    return static_cast<size_t>(variable) < globals_.size() ? globals_[variable] : kNullValue;
  const auto index = static_cast<size_t>(~variable);
  return index < locals->elements.size() ? locals->elements[index] : kNullValue;
}

inline void STLScriptCore::store(PArray* locals, int32_t variable, ScriptValue value) {
  if (variable >= 0) return setGlobal(static_cast<size_t>(variable), value);
  const auto index = static_cast<size_t>(~variable);
  if (index >= locals->elements.size()) locals->elements.resize(index + 1, kNullValue);
  locals->elements[index] = value;
}

// A call whose frames are not tracked: its arguments become its own locals array, and the
// caller's array itself is the saved frame (RETURN makes it current again).
PArray* STLScriptCore::callWithArray(PArray* locals, uint32_t n) {
  PArray* callLocals = pool_.newArray();
  const ScriptValue* args = stack_.data() + top_ - n;
  appendRaw(callLocals->elements, args, n);
  for (uint32_t i = 0; i < n; ++i) adopt(args[i]);
  top_ -= n + 1;
  for (const ScriptValue word : {locals->value(), intValue(pc_)}) {
    if (top_ == stack_.size()) growStack();
    stack_[top_++] = word;
  }
  return callLocals;
}

void STLScriptCore::growFrameLocals(uint32_t words) {
  frameLocals_.resize(std::max<size_t>({words, frameLocals_.size() * 2, 256}));
}

PArray* STLScriptCore::materializeFrames(PArray* current, uint32_t floor, uint32_t base,
                                         uint32_t end) {
  // frames_[i] holds the floor and locals base of frame i (frame 0 has its array); frame k,
  // the running one, has `floor` and `base`. The frame word naming frame i − 1 lies just under
  // the return address, at the floor of frame i.
  const size_t k = frames_.size();
  auto baseOf = [&](size_t i) { return i < k ? frames_[i].base : base; };
  auto floorOf = [&](size_t i) { return i < k ? frames_[i].floor : floor; };
  for (size_t i = 1; i <= k; ++i) {
    const uint32_t from = baseOf(i);
    const uint32_t to = i < k ? baseOf(i + 1) : end;
    PArray* array = pool_.newArray();
    appendRaw(array->elements, frameLocals_.data() + from, to - from);
    if (i < k) {
      stack_[floorOf(i + 1) - 2] = array->value();
    } else {
      current = array;
    }
  }
  frames_.clear();
  return current;
}

void STLScriptCore::clear(PArray* locals, int32_t variable) {
  if (variable >= 0) {
    if (static_cast<size_t>(variable) < globals_.size()) globals_[variable] = kNullValue;
    return;
  }
  const auto index = static_cast<size_t>(~variable);
  if (index < locals->elements.size()) locals->elements[index] = kNullValue;
}

void STLScriptCore::indexError(int64_t index, size_t length) {
  if (errorLines_ >= kMaxErrorLinesPerCall) return;
  ++errorLines_;
  SCRIPT_EXECUTE_ERROR("game %d, index out of bound, PC %d, index %d, array size %d", gameId(), pc_,
                       static_cast<int32_t>(index), static_cast<int32_t>(length));
}

void STLScriptCore::divisionByZero() {
  if (errorLines_ >= kMaxErrorLinesPerCall) return;
  ++errorLines_;
  SCRIPT_EXECUTE_ERROR("game %d, division by zero, PC %d", gameId(), pc_);
}

bool STLScriptCore::contains(ScriptValue container, ScriptValue element) {
  if (const PArray* array = pool_.array(container)) {
    for (size_t i = 0; i < array->elements.size(); ++i) {
      budget_.spend(1);
      if (cmp(pool_, array->elements[i], element) == 0) return true;
    }
    return false;
  }
  const PData* haystack = pool_.data(container);
  const PData* needle = pool_.data(element);
  if (!haystack || !needle) return false;
  // The search may compare the whole needle at every place.
  const size_t n = haystack->bytes.size(), m = needle->bytes.size();
  const size_t places = m <= n ? n - m + 1 : 0;
  budget_.spendFor(places, scriptrates::kSearchPlace);
  budget_.spendOn(places * m, scriptrates::kSearchStep);
  return haystack->indexOf(*needle) >= 0;
}

ScriptValue STLScriptCore::add(ScriptValue a, ScriptValue b, size_t room) {
  if (PData* x = pool_.data(a), *y = pool_.data(b); x && y) {
    // A fresh left side is named by nothing else: it grows in place (its buffer doubles, so
    // a text built piece by piece costs linear time), and a fresh right side goes at once.
    if (x->owner == PObject::kFresh && x != y) {
      budget_.spendFor(y->bytes.size(), scriptrates::kMakeByte);
      appendRaw(x->bytes, y->bytes.data(), y->bytes.size());
      dropFresh(b);
      return a;
    }
    budget_.spendFor(x->bytes.size() + y->bytes.size(), scriptrates::kMakeByte);
    PData* sum = pool_.newData();
    sum->bytes.reserve(x->bytes.size() + y->bytes.size() + room);
    appendRaw(sum->bytes, x->bytes.data(), x->bytes.size());
    appendRaw(sum->bytes, y->bytes.data(), y->bytes.size());
    if (x != y) dropFresh(b);
    sum->owner = PObject::kFresh;
    return sum->value();
  }
  if (const PArray* x = pool_.array(a), *y = pool_.array(b); x && y) {
    budget_.spendFor(x->elements.size() + y->elements.size(), scriptrates::kMakeElement);
    PArray* sum = pool_.newArray();
    sum->elements.reserve(x->elements.size() + y->elements.size());
    appendRaw(sum->elements, x->elements.data(), x->elements.size());
    appendRaw(sum->elements, y->elements.data(), y->elements.size());
    return sum->value();
  }
  return kNullValue;
}

ScriptValue STLScriptCore::repeat(ScriptValue a, ScriptValue b) {
  if (isInt(a) == isInt(b)) return kNullValue;  // two objects: no defined product
  const int32_t n = isInt(a) ? intOf(a) : intOf(b);
  const ScriptValue v = isInt(a) ? b : a;
  auto repeated = [this, n](auto& out, const auto& source, uint32_t rate) {
    const size_t times = source.empty() ? 1 : static_cast<size_t>(std::max(n, 1));
    const size_t total = source.size() * times;
    out.reserve(total);  // charged whole before anything is copied
    budget_.spendFor(total, rate);
    // The source once, then what is made so far again, doubling: a short source repeated
    // many times is a few long copies, not a copy a repeat.
    appendRaw(out, source.data(), source.size());
    for (size_t made = out.size(); made < total; made = out.size()) {
      const size_t more = std::min(made, total - made);
      out.resize(made + more);
      std::memcpy(out.data() + made, out.data(), more * sizeof(source[0]));
    }
  };
  if (const PArray* array = pool_.array(v)) {
    PArray* product = pool_.newArray();
    repeated(product->elements, array->elements, scriptrates::kMakeElement);
    return product->value();
  }
  if (const PData* data = pool_.data(v)) {
    PData* product = pool_.newData();
    repeated(product->bytes, data->bytes, scriptrates::kMakeByte);
    product->owner = PObject::kFresh;
    return product->value();
  }
  return kNullValue;
}

ScriptValue STLScriptCore::indexGet(ScriptValue c, int64_t i) {
  size_t length;
  if (const PArray* array = pool_.array(c)) {
    length = array->elements.size();
    if (i < 0) i += static_cast<int64_t>(length);
    if (i >= 0 && static_cast<uint64_t>(i) < length) return array->elements[i];
  } else if (const PData* data = pool_.data(c)) {
    length = data->bytes.size();
    if (i < 0) i += static_cast<int64_t>(length);
    if (i >= 0 && static_cast<uint64_t>(i) < length) return intValue(data->bytes[i]);
  } else {
    return kNullValue;
  }
  indexError(i, length);
  return kNullValue;
}

void STLScriptCore::indexSet(ScriptValue x, ScriptValue c, int64_t i) {
  size_t length;
  if (PArray* array = pool_.array(c)) {
    length = array->elements.size();
    if (i < 0) i += static_cast<int64_t>(length);
    if (i >= 0 && static_cast<uint64_t>(i) < length) {
      array->elements[i] = x;
      return;
    }
  } else if (PData* data = pool_.data(c)) {
    length = data->bytes.size();
    if (i < 0) i += static_cast<int64_t>(length);
    if (i >= 0 && static_cast<uint64_t>(i) < length) {
      if (isInt(x)) {
        data->bytes[i] = static_cast<uint8_t>(intOf(x));
      } else if (const PData* byte = pool_.data(x); byte && !byte->bytes.empty()) {
        data->bytes[i] = byte->bytes[0];
      }
      return;
    }
  } else {
    return;
  }
  indexError(i, length);
}

ScriptValue STLScriptCore::slice(ScriptValue c, int64_t start, int64_t end, bool toEnd) {
  if (const PArray* array = pool_.array(c)) {
    const size_t n = array->elements.size();
    const Range r = sliceRange(n, start, toEnd ? static_cast<int64_t>(n) : end);
    budget_.spendFor(r.end - r.start, scriptrates::kMakeElement);
    PArray* part = pool_.newArray();
    appendRaw(part->elements, array->elements.data() + r.start, r.end - r.start);
    return part->value();
  }
  if (const PData* data = pool_.data(c)) {
    const size_t n = data->bytes.size();
    const Range r = sliceRange(n, start, toEnd ? static_cast<int64_t>(n) : end);
    budget_.spendFor(r.end - r.start, scriptrates::kMakeByte);
    PData* part = pool_.newData();
    appendRaw(part->bytes, data->bytes.data() + r.start, r.end - r.start);
    part->owner = PObject::kFresh;
    return part->value();
  }
  return kNullValue;
}

ScriptValue STLScriptCore::copyOf(ScriptValue c) {
  const PArray* array = pool_.array(c);
  const PData* data = array ? nullptr : pool_.data(c);
  if (!array && !data) return kNullValue;
  if (array) {
    budget_.spendFor(array->elements.size(), scriptrates::kMakeElement);
  } else {
    budget_.spendFor(data->bytes.size(), scriptrates::kMakeByte);
  }
  const ScriptValue duplicate = copy(c, pool_);
  makeFresh(duplicate);
  return duplicate;
}

// Stack words looked through before a local's data is freed; beyond, the collection frees it.
constexpr uint32_t kMaxScannedStackWords = 64;

void STLScriptCore::replaceLocal(ScriptValue& slot, ScriptValue x, const ScriptValue* stack,
                                 uint32_t top, bool mayFree) {
  const ScriptValue old = slot;
  slot = x;
  adopt(x);
  if (!mayFree || old == x || isInt(old)) return;
  PObject* object = pool_.object(old);
  if (object->owner != PObject::kLocal || top > kMaxScannedStackWords ||
      std::find(stack, stack + top, old) != stack + top)
    return;
  pool_.release(object);
}

void STLScriptCore::afterNative(uint8_t id, const ScriptValue* args, uint32_t n,
                                ScriptValue result) {
  const uint8_t effects = kNatives[id].effects;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == 0 && (effects & kKeepsOnlyLaterArguments)) continue;
    if (!(effects & kKeepsNoArgument)) {
      share(args[i]);
    } else if (args[i] != result) {
      dropFresh(args[i]);
    }
  }
  // deepCopy gives anything but an array back as it came: a word that was an argument keeps
  // the owner it had.
  if ((effects & kMakesNewData) && std::find(args, args + n, result) == args + n) makeFresh(result);
}

ScriptValue STLScriptCore::execute(PArray* root) {
  return handlers_ == ScriptHandlers::kPlain ? interpret<false>(root) : interpret<true>(root);
}

STLScriptCore::Running::Running(STLScriptCore& core) : core_(core) {
  core_.executing_ = true;
}

STLScriptCore::Running::~Running() {
  core_.executing_ = false;
  // What a deep recursion took goes back, so that it is not charged to later calls.
  if (core_.frameLocals_.size() > kKeptFrames)
    decltype(core_.frameLocals_)(core_.frameLocals_.get_allocator()).swap(core_.frameLocals_);
  if (core_.frames_.capacity() > kKeptFrames) core_.frames_.release();
}

// Pushes the first n elements of the array on top (popped), nulls past its end or for
// anything else.
void STLScriptCore::unpack(int32_t n) {
  const PArray* array = pool_.array(stack_[--top_]);
  for (int32_t i = 0; i < n; ++i) {
    if (top_ == stack_.size()) growStack();
    stack_[top_++] =
        array && static_cast<size_t>(i) < array->elements.size() ? array->elements[i] : kNullValue;
  }
}

// kFuse: the fused forms run (the handlers translate() chose, and the plain handlers' look at
// the instruction after them); without it every instruction is dispatched on its own.
// Left out of the sanitizer builds' pointer-overflow check: every operand read, jump and stack
// move here is pointer arithmetic, and the check's blocks in the loop's thousands took clang's
// branch analyses from about 11 to 20 minutes of the build's longest unit. The address sanitizer
// still reports whatever the loop reads or writes out of bounds; every other check stays.
template <bool kFuse>
__attribute__((no_sanitize("pointer-overflow"))) ScriptValue STLScriptCore::interpret(
    PArray* root) {
  PArray* locals = root;
  Running running(*this);

  // The machine's hot state lives in locals here; members hold it whenever a helper runs.
  const uint8_t* const code = code_.code();
  // The handler of the instruction at ip is ip[toHandler].
  constexpr auto toHandler = static_cast<ptrdiff_t>(ScriptCode::kHandlerDistance);
  const int64_t size = codeSize_;
  // The instruction pointer; PC() is its offset in the code.
  const uint8_t* ip = code + pc_;
  top_ = 0;
  errorLines_ = 0;
  ScriptValue* stack = stack_.data();
  uint32_t capacity = static_cast<uint32_t>(stack_.size());
  uint32_t top = 0;
  // A call's locals array is named only by the frame words its own CALLs push, and RETURN
  // takes those back. So while no code reads below the base of its own frame (floor) and
  // every RETURN finds its frame as CALL left it, no code can see the callers' locals arrays:
  // the locals of calls live on one stack (frameLocals_, frame by frame from localsBase to
  // localsEnd for the running one; locals is null then) and a call costs no array. The
  // first code that breaks this (an underflow, a return from an odd stack) ends the
  // tracking for the rest of the run: every live frame gets its array then, written into
  // the frame word that names it, and calls make arrays as the machine defines them.
  uint32_t floor = 0;
  bool tracking = true;
  uint32_t localsBase = 0;
  uint32_t localsEnd = 0;
  // Locals lent to the running calls and not yet taken back (see PObject::kLent).
  uint32_t lent = 0;
  // The current locals' words, refreshed wherever they may move (a store that grows them,
  // a call, a return, any helper).
  ScriptValue* lv = locals->elements.data();
  size_t ln = locals->elements.size();
  frames_.clear();
  // Instructions left of the slice: every dispatch takes one, and the first past the slice
  // goes for the next one (refuel), which ends the call once they or its time are spent.
  int64_t fuel = budget_.sliceLeft();
  uint64_t slices = budget_.slices();
  ScriptValue result = kNullValue;
  auto untrack = [&] {
    if (!tracking) return;
    locals = materializeFrames(locals, floor, localsBase, localsEnd);
    lv = locals->elements.data();
    ln = locals->elements.size();
    localsBase = localsEnd = 0;
    tracking = false;
    floor = 0;
  };

#define UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
// Hands the hot state to the members around a helper that reads or changes it.
#define SYNC_OUT()              \
  do {                          \
    pc_ = PC();                 \
    top_ = top;                 \
    budget_.setSliceLeft(fuel); \
  } while (0)
#define SYNC_IN()                                    \
  do {                                               \
    top = top_;                                      \
    stack = stack_.data();                           \
    capacity = static_cast<uint32_t>(stack_.size()); \
    fuel = budget_.sliceLeft();                      \
    slices = budget_.slices();                       \
    REFRESH_LOCALS();                                \
  } while (0)
#define REFRESH_LOCALS()                     \
  do {                                       \
    if (locals) {                            \
      lv = locals->elements.data();          \
      ln = locals->elements.size();          \
    } else {                                 \
      lv = frameLocals_.data() + localsBase; \
      ln = localsEnd - localsBase;           \
    }                                        \
  } while (0)
#define LOAD_VAR(variable)                                                              \
  ({                                                                                    \
    const int32_t v_ = (variable);                                                      \
    v_ < 0 ? (static_cast<size_t>(~v_) < ln ? lv[~v_] : kNullValue) : load(locals, v_); \
  })
#define STORE_VAR(variable, value)                                                        \
  do {                                                                                    \
    const int32_t v_ = (variable);                                                        \
    const ScriptValue x_ = (value);                                                       \
    if (static_cast<size_t>(~v_) < ln) {                                                  \
      if (UNLIKELY(!(x_ & lv[~v_] & 1)) && !regs.ownersStay(x_, lv[~v_])) {               \
        replaceLocal(lv[~v_], x_, stack, top, tracking);                                  \
      } else {                                                                            \
        lv[~v_] = x_;                                                                     \
      }                                                                                   \
    } else if (v_ < 0 && !locals) {                                                       \
      const uint32_t end_ = localsBase + ~v_ + 1;                                         \
      if (end_ > frameLocals_.size()) growFrameLocals(end_);                              \
      std::fill(frameLocals_.data() + localsEnd, frameLocals_.data() + end_, kNullValue); \
      localsEnd = end_;                                                                   \
      REFRESH_LOCALS();                                                                   \
      adopt(x_);                                                                          \
      lv[~v_] = x_;                                                                       \
    } else {                                                                              \
      if (v_ < 0) {                                                                       \
        adopt(x_);                                                                        \
      } else {                                                                            \
        share(x_);                                                                        \
      }                                                                                   \
      store(locals, v_, x_);                                                              \
      REFRESH_LOCALS();                                                                   \
    }                                                                                     \
  } while (0)
#define SLOW(expr)    \
  ({                  \
    SYNC_OUT();       \
    auto r_ = (expr); \
    SYNC_IN();        \
    r_;               \
  })
#define NEED(depth)                                             \
  do {                                                          \
    if (UNLIKELY(top - floor < static_cast<uint32_t>(depth))) { \
      untrack();                                                \
      if (top < static_cast<uint32_t>(depth)) {                 \
        SYNC_OUT();                                             \
        underflow(depth);                                       \
        SYNC_IN();                                              \
      }                                                         \
    }                                                           \
  } while (0)
#define PUSH(value)                      \
  do {                                   \
    const ScriptValue pushed_ = (value); \
    if (UNLIKELY(top == capacity)) {     \
      SYNC_OUT();                        \
      growStack();                       \
      SYNC_IN();                         \
    }                                    \
    stack[top++] = pushed_;              \
  } while (0)
#define PC() static_cast<int32_t>(ip - code)
#define READ_I8() (ip += 1, static_cast<int8_t>(ip[-1]))
#define READ_U8() (ip += 1, ip[-1])
#define READ_I16() (ip += 2, int16At(ip - 2))
#define READ_I32() (ip += 4, int32At(ip - 4))
// A STORE8 of the integer on top into a local holding an integer runs here, without its
// dispatch.
// So does the first store to the next local of a call's frame (locals are mostly assigned
// in order), while the frame stack has room for it.
#define STORE_TOP_TO_NEXT_LOCAL() STORE_WORD_TO_NEXT_LOCAL(stack[top - 1])
// The same, given the word on top (a handler that has it in a register passes it on).
#define STORE_WORD_TO_NEXT_LOCAL(word)                                                          \
  do {                                                                                          \
    if (kFuse && ip[0] == static_cast<uint8_t>(Op::STORE8)) {                                   \
      const auto variable_ = static_cast<int8_t>(ip[1]);                                        \
      const auto index_ = static_cast<size_t>(~variable_);                                      \
      const ScriptValue word_ = (word);                                                         \
      if (((index_ < ln && ((word_ & lv[index_] & 1) || regs.ownersStay(word_, lv[index_]))) || \
           (isInt(word_) && index_ == ln && !locals && localsEnd < frameLocals_.size() &&       \
            (++localsEnd, ++ln)))) {                                                            \
        --fuel;                                                                                 \
        ip += 2;                                                                                \
        --top;                                                                                  \
        lv[index_] = word_;                                                                     \
        DISPATCH();                                                                             \
      }                                                                                         \
    }                                                                                           \
  } while (0)
// A conditional jump on the compare's result on top runs here, without its dispatch.
#define JUMP_ON_RESULT(holds)                                                        \
  do {                                                                               \
    if (kFuse && (ip[0] == static_cast<uint8_t>(Op::JMP_TRUE8) ||                    \
                  ip[0] == static_cast<uint8_t>(Op::JMP_FALSE8))) {                  \
      --fuel;                                                                        \
      --top;                                                                         \
      const bool jump_ = (holds) == (ip[0] == static_cast<uint8_t>(Op::JMP_TRUE8));  \
      const auto offset_ = static_cast<int8_t>(ip[1]);                               \
      ip += 2;                                                                       \
      if (jump_) TAKE_JUMP(offset_);                                                 \
    } else if (kFuse && (ip[0] == static_cast<uint8_t>(Op::JMP_TRUE16) ||            \
                         ip[0] == static_cast<uint8_t>(Op::JMP_FALSE16))) {          \
      --fuel;                                                                        \
      --top;                                                                         \
      const bool jump_ = (holds) == (ip[0] == static_cast<uint8_t>(Op::JMP_TRUE16)); \
      const auto offset_ = int16At(ip + 1);                                          \
      ip += 3;                                                                       \
      if (jump_) TAKE_JUMP(offset_);                                                 \
    }                                                                                \
  } while (0)
#if defined(__clang__)
// clang's compile time grows with the computed gotos times their targets (past a quarter of
// an hour for this loop in the sanitizer builds), so its builds share one dispatch point.
#define DISPATCH() \
  do {             \
    --fuel;        \
    goto dispatch; \
  } while (0)
#else
#define DISPATCH()                              \
  do {                                          \
    --fuel;                                     \
    goto* handlerAddresses_[(ip++)[toHandler]]; \
  } while (0)
#endif
// After a taken jump, call or return (the only ways to run code again), with ip at its
// target: once the slice is spent, the one place that takes the next (refuel) dispatches.
#define CHECK_FUEL() \
  if (UNLIKELY(fuel < 0)) goto refuel
#define TAKE_JUMP(offset) \
  do {                    \
    regs.jump(offset);    \
    CHECK_FUEL();         \
  } while (0)
// Runs the instruction before ip (whose opcode was just dispatched) the plain way.
#define RUN_PLAIN() goto* kDispatch[ip[-1]]

  // The handlers' labels, by handler number: the opcodes', then the fused rows' (named as
  // FusedScriptOp names them).
#define OMBRIX_OP_LABEL(code, name, kind, pops, pushes) &&op_##name,
#define OMBRIX_BINARY_LABEL(row, op, family) &&fused_##row##_##op,
#define OMBRIX_COMPARE_LABEL(row, op) &&fused_##row##_##op,
#define OMBRIX_FUSION_HANDLER(name) &&fused_##name,
#define OMBRIX_FUSION_OPERAND(name) OMBRIX_SCRIPT_BINARY_OPS(OMBRIX_BINARY_LABEL, name)
#define OMBRIX_FUSION_PAIR(name) OMBRIX_SCRIPT_BINARY_OPS(OMBRIX_BINARY_LABEL, Pair##name)
#define OMBRIX_FUSION_BRANCH(name)                           \
  OMBRIX_SCRIPT_COMPARES(OMBRIX_COMPARE_LABEL, Branch##name) \
  OMBRIX_SCRIPT_COMPARES(OMBRIX_COMPARE_LABEL, Branch##name##Wide)
#define OMBRIX_FUSION_SET(name) &&fused_Set##name##_Local, &&fused_Set##name##_Const8,
#define OMBRIX_FUSION_INLINE(name)
#define OMBRIX_FUSION(kind, name, sequence) OMBRIX_FUSION_##kind(name)
  static void* const kHandlers[] = {OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_LABEL)
                                        OMBRIX_SCRIPT_FUSIONS(OMBRIX_FUSION)};
  // One entry per byte value: the opcodes in order, then NOP for every byte beyond them.
#define NOP_4 &&op_NOP, &&op_NOP, &&op_NOP, &&op_NOP,
#define NOP_16 NOP_4 NOP_4 NOP_4 NOP_4
#define NOP_64 NOP_16 NOP_16 NOP_16 NOP_16
  static void* const kDispatch[] = {
      OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_LABEL) NOP_64 NOP_64 NOP_64 NOP_4 && op_NOP};
#undef NOP_4
#undef NOP_16
#undef NOP_64
#undef OMBRIX_FUSION
#undef OMBRIX_FUSION_HANDLER
#undef OMBRIX_FUSION_OPERAND
#undef OMBRIX_FUSION_PAIR
#undef OMBRIX_FUSION_BRANCH
#undef OMBRIX_FUSION_SET
#undef OMBRIX_FUSION_INLINE
#undef OMBRIX_BINARY_LABEL
#undef OMBRIX_COMPARE_LABEL
#undef OMBRIX_OP_LABEL
  static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == 256);
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kHandlerCount);
  // Dispatch jumps through a copy inside the core: `this` is in a register, so a dispatch is the
  // handler byte's load and one jump through a table at a fixed offset from it.
  if (handlerAddresses_[0] != kHandlers[0])
    std::copy(std::begin(kHandlers), std::end(kHandlers), handlerAddresses_.begin());
  // The word under the operands of a fused instruction on two locals (none: kNoValue).
  ScriptValue fusedUnder = kNoValue;
  // A compare's truth, for the compare forms' shared tail.
  bool fusedHolds = false;
  // The hot state as the fused handlers and the helpers they share with the loop see it.
  Registers regs{*this, code, size, ip, stack, top, capacity, floor, lv, ln, fuel, fusedHolds};
  using enum Source;

  try {
    DISPATCH();
#if defined(__clang__)
  dispatch:
    goto* handlerAddresses_[(ip++)[toHandler]];
#endif
  // A slice is spent: the next one (out of line, so that the registers of the loop's hot
  // state stay its own everywhere else), or the call's end.
  refuel:
    fuel = scriptloop::nextSlice(budget_, fuel);
    slices = budget_.slices();
    DISPATCH();

  op_END:
    result = kNullValue;
    goto done;
  op_POP:
    NEED(1);
    --top;
    if (UNLIKELY(!isInt(stack[top]))) dropFresh(stack[top]);
    DISPATCH();
  // The conditional jumps: the word on top tested, and popped unless the jump keeps it.
  op_JMP_TRUE_KEEP8 : {
    const auto offset = READ_I8();
    NEED(1);
    if (regs.truth(stack[top - 1])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE_KEEP8 : {
    const auto offset = READ_I8();
    NEED(1);
    if (!regs.truth(stack[top - 1])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_TRUE_KEEP16 : {
    const auto offset = READ_I16();
    NEED(1);
    if (regs.truth(stack[top - 1])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE_KEEP16 : {
    const auto offset = READ_I16();
    NEED(1);
    if (!regs.truth(stack[top - 1])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_TRUE16 : {
    const auto offset = READ_I16();
    NEED(1);
    if (regs.truth(stack[--top])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE16 : {
    const auto offset = READ_I16();
    NEED(1);
    if (!regs.truth(stack[--top])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_TRUE8 : {
    const auto offset = READ_I8();
    NEED(1);
    if (regs.truth(stack[--top])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE8 : {
    const auto offset = READ_I8();
    NEED(1);
    if (!regs.truth(stack[--top])) TAKE_JUMP(offset);
    DISPATCH();
  }
  op_NOT_IN:
  op_IN : {
    const bool in = ip[-1] == static_cast<uint8_t>(Op::IN);
    NEED(2);
    const ScriptValue c = stack[--top];
    stack[top - 1] = intValue(SLOW(contains(c, stack[top - 1])) == in ? 1 : 0);
    DISPATCH();
  }
  op_NEG:
    NEED(1);
    stack[top - 1] = intValue(-static_cast<int64_t>(toInt(stack[top - 1])));
    DISPATCH();
  op_NOT:
    NEED(1);
    stack[top - 1] = intValue(regs.truth(stack[top - 1]) ? 0 : 1);
    DISPATCH();
  op_MUL : {
    NEED(2);
    const ScriptValue b = stack[--top];
    const ScriptValue a = stack[top - 1];
    stack[top - 1] = isInt(a) && isInt(b) ? intValue(integerOp<Op::MUL>(intOf(a), intOf(b)))
                                          : SLOW(repeat(a, b));
    DISPATCH();
  }
  op_DIV:
  op_MOD : {
    const bool isDiv = ip[-1] == static_cast<uint8_t>(Op::DIV);
    NEED(2);
    const int64_t b = toInt(stack[--top]);
    const int64_t a = toInt(stack[top - 1]);
    if (b == 0) {
      SYNC_OUT();
      divisionByZero();
      stack[top - 1] = intValue(0);
    } else {
      stack[top - 1] = intValue(isDiv ? integerOp<Op::DIV>(a, b) : integerOp<Op::MOD>(a, b));
      STORE_TOP_TO_NEXT_LOCAL();
    }
    DISPATCH();
  }
  op_ADD : {
    NEED(2);
    const ScriptValue b = stack[--top];
    const ScriptValue a = stack[top - 1];
    if (isInt(a) && isInt(b)) {
      const ScriptValue sum = intValue(integerOp<Op::ADD>(intOf(a), intOf(b)));
      // A store of the sum to a local that holds an integer runs here, without its dispatch
      // (over an object, the plain store frees what only that local named).
      if (kFuse && ip[0] == static_cast<uint8_t>(Op::STORE8)) {
        const auto variable = static_cast<int8_t>(ip[1]);
        if (static_cast<size_t>(~variable) < ln && isInt(lv[~variable])) {
          --fuel;
          --top;
          ip += 2;
          lv[~variable] = sum;
          DISPATCH();
        }
      }
      stack[top - 1] = sum;
    } else {
      // A constant text added next (t + x + ";") goes into the sum's buffer without a copy.
      size_t room = 0;
      if (ip[0] == static_cast<uint8_t>(Op::PUSH_DATA)) {
        const auto length = int16At(ip + 1);
        if (length > 0 && PC() + 3 + length < size &&
            ip[3 + length] == static_cast<uint8_t>(Op::ADD))
          room = static_cast<size_t>(length);
      }
      stack[top - 1] = SLOW(add(a, b, room));
    }
    DISPATCH();
  }
  op_INDEX_GET : {
    NEED(2);
    const int32_t i = toInt(stack[--top]);
    if (const ScriptValue* element = regs.arrayElement(stack[top - 1], i)) {
      stack[top - 1] = *element;
      DISPATCH();
    }
    if (const ScriptValue byte = regs.dataByte(stack[top - 1], i); byte != kNoValue) {
      stack[top - 1] = byte;
      DISPATCH();
    }
    stack[top - 1] = SLOW(indexGet(stack[top - 1], i));
    DISPATCH();
  }
  // The plain integer instructions, each its meaning from integerOp.
  op_SUB : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::SUB>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_SHL : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::SHL>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_SHR : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::SHR>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_AND : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::AND>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_OR : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::OR>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_XOR : {
    NEED(2);
    const int64_t b = toInt(stack[--top]), a = toInt(stack[top - 1]);
    stack[top - 1] = intValue(integerOp<Op::XOR>(a, b));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  op_COPY : {
    NEED(1);
    const ScriptValue c = stack[top - 1];
    stack[top - 1] = SLOW(copyOf(c));
    DISPATCH();
  }
  op_SLICE_FROM : {
    NEED(2);
    const int32_t start = toInt(stack[--top]);
    stack[top - 1] = SLOW(slice(stack[top - 1], start, 0, true));
    DISPATCH();
  }
  op_SLICE_TO : {
    NEED(2);
    const int32_t end = toInt(stack[--top]);
    stack[top - 1] = SLOW(slice(stack[top - 1], 0, end, false));
    DISPATCH();
  }
  op_SLICE : {
    NEED(3);
    const int32_t end = toInt(stack[--top]);
    const int32_t start = toInt(stack[--top]);
    stack[top - 1] = SLOW(slice(stack[top - 1], start, end, false));
    DISPATCH();
  }
  op_PRINT : {
    const int8_t n = READ_I8();
    if (n > 0 && top - floor < static_cast<uint32_t>(n)) untrack();
    if (n > 0) top -= std::min<uint32_t>(static_cast<uint32_t>(n), top);
    DISPATCH();
  }
  op_RETURN : {
    if (top <= 1) {
      result = top == 1 ? stack[0] : kNullValue;
      goto done;
    }
    if (tracking && top - floor == 1 && !frames_.empty()) {
      // The frame as CALL left it: the address under the result is CALL's own.
      const ScriptValue r = stack[top - 1];
      const ScriptValue address = stack[top - 2];
      top -= 3;
      localsEnd = localsBase;
      const Frame caller = frames_.back();
      frames_.pop_back();
      floor = caller.floor;
      localsBase = caller.base;
      if (frames_.empty()) locals = root;
      REFRESH_LOCALS();
      if (UNLIKELY(lent)) lent -= takeBackLent(lv, ln, frames_.size());
      ip = code + intOf(address);
      stack[top++] = r;
      CHECK_FUEL();
      STORE_TOP_TO_NEXT_LOCAL();
      DISPATCH();
    }
    untrack();
    const ScriptValue r = stack[--top];
    const ScriptValue address = stack[--top];
    const ScriptValue saved = top > 0 ? stack[--top] : kNullValue;
    if (!isInt(address) || intOf(address) < 0 || intOf(address) > size) outsideCode(toInt(address));
    PArray* restored = pool_.array(saved);
    locals = restored ? restored : pool_.newArray();
    REFRESH_LOCALS();
    ip = code + intOf(address);
    PUSH(r);
    CHECK_FUEL();
    DISPATCH();
  }
  op_STORE16 : {
    const int16_t variable = READ_I16();
    NEED(1);
    STORE_VAR(variable, stack[--top]);
    DISPATCH();
  }
  op_CLEAR16:
  op_CLEAR8 : {
    const int32_t variable = ip[-1] == static_cast<uint8_t>(Op::CLEAR8) ? READ_I8() : READ_I16();
    if (variable >= 0) {
      clear(locals, variable);
    } else if (static_cast<size_t>(~variable) < ln) {
      lv[~variable] = kNullValue;
    }
    DISPATCH();
  }
  op_UNPACK : {
    const int16_t n = READ_I16();
    fuel -= std::max<int16_t>(n, 0) * scriptrates::kMakeElement / 16;  // bulk work, per word
    NEED(1);
    SYNC_OUT();
    unpack(n);
    SYNC_IN();
    DISPATCH();
  }
  op_NOP:
    DISPATCH();
  // A constant, or a local, stored next (x = 0, y = x): the STORE8 runs here.
  op_PUSH_INT32:
    PUSH(intValue(READ_I32()));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  op_LOAD16:
    PUSH(LOAD_VAR(READ_I16()));
    // A function's word is followed by the loads of its arguments: the next plain LOAD8
    // runs here.
    if (kFuse && ip[toHandler] == static_cast<uint8_t>(Op::LOAD8)) {
      --fuel;
      ++ip;
      goto op_LOAD8;
    }
    DISPATCH();
  op_MAKE_ARRAY : {
    const int32_t n = std::max<int32_t>(READ_I16(), 0);
    fuel -= n * scriptrates::kMakeElement / 16;  // bulk work, per word gathered
    NEED(n);
    PArray* array = pool_.newArray();
    appendRaw(array->elements, stack + top - n, n);
    for (int32_t i = 0; i < n; ++i) share(stack[top - n + i]);
    array->owner = PObject::kFresh;
    top -= n;
    PUSH(array->value());
    DISPATCH();
  }
  op_PUSH_DATA : {
    const int16_t n = READ_I16();
    if (n < 0 || static_cast<int64_t>(PC()) + n > size)
      throw ScriptError("data runs past the code");
    fuel -= n * scriptrates::kMakeByte / 16;  // bulk work, per byte copied
    PData* data = pool_.newData();
    appendRaw(data->bytes, ip, static_cast<size_t>(n));
    data->owner = PObject::kFresh;
    ip += n;
    PUSH(data->value());
    DISPATCH();
  }
  op_JMP16:
  op_JMP8 : {
    const int32_t offset = ip[-1] == static_cast<uint8_t>(Op::JMP8) ? READ_I8() : READ_I16();
    TAKE_JUMP(offset);
    DISPATCH();
  }
  op_PUSH_INT16:
    PUSH(intValue(READ_I16()));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  op_LT : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::LT>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::LT>(c, 0));
    DISPATCH();
  }
  op_GT : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::GT>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::GT>(c, 0));
    DISPATCH();
  }
  op_LE : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::LE>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::LE>(c, 0));
    DISPATCH();
  }
  op_GE : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::GE>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::GE>(c, 0));
    DISPATCH();
  }
  op_EQ : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::EQ>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::EQ>(c, 0));
    DISPATCH();
  }
  op_NE : {
    NEED(2);
    const ScriptValue b = stack[--top], a = stack[top - 1];
    const int32_t c = isInt(a) && isInt(b) ? intOf(a) - intOf(b) : SLOW(cmp(pool_, a, b));
    stack[top - 1] = intValue(compareHolds<Op::NE>(c, 0) ? 1 : 0);
    JUMP_ON_RESULT(compareHolds<Op::NE>(c, 0));
    DISPATCH();
  }
  op_NATIVE : {
    const uint8_t id = READ_U8();
    const int8_t count = READ_I8();
    if (kFuse && id == kAppendNative && count == 2 && top - floor >= 2 && !isInt(stack[top - 2]) &&
        pool_.object(stack[top - 2])->type == PObject::kArray) {
      // The native's work (it keeps its second argument) and, after it, the POP of its null.
      ScriptWords& elements = static_cast<PArray*>(pool_.object(stack[top - 2]))->elements;
      const ScriptValue x = stack[top - 1];
      if (elements.size() < elements.capacity()) {
        elements.push_back(x);
      } else {
        SYNC_OUT();
        chargeGrowth(budget_, elements);
        elements.push_back(x);  // may be the running frame's locals, or reach the limit
        SYNC_IN();
      }
      share(x);
      top -= 2;
      if (ip[0] == static_cast<uint8_t>(Op::POP)) {
        --fuel;
        ++ip;
      } else {
        stack[top++] = kNullValue;
      }
      DISPATCH();
    }
    uint32_t n = static_cast<uint8_t>(count);  // a spread count is the rare case
    if (UNLIKELY(count < 0)) NEED(1);
    if (UNLIKELY(count < 0)) n = SLOW(spread(count));
    NEED(n);
    const ScriptValue r = SLOW(callNative(id, *this, NativeArgs(stack + top - n, n)));
    // Integers have no owner: only objects among the arguments, or a new result, need it.
    uint32_t objects = 0;
    for (uint32_t i = 0; i < n; ++i) objects |= ~stack[top - n + i] & 1;
    if (objects || !isInt(r)) afterNative(id, stack + top - n, n, r);
    top -= n;
    PUSH(r);
    DISPATCH();
  }
  op_CALL : {
    const int8_t count = READ_I8();
    if (count < 0) NEED(1);
    const uint32_t n = count < 0 ? SLOW(spread(count)) : static_cast<uint32_t>(count);
    NEED(n + 1);
    const ScriptValue callee = stack[top - n - 1];
    if (!isInt(callee) || intOf(callee) < 0 || intOf(callee) > size) outsideCode(toInt(callee));
    if (tracking) {
      if (localsEnd + n > frameLocals_.size()) growFrameLocals(localsEnd + n);
      ScriptValue* args = frameLocals_.data() + localsEnd;
      for (uint32_t i = 0; i < n; ++i) {
        args[i] = stack[top - n + i];
        lent += lend(args[i], frames_.size());
      }
      top -= n + 1;
      // A frame without an array gets its word when it gets its array (materializeFrames).
      PUSH(locals ? locals->value() : kNullValue);
      PUSH(intValue(PC()));
      frames_.push_back({floor, localsBase});
      floor = top;
      locals = nullptr;
      localsBase = localsEnd;
      localsEnd += n;
      REFRESH_LOCALS();
      ip = code + intOf(callee);
      CHECK_FUEL();
      DISPATCH();
    }
    locals = SLOW(callWithArray(locals, n));
    REFRESH_LOCALS();
    ip = code + intOf(callee);
    CHECK_FUEL();
    DISPATCH();
  }
  op_PUSH_INT8:
    PUSH(intValue(READ_I8()));
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  op_INDEX_SET : {
    NEED(3);
    const int32_t i = toInt(stack[--top]);
    const ScriptValue c = stack[--top];
    const ScriptValue x = stack[--top];
    share(x);
    if (ScriptValue* element = regs.arrayElement(c, i)) {
      *element = x;
      DISPATCH();
    }
    SYNC_OUT();
    indexSet(x, c, i);
    SYNC_IN();
    DISPATCH();
  }
  op_PUSH_ADDR16 : {
    const int16_t offset = READ_I16();
    PUSH(intValue(static_cast<int64_t>(PC()) + offset));
    DISPATCH();
  }
  op_PUSH_ADDR8 : {
    const int8_t offset = READ_I8();
    PUSH(intValue(static_cast<int64_t>(PC()) + offset));
    DISPATCH();
  }
  op_LOAD8:
    PUSH(LOAD_VAR(READ_I8()));
    // Loads come in runs (the operands of the next instruction): the next one runs here,
    // unless it starts a fused sequence.
    if (kFuse && ip[toHandler] == static_cast<uint8_t>(Op::LOAD8)) {
      --fuel;
      ++ip;
      PUSH(LOAD_VAR(READ_I8()));
      // ... and so does a CALL after them.
      if (ip[0] == static_cast<uint8_t>(Op::CALL)) {
        --fuel;
        ++ip;
        goto op_CALL;
      }
    }
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  op_STORE8 : {
    const int8_t variable = READ_I8();
    NEED(1);
    STORE_VAR(variable, stack[--top]);
    DISPATCH();
  }
  op_SKIP_TEXT : {
    // The padding ends every text. Bulk work: one instruction per 16 bytes skipped.
    const size_t length = std::strlen(reinterpret_cast<const char*>(ip));
    fuel -= static_cast<int64_t>(length / 16);
    ip += length + 1;
    DISPATCH();
  }
  op_INC_LOCAL8 : {
    const int8_t variable = READ_I8();
    if (variable < 0) {
      const auto index = static_cast<size_t>(~variable);
      if (index < ln) lv[index] = intValue(static_cast<int64_t>(toInt(lv[index])) + 1);
    }
    // A loop's counter is mostly stepped just before its jump back: that jump runs here.
    if (kFuse && ip[0] == static_cast<uint8_t>(Op::JMP8)) {
      --fuel;
      const auto offset = static_cast<int8_t>(ip[1]);
      ip += 2;
      TAKE_JUMP(offset);
    } else if (kFuse && ip[0] == static_cast<uint8_t>(Op::JMP16)) {
      --fuel;
      const auto offset = int16At(ip + 1);
      ip += 3;
      TAKE_JUMP(offset);
    }
    DISPATCH();
  }

  // The fused handlers: ip is past their first opcode; each counts its further instructions.
  fused_IncThenPair : {
    const auto index = static_cast<size_t>(~static_cast<int8_t>(ip[0]));
    if (index < ln) lv[index] = intValue(static_cast<int64_t>(toInt(lv[index])) + 1);
    --fuel;
    ip += 2;  // now past the LOAD8 that starts the pair
    goto* handlerAddresses_[ip[toHandler - 1]];
  }
  fused_GlobalArithConstCall:
    PUSH(load(locals, int16At(ip)));
    --fuel;
    ip += 3;  // now past the LOAD8 that starts the arithmetic
  fused_ArithConstCall : {
    const auto index = localIndex(ip[0]);
    if (index >= ln || !isInt(lv[index]) || top + 2 > capacity) RUN_PLAIN();
    const int64_t k = static_cast<int8_t>(ip[2]);
    const int64_t a = intOf(lv[index]);
    stack[top++] = intValue(ip[3] == static_cast<uint8_t>(Op::ADD) ? a + k : a - k);
    fuel -= 3;
    ip += 5;
    goto op_CALL;
  }
  // The fused rows, written in Registers and inlined each at its label here. OPERAND: a right
  // operand's push and the binary instruction on it and the word on the stack; PAIR: the same
  // after LOAD8 of the left operand; BRANCH: a PAIR's compare and the conditional jump on it,
  // 8 or 16 bits wide; SET: an index write into the array a local holds. FUSED goes on where
  // the handler leaves the loop (see Next).
#define FUSED(...)              \
  switch (__VA_ARGS__) {        \
    case Next::kRunPlain:       \
      RUN_PLAIN();              \
    case Next::kDispatch:       \
      DISPATCH();               \
    case Next::kTakenOn:        \
      DISPATCH();               \
    case Next::kRefuel:         \
      goto refuel;              \
    case Next::kIntegerResult:  \
      goto fused_integerResult; \
    case Next::kCompareResult:  \
      goto fused_compareResult; \
  }                             \
  __builtin_unreachable()
  // clang-format off
  fused_Local_MUL: FUSED(regs.binary<kStack, kLocal, Op::MUL>());
  fused_Local_DIV: FUSED(regs.binary<kStack, kLocal, Op::DIV>());
  fused_Local_MOD: FUSED(regs.binary<kStack, kLocal, Op::MOD>());
  fused_Local_ADD: FUSED(regs.binary<kStack, kLocal, Op::ADD>());
  fused_Local_SUB: FUSED(regs.binary<kStack, kLocal, Op::SUB>());
  fused_Local_INDEX_GET: FUSED(regs.binary<kStack, kLocal, Op::INDEX_GET>());
  fused_Local_SHL: FUSED(regs.binary<kStack, kLocal, Op::SHL>());
  fused_Local_SHR: FUSED(regs.binary<kStack, kLocal, Op::SHR>());
  fused_Local_AND: FUSED(regs.binary<kStack, kLocal, Op::AND>());
  fused_Local_OR: FUSED(regs.binary<kStack, kLocal, Op::OR>());
  fused_Local_XOR: FUSED(regs.binary<kStack, kLocal, Op::XOR>());
  fused_Local_LT: FUSED(regs.binary<kStack, kLocal, Op::LT>());
  fused_Local_GT: FUSED(regs.binary<kStack, kLocal, Op::GT>());
  fused_Local_LE: FUSED(regs.binary<kStack, kLocal, Op::LE>());
  fused_Local_GE: FUSED(regs.binary<kStack, kLocal, Op::GE>());
  fused_Local_EQ: FUSED(regs.binary<kStack, kLocal, Op::EQ>());
  fused_Local_NE: FUSED(regs.binary<kStack, kLocal, Op::NE>());
  fused_Const8_MUL: FUSED(regs.binary<kStack, kConst8, Op::MUL>());
  fused_Const8_DIV: FUSED(regs.binary<kStack, kConst8, Op::DIV>());
  fused_Const8_MOD: FUSED(regs.binary<kStack, kConst8, Op::MOD>());
  fused_Const8_ADD: FUSED(regs.binary<kStack, kConst8, Op::ADD>());
  fused_Const8_SUB: FUSED(regs.binary<kStack, kConst8, Op::SUB>());
  fused_Const8_INDEX_GET: FUSED(regs.binary<kStack, kConst8, Op::INDEX_GET>());
  fused_Const8_SHL: FUSED(regs.binary<kStack, kConst8, Op::SHL>());
  fused_Const8_SHR: FUSED(regs.binary<kStack, kConst8, Op::SHR>());
  fused_Const8_AND: FUSED(regs.binary<kStack, kConst8, Op::AND>());
  fused_Const8_OR: FUSED(regs.binary<kStack, kConst8, Op::OR>());
  fused_Const8_XOR: FUSED(regs.binary<kStack, kConst8, Op::XOR>());
  fused_Const8_LT: FUSED(regs.binary<kStack, kConst8, Op::LT>());
  fused_Const8_GT: FUSED(regs.binary<kStack, kConst8, Op::GT>());
  fused_Const8_LE: FUSED(regs.binary<kStack, kConst8, Op::LE>());
  fused_Const8_GE: FUSED(regs.binary<kStack, kConst8, Op::GE>());
  fused_Const8_EQ: FUSED(regs.binary<kStack, kConst8, Op::EQ>());
  fused_Const8_NE: FUSED(regs.binary<kStack, kConst8, Op::NE>());
  fused_Const16_MUL: FUSED(regs.binary<kStack, kConst16, Op::MUL>());
  fused_Const16_DIV: FUSED(regs.binary<kStack, kConst16, Op::DIV>());
  fused_Const16_MOD: FUSED(regs.binary<kStack, kConst16, Op::MOD>());
  fused_Const16_ADD: FUSED(regs.binary<kStack, kConst16, Op::ADD>());
  fused_Const16_SUB: FUSED(regs.binary<kStack, kConst16, Op::SUB>());
  fused_Const16_INDEX_GET: FUSED(regs.binary<kStack, kConst16, Op::INDEX_GET>());
  fused_Const16_SHL: FUSED(regs.binary<kStack, kConst16, Op::SHL>());
  fused_Const16_SHR: FUSED(regs.binary<kStack, kConst16, Op::SHR>());
  fused_Const16_AND: FUSED(regs.binary<kStack, kConst16, Op::AND>());
  fused_Const16_OR: FUSED(regs.binary<kStack, kConst16, Op::OR>());
  fused_Const16_XOR: FUSED(regs.binary<kStack, kConst16, Op::XOR>());
  fused_Const16_LT: FUSED(regs.binary<kStack, kConst16, Op::LT>());
  fused_Const16_GT: FUSED(regs.binary<kStack, kConst16, Op::GT>());
  fused_Const16_LE: FUSED(regs.binary<kStack, kConst16, Op::LE>());
  fused_Const16_GE: FUSED(regs.binary<kStack, kConst16, Op::GE>());
  fused_Const16_EQ: FUSED(regs.binary<kStack, kConst16, Op::EQ>());
  fused_Const16_NE: FUSED(regs.binary<kStack, kConst16, Op::NE>());
  fused_Const32_MUL: FUSED(regs.binary<kStack, kConst32, Op::MUL>());
  fused_Const32_DIV: FUSED(regs.binary<kStack, kConst32, Op::DIV>());
  fused_Const32_MOD: FUSED(regs.binary<kStack, kConst32, Op::MOD>());
  fused_Const32_ADD: FUSED(regs.binary<kStack, kConst32, Op::ADD>());
  fused_Const32_SUB: FUSED(regs.binary<kStack, kConst32, Op::SUB>());
  fused_Const32_INDEX_GET: FUSED(regs.binary<kStack, kConst32, Op::INDEX_GET>());
  fused_Const32_SHL: FUSED(regs.binary<kStack, kConst32, Op::SHL>());
  fused_Const32_SHR: FUSED(regs.binary<kStack, kConst32, Op::SHR>());
  fused_Const32_AND: FUSED(regs.binary<kStack, kConst32, Op::AND>());
  fused_Const32_OR: FUSED(regs.binary<kStack, kConst32, Op::OR>());
  fused_Const32_XOR: FUSED(regs.binary<kStack, kConst32, Op::XOR>());
  fused_Const32_LT: FUSED(regs.binary<kStack, kConst32, Op::LT>());
  fused_Const32_GT: FUSED(regs.binary<kStack, kConst32, Op::GT>());
  fused_Const32_LE: FUSED(regs.binary<kStack, kConst32, Op::LE>());
  fused_Const32_GE: FUSED(regs.binary<kStack, kConst32, Op::GE>());
  fused_Const32_EQ: FUSED(regs.binary<kStack, kConst32, Op::EQ>());
  fused_Const32_NE: FUSED(regs.binary<kStack, kConst32, Op::NE>());
  fused_PairLocal_MUL: FUSED(regs.binary<kLocal, kLocal, Op::MUL>());
  fused_PairLocal_DIV: FUSED(regs.binary<kLocal, kLocal, Op::DIV>());
  fused_PairLocal_MOD: FUSED(regs.binary<kLocal, kLocal, Op::MOD>());
  fused_PairLocal_ADD: FUSED(regs.binary<kLocal, kLocal, Op::ADD>());
  fused_PairLocal_SUB: FUSED(regs.binary<kLocal, kLocal, Op::SUB>());
  fused_PairLocal_INDEX_GET: FUSED(regs.binary<kLocal, kLocal, Op::INDEX_GET>());
  fused_PairLocal_SHL: FUSED(regs.binary<kLocal, kLocal, Op::SHL>());
  fused_PairLocal_SHR: FUSED(regs.binary<kLocal, kLocal, Op::SHR>());
  fused_PairLocal_AND: FUSED(regs.binary<kLocal, kLocal, Op::AND>());
  fused_PairLocal_OR: FUSED(regs.binary<kLocal, kLocal, Op::OR>());
  fused_PairLocal_XOR: FUSED(regs.binary<kLocal, kLocal, Op::XOR>());
  fused_PairLocal_LT: FUSED(regs.binary<kLocal, kLocal, Op::LT>());
  fused_PairLocal_GT: FUSED(regs.binary<kLocal, kLocal, Op::GT>());
  fused_PairLocal_LE: FUSED(regs.binary<kLocal, kLocal, Op::LE>());
  fused_PairLocal_GE: FUSED(regs.binary<kLocal, kLocal, Op::GE>());
  fused_PairLocal_EQ: FUSED(regs.binary<kLocal, kLocal, Op::EQ>());
  fused_PairLocal_NE: FUSED(regs.binary<kLocal, kLocal, Op::NE>());
  fused_PairConst8_MUL: FUSED(regs.binary<kLocal, kConst8, Op::MUL>());
  fused_PairConst8_DIV: FUSED(regs.binary<kLocal, kConst8, Op::DIV>());
  fused_PairConst8_MOD: FUSED(regs.binary<kLocal, kConst8, Op::MOD>());
  fused_PairConst8_ADD: FUSED(regs.binary<kLocal, kConst8, Op::ADD>());
  fused_PairConst8_SUB: FUSED(regs.binary<kLocal, kConst8, Op::SUB>());
  fused_PairConst8_INDEX_GET: FUSED(regs.binary<kLocal, kConst8, Op::INDEX_GET>());
  fused_PairConst8_SHL: FUSED(regs.binary<kLocal, kConst8, Op::SHL>());
  fused_PairConst8_SHR: FUSED(regs.binary<kLocal, kConst8, Op::SHR>());
  fused_PairConst8_AND: FUSED(regs.binary<kLocal, kConst8, Op::AND>());
  fused_PairConst8_OR: FUSED(regs.binary<kLocal, kConst8, Op::OR>());
  fused_PairConst8_XOR: FUSED(regs.binary<kLocal, kConst8, Op::XOR>());
  fused_PairConst8_LT: FUSED(regs.binary<kLocal, kConst8, Op::LT>());
  fused_PairConst8_GT: FUSED(regs.binary<kLocal, kConst8, Op::GT>());
  fused_PairConst8_LE: FUSED(regs.binary<kLocal, kConst8, Op::LE>());
  fused_PairConst8_GE: FUSED(regs.binary<kLocal, kConst8, Op::GE>());
  fused_PairConst8_EQ: FUSED(regs.binary<kLocal, kConst8, Op::EQ>());
  fused_PairConst8_NE: FUSED(regs.binary<kLocal, kConst8, Op::NE>());
  fused_PairConst16_MUL: FUSED(regs.binary<kLocal, kConst16, Op::MUL>());
  fused_PairConst16_DIV: FUSED(regs.binary<kLocal, kConst16, Op::DIV>());
  fused_PairConst16_MOD: FUSED(regs.binary<kLocal, kConst16, Op::MOD>());
  fused_PairConst16_ADD: FUSED(regs.binary<kLocal, kConst16, Op::ADD>());
  fused_PairConst16_SUB: FUSED(regs.binary<kLocal, kConst16, Op::SUB>());
  fused_PairConst16_INDEX_GET: FUSED(regs.binary<kLocal, kConst16, Op::INDEX_GET>());
  fused_PairConst16_SHL: FUSED(regs.binary<kLocal, kConst16, Op::SHL>());
  fused_PairConst16_SHR: FUSED(regs.binary<kLocal, kConst16, Op::SHR>());
  fused_PairConst16_AND: FUSED(regs.binary<kLocal, kConst16, Op::AND>());
  fused_PairConst16_OR: FUSED(regs.binary<kLocal, kConst16, Op::OR>());
  fused_PairConst16_XOR: FUSED(regs.binary<kLocal, kConst16, Op::XOR>());
  fused_PairConst16_LT: FUSED(regs.binary<kLocal, kConst16, Op::LT>());
  fused_PairConst16_GT: FUSED(regs.binary<kLocal, kConst16, Op::GT>());
  fused_PairConst16_LE: FUSED(regs.binary<kLocal, kConst16, Op::LE>());
  fused_PairConst16_GE: FUSED(regs.binary<kLocal, kConst16, Op::GE>());
  fused_PairConst16_EQ: FUSED(regs.binary<kLocal, kConst16, Op::EQ>());
  fused_PairConst16_NE: FUSED(regs.binary<kLocal, kConst16, Op::NE>());
  fused_PairConst32_MUL: FUSED(regs.binary<kLocal, kConst32, Op::MUL>());
  fused_PairConst32_DIV: FUSED(regs.binary<kLocal, kConst32, Op::DIV>());
  fused_PairConst32_MOD: FUSED(regs.binary<kLocal, kConst32, Op::MOD>());
  fused_PairConst32_ADD: FUSED(regs.binary<kLocal, kConst32, Op::ADD>());
  fused_PairConst32_SUB: FUSED(regs.binary<kLocal, kConst32, Op::SUB>());
  fused_PairConst32_INDEX_GET: FUSED(regs.binary<kLocal, kConst32, Op::INDEX_GET>());
  fused_PairConst32_SHL: FUSED(regs.binary<kLocal, kConst32, Op::SHL>());
  fused_PairConst32_SHR: FUSED(regs.binary<kLocal, kConst32, Op::SHR>());
  fused_PairConst32_AND: FUSED(regs.binary<kLocal, kConst32, Op::AND>());
  fused_PairConst32_OR: FUSED(regs.binary<kLocal, kConst32, Op::OR>());
  fused_PairConst32_XOR: FUSED(regs.binary<kLocal, kConst32, Op::XOR>());
  fused_PairConst32_LT: FUSED(regs.binary<kLocal, kConst32, Op::LT>());
  fused_PairConst32_GT: FUSED(regs.binary<kLocal, kConst32, Op::GT>());
  fused_PairConst32_LE: FUSED(regs.binary<kLocal, kConst32, Op::LE>());
  fused_PairConst32_GE: FUSED(regs.binary<kLocal, kConst32, Op::GE>());
  fused_PairConst32_EQ: FUSED(regs.binary<kLocal, kConst32, Op::EQ>());
  fused_PairConst32_NE: FUSED(regs.binary<kLocal, kConst32, Op::NE>());
  fused_BranchLocal_LT: FUSED(regs.branch<kLocal, Op::LT, false>());
  fused_BranchLocal_GT: FUSED(regs.branch<kLocal, Op::GT, false>());
  fused_BranchLocal_LE: FUSED(regs.branch<kLocal, Op::LE, false>());
  fused_BranchLocal_GE: FUSED(regs.branch<kLocal, Op::GE, false>());
  fused_BranchLocal_EQ: FUSED(regs.branch<kLocal, Op::EQ, false>());
  fused_BranchLocal_NE: FUSED(regs.branch<kLocal, Op::NE, false>());
  fused_BranchLocalWide_LT: FUSED(regs.branch<kLocal, Op::LT, true>());
  fused_BranchLocalWide_GT: FUSED(regs.branch<kLocal, Op::GT, true>());
  fused_BranchLocalWide_LE: FUSED(regs.branch<kLocal, Op::LE, true>());
  fused_BranchLocalWide_GE: FUSED(regs.branch<kLocal, Op::GE, true>());
  fused_BranchLocalWide_EQ: FUSED(regs.branch<kLocal, Op::EQ, true>());
  fused_BranchLocalWide_NE: FUSED(regs.branch<kLocal, Op::NE, true>());
  fused_BranchConst8_LT: FUSED(regs.branch<kConst8, Op::LT, false>());
  fused_BranchConst8_GT: FUSED(regs.branch<kConst8, Op::GT, false>());
  fused_BranchConst8_LE: FUSED(regs.branch<kConst8, Op::LE, false>());
  fused_BranchConst8_GE: FUSED(regs.branch<kConst8, Op::GE, false>());
  fused_BranchConst8_EQ: FUSED(regs.branch<kConst8, Op::EQ, false>());
  fused_BranchConst8_NE: FUSED(regs.branch<kConst8, Op::NE, false>());
  fused_BranchConst8Wide_LT: FUSED(regs.branch<kConst8, Op::LT, true>());
  fused_BranchConst8Wide_GT: FUSED(regs.branch<kConst8, Op::GT, true>());
  fused_BranchConst8Wide_LE: FUSED(regs.branch<kConst8, Op::LE, true>());
  fused_BranchConst8Wide_GE: FUSED(regs.branch<kConst8, Op::GE, true>());
  fused_BranchConst8Wide_EQ: FUSED(regs.branch<kConst8, Op::EQ, true>());
  fused_BranchConst8Wide_NE: FUSED(regs.branch<kConst8, Op::NE, true>());
  fused_BranchConst16_LT: FUSED(regs.branch<kConst16, Op::LT, false>());
  fused_BranchConst16_GT: FUSED(regs.branch<kConst16, Op::GT, false>());
  fused_BranchConst16_LE: FUSED(regs.branch<kConst16, Op::LE, false>());
  fused_BranchConst16_GE: FUSED(regs.branch<kConst16, Op::GE, false>());
  fused_BranchConst16_EQ: FUSED(regs.branch<kConst16, Op::EQ, false>());
  fused_BranchConst16_NE: FUSED(regs.branch<kConst16, Op::NE, false>());
  fused_BranchConst16Wide_LT: FUSED(regs.branch<kConst16, Op::LT, true>());
  fused_BranchConst16Wide_GT: FUSED(regs.branch<kConst16, Op::GT, true>());
  fused_BranchConst16Wide_LE: FUSED(regs.branch<kConst16, Op::LE, true>());
  fused_BranchConst16Wide_GE: FUSED(regs.branch<kConst16, Op::GE, true>());
  fused_BranchConst16Wide_EQ: FUSED(regs.branch<kConst16, Op::EQ, true>());
  fused_BranchConst16Wide_NE: FUSED(regs.branch<kConst16, Op::NE, true>());
  fused_BranchConst32_LT: FUSED(regs.branch<kConst32, Op::LT, false>());
  fused_BranchConst32_GT: FUSED(regs.branch<kConst32, Op::GT, false>());
  fused_BranchConst32_LE: FUSED(regs.branch<kConst32, Op::LE, false>());
  fused_BranchConst32_GE: FUSED(regs.branch<kConst32, Op::GE, false>());
  fused_BranchConst32_EQ: FUSED(regs.branch<kConst32, Op::EQ, false>());
  fused_BranchConst32_NE: FUSED(regs.branch<kConst32, Op::NE, false>());
  fused_BranchConst32Wide_LT: FUSED(regs.branch<kConst32, Op::LT, true>());
  fused_BranchConst32Wide_GT: FUSED(regs.branch<kConst32, Op::GT, true>());
  fused_BranchConst32Wide_LE: FUSED(regs.branch<kConst32, Op::LE, true>());
  fused_BranchConst32Wide_GE: FUSED(regs.branch<kConst32, Op::GE, true>());
  fused_BranchConst32Wide_EQ: FUSED(regs.branch<kConst32, Op::EQ, true>());
  fused_BranchConst32Wide_NE: FUSED(regs.branch<kConst32, Op::NE, true>());
  fused_SetStack_Local: FUSED(regs.set<kStack, kLocal>());
  fused_SetStack_Const8: FUSED(regs.set<kStack, kConst8>());
  fused_SetLocal_Local: FUSED(regs.set<kLocal, kLocal>());
  fused_SetLocal_Const8: FUSED(regs.set<kLocal, kConst8>());
  fused_SetConst8_Local: FUSED(regs.set<kConst8, kLocal>());
  fused_SetConst8_Const8: FUSED(regs.set<kConst8, kConst8>());
    // clang-format on
#undef FUSED
  // The forms' shared tails. An integer result that an ADD or SUB takes next with the integer
  // under it (a + b[i], s - x * k) goes on here, and so does a STORE8 after either; a compare's
  // result into its conditional jump. A constant pushed next goes to the handler the loader chose
  // for it (x % 3 == 0: the constant's compare and its jump in one dispatch): running it here too
  // made the whole loop's code worse.
  fused_integerResult:
    if (ip[0] != static_cast<uint8_t>(Op::STORE8) && top - floor >= 2 &&
        (stack[top - 2] & stack[top - 1] & 1)) {
      const int64_t a = intOf(stack[top - 2]), b = intOf(stack[top - 1]);
      --top;
      stack[top - 1] = intValue(ip[0] == static_cast<uint8_t>(Op::ADD) ? integerOp<Op::ADD>(a, b)
                                                                       : integerOp<Op::SUB>(a, b));
      --fuel;
      ++ip;
    }
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  fused_compareResult:
    JUMP_ON_RESULT(fusedHolds);
    DISPATCH();
  fused_LoadLocalsArith : {
    const auto c = localIndex(ip[0]);
    if (c >= ln || top + 3 > capacity) RUN_PLAIN();
    fusedUnder = lv[c];
    stack[top++] = fusedUnder;
    --fuel;
    ip += 2;  // now past the LOAD8 that starts the arithmetic
    goto fused_localsArith;
  }
  fused_LocalsArith:
    fusedUnder = top > floor ? stack[top - 1] : kNoValue;
  fused_localsArith : {
    const auto a = localIndex(ip[0]);
    const auto b = localIndex(ip[2]);
    if (a >= ln || b >= ln || !isInt(lv[a]) || !isInt(lv[b]) || top + 2 > capacity) RUN_PLAIN();
    const int64_t x = intOf(lv[a]), y = intOf(lv[b]);
    // Tests before a table jump for the common ones: a short handler pays for the table.
    const uint8_t op = ip[3];
    int64_t r = op == static_cast<uint8_t>(Op::MUL)   ? integerOp<Op::MUL>(x, y)
                : op == static_cast<uint8_t>(Op::ADD) ? integerOp<Op::ADD>(x, y)
                                                      : integerOp(op, x, y);
    fuel -= 2;
    ip += 4;
    // A remainder by a third local (x * y mod k, a divisor kept in a variable) runs here, the
    // result wrapped first as the plain push would; a zero divisor the plain way, which logs it.
    if (ip[0] == static_cast<uint8_t>(Op::LOAD8) && ip[2] == static_cast<uint8_t>(Op::MOD)) {
      const auto k = static_cast<size_t>(~static_cast<int8_t>(ip[1]));
      if (k < ln && isInt(lv[k]) && intOf(lv[k]) != 0) {
        r = integerOp<Op::MOD>(intOf(intValue(r)), intOf(lv[k]));
        fuel -= 2;
        ip += 3;
      }
    }
    // An ADD of the result to the integer under it (acc + x * y) runs here too, and so does a
    // remainder by the 32-bit constant after it, kept in a register between them.
    if (ip[0] == static_cast<uint8_t>(Op::ADD) && isInt(fusedUnder)) {
      int32_t sum = intOf(intValue(integerOp<Op::ADD>(intOf(fusedUnder), intOf(intValue(r)))));
      --fuel;
      ++ip;
      if (ip[toHandler] == fusedCode(FusedScriptOp::kConst32_MOD) && constantAt(ip + 1, 4) != 0) {
        sum = static_cast<int32_t>(integerOp<Op::MOD>(sum, constantAt(ip + 1, 4)));
        fuel -= 2;
        ip += 6;
      }
      const ScriptValue word = intValue(sum);
      stack[top - 1] = word;
      STORE_WORD_TO_NEXT_LOCAL(word);
    } else {
      stack[top++] = intValue(r);
    }
    STORE_TOP_TO_NEXT_LOCAL();
    DISPATCH();
  }
  fused_LoadReturn:
  fused_ConstReturn:
    PUSH(ip[-1] == static_cast<uint8_t>(Op::LOAD8) ? LOAD_VAR(static_cast<int8_t>(ip[0]))
                                                   : intValue(static_cast<int8_t>(ip[0])));
    --fuel;
    ip += 2;
    goto op_RETURN;

  done:
    SYNC_OUT();
    return result;
  } catch (...) {
    // A helper that raised has handed the state over already (and may have cut a new slice);
    // a raise of the loop's own hands over the instructions left of its slice, which the
    // helpers would have read only at their next call.
    pc_ = PC();
    if (slices == budget_.slices() && fuel < budget_.sliceLeft()) budget_.setSliceLeft(fuel);
    throw;
  }

#undef NEED
#undef UNLIKELY
#undef REFRESH_LOCALS
#undef LOAD_VAR
#undef STORE_VAR
#undef SYNC_OUT
#undef SYNC_IN
#undef SLOW
#undef PUSH
#undef PC
#undef READ_I8
#undef READ_U8
#undef READ_I16
#undef READ_I32
#undef STORE_TOP_TO_NEXT_LOCAL
#undef STORE_WORD_TO_NEXT_LOCAL
#undef JUMP_ON_RESULT
#undef DISPATCH
#undef CHECK_FUEL
#undef TAKE_JUMP
#undef RUN_PLAIN
}

}  // namespace ombrix
