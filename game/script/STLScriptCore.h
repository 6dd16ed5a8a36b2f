#pragma once
// The game script machine: a loaded bytecode image, its global variables, its object pool,
// and the interpreter that runs its exported functions.
//
// Image: an export table (count, then name length, UTF-8 name and global index per export,
// all 16-bit little-endian), then the code of the top level and of the functions. The
// constructor reads the exports, runs the top level once and seeds the eight random
// generators; `call` runs one export by name. Every read is bounded: a truncated table or a
// malformed name refuses the image (ScriptError); code that runs off its end stops as if
// it met END; a jump or call outside the code is a ScriptError.
//
// Limits: each host call (and the top level) may run limits().instructions instructions
// and hold limits().memoryBytes of pool and operand stack; beyond either, ScriptError.
//
// Threads: not thread-safe and not re-entrant; the engine serializes calls with its lock
// and refuses a nested call (a native running the run loop) while one is executing.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/script/Opcodes.h"
#include "game/script/PObject.h"
#include "game/script/ScriptCode.h"
#include "game/script/ScriptValue.h"
#include "platform/foundation/Value.h"

namespace platform {
class GraphicsContext;
class Font;
}  // namespace platform

namespace ombrix {

class BaseScriptEngine;
class OMXAudioPlayer;
class vFont;

class STLScriptCore {
 public:
  // Draw buffers: 100 entries at start; selecting an index grows the list up to
  // kMaxBufferCount entries, and the bitmaps of all entries together hold at most
  // kMaxBufferPixels pixels (a script cannot make the process allocate without bound).
  static constexpr int kBufferCount = 100;
  static constexpr int kMaxBufferCount = 256;
  static constexpr int64_t kMaxBufferPixels = int64_t{64} << 20;
  static constexpr int kSeedCount = 8;
  static constexpr uint32_t kInitialStackWords = 2000;
  static constexpr uint32_t kStackGrowthWords = 1000;
  // Frames and words of call locals kept between host calls; a deeper recursion gives its
  // memory back.
  static constexpr size_t kKeptFrames = 1 << 14;
  // ERROR lines (index out of bound, division by zero) one run may log: a loop that keeps
  // failing must not flood the log (every ERROR line also goes to analytics).
  static constexpr int kMaxErrorLinesPerCall = 100;

  // Loads the image and runs its top level. engine may be null (my id and game id read 0).
  // handlers: kPlain dispatches every instruction on its own (see OMBRIX_SCRIPT_FUSIONS), the
  // reference the fused forms are checked against; a program computes, spends and charges
  // the same either way.
  // Raises ScriptError for an image that does not load, and whatever the top level raises.
  STLScriptCore(const platform::Data& script, BaseScriptEngine* engine,
                std::shared_ptr<platform::GraphicsContext> context, ScriptLimits limits = {},
                ScriptHandlers handlers = ScriptHandlers::kFused);
  virtual ~STLScriptCore();
  STLScriptCore(const STLScriptCore&) = delete;
  STLScriptCore& operator=(const STLScriptCore&) = delete;

  // Runs the export: absent when the name is not exported or names global 0; else the
  // result (null for a function without one). Collects garbage after a successful run.
  // Raises ScriptError (and whatever a native raises) from the run, and when a call is
  // already executing.
  platform::Value call(const platform::String& name, const platform::Array& args);

  // Runs from pc_ with the given locals until END or the outermost RETURN.
  ScriptValue execute(PArray* root);

  // Operand readers at pc_, advancing it. Bounded by the image (the loader's reads raise
  // past the end; in code the padding reads as zeros).
  int16_t readShort();
  int32_t readInt();

  PObjectPool& pool() { return pool_; }
  ScriptBudget& budget() { return budget_; }
  BaseScriptEngine* engine() const { return engine_; }
  const std::map<platform::String, int32_t>& exports() const { return exports_; }
  const std::vector<ScriptValue>& globals() const { return globals_; }
  void setGlobal(size_t index, ScriptValue value);

  int32_t state() const { return state_.load(); }
  // Stores the state and writes it into global 2, where the script reads it.
  void setState(int32_t state);

  // Stores a context as draw buffer `index` (0 is the game view's, set before each
  // redraw); the current context stays as it is.
  void setContext(std::shared_ptr<platform::GraphicsContext> context, int32_t index);
  const std::shared_ptr<platform::GraphicsContext>& buffer(int32_t index) const;
  int32_t bufferCount() const { return static_cast<int32_t>(buffers_.size()); }

  // Drawing (the natives of game/graphics/DrawingNatives.h).
  // The run's colour and translation, and the pixels its natives decoded and painted; zero at
  // the start of every host call.
  struct DrawState {
    int32_t red = 0, green = 0, blue = 0;
    int32_t x = 0, y = 0;
    int64_t decodedPixels = 0;
    int64_t paintedPixels = 0;
  };
  DrawState& drawState() { return drawState_; }
  // Makes entry `index` current, creating a width × height bitmap when it is empty. An
  // index outside 0..kMaxBufferCount − 1 leaves no context current (drawing does nothing).
  void setBuffer(int32_t index);
  // A new w × h bitmap (its state saved once) at the next index (2, 3, ...); −1 when all
  // kMaxBufferCount entries are given out. A bitmap beyond the limits leaves an empty entry.
  int32_t addBuffer(int32_t w, int32_t h);
  // The current context, nullptr when none.
  platform::GraphicsContext* context() const { return context_.get(); }
  // The platform font of text natives (nullptr: Helvetica-Bold 14); no name: that default.
  void setFont(const platform::String* name, float size);
  const std::shared_ptr<const platform::Font>& font() const { return font_; }
  const std::shared_ptr<vFont>& bitmapFont() const { return bitmapFont_; }
  void setBitmapFont(std::shared_ptr<vFont> font) { bitmapFont_ = std::move(font); }
  int32_t width() const;
  int32_t height() const;

  std::array<uint32_t, kSeedCount>& seeds() { return seeds_; }
  // The sounds this core created and the script has not destroyed (the sound natives);
  // destroying the core runs the sounds' closer (which the first sound native sets: the
  // machine links no sound code) and then releases them.
  std::vector<std::shared_ptr<OMXAudioPlayer>>& audioPlayers() { return audioPlayers_; }
  using SoundCloser = void (*)(std::vector<std::shared_ptr<OMXAudioPlayer>>& players);
  void setSoundCloser(SoundCloser closer) { soundCloser_ = closer; }
  // Monotonic seconds at construction: the base of the clock native.
  double startTime() const { return startTime_; }
  bool isExecuting() const { return executing_; }
  int32_t pc() const { return pc_; }
  uint32_t stackCapacity() const { return static_cast<uint32_t>(stack_.size()); }

  // The game id the log lines name.
  int32_t gameId() const;

 private:
  void readExports();
  void translate();
  template <bool kFuse>
  ScriptValue interpret(PArray* root);
  // The interpreter's hot state as its fused handlers see it (defined beside interpret).
  struct Registers;
  // A run of the interpreter: marks the core executing, and gives back what a deep recursion
  // took when the run ends.
  class Running {
   public:
    explicit Running(STLScriptCore& core);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    STLScriptCore& core_;
  };
  void unpack(int32_t n);
  void seedGenerators();
  [[noreturn]] void outsideCode(int64_t target) const;
  // Helpers of execute; they work on the members (pc_, top_, the budget's steps), which
  // execute hands over before calling them.
  void growStack();
  void underflow(uint32_t depth);
  uint32_t spread(int32_t count);
  // Short-lived arrays and data: a word the machine stores or hands on takes the owner it may
  // have (see PObject::Owner); a local one whose variable is overwritten while no stack word
  // names it is freed at once, and so is fresh data dropped (a fresh array dropped waits for
  // the collection, as the top level's garbage does for the first call's).
  void share(ScriptValue v) {
    if (!isInt(v))
      if (PObject* object = pool_.object(v); object->owner != PObject::kShared)
        object->owner = PObject::kShared;
  }
  void adopt(ScriptValue v) {
    if (!isInt(v))
      if (PObject* object = pool_.object(v); object->owner != PObject::kShared)
        object->owner = object->owner == PObject::kFresh ? PObject::kLocal : PObject::kShared;
  }
  void makeFresh(ScriptValue v) {
    if (isInt(v)) return;
    if (PObject* object = pool_.object(v);
        object->type == PObject::kData || object->type == PObject::kArray)
      object->owner = PObject::kFresh;
  }
  void dropFresh(ScriptValue v) {
    if (!isInt(v))
      if (PObject* object = pool_.object(v);
          object->owner == PObject::kFresh && object->type == PObject::kData)
        pool_.release(object);
  }
  // A word handed to a call at the given depth as its argument: fresh becomes the callee's
  // local; a local is lent (answers whether it was).
  bool lend(ScriptValue v, size_t depth) {
    if (isInt(v)) return false;
    PObject* object = pool_.object(v);
    if (object->owner == PObject::kFresh) {
      object->owner = PObject::kLocal;
    } else if (object->owner == PObject::kLocal) {
      if (depth >= UINT16_MAX) {
        object->owner = PObject::kShared;
        return false;
      }
      object->owner = PObject::kLent;
      object->lentAt = static_cast<uint16_t>(depth);
      return true;
    }
    return false;
  }
  // Back in the frame at `depth`: what it lent is its local again. Answers how many.
  uint32_t takeBackLent(const ScriptValue* locals, size_t n, size_t depth) {
    uint32_t taken = 0;
    for (size_t i = 0; i < n; ++i) {
      if (isInt(locals[i])) continue;
      PObject* object = pool_.object(locals[i]);
      if (object->owner == PObject::kLent && object->lentAt == depth) {
        object->owner = PObject::kLocal;
        ++taken;
      }
    }
    return taken;
  }
  void replaceLocal(ScriptValue& slot, ScriptValue x, const ScriptValue* stack, uint32_t top,
                    bool mayFree);
  void afterNative(uint8_t id, const ScriptValue* args, uint32_t n, ScriptValue result);
  ScriptValue load(const PArray* locals, int32_t variable) const;
  void store(PArray* locals, int32_t variable, ScriptValue value);
  void clear(PArray* locals, int32_t variable);
  void growFrameLocals(uint32_t words);
  PArray* callWithArray(PArray* locals, uint32_t n);
  // Gives every call frame whose locals live in frameLocals_ an array of its own, writes it
  // into the frame word that names it, and answers the running frame's locals.
  PArray* materializeFrames(PArray* current, uint32_t floor, uint32_t base, uint32_t end);
  void indexError(int64_t index, size_t length);
  void divisionByZero();
  bool contains(ScriptValue container, ScriptValue element);
  // `room`: bytes a following append will add to a new sum of data (its buffer is made that
  // much larger, so that append does not copy it again).
  ScriptValue add(ScriptValue a, ScriptValue b, size_t room = 0);
  ScriptValue repeat(ScriptValue a, ScriptValue b);
  ScriptValue indexGet(ScriptValue c, int64_t i);
  void indexSet(ScriptValue x, ScriptValue c, int64_t i);
  ScriptValue slice(ScriptValue c, int64_t start, int64_t end, bool toEnd);
  ScriptValue copyOf(ScriptValue c);

  BaseScriptEngine* engine_;
  ScriptBudget budget_;
  PObjectPool pool_;
  // The image, followed by zero padding so that operand reads at the end stay inside and
  // an opcode fetched past the end is END; and per byte offset of the image and padding the
  // handler to dispatch to there: the opcode at that offset, or a fused form when a common
  // sequence of instructions starts there (see translate).
  ScriptCode code_;
  int32_t codeSize_ = 0;
  // The addresses of the interpreter's handlers, by handler number (see interpret).
  std::array<void*, kHandlerCount> handlerAddresses_{};
  ScriptHandlers handlers_;
  int32_t pc_ = 0;
  std::vector<ScriptValue> globals_;
  std::map<platform::String, int32_t> exports_;
  std::shared_ptr<platform::GraphicsContext> makeBitmap(int32_t w, int32_t h);

  std::vector<std::shared_ptr<platform::GraphicsContext>> buffers_;
  std::shared_ptr<platform::GraphicsContext> context_;
  int32_t nextBuffer_ = 2;
  int64_t bufferPixels_ = 0;
  DrawState drawState_;
  std::shared_ptr<const platform::Font> font_;
  std::shared_ptr<vFont> bitmapFont_;
  std::atomic<int32_t> state_{-1};
  std::array<uint32_t, kSeedCount> seeds_{};
  std::vector<std::shared_ptr<OMXAudioPlayer>> audioPlayers_;
  SoundCloser soundCloser_ = nullptr;
  double startTime_ = 0;
  ScriptWords stack_;
  uint32_t top_ = 0;
  // While execute can vouch that no code has read below its own frame: the locals of the
  // calls, one frame after another, and per caller of the running frame its stack base
  // (floor) and where its locals start (see execute).
  struct Frame {
    uint32_t floor, base;
  };
  // A stack of them whose push is inline: the vector's own push_back stays an out-of-line call
  // inside the interpreter, too large a function for the compiler to inline into. It grows as
  // push_back would (twice the frames, at least one), so the budget is charged the same.
  class FrameStack {
   public:
    explicit FrameStack(ScriptBudget& budget) : frames_(BudgetAllocator<Frame>(budget)) {}
    [[gnu::always_inline]] void push_back(Frame frame) {
      if (count_ == frames_.size()) [[unlikely]]
        grow();
      frames_.data()[count_++] = frame;
    }
    void pop_back() { --count_; }
    const Frame& back() const { return frames_[count_ - 1]; }
    const Frame& operator[](size_t i) const { return frames_[i]; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { count_ = 0; }
    size_t capacity() const { return frames_.capacity(); }
    // Gives the memory back (a deep recursion's).
    void release() {
      decltype(frames_)(frames_.get_allocator()).swap(frames_);
      count_ = 0;
    }

   private:
    [[gnu::noinline]] void grow() { frames_.resize(count_ == 0 ? 1 : 2 * count_); }

    std::vector<Frame, BudgetAllocator<Frame>> frames_;
    size_t count_ = 0;
  };
  ScriptWords frameLocals_;
  FrameStack frames_;
  int errorLines_ = 0;
  bool executing_ = false;
};

}  // namespace ombrix
