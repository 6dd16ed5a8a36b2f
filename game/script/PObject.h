#pragma once
// Script objects and the pool that owns them. Every value that is not a small integer is a
// PObject in its core's PObjectPool, named in value words by its slot index; a mark-and-sweep
// collection with the global variables as roots reclaims the rest at the end of each host
// call.
//
// Memory: the pool charges every object and every element or byte buffer to its ScriptBudget,
// which refuses (ScriptError) what would take the pool past its limit, so bytecode cannot make
// the process allocate without bound. Not thread-safe: the engine's lock serializes all use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "game/script/ScriptError.h"
#include "game/script/ScriptRates.h"
#include "game/script/ScriptValue.h"
#include "game/script/SmallBlocks.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// What one host call (or the top level) may use: instructions, bytes of pool and stack, and
// its thread's processor time. On the main thread a call is given no more than what any
// outside source may spend there in one go (0.2 s), whatever `seconds` says.
struct ScriptLimits {
  uint64_t instructions = 200'000'000;
  size_t memoryBytes = size_t{256} << 20;
  double seconds = 2.0;
};

// The running account of a core's memory, instructions and time.
//
// Instructions are handed out in slices of kInstructionSlice: the interpreter counts one slice
// down in a register and comes back for the next (nextSlice) at a jump once it is spent, and a
// native's spend takes from the rest when the slice is short. Each refill reads the thread's
// processor clock, so the call's time is looked at every few thousand instructions, and inside
// every native that loops over its input, without a clock read in the loop itself. Work charged
// in bulk before it runs is refused when the time its charge stands for is not left.
class ScriptBudget {
 public:
  static constexpr int64_t kInstructionSlice = 16384;
  // What an instruction stands for in time: the default allowance's 200 M in about 0.44 s. The
  // natives' and bulk instructions' rates are set against it (bench_script_calibration).
  static constexpr double kDeclaredSecondsPerInstruction = 2.2e-9;

  explicit ScriptBudget(ScriptLimits limits = {}) : limits_(limits) {}

  // Takes bytes from the budget; beyond the limit (or at the allocation the test hook
  // names) nothing is taken and ScriptError is raised.
  void charge(size_t bytes) {
    if (bytes > limits_.memoryBytes - used_ || (failAt_ != 0 && ++charges_ == failAt_))
      throw ScriptError("script memory limit reached");
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
  }
  void release(size_t bytes) { used_ -= bytes; }
  // Takes back bytes that were set aside with release(), without a limit (they are about to
  // be freed).
  void reclaim(size_t bytes) { used_ += bytes; }
  size_t used() const { return used_; }
  // The most used since the budget was made or resetPeak() last ran.
  size_t peak() const { return peak_; }
  void resetPeak() { peak_ = used_; }

  // Instructions and the element visits of deep operations share one allowance per call.
  void spend(uint64_t steps) {
    if (steps_ < 0 || steps > static_cast<uint64_t>(steps_)) return spendBeyondSlice(steps);
    steps_ -= static_cast<int64_t>(steps);
  }
  // Bulk work over n elements or bytes at `sixteenths` sixteenths of an instruction each (a
  // measured rate, ScriptRates.h), one instruction at least; a product too large to count is
  // refused.
  void spendFor(uint64_t n, uint32_t sixteenths = 1) { spend(1 + stepsFor(n, sixteenths)); }
  // The same with no instruction at least: the part of an instruction's work that grows with
  // its input (a comparison's bytes).
  void spendOn(uint64_t n, uint32_t sixteenths) { spend(stepsFor(n, sixteenths)); }
  static uint64_t stepsFor(uint64_t n, uint32_t sixteenths) {
    return n > (UINT64_MAX - 16) / std::max(sixteenths, 1u) ? UINT64_MAX - 1 : n * sixteenths / 16;
  }
  // Instructions left in the call (negative once the interpreter has overdrawn it).
  int64_t stepsLeft() const { return steps_ + reserve_; }
  // The slice the interpreter counts down, and its hand-back.
  int64_t sliceLeft() const { return steps_; }
  void setSliceLeft(int64_t steps) { steps_ = steps; }
  // How many slices have been cut: the interpreter learns from it whether a helper cut one.
  uint64_t slices() const { return slices_; }
  // The next slice, once the interpreter has spent one: ScriptError when the call's
  // instructions or its time are spent.
  void nextSlice();
  // A fresh allowance of instructions and time for the next host call.
  void startCall();
  // Raises the time limit's ScriptError unless the call's time holds what it has spent and
  // `steps` instructions more: work that must be undone when it is stopped (a decoded tree
  // freed) looks now and then whether its undoing would still fit.
  void lookAtTime(uint64_t steps);
  // New memory of `bytes` about to be made: refused when it would not fit the memory left,
  // or when the first touch of its pages and its first writing would not fit the call's time
  // (its pages are charged as instructions; the writing is charged by the work that makes
  // it). Small blocks cost nothing here.
  void spendFresh(size_t bytes) {
    if (bytes >= scriptrates::kFreshFrom) spendFreshBlock(bytes);
  }
  // Touches the pages of a block spendFresh() charged, a slice at a time, looking at the clock
  // between slices: however slowly the system hands out pages, the call's time holds (or the
  // time limit's ScriptError is raised, and the block is the caller's to free).
  void touchFresh(void* block, size_t bytes) {
    if (bytes >= scriptrates::kFreshFrom)
      touchFreshBlock(static_cast<unsigned char*>(block), bytes);
  }
  // Processor time of the thread that the call did not spend itself (a sleep running the run
  // loop) is taken off its time.
  double threadSeconds() { return clock_->cpuSeconds(); }
  void excludeSeconds(double seconds) { startSeconds_ += seconds; }
  // Where the call's time is read; a test drives a manual clock (nullptr: the real one).
  void setThreadClock(platform::ThreadClock* clock);

  const ScriptLimits& limits() const { return limits_; }
  void setLimits(ScriptLimits limits) { limits_ = limits; }
  // Where the small objects and buffers charged to this budget live (they die with it).
  SmallBlocks& blocks() { return blocks_; }
  // Test hook: the nth charge from now fails (0: none fails).
  void failNthCharge(uint64_t n) {
    failAt_ = n;
    charges_ = 0;
  }

 private:
  [[gnu::cold]] void spendBeyondSlice(uint64_t steps);
  // Reads the thread clock, and for the real one the monotonic time just before (lookAtTime).
  double readClock();
  void spendFreshBlock(size_t bytes);
  void touchFreshBlock(unsigned char* block, size_t bytes);
  void cutSlice(int64_t total) {
    steps_ = std::min(total, kInstructionSlice);
    reserve_ = total - steps_;
    ++slices_;
  }

  ScriptLimits limits_;
  size_t used_ = 0;
  size_t peak_ = 0;
  // The slice left and the rest of the call's instructions beyond it.
  int64_t steps_ = 0;
  int64_t reserve_ = 0;
  uint64_t slices_ = 0;
  platform::ThreadClock* clock_ = &platform::ThreadClock::real();
  double startSeconds_ = 0;
  double callSeconds_ = 0;
  bool realClock_ = true;
  // The thread clock's last reading and the monotonic time just before it.
  double readSeconds_ = 0;
  double readAt_ = 0;
  uint64_t failAt_ = 0;
  uint64_t charges_ = 0;
  SmallBlocks blocks_;
};

// Memory a native holds outside the pool while it runs (a decoded tree, a text's working
// copies): charged to the budget as it is made, so what could not fit is refused before it
// grows, and given back when the native ends.
class ScratchCharge {
 public:
  explicit ScratchCharge(ScriptBudget& budget) : budget_(budget) {}
  ~ScratchCharge() { budget_.release(held_); }
  ScratchCharge(const ScratchCharge&) = delete;
  ScratchCharge& operator=(const ScratchCharge&) = delete;
  void charge(size_t bytes) {
    budget_.charge(bytes);
    held_ += bytes;
  }
  // The same for memory that is new: its pages' first touch is charged as well, before it
  // is made, together with `workSteps`, the work that fills it, so that one look at the
  // clock judges them together.
  void chargeNew(size_t bytes, uint64_t workSteps = 0) {
    const uint64_t fresh = bytes >= scriptrates::kFreshFrom
                               ? ScriptBudget::stepsFor(bytes, scriptrates::kFreshByte)
                               : 0;
    budget_.spend(fresh + workSteps);
    charge(bytes);
  }
  size_t held() const { return held_; }

 private:
  ScriptBudget& budget_;
  size_t held_ = 0;
};

// What the heap spends on each block beyond its bytes (the allocator's header), charged too
// so that the limit holds for the memory the process really uses.
inline constexpr size_t kHeapOverhead = 16;

// std::allocator that charges a ScriptBudget, for the buffers of script objects.
template <class T>
class BudgetAllocator {
 public:
  using value_type = T;
  explicit BudgetAllocator(ScriptBudget& budget) : budget_(&budget) {}
  template <class U>
  BudgetAllocator(const BudgetAllocator<U>& other) : budget_(other.budget()) {}

  T* allocate(size_t n) {
    if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>()))
      throw ScriptError("script memory limit reached");
    // A large block's pages are paid for before anything is charged or made, and touched
    // under the clock before it is used.
    if (!isSmall(n)) budget_->spendFresh(cost(n));
    budget_->charge(cost(n));
    T* block = nullptr;
    try {
      if (isSmall(n)) return static_cast<T*>(budget_->blocks().allocate(n * sizeof(T)));
      block = std::allocator<T>().allocate(n);
      budget_->touchFresh(block, n * sizeof(T));
      return block;
    } catch (...) {
      if (block) std::allocator<T>().deallocate(block, n);
      budget_->release(cost(n));
      throw;
    }
  }
  void deallocate(T* p, size_t n) {
    if (isSmall(n))
      budget_->blocks().deallocate(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
    budget_->release(cost(n));
  }
  // What a buffer of n elements would take from malloc, its header included (the charge;
  // a short one really lives in the budget's SmallBlocks, without a header).
  static constexpr size_t cost(size_t n) { return n * sizeof(T) + kHeapOverhead; }
  // Default construction leaves words and bytes uninitialized, so resize() before a bulk copy
  // costs nothing.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  ScriptBudget* budget() const { return budget_; }
  template <class U>
  bool operator==(const BudgetAllocator<U>& other) const {
    return budget_ == other.budget();
  }

 private:
  static constexpr bool isSmall(size_t n) {
    return alignof(T) <= 8 && n != 0 && n <= SmallBlocks::kMaxBytes / sizeof(T);
  }

  ScriptBudget* budget_;
};

using ScriptWords = std::vector<ScriptValue, BudgetAllocator<ScriptValue>>;
using ScriptBytes = std::vector<uint8_t, BudgetAllocator<uint8_t>>;

// Appends n words or bytes (not out's own) in one copy (std::vector copies element by element
// through any allocator but its own, when it grows too). It grows as std::vector does, to
// size + max(size, n), so the budget is charged the same.
template <class Buffer, class T>
void appendRaw(Buffer& out, const T* from, size_t n) {
  if (n == 0) return;
  const size_t old = out.size();
  if (n > out.capacity() - old && n <= out.max_size() - old) {
    Buffer grown(out.get_allocator());
    grown.reserve(std::min(old + std::max(old, n), out.max_size()));
    grown.resize(old + n);
    if (old) std::memcpy(grown.data(), out.data(), old * sizeof(T));
    std::memcpy(grown.data() + old, from, n * sizeof(T));
    out.swap(grown);
    return;
  }
  out.resize(old + n);
  std::memcpy(out.data() + old, from, n * sizeof(T));
}

// A buffer about to take one more element (push_back, insert): when it is full, its elements
// are copied into a larger one, charged before it grows (the larger one's pages are charged
// by its allocator). Under a page, the copy is part of the instruction's own cost.
template <class Buffer>
void chargeGrowth(ScriptBudget& budget, const Buffer& buffer) {
  if (buffer.size() == buffer.capacity() && buffer.size() * sizeof(buffer[0]) >= 4096)
    budget.spendFor(buffer.size(),
                    sizeof(buffer[0]) == 1 ? scriptrates::kMakeByte : scriptrates::kMakeElement);
}

class PObject {
 public:
  enum Type : int32_t { kNone = 0, kNull = 1, kArray = 2, kData = 3, kNSObject = 4 };
  // Who names an array or data object, as far as the interpreter can prove it (it frees such
  // an object as soon as the last name goes, instead of at the collection): kFresh, one word
  // on the operand stack and nothing else; kLocal, one local variable of the running call and
  // maybe words on the operand stack; kLent, a local one handed to a call as an argument
  // (named by that local, the callee's locals and stack words: not freed early, and local
  // again when the call at depth lentAt returns); kShared, anything else (never freed early).
  enum Owner : uint8_t { kShared = 0, kFresh = 1, kLocal = 2, kLent = 3 };

  explicit PObject(Type type) : type(type) {}
  virtual ~PObject() = default;

  // The word that names this object.
  ScriptValue value() const { return objectValue(slot); }

  const Type type;
  uint8_t mark = 0;
  Owner owner = kShared;
  uint16_t lentAt = 0;  // the depth of the call that lent it (kLent)
  uint32_t slot = 0;    // set by the pool
};

// The null object: one per process, shared by every pool at slot 1, never destroyed.
class PNull final : public PObject {
 public:
  static PNull* instance();

 private:
  PNull() : PObject(kNull) { slot = slotOf(kNullValue); }
};

class PArray final : public PObject {
 public:
  explicit PArray(ScriptBudget& budget)
      : PObject(kArray), elements(BudgetAllocator<ScriptValue>(budget)) {}
  ScriptWords elements;
};

class PData final : public PObject {
 public:
  explicit PData(ScriptBudget& budget) : PObject(kData), bytes(BudgetAllocator<uint8_t>(budget)) {}

  // Offset of the first occurrence of the needle's bytes, −1 when none; an empty needle is
  // found at 0.
  int32_t indexOf(const PData& needle) const;
  // The bytes as text when they are well-formed UTF-8, else nothing.
  std::optional<platform::String> newString() const;
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  ScriptBytes bytes;
};

// A host object held by a script: a platform value (a dictionary, or the null object of a
// fresh wrapper), or an object of a later subsystem (image, font, player) kept alive here and
// seen by the host as null.
class PNSObject final : public PObject {
 public:
  PNSObject() : PObject(kNSObject), obj(platform::kNull) {}

  // Holds a host object and remembers its type, so natives take only the kind they work on.
  template <class T>
  void setHost(std::shared_ptr<T> object) {
    hostObject = std::move(object);
    hostType = &typeid(T);
  }
  // The host object when it is a T, else nullptr.
  template <class T>
  T* host() const {
    return hostObject && hostType && *hostType == typeid(T) ? static_cast<T*>(hostObject.get())
                                                            : nullptr;
  }
  template <class T>
  std::shared_ptr<T> sharedHost() const {
    return host<T>() ? std::static_pointer_cast<T>(hostObject) : nullptr;
  }

  platform::Value obj;
  std::shared_ptr<void> hostObject;
  const std::type_info* hostType = nullptr;
};

class PObjectPool {
 public:
  // The pool charges its objects to the budget, which must outlive it.
  explicit PObjectPool(ScriptBudget& budget);
  ~PObjectPool() { dispose(true); }
  PObjectPool(const PObjectPool&) = delete;
  PObjectPool& operator=(const PObjectPool&) = delete;

  PArray* newArray();
  PData* newData();
  PNSObject* newNSObject();

  // The object a word names: slot 0 is a "none" object, slot 1 null. The word must come from
  // this pool and not be an integer.
  PObject* object(ScriptValue v) const { return objects_[slotOf(v)]; }
  // The array, data or wrapper a word names, or nullptr when it names something else.
  PArray* array(ScriptValue v) const {
    return isInt(v) || object(v)->type != PObject::kArray ? nullptr
                                                          : static_cast<PArray*>(object(v));
  }
  PData* data(ScriptValue v) const {
    return isInt(v) || object(v)->type != PObject::kData ? nullptr : static_cast<PData*>(object(v));
  }
  PNSObject* nsObject(ScriptValue v) const {
    return isInt(v) || object(v)->type != PObject::kNSObject ? nullptr
                                                             : static_cast<PNSObject*>(object(v));
  }
  // Kind of a word: kNone for integers too.
  PObject::Type typeOf(ScriptValue v) const { return isInt(v) ? PObject::kNone : object(v)->type; }

  // Marks the object and everything it reaches (an explicit stack: no depth limit).
  void mark(PObject* object);
  // One collection with the given words as roots.
  void freePool(std::vector<ScriptValue> roots);
  // Sweep test: destroys an unmarked object (true: it leaves the pool); clears the mark of a
  // marked one (false).
  bool removePredicate(PObject* object);
  void deleteObject(PObject* object);
  // Frees an array that no word names any more (a finished call's locals) at once, instead
  // of at the next collection.
  void freeArray(PArray* array);
  // Frees an array or data that no word names any more (the interpreter proved it) at once.
  void release(PObject* object);
  // Destroys every object (the core is going away).
  void dispose(bool flag);

  size_t liveCount() const { return objects_.size() - 2 - free_.size(); }
  // Swept arrays and data kept for reuse (with their small buffers), outside the budget.
  size_t spareCount() const { return spareArrays_.size() + spareData_.size(); }
  // Objects marked by the last collection.
  size_t markedCount() const { return markedCount_; }
  ScriptBudget& budget() const { return budget_; }

  // Walks the pool and checks the collector's rules: every slot is free or holds the object
  // that names it, no mark survives a collection, every element word names a live object.
  // Empty when they hold, else what broke.
  std::string checkInvariants() const;

 private:
  // Games make many small short-lived arrays and data each call: the small ones a collection
  // frees are kept, emptied, for the next calls instead of going back to the heap; as many
  // as that collection freed of each kind (a steady game needs about that many again), and
  // never more than kMaxSpares.
  static constexpr size_t kMaxSpares = size_t{1} << 18;
  static constexpr size_t kMaxSpareWords = 8;
  static constexpr size_t kMaxSpareBytes = 64;

  // Arrays and data live in the budget's small blocks (charged as kObjectCost all the same).
  template <class T>
  static T* make(ScriptBudget& budget);
  template <class T>
  void destroy(T* object);
  uint32_t takeSlot(PObject* object);
  bool recycle(PObject* object);
  void trimSpares(size_t keepArrays, size_t keepData);

  ScriptBudget& budget_;
  std::vector<PObject*> objects_;  // by slot; freed slots hold nullptr
  std::vector<uint32_t> free_;
  std::vector<PObject*> markStack_;
  std::vector<PArray*> spareArrays_;
  std::vector<PData*> spareData_;
  size_t markedCount_ = 0;
};

}  // namespace ombrix
