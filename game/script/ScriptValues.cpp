/*
 * Tests, orders, copies and converts script values, where a word is either an integer or names a
 * slot of the pool. Objects are looked up and made through the pool, whose budget is charged as
 * the walks go. Except for the conversion from the host, which recurses, a walk over nested arrays
 * keeps a vector of levels: the last level hands out its next element, an inner array is pushed as
 * a new level, and a finished level is popped so that its parent goes on. No walk marks the arrays
 * it has visited, so a cycle is followed until the nesting limit throws.
 */
#include "game/script/ScriptValues.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "game/script/ScriptRates.h"

namespace ombrix {

namespace {

[[noreturn]] void tooDeep() {
  throw ScriptError("value nested too deeply");
}

// Order of the kinds against each other.
int32_t kindRank(const PObjectPool& pool, ScriptValue v) {
  // cmp also picks its branch by these numbers: 2 means two arrays and 3 two data, so a rank
  // changed here must change there too.
  if (isInt(v)) return 1;
  switch (pool.object(v)->type) {
    case PObject::kNull:
      return 0;
    case PObject::kArray:
      return 2;
    case PObject::kData:
      return 3;
    case PObject::kNSObject:
      return 4;
    case PObject::kNone:
      break;
  }
  return 5;
}

int32_t lengthDifference(size_t a, size_t b) {
  // Subtracted as signed 64-bit, so that 3 against 5 gives -2 and not a huge unsigned number. The
  // clamp keeps the sign: a difference of 2^32 cut to 32 bits would read 0, which is equal.
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  return static_cast<int32_t>(std::clamp<int64_t>(d, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t checkTrue(const PObjectPool& pool, ScriptValue v) {
  if (isInt(v)) return intOf(v) != 0;
  const PObject* object = pool.object(v);
  switch (object->type) {
    case PObject::kArray:
      // Only the length counts: an array holding the single integer 0 is true.
      return !static_cast<const PArray*>(object)->elements.empty();
    case PObject::kData:
      return !static_cast<const PData*>(object)->bytes.empty();
    case PObject::kNSObject: {
      const auto* wrapper = static_cast<const PNSObject*>(object);
      return wrapper->hostObject || !wrapper->obj.isNull();
    }
    case PObject::kNull:
    case PObject::kNone:
      break;
  }
  return 0;
}

int32_t cmp(PObjectPool& pool, ScriptValue a, ScriptValue b) {
  // The same word is equal without a look inside, so an array that holds itself compares equal to
  // itself at once.
  if (a == b) return 0;
  // The widest case is 2^30 - 1 less -2^30, which is 2^31 - 1 and just fits int32_t.
  if (isInt(a) && isInt(b)) return intOf(a) - intOf(b);  // fits: both are 31-bit

  // Two arrays walked in step; `next` is the index of the next pair to compare.
  struct Level {
    const PArray* a;
    const PArray* b;
    size_t next;
  };
  std::vector<Level> levels;
  for (;;) {
    int32_t result;
    if (a == b) {
      result = 0;
    } else if (isInt(a) && isInt(b)) {
      result = intOf(a) - intOf(b);
    } else if (int32_t ra = kindRank(pool, a), rb = kindRank(pool, b); ra != rb) {
      result = ra < rb ? -1 : 1;
    } else if (ra == 2) {
      // Checked before the push, so 256 arrays inside each other pass and the next one throws. Two
      // distinct arrays that each hold only themselves end here.
      if (levels.size() == kMaxScriptNesting) tooDeep();
      pool.budget().spendOn(1, scriptrates::kNestedArray);
      levels.push_back({pool.array(a), pool.array(b), 0});
      result = 0;  // descend: the first elements come next
    } else if (ra == 3) {
      const ScriptBytes& x = pool.data(a)->bytes;
      const ScriptBytes& y = pool.data(b)->bytes;
      const size_t common = std::min(x.size(), y.size());
      // Paid before the bytes are read, and only for the common length, which is as far as memcmp
      // goes.
      pool.budget().spendOn(common, scriptrates::kCompareByte);
      const int c = common ? std::memcmp(x.data(), y.data(), common) : 0;
      // Only the sign of memcmp's answer has a meaning, so it is reduced to -1 or 1. With equal
      // common bytes the shorter comes first: "ab" against "abc" gives -1.
      result = c < 0 ? -1 : c > 0 ? 1 : lengthDifference(x.size(), y.size());
    } else {
      result = slotOf(a) < slotOf(b) ? -1 : 1;  // distinct wrappers: by identity
    }
    // The first difference decides every enclosing array too.
    if (result != 0) return result;
    // Reached with an equal pair or a newly pushed level. It finds the next pair to compare,
    // closing finished levels on the way; with no level left, nothing differed.
    for (;;) {
      if (levels.empty()) return 0;
      Level& level = levels.back();
      const size_t common = std::min(level.a->elements.size(), level.b->elements.size());
      if (level.next < common) {
        pool.budget().spend(1);
        a = level.a->elements[level.next];
        b = level.b->elements[level.next];
        // Advanced before the pair is compared, so that the walk goes on behind an inner array
        // once that level is popped.
        ++level.next;
        break;
      }
      // The common elements were equal, so length decides: [1, 2] against [1, 2, 3] gives -1. On 0
      // the loop goes on with the enclosing arrays.
      result = lengthDifference(level.a->elements.size(), level.b->elements.size());
      levels.pop_back();
      if (result != 0) return result;
    }
  }
}

ScriptValue copy(ScriptValue v, PObjectPool& pool) {
  if (isInt(v)) return v;
  PObject* object = pool.object(v);
  switch (object->type) {
    case PObject::kNull:
      return v;
    case PObject::kArray: {
      PArray* result = pool.newArray();
      const ScriptWords& source = static_cast<PArray*>(object)->elements;
      // The words are copied as they are, so an inner array is shared: a change made inside it
      // shows in both the source and the copy.
      appendRaw(result->elements, source.data(), source.size());
      return result->value();
    }
    case PObject::kData: {
      PData* result = pool.newData();
      const ScriptBytes& source = static_cast<PData*>(object)->bytes;
      appendRaw(result->bytes, source.data(), source.size());
      return result->value();
    }
    case PObject::kNSObject: {
      PNSObject* result = pool.newNSObject();
      result->obj = static_cast<PNSObject*>(object)->obj;
      result->hostObject = static_cast<PNSObject*>(object)->hostObject;
      result->hostType = static_cast<PNSObject*>(object)->hostType;
      return result->value();
    }
    case PObject::kNone:
      break;
  }
  return kNullValue;
}

ScriptValue deepArrayCopy(ScriptValue v, PObjectPool& pool) {
  const PArray* source = pool.array(v);
  if (!source) return v;
  struct Level {
    const PArray* source;
    PArray* copy;
    size_t next;
  };
  // An array met twice is copied twice: the copy of [x, x] holds two separate arrays.
  std::vector<Level> levels;
  PArray* root = pool.newArray();
  root->elements.reserve(source->elements.size());
  levels.push_back({source, root, 0});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.source->elements.size()) {
      levels.pop_back();
      continue;
    }
    pool.budget().spend(1);
    const ScriptValue element = level.source->elements[level.next++];
    const PArray* inner = pool.array(element);
    if (!inner) {
      level.copy->elements.push_back(element);
      continue;
    }
    if (levels.size() == kMaxScriptNesting) tooDeep();
    pool.budget().spendOn(1, scriptrates::kNewArray);
    PArray* innerCopy = pool.newArray();
    // The parent gets the word of the inner copy while that is still empty; the word names the
    // slot, so elements added later are seen through it.
    level.copy->elements.push_back(innerCopy->value());
    innerCopy->elements.reserve(inner->elements.size());
    levels.push_back({inner, innerCopy, 0});  // `level` is not used past this point
  }
  return root->value();
}

platform::Value convertToNS(ScriptValue v, PObjectPool& pool, ScratchCharge* held) {
  // The converted tree is memory the script made: charged as it grows, kept charged by the
  // caller's `held` while it uses the tree, else until the conversion ends.
  ScratchCharge own(pool.budget());
  ScratchCharge& scratch = held ? *held : own;
  auto leaf = [&pool, &scratch](ScriptValue w) -> platform::Value {
    if (isInt(w)) return platform::Value(intOf(w));
    const PObject* object = pool.object(w);
    switch (object->type) {
      case PObject::kData: {
        const ScriptBytes& bytes = static_cast<const PData*>(object)->bytes;
        pool.budget().spendOn(bytes.size(), scriptrates::kConvertByte);
        scratch.chargeNew(bytes.size() + kHeapOverhead);
        return platform::Value(platform::Data(bytes.begin(), bytes.end()));
      }
      case PObject::kNSObject: {
        const auto* wrapper = static_cast<const PNSObject*>(object);
        return wrapper->hostObject ? platform::Value(platform::kNull) : wrapper->obj;
      }
      case PObject::kNone:
        // Word 0 gives absent only when it is the whole value; as an element it is turned into
        // null below.
        return w == kNoValue ? platform::Value() : platform::Value(platform::kNull);
      case PObject::kNull:
      case PObject::kArray:
        break;
    }
    return platform::Value(platform::kNull);
  };
  const PArray* top = pool.array(v);
  if (!top) return leaf(v);

  struct Level {
    const PArray* source;
    platform::Array converted;
    size_t next;
  };
  std::vector<Level> levels;
  uint64_t converted = 0;  // elements so far: what a stop would free
  // Charged before the memory is reserved. The extra one is the root value itself; an inner array
  // needs none, as its value lies in its parent's reserved elements.
  scratch.chargeNew(sizeof(platform::Value) * (top->elements.size() + 1) + kHeapOverhead);
  levels.push_back({top, {}, 0});
  levels.back().converted.reserve(top->elements.size());
  for (;;) {
    Level& level = levels.back();
    if (level.next == level.source->elements.size()) {
      // Moved out before the pop, which destroys the level that `level` refers to.
      platform::Value done(std::move(level.converted));
      levels.pop_back();
      if (levels.empty()) return done;
      levels.back().converted.push_back(std::move(done));
      continue;
    }
    pool.budget().spendOn(1, scriptrates::kConvertElement);
    // At 1024 elements this passes 1024 * 64 / 16 = 4096, at 2048 elements 8192: the cost of
    // freeing the tree grows with it.
    if (++converted % scriptrates::kUndoLook == 0)
      pool.budget().lookAtTime(converted * scriptrates::kUndoValue / 16);
    const ScriptValue element = level.source->elements[level.next++];
    if (const PArray* inner = pool.array(element)) {
      if (levels.size() == kMaxScriptNesting) tooDeep();
      scratch.chargeNew(sizeof(platform::Value) * inner->elements.size() + kHeapOverhead);
      // The push may move the levels, so `level` must not be used after it; the new level is
      // reached through back().
      levels.push_back({inner, {}, 0});
      levels.back().converted.reserve(inner->elements.size());
      continue;
    }
    platform::Value converted = leaf(element);
    // Containers never hold absent: a wrapped nil travels as null.
    level.converted.push_back(converted.isAbsent() ? platform::Value(platform::kNull)
                                                   : std::move(converted));
  }
}

namespace {

// `depth` counts the arrays around this value, 0 for the outermost, and bounds the recursion:
// arrays at depths 0 to 255 are converted, one at 256 throws.
ScriptValue fromNS(const platform::Value& obj, PObjectPool& pool, size_t depth) {
  using Type = platform::Value::Type;
  switch (obj.type()) {
    case Type::Null:
      return kNullValue;
    case Type::Bool:
    case Type::Integer:
    case Type::Double:
    case Type::Decimal:
      // Numbers beyond 31 bits wrap: 2^30 reads back as -2^30.
      return intValue(obj.intValue());
    case Type::Array: {
      if (depth == kMaxScriptNesting) tooDeep();
      const platform::Array& items = obj.arrayValue();
      PArray* array = pool.newArray();
      array->elements.reserve(items.size());
      for (const platform::Value& item : items)
        array->elements.push_back(fromNS(item, pool, depth + 1));
      return array->value();
    }
    case Type::Data: {
      const platform::Data& bytes = obj.data();
      PData* data = pool.newData();
      appendRaw(data->bytes, bytes.data(), bytes.size());
      return data->value();
    }
    case Type::String: {
      const std::string bytes = platform::toUtf8(obj.string());
      PData* data = pool.newData();
      appendRaw(data->bytes, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      return data->value();
    }
    case Type::Absent:
    case Type::Dictionary:
      break;
  }
  PNSObject* wrapper = pool.newNSObject();
  wrapper->obj = obj;
  return wrapper->value();
}

}  // namespace

ScriptValue convertFromNS(const platform::Value& obj, PObjectPool& pool) {
  return fromNS(obj, pool, 0);
}

}  // namespace ombrix
