#include "game/script/STLScriptCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Tracer.h"
#include "game/script/BaseScriptEngine.h"
#include "game/script/Opcodes.h"
#include "game/script/ScriptNatives.h"
#include "game/script/ScriptValues.h"
#include "platform/foundation/Clock.h"

// The machine's log lines read as the engine's, in the function "execute".
#define SCRIPT_EXECUTE_ERROR(...)                                                     \
  ::ombrix::Tracer::sharedTracer().output("STLScriptEngine.cpp", __LINE__, "execute", \
                                          ::ombrix::kTraceError, __VA_ARGS__)

namespace ombrix {

namespace {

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

}  // namespace

STLScriptCore::STLScriptCore(const platform::Data& script, BaseScriptEngine* engine,
                             std::shared_ptr<platform::GraphicsContext> context,
                             ScriptLimits limits)
    : engine_(engine),
      budget_(limits),
      pool_(budget_),
      buffers_(kBufferCount),
      context_(context),
      stack_(BudgetAllocator<ScriptValue>(budget_)) {
  startTime_ = platform::Clock::shared().monotonic();
  if (script.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - kCodePadding))
    throw ScriptError("script image too large");
  code_.reserve(script.size() + kCodePadding);
  code_.assign(script.begin(), script.end());
  code_.resize(script.size() + kCodePadding, 0);
  codeSize_ = static_cast<int32_t>(script.size());
  buffers_[0] = std::move(context);
  budget_.startCall();
  stack_.resize(kInitialStackWords);
  readExports();
  globals_ = {kNullValue, intValue(engine_ ? engine_->myId() : 0), intValue(-1)};
  PArray* locals = pool_.newArray();
  execute(locals);
  seedGenerators();
  pool_.freePool(globals_);
}

STLScriptCore::~STLScriptCore() = default;

int16_t STLScriptCore::readShort() {
  const auto at = static_cast<size_t>(pc_);
  const auto value = static_cast<int16_t>(code_[at] | (code_[at + 1] << 8));
  pc_ += 2;
  return value;
}

int32_t STLScriptCore::readInt() {
  const auto at = static_cast<size_t>(pc_);
  const uint32_t value = code_[at] | (code_[at + 1] << 8) | (code_[at + 2] << 16) |
                         (static_cast<uint32_t>(code_[at + 3]) << 24);
  pc_ += 4;
  return static_cast<int32_t>(value);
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
        {reinterpret_cast<const char*>(code_.data() + pc_), static_cast<size_t>(length)});
    if (!name) throw ScriptError("export name is not UTF-8");
    pc_ += length;
    need(2);
    exports_[*name] = readShort();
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
  if (index >= 0 && index < kBufferCount) buffers_[index] = std::move(context);
}

const std::shared_ptr<platform::GraphicsContext>& STLScriptCore::buffer(int32_t index) const {
  static const std::shared_ptr<platform::GraphicsContext> none;
  return index >= 0 && index < kBufferCount ? buffers_[index] : none;
}

void STLScriptCore::outsideCode(int64_t target) const {
  throw ScriptError("jump outside the code to " + std::to_string(target));
}

platform::Value STLScriptCore::call(const platform::String& name, const platform::Array& args) {
  if (executing_) throw ScriptError("nested call of " + platform::toUtf8(name) + " refused");
  auto found = exports_.find(name);
  if (found == exports_.end() || found->second <= 0) return {};
  const auto index = static_cast<size_t>(found->second);
  const ScriptValue address = index < globals_.size() ? globals_[index] : kNullValue;
  if (!isInt(address) || intOf(address) < 0 || intOf(address) > codeSize_)
    throw ScriptError(platform::toUtf8(name) + " holds no code address");

  // Whatever happens, what the globals do not reach is collected: a failed call must not
  // leave its garbage charged to the next one.
  struct Collect {
    STLScriptCore& core;
    ~Collect() { core.pool_.freePool(core.globals_); }
  } collect{*this};
  budget_.startCall();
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

ScriptValue STLScriptCore::execute(PArray* locals) {
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(executing_);

  const uint8_t* const code = code_.data();
  const int64_t size = codeSize_;
  uint32_t pc = static_cast<uint32_t>(pc_);
  ScriptValue* stack = stack_.data();
  uint32_t capacity = static_cast<uint32_t>(stack_.size());
  uint32_t top = 0;
  uint64_t fuel = budget_.stepsLeft();
  ScriptValue result = kNullValue;

  // Where the machine's position must be visible (natives, log lines, deep value walks).
  auto save = [&] {
    pc_ = static_cast<int32_t>(pc);
    budget_.setStepsLeft(fuel);
  };
  auto restore = [&] { fuel = budget_.stepsLeft(); };
  // Bulk work over n elements or bytes, charged like ScriptBudget::spendFor.
  auto spendFor = [&](size_t n) {
    const uint64_t cost = 1 + n / 16;
    if (cost > fuel) throw ScriptError("script instruction limit reached");
    fuel -= cost;
  };
  auto grow = [&] {
    growStack();
    stack = stack_.data();
    capacity = static_cast<uint32_t>(stack_.size());
  };
  // Pops from too shallow a stack read null: the missing words are nulls under the rest.
  auto underflow = [&](uint32_t depth) {
    while (capacity < depth) grow();
    const uint32_t missing = depth - top;
    std::memmove(stack + missing, stack, top * sizeof(ScriptValue));
    std::fill(stack, stack + missing, kNullValue);
    top = depth;
  };
  auto spread = [&](int32_t count) -> uint32_t {
    if (top < 1) underflow(1);
    const ScriptValue last = stack[--top];
    auto n = static_cast<uint32_t>(-count - 1);
    if (const PArray* array = pool_.array(last)) {
      const size_t m = array->elements.size();
      while (capacity - top < m) grow();
      std::copy(array->elements.begin(), array->elements.end(), stack + top);
      top += static_cast<uint32_t>(m);
      n += static_cast<uint32_t>(m);
    }
    return n;
  };
  auto truth = [&](ScriptValue v) {
    return isInt(v) ? v != intValue(0) : checkTrue(pool_, v) != 0;
  };
  auto compare = [&](ScriptValue a, ScriptValue b) -> int32_t {
    if (isInt(a) && isInt(b)) return intOf(a) - intOf(b);
    save();
    const int32_t c = cmp(pool_, a, b);
    restore();
    return c;
  };
  auto load = [&](int32_t variable) -> ScriptValue {
    if (variable >= 0) {
      return static_cast<size_t>(variable) < globals_.size() ? globals_[variable] : kNullValue;
    }
    const auto index = static_cast<size_t>(~variable);
    return index < locals->elements.size() ? locals->elements[index] : kNullValue;
  };
  auto store = [&](int32_t variable, ScriptValue value) {
    if (variable >= 0) return setGlobal(static_cast<size_t>(variable), value);
    const auto index = static_cast<size_t>(~variable);
    if (index >= locals->elements.size()) locals->elements.resize(index + 1, kNullValue);
    locals->elements[index] = value;
  };
  auto clear = [&](int32_t variable) {
    if (variable >= 0) {
      if (static_cast<size_t>(variable) < globals_.size()) globals_[variable] = kNullValue;
      return;
    }
    const auto index = static_cast<size_t>(~variable);
    if (index < locals->elements.size()) locals->elements[index] = kNullValue;
  };
  auto indexError = [&](int64_t index, size_t length) {
    save();
    SCRIPT_EXECUTE_ERROR("game %d, index out of bound, PC %d, index %d, array size %d", gameId(),
                         static_cast<int32_t>(pc), static_cast<int32_t>(index),
                         static_cast<int32_t>(length));
  };
  auto divisionByZero = [&] {
    save();
    SCRIPT_EXECUTE_ERROR("game %d, division by zero, PC %d", gameId(), static_cast<int32_t>(pc));
  };
  auto contains = [&](ScriptValue container, ScriptValue element) -> bool {
    if (const PArray* array = pool_.array(container)) {
      save();
      for (size_t i = 0; i < array->elements.size(); ++i) {
        budget_.spend(1);
        if (cmp(pool_, array->elements[i], element) == 0) {
          restore();
          return true;
        }
      }
      restore();
      return false;
    }
    const PData* haystack = pool_.data(container);
    const PData* needle = pool_.data(element);
    if (!haystack || !needle) return false;
    spendFor(haystack->bytes.size());
    return haystack->indexOf(*needle) >= 0;
  };
  auto add = [&](ScriptValue a, ScriptValue b) -> ScriptValue {
    if (const PData* x = pool_.data(a), *y = pool_.data(b); x && y) {
      spendFor(x->bytes.size() + y->bytes.size());
      PData* sum = pool_.newData();
      sum->bytes.reserve(x->bytes.size() + y->bytes.size());
      sum->bytes.insert(sum->bytes.end(), x->bytes.begin(), x->bytes.end());
      sum->bytes.insert(sum->bytes.end(), y->bytes.begin(), y->bytes.end());
      return sum->value();
    }
    if (const PArray* x = pool_.array(a), *y = pool_.array(b); x && y) {
      spendFor(x->elements.size() + y->elements.size());
      PArray* sum = pool_.newArray();
      sum->elements.reserve(x->elements.size() + y->elements.size());
      sum->elements.insert(sum->elements.end(), x->elements.begin(), x->elements.end());
      sum->elements.insert(sum->elements.end(), y->elements.begin(), y->elements.end());
      return sum->value();
    }
    return kNullValue;
  };
  auto repeat = [&](ScriptValue a, ScriptValue b) -> ScriptValue {
    if (isInt(a) == isInt(b)) return kNullValue;  // two objects: no defined product
    const int32_t n = isInt(a) ? intOf(a) : intOf(b);
    const ScriptValue v = isInt(a) ? b : a;
    auto repeated = [n, &spendFor](auto& out, const auto& source) {
      const size_t times = source.empty() ? 1 : static_cast<size_t>(std::max(n, 1));
      out.reserve(source.size() * times);  // charged whole before anything is copied
      spendFor(source.size() * times);
      for (size_t i = 0; i < times; ++i) out.insert(out.end(), source.begin(), source.end());
    };
    if (const PArray* array = pool_.array(v)) {
      PArray* product = pool_.newArray();
      repeated(product->elements, array->elements);
      return product->value();
    }
    if (const PData* data = pool_.data(v)) {
      PData* product = pool_.newData();
      repeated(product->bytes, data->bytes);
      return product->value();
    }
    return kNullValue;
  };
  auto indexGet = [&](ScriptValue c, int64_t i) -> ScriptValue {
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
  };
  auto indexSet = [&](ScriptValue x, ScriptValue c, int64_t i) {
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
  };
  auto slice = [&](ScriptValue c, int64_t start, int64_t end, bool toEnd) -> ScriptValue {
    if (const PArray* array = pool_.array(c)) {
      const size_t n = array->elements.size();
      const Range r = sliceRange(n, start, toEnd ? static_cast<int64_t>(n) : end);
      spendFor(r.end - r.start);
      PArray* part = pool_.newArray();
      part->elements.assign(array->elements.begin() + r.start, array->elements.begin() + r.end);
      return part->value();
    }
    if (const PData* data = pool_.data(c)) {
      const size_t n = data->bytes.size();
      const Range r = sliceRange(n, start, toEnd ? static_cast<int64_t>(n) : end);
      spendFor(r.end - r.start);
      PData* part = pool_.newData();
      part->bytes.assign(data->bytes.begin() + r.start, data->bytes.begin() + r.end);
      return part->value();
    }
    return kNullValue;
  };

#define NEED(depth)                                           \
  do {                                                        \
    if (top < static_cast<uint32_t>(depth)) underflow(depth); \
  } while (0)
#define PUSH(value)                      \
  do {                                   \
    const ScriptValue pushed_ = (value); \
    if (top == capacity) grow();         \
    stack[top++] = pushed_;              \
  } while (0)
#define READ_I8() (pc += 1, static_cast<int8_t>(code[pc - 1]))
#define READ_U8() (pc += 1, code[pc - 1])
#define READ_I16() (pc += 2, static_cast<int16_t>(code[pc - 2] | (code[pc - 1] << 8)))
#define READ_I32()                                                                           \
  (pc += 4, static_cast<int32_t>(code[pc - 4] | (code[pc - 3] << 8) | (code[pc - 2] << 16) | \
                                 (static_cast<uint32_t>(code[pc - 1]) << 24)))
#define JUMP(offset)                                             \
  do {                                                           \
    const int64_t target_ = static_cast<int64_t>(pc) + (offset); \
    if (target_ < 0 || target_ > size) outsideCode(target_);     \
    pc = static_cast<uint32_t>(target_);                         \
  } while (0)
#define BINARY_INT(expr)                     \
  do {                                       \
    NEED(2);                                 \
    const int64_t b = toInt(stack[--top]);   \
    const int64_t a = toInt(stack[top - 1]); \
    stack[top - 1] = intValue(expr);         \
  } while (0)
#define COMPARE(op)                                                     \
  do {                                                                  \
    NEED(2);                                                            \
    const ScriptValue b = stack[--top];                                 \
    stack[top - 1] = intValue(compare(stack[top - 1], b) op 0 ? 1 : 0); \
  } while (0)
#define DISPATCH()                                                             \
  do {                                                                         \
    if (fuel-- == 0) {                                                         \
      fuel = 0;                                                                \
      throw ScriptError("script instruction limit reached");                   \
    }                                                                          \
    const uint8_t op_ = code[pc++];                                            \
    goto* kDispatch[op_ < kOpcodeCount ? op_ : static_cast<uint8_t>(Op::NOP)]; \
  } while (0)

  // One entry per opcode, in opcode order; bytes beyond the table do what NOP does.
  static void* const kDispatch[] = {
#define OMBRIX_OP_LABEL(code, name, kind, pops, pushes) &&op_##name,
      OMBRIX_SCRIPT_OPCODES(OMBRIX_OP_LABEL)
#undef OMBRIX_OP_LABEL
  };
  static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == kOpcodeCount);

  try {
    DISPATCH();

  op_END:
    result = kNullValue;
    goto done;
  op_POP:
    NEED(1);
    --top;
    DISPATCH();
  op_JMP_TRUE_KEEP8 : {
    const int8_t offset = READ_I8();
    NEED(1);
    if (truth(stack[top - 1])) JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE_KEEP8 : {
    const int8_t offset = READ_I8();
    NEED(1);
    if (!truth(stack[top - 1])) JUMP(offset);
    DISPATCH();
  }
  op_NOT_IN : {
    NEED(2);
    const ScriptValue c = stack[--top];
    stack[top - 1] = intValue(contains(c, stack[top - 1]) ? 0 : 1);
    DISPATCH();
  }
  op_IN : {
    NEED(2);
    const ScriptValue c = stack[--top];
    stack[top - 1] = intValue(contains(c, stack[top - 1]) ? 1 : 0);
    DISPATCH();
  }
  op_NEG:
    NEED(1);
    stack[top - 1] = intValue(-static_cast<int64_t>(toInt(stack[top - 1])));
    DISPATCH();
  op_NOT:
    NEED(1);
    stack[top - 1] = intValue(truth(stack[top - 1]) ? 0 : 1);
    DISPATCH();
  op_MUL : {
    NEED(2);
    const ScriptValue b = stack[--top];
    const ScriptValue a = stack[top - 1];
    stack[top - 1] =
        isInt(a) && isInt(b) ? intValue(static_cast<int64_t>(intOf(a)) * intOf(b)) : repeat(a, b);
    DISPATCH();
  }
  op_DIV:
  op_MOD : {
    const bool isDiv = code[pc - 1] == static_cast<uint8_t>(Op::DIV);
    NEED(2);
    const int64_t b = toInt(stack[--top]);
    const int64_t a = toInt(stack[top - 1]);
    if (b == 0) {
      divisionByZero();
      stack[top - 1] = intValue(0);
    } else {
      stack[top - 1] = intValue(isDiv ? a / b : a % b);
    }
    DISPATCH();
  }
  op_ADD : {
    NEED(2);
    const ScriptValue b = stack[--top];
    const ScriptValue a = stack[top - 1];
    stack[top - 1] =
        isInt(a) && isInt(b) ? intValue(static_cast<int64_t>(intOf(a)) + intOf(b)) : add(a, b);
    DISPATCH();
  }
  op_SUB:
    BINARY_INT(a - b);
    DISPATCH();
  op_INDEX_GET : {
    NEED(2);
    const int32_t i = toInt(stack[--top]);
    stack[top - 1] = indexGet(stack[top - 1], i);
    DISPATCH();
  }
  op_SHL:
    // Counts use their low 8 bits; 32 and beyond shift everything out.
    BINARY_INT((b & 0xFF) >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 0xFF)));
    DISPATCH();
  op_SHR:
    BINARY_INT((b & 0xFF) >= 32 ? (a < 0 ? -1 : 0) : (a >> (b & 0xFF)));
    DISPATCH();
  op_AND:
    BINARY_INT(a & b);
    DISPATCH();
  op_OR:
    BINARY_INT(a | b);
    DISPATCH();
  op_XOR:
    BINARY_INT(a ^ b);
    DISPATCH();
  op_COPY : {
    NEED(1);
    const ScriptValue c = stack[top - 1];
    if (const PArray* array = pool_.array(c)) spendFor(array->elements.size());
    if (const PData* data = pool_.data(c)) spendFor(data->bytes.size());
    stack[top - 1] = pool_.array(c) || pool_.data(c) ? copy(c, pool_) : kNullValue;
    DISPATCH();
  }
  op_SLICE_FROM : {
    NEED(2);
    const int32_t start = toInt(stack[--top]);
    stack[top - 1] = slice(stack[top - 1], start, 0, true);
    DISPATCH();
  }
  op_SLICE_TO : {
    NEED(2);
    const int32_t end = toInt(stack[--top]);
    stack[top - 1] = slice(stack[top - 1], 0, end, false);
    DISPATCH();
  }
  op_SLICE : {
    NEED(3);
    const int32_t end = toInt(stack[--top]);
    const int32_t start = toInt(stack[--top]);
    stack[top - 1] = slice(stack[top - 1], start, end, false);
    DISPATCH();
  }
  op_PRINT : {
    const int8_t n = READ_I8();
    if (n > 0) top -= std::min<uint32_t>(static_cast<uint32_t>(n), top);
    DISPATCH();
  }
  op_RETURN : {
    if (top <= 1) {
      result = top == 1 ? stack[0] : kNullValue;
      goto done;
    }
    const ScriptValue r = stack[--top];
    const ScriptValue address = stack[--top];
    const ScriptValue saved = top > 0 ? stack[--top] : kNullValue;
    if (!isInt(address) || intOf(address) < 0 || intOf(address) > size) outsideCode(toInt(address));
    PArray* restored = pool_.array(saved);
    locals = restored ? restored : pool_.newArray();
    pc = static_cast<uint32_t>(intOf(address));
    PUSH(r);
    DISPATCH();
  }
  op_JMP_TRUE_KEEP16 : {
    const int16_t offset = READ_I16();
    NEED(1);
    if (truth(stack[top - 1])) JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE_KEEP16 : {
    const int16_t offset = READ_I16();
    NEED(1);
    if (!truth(stack[top - 1])) JUMP(offset);
    DISPATCH();
  }
  op_STORE16 : {
    const int16_t variable = READ_I16();
    NEED(1);
    store(variable, stack[--top]);
    DISPATCH();
  }
  op_CLEAR16:
    clear(READ_I16());
    DISPATCH();
  op_UNPACK : {
    const int16_t n = READ_I16();
    NEED(1);
    const ScriptValue a = stack[--top];
    const PArray* array = pool_.array(a);  // a short array, or none, pads with null
    for (int32_t i = 0; i < n; ++i)
      PUSH(array && static_cast<size_t>(i) < array->elements.size() ? array->elements[i]
                                                                    : kNullValue);
    DISPATCH();
  }
  op_NOP:
    DISPATCH();
  op_PUSH_INT32:
    PUSH(intValue(READ_I32()));
    DISPATCH();
  op_LOAD16:
    PUSH(load(READ_I16()));
    DISPATCH();
  op_MAKE_ARRAY : {
    const int32_t n = std::max<int32_t>(READ_I16(), 0);
    NEED(n);
    PArray* array = pool_.newArray();
    array->elements.assign(stack + top - n, stack + top);
    top -= n;
    PUSH(array->value());
    DISPATCH();
  }
  op_PUSH_DATA : {
    const int16_t n = READ_I16();
    if (n < 0 || static_cast<int64_t>(pc) + n > size) throw ScriptError("data runs past the code");
    PData* data = pool_.newData();
    data->bytes.assign(code + pc, code + pc + n);
    pc += n;
    PUSH(data->value());
    DISPATCH();
  }
  op_JMP16 : {
    const int16_t offset = READ_I16();
    JUMP(offset);
    DISPATCH();
  }
  op_JMP_TRUE16 : {
    const int16_t offset = READ_I16();
    NEED(1);
    if (truth(stack[--top])) JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE16 : {
    const int16_t offset = READ_I16();
    NEED(1);
    if (!truth(stack[--top])) JUMP(offset);
    DISPATCH();
  }
  op_JMP8 : {
    const int8_t offset = READ_I8();
    JUMP(offset);
    DISPATCH();
  }
  op_PUSH_INT16:
    PUSH(intValue(READ_I16()));
    DISPATCH();
  op_LT:
    COMPARE(<);
    DISPATCH();
  op_GT:
    COMPARE(>);
    DISPATCH();
  op_LE:
    COMPARE(<=);
    DISPATCH();
  op_GE:
    COMPARE(>=);
    DISPATCH();
  op_EQ:
    COMPARE(==);
    DISPATCH();
  op_NE:
    COMPARE(!=);
    DISPATCH();
  op_NATIVE : {
    const uint8_t id = READ_U8();
    const int8_t count = READ_I8();
    const uint32_t n = count < 0 ? spread(count) : static_cast<uint32_t>(count);
    NEED(n);
    save();
    const ScriptValue r = callNative(id, *this, NativeArgs(stack + top - n, n));
    restore();
    top -= n;
    PUSH(r);
    DISPATCH();
  }
  op_CALL : {
    const int8_t count = READ_I8();
    const uint32_t n = count < 0 ? spread(count) : static_cast<uint32_t>(count);
    NEED(n + 1);
    const ScriptValue callee = stack[top - n - 1];
    if (!isInt(callee) || intOf(callee) < 0 || intOf(callee) > size) outsideCode(toInt(callee));
    PArray* callLocals = pool_.newArray();
    callLocals->elements.assign(stack + top - n, stack + top);
    top -= n + 1;
    // The caller's locals array itself is the saved frame: RETURN makes it current again.
    PUSH(locals->value());
    PUSH(intValue(pc));
    locals = callLocals;
    pc = static_cast<uint32_t>(intOf(callee));
    DISPATCH();
  }
  op_PUSH_INT8:
    PUSH(intValue(READ_I8()));
    DISPATCH();
  op_JMP_TRUE8 : {
    const int8_t offset = READ_I8();
    NEED(1);
    if (truth(stack[--top])) JUMP(offset);
    DISPATCH();
  }
  op_JMP_FALSE8 : {
    const int8_t offset = READ_I8();
    NEED(1);
    if (!truth(stack[--top])) JUMP(offset);
    DISPATCH();
  }
  op_INDEX_SET : {
    NEED(3);
    const int32_t i = toInt(stack[--top]);
    const ScriptValue c = stack[--top];
    const ScriptValue x = stack[--top];
    indexSet(x, c, i);
    DISPATCH();
  }
  op_PUSH_ADDR16 : {
    const int16_t offset = READ_I16();
    PUSH(intValue(static_cast<int64_t>(pc) + offset));
    DISPATCH();
  }
  op_PUSH_ADDR8 : {
    const int8_t offset = READ_I8();
    PUSH(intValue(static_cast<int64_t>(pc) + offset));
    DISPATCH();
  }
  op_LOAD8:
    PUSH(load(READ_I8()));
    DISPATCH();
  op_STORE8 : {
    const int8_t variable = READ_I8();
    NEED(1);
    store(variable, stack[--top]);
    DISPATCH();
  }
  op_CLEAR8:
    clear(READ_I8());
    DISPATCH();
  op_SKIP_TEXT:
    while (code[pc] != 0) ++pc;  // the padding ends every text
    ++pc;
    DISPATCH();
  op_INC_LOCAL8 : {
    const int8_t variable = READ_I8();
    if (variable < 0) {
      const auto index = static_cast<size_t>(~variable);
      if (index < locals->elements.size())
        locals->elements[index] =
            intValue(static_cast<int64_t>(toInt(locals->elements[index])) + 1);
    }
    DISPATCH();
  }

  done:
    save();
    return result;
  } catch (...) {
    save();
    throw;
  }

#undef NEED
#undef PUSH
#undef READ_I8
#undef READ_U8
#undef READ_I16
#undef READ_I32
#undef JUMP
#undef BINARY_INT
#undef COMPARE
#undef DISPATCH
}

}  // namespace ombrix
