#include "game/script/PObject.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"

namespace ombrix {

namespace {

// What an object is charged beyond its buffers: itself as a heap block, and its slot.
template <class T>
constexpr size_t kObjectCost = sizeof(T) + kHeapOverhead + sizeof(PObject*);

// Slot 0: what word 0 names. Never in a container; reads as an object of no kind.
class PNone final : public PObject {
 public:
  PNone() : PObject(kNone) {}
};

// What a buffer holds charged to the budget: nothing until it has allocated.
template <class Buffer>
size_t bufferCost(const Buffer& buffer) {
  return buffer.capacity() == 0 ? 0 : Buffer::allocator_type::cost(buffer.capacity());
}

PNone* noneObject() {
  static PNone none;
  return &none;
}

}  // namespace

void ScriptBudget::startCall() {
  cutSlice(static_cast<int64_t>(limits_.instructions));
  callSeconds_ = limits_.seconds;
  // A paint or a touch holds the main loop: no more than any source may hold it in one go.
  if (platform::RunLoop::isMainThread())
    callSeconds_ = std::min(callSeconds_, platform::AllowanceLimits{}.burstSeconds);
  startSeconds_ = readClock();
}

void ScriptBudget::setThreadClock(platform::ThreadClock* clock) {
  clock_ = clock ? clock : &platform::ThreadClock::real();
  realClock_ = clock_ == &platform::ThreadClock::real();
  startSeconds_ = readClock();
}

namespace {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double ScriptBudget::readClock() {
  if (realClock_) readAt_ = monotonicSeconds();
  return readSeconds_ = clock_->cpuSeconds();
}

void ScriptBudget::lookAtTime(uint64_t steps) {
  // Work charged in bulk is refused when the time its instructions stand for is not left.
  const double charged = static_cast<double>(steps) * kDeclaredSecondsPerInstruction;
  // The real thread clock is a system call (about half a microsecond, at every slice), the
  // monotonic clock is read in user space, and a thread cannot use more processor time than
  // the monotonic time that passes: its last reading plus the time since (a thousandth more,
  // and a millisecond, for the two clocks' rates and grains) is never below it now. So it is
  // read only once that bound could be beyond the call's time, and the limit ends a call where
  // reading it every time would have. A test's manual clock is read every time.
  if (realClock_ &&
      readSeconds_ + (monotonicSeconds() - readAt_) * 1.001 + 0.001 - startSeconds_ + charged <=
          callSeconds_)
    return;
  if (readClock() - startSeconds_ + charged > callSeconds_)
    throw ScriptError("script time limit reached");
}

void ScriptBudget::nextSlice() {
  const int64_t total = steps_ + reserve_;
  if (total < 0) throw ScriptError("script instruction limit reached");
  lookAtTime(0);
  cutSlice(total);
}

void ScriptBudget::spendBeyondSlice(uint64_t steps) {
  const int64_t total = steps_ + reserve_;
  if (total < 0 || steps > static_cast<uint64_t>(total))
    throw ScriptError("script instruction limit reached");
  lookAtTime(steps);
  cutSlice(total - static_cast<int64_t>(steps));
}

void ScriptBudget::spendFreshBlock(size_t bytes) {
  if (bytes > limits_.memoryBytes - used_) throw ScriptError("script memory limit reached");
  const uint64_t fresh = stepsFor(bytes, scriptrates::kFreshByte);
  // Its pages and its first writing, judged together: the work that fills it has been charged
  // already, but has not run.
  lookAtTime(fresh + stepsFor(bytes, scriptrates::kFreshFill));
  // Taken from the call's instructions beyond the slice: the interpreter may be counting the
  // slice down in a register (a buffer grown inside an instruction), and takes it back whole.
  const int64_t total = steps_ + reserve_;
  if (total < 0 || fresh > static_cast<uint64_t>(total))
    throw ScriptError("script instruction limit reached");
  reserve_ -= static_cast<int64_t>(fresh);
}

void ScriptBudget::touchFreshBlock(unsigned char* block, size_t bytes) {
  constexpr size_t kPage = 4096;
  constexpr size_t kSlice = size_t{1} << 20;
  for (size_t done = 0; done < bytes;) {
    const size_t end = std::min(bytes, done + kSlice);
    for (size_t at = done; at < end; at += kPage)
      static_cast<volatile unsigned char*>(block)[at] = 0;
    done = end;
    lookAtTime(stepsFor(bytes - done, scriptrates::kFreshByte) +
               stepsFor(bytes, scriptrates::kFreshFill));
  }
}

PNull* PNull::instance() {
  static PNull instance;
  return &instance;
}

int32_t PData::indexOf(const PData& needle) const {
  if (needle.bytes.empty()) return 0;
  auto at = std::search(bytes.begin(), bytes.end(), needle.bytes.begin(), needle.bytes.end());
  return at == bytes.end() ? -1 : static_cast<int32_t>(at - bytes.begin());
}

std::optional<platform::String> PData::newString() const {
  return platform::fromUtf8Strict(view());
}

template <class T>
T* PObjectPool::make(ScriptBudget& budget) {
  static_assert(sizeof(T) <= SmallBlocks::kMaxBytes && alignof(T) <= 8);
  void* at = budget.blocks().allocate(sizeof(T));
  return ::new (at) T(budget);  // neither constructor throws
}

template <class T>
void PObjectPool::destroy(T* object) {
  object->~T();
  budget_.blocks().deallocate(object, sizeof(T));
}

PObjectPool::PObjectPool(ScriptBudget& budget) : budget_(budget) {
  objects_.reserve(5000);
  objects_.push_back(noneObject());
  objects_.push_back(PNull::instance());
}

uint32_t PObjectPool::takeSlot(PObject* object) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    objects_[slot] = object;
  } else {
    slot = static_cast<uint32_t>(objects_.size());
    objects_.push_back(object);
  }
  object->slot = slot;
  return slot;
}

PArray* PObjectPool::newArray() {
  PArray* object;
  if (!spareArrays_.empty()) {
    object = spareArrays_.back();
    budget_.charge(kObjectCost<PArray> + bufferCost(object->elements));
    spareArrays_.pop_back();
  } else {
    budget_.charge(kObjectCost<PArray>);
    object = make<PArray>(budget_);
  }
  object->owner = PObject::kShared;
  takeSlot(object);
  return object;
}

PData* PObjectPool::newData() {
  PData* object;
  if (!spareData_.empty()) {
    object = spareData_.back();
    budget_.charge(kObjectCost<PData> + bufferCost(object->bytes));
    spareData_.pop_back();
  } else {
    budget_.charge(kObjectCost<PData>);
    object = make<PData>(budget_);
  }
  object->owner = PObject::kShared;
  takeSlot(object);
  return object;
}

PNSObject* PObjectPool::newNSObject() {
  budget_.charge(kObjectCost<PNSObject>);
  auto* object = new PNSObject();
  takeSlot(object);
  return object;
}

void PObjectPool::mark(PObject* root) {
  markStack_.clear();
  markStack_.push_back(root);
  while (!markStack_.empty()) {
    PObject* object = markStack_.back();
    markStack_.pop_back();
    // The shared objects are never swept, and marking them from two threads would race.
    if (object->mark || object->type == PObject::kNull || object->type == PObject::kNone) continue;
    object->mark = 1;
    ++markedCount_;
    if (object->type != PObject::kArray) continue;
    for (ScriptValue element : static_cast<PArray*>(object)->elements) {
      if (isInt(element)) continue;
      PObject* child = this->object(element);
      if (!child->mark) markStack_.push_back(child);
    }
  }
}

void PObjectPool::freePool(std::vector<ScriptValue> roots) {
  markedCount_ = 0;
  for (ScriptValue root : roots)
    if (!isInt(root) && root != kNoValue) mark(object(root));
  size_t freedArrays = 0, freedData = 0;
  // Every slot may come free: one allocation, not a doubling per power of two.
  free_.reserve(objects_.size());
  for (uint32_t slot = 2; slot < objects_.size(); ++slot) {
    PObject* object = objects_[slot];
    if (!object || object->mark) {
      if (object) {
        object->mark = 0;
        object->owner = PObject::kShared;  // the run that proved more is over
      }
      continue;
    }
    freedArrays += object->type == PObject::kArray;
    freedData += object->type == PObject::kData;
    removePredicate(object);
    objects_[slot] = nullptr;
    free_.push_back(slot);
  }
  trimSpares(freedArrays, freedData);
  // What the collection freed may leave whole spans of small blocks unused: they go back.
  budget_.blocks().trim();
}

void PObjectPool::trimSpares(size_t keepArrays, size_t keepData) {
  while (spareArrays_.size() > keepArrays) {
    PArray* array = spareArrays_.back();
    spareArrays_.pop_back();
    budget_.reclaim(kObjectCost<PArray> + bufferCost(array->elements));
    deleteObject(array);
  }
  while (spareData_.size() > keepData) {
    PData* data = spareData_.back();
    spareData_.pop_back();
    budget_.reclaim(kObjectCost<PData> + bufferCost(data->bytes));
    deleteObject(data);
  }
}

bool PObjectPool::removePredicate(PObject* object) {
  if (object->mark) {
    object->mark = 0;
    return false;
  }
  if (!recycle(object)) deleteObject(object);
  return true;
}

bool PObjectPool::recycle(PObject* object) {
  // A spare and its small buffer leave the budget until they are taken again.
  if (object->type == PObject::kArray && spareArrays_.size() < kMaxSpares) {
    auto* array = static_cast<PArray*>(object);
    if (array->elements.capacity() > kMaxSpareWords) return false;
    array->elements.clear();
    budget_.release(kObjectCost<PArray> + bufferCost(array->elements));
    spareArrays_.push_back(array);
    return true;
  }
  if (object->type == PObject::kData && spareData_.size() < kMaxSpares) {
    auto* data = static_cast<PData*>(object);
    if (data->bytes.capacity() > kMaxSpareBytes) return false;
    data->bytes.clear();
    budget_.release(kObjectCost<PData> + bufferCost(data->bytes));
    spareData_.push_back(data);
    return true;
  }
  return false;
}

void PObjectPool::freeArray(PArray* array) {
  objects_[array->slot] = nullptr;
  free_.push_back(array->slot);
  if (!recycle(array)) deleteObject(array);
}

void PObjectPool::release(PObject* object) {
  objects_[object->slot] = nullptr;
  free_.push_back(object->slot);
  if (!recycle(object)) deleteObject(object);
}

void PObjectPool::deleteObject(PObject* object) {
  switch (object->type) {
    case PObject::kArray:
      destroy(static_cast<PArray*>(object));
      budget_.release(kObjectCost<PArray>);
      break;
    case PObject::kData:
      destroy(static_cast<PData*>(object));
      budget_.release(kObjectCost<PData>);
      break;
    case PObject::kNSObject:
      delete static_cast<PNSObject*>(object);
      budget_.release(kObjectCost<PNSObject>);
      break;
    case PObject::kNone:
    case PObject::kNull:
      break;  // the shared objects are never destroyed
  }
}

void PObjectPool::dispose(bool /*flag*/) {
  for (size_t slot = 2; slot < objects_.size(); ++slot)
    if (objects_[slot]) deleteObject(objects_[slot]);
  objects_.resize(2);
  free_.clear();
  trimSpares(0, 0);
}

std::string PObjectPool::checkInvariants() const {
  if (objects_.size() < 2 || objects_[0] != noneObject() || objects_[1] != PNull::instance())
    return "fixed slots lost";
  std::vector<bool> isFree(objects_.size(), false);
  for (uint32_t slot : free_) {
    if (slot < 2 || slot >= objects_.size() || objects_[slot] || isFree[slot])
      return "bad free slot " + std::to_string(slot);
    isFree[slot] = true;
  }
  for (size_t slot = 2; slot < objects_.size(); ++slot) {
    const PObject* object = objects_[slot];
    if (!object) {
      if (!isFree[slot]) return "lost slot " + std::to_string(slot);
      continue;
    }
    if (object->slot != slot) return "object in slot " + std::to_string(slot) + " names another";
    if (object->mark) return "mark left on slot " + std::to_string(slot);
    if (object->owner != PObject::kShared) return "owner left on slot " + std::to_string(slot);
    if (object->type != PObject::kArray) continue;
    for (ScriptValue element : static_cast<const PArray*>(object)->elements) {
      if (isInt(element)) continue;
      if (element == kNoValue || slotOf(element) >= objects_.size() || !objects_[slotOf(element)])
        return "array in slot " + std::to_string(slot) + " holds a dead word";
    }
  }
  return {};
}

}  // namespace ombrix
