/*
 * Implements the numbered functions that a script calls, and the table that leads to them.
 * callNative takes a number, finds its function in kNatives and hands it the core and the
 * arguments; a number with no function answers null. The functions charge work that grows with
 * their input to the core's budget and make new arrays and data in the core's pool. Numbers that
 * need the client go through clientNative to a second table, which answers nothing until
 * installClientNatives has set it. The text functions work on one byte per character, decoded from
 * UTF-8 and encoded back by the helpers at the end.
 */
#include "game/script/ScriptNatives.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "core/ClientShell.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "game/graphics/DrawingNatives.h"
#include "game/script/GameNatives.h"
#include "game/script/STLScriptCore.h"
#include "game/script/ScriptRates.h"
#include "game/script/ScriptValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MinimalStandardRandom.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Digest.h"

namespace ombrix {

namespace {

// The charge is the same whatever the length, so a caller whose work grows with its input, such as
// the digest or the serializer, charges that part itself before coming here.
ScriptValue newText(STLScriptCore& core, std::string_view bytes) {
  core.budget().spendOn(1, scriptrates::kNewText);
  PData* data = core.pool().newData();
  appendRaw(data->bytes, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return data->value();
}

// Negative positions count from the end; then both are clamped into the object.
std::pair<size_t, size_t> clampedRange(size_t length, int64_t from, int64_t to) {
  const auto n = static_cast<int64_t>(length);
  if (from < 0) from += n;
  if (to < 0) to += n;
  from = std::clamp<int64_t>(from, 0, n);
  // The lower bound is the clamped start, so the pair is never inverted and callers may subtract
  // it unsigned. With length 5, positions -2 and 5 give {3, 5}, while 4 and 2 give the empty {4,
  // 4}.
  to = std::clamp<int64_t>(to, from, n);
  return {static_cast<size_t>(from), static_cast<size_t>(to)};
}

// --- Timing and numbers

// A millisecond asleep counts as kSleepStepsPerMs instructions of the call's allowance, so
// that sleeping is bounded like running (200 s per call with the default limits).
constexpr uint64_t kSleepStepsPerMs = 1000;

ScriptValue sleepNative(STLScriptCore& core, const NativeArgs& args) {
  const int32_t ms = args.intAt(0);
  if (ms <= 0) return kNullValue;
  // The whole sleep is charged before it starts: 250 ms cost 250,000 instructions. The cast comes
  // before the product because a large count of milliseconds times 1000 does not fit in 32 bits.
  core.budget().spend(static_cast<uint64_t>(ms) * kSleepStepsPerMs);
  platform::RunLoop& loop = platform::RunLoop::current();
  platform::Clock& clock = loop.clock();
  const double deadline = clock.monotonic() + ms / 1000.0;
  // What the run loop does meanwhile is other work's time, not the call's.
  const double asleepFrom = core.budget().threadSeconds();
  // The loop runs in slices of at most 10 ms. What is left is worked out anew from the deadline
  // each time, so a slice that overruns shortens the rest instead of adding to the total.
  for (double left = ms / 1000.0; left > 0; left = deadline - clock.monotonic()) {
    const double slice = std::min(0.01, left);
    loop.runFor(slice);
    // A manual clock does not move while a loop waits: the slice passes here.
    if (clock.isManual()) clock.sleepFor(slice);
  }
  core.budget().excludeSeconds(core.budget().threadSeconds() - asleepFrom);
  return kNullValue;
}

// The first argument is the bound and the second picks the seed slot. With no argument the
// generator's number is returned without a bound.
ScriptValue randomNative(STLScriptCore& core, const NativeArgs& args) {
  const int32_t index = args.count() >= 2 ? args.intAt(1) : 0;
  auto& seeds = core.seeds();
  // An index outside the slots falls back to slot 0. This must be a reference: the generator's new
  // state has to land in the core's slot, or the next call would repeat the same number.
  uint32_t& seed = seeds[index >= 0 && index < STLScriptCore::kSeedCount ? index : 0];
  int64_t r = std::abs(static_cast<int64_t>(rand_r(&seed)));
  if (args.count() >= 1) {
    const int64_t n = args.intAt(0);
    // A bound of 0 gives 0, since the remainder would divide by zero. As r is not negative,
    // neither is the result, even for a negative bound: 17 % -5 is 2.
    r = n == 0 ? 0 : r % n;
  }
  return intValue(r);
}

ScriptValue absNative(STLScriptCore&, const NativeArgs& args) {
  // Widened before the absolute value is taken, because the magnitude of the lowest 32-bit integer
  // does not fit in 32 bits.
  return intValue(std::abs(static_cast<int64_t>(args.intAt(0))));
}

// Makes one raw byte, not an encoded character: 321 is cut to 65 and gives "A", while 233 gives
// the single byte 0xE9, which is not well-formed UTF-8 by itself.
ScriptValue chrNative(STLScriptCore& core, const NativeArgs& args) {
  const char byte = static_cast<char>(args.intAt(0) & 0xFF);
  return newText(core, std::string_view(&byte, 1));
}

// The number is read as unsigned, so -1 gives "ffffffff". There is no prefix and no padding: 10
// gives "a".
ScriptValue hexStringNative(STLScriptCore& core, const NativeArgs& args) {
  std::string hex;
  toUnsignedString(static_cast<uint32_t>(args.intAt(0)), 4, hex);
  return newText(core, hex);
}

// One argument is the end, two are start and end, and a third is the step. The end itself is left
// out.
ScriptValue rangeNative(STLScriptCore& core, const NativeArgs& args) {
  int64_t start = 0, end = args.intAt(0), step = 1;
  if (args.count() >= 2) {
    start = args.intAt(0);
    end = args.intAt(1);
    if (args.count() >= 3) step = args.intAt(2);
  }
  int64_t count = 0;
  if (step > 0 && end > start) count = (end - start + step - 1) / step;
  // Both divisions round up, so a last partial step still counts: 0 to 10 by 3 gives (10 + 2) / 3
  // = 4 elements (0, 3, 6, 9), and 10 to 0 by -3 gives 10, 7, 4, 1. A step of 0, or one that leads
  // away from the end, leaves the count at 0 and the array empty.
  if (step < 0 && end < start) count = (start - end + (-step) - 1) / (-step);
  // Charged before the reserve, so that a huge range meets the budget before its memory is asked
  // for.
  core.budget().spendFor(static_cast<size_t>(count), scriptrates::kMakeElement);
  PArray* array = core.pool().newArray();
  array->elements.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) array->elements.push_back(intValue(start + i * step));
  return array->value();
}

ScriptValue clockNative(STLScriptCore& core, const NativeArgs& args) {
  const double elapsed = platform::Clock::shared().monotonic() - core.startTime();
  // The casts go through 64 bits and then unsigned 32 so that a long run wraps; a double too large
  // for int32_t has no defined conversion. The count turns negative after 2^31 ms, a little under
  // 25 days.
  const auto ms = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(elapsed * 1000)));
  const int32_t divisor = args.count() >= 1 ? args.intAt(0) : 0;
  // A divisor of 0 stands for none and gives plain milliseconds; 1000 gives whole seconds. The
  // division is done in 64 bits because the lowest 32-bit integer divided by -1 overflows.
  return intValue(divisor == 0 ? ms : static_cast<int64_t>(ms) / divisor);
}

ScriptValue intToStringNative(STLScriptCore& core, const NativeArgs& args) {
  return newText(core, std::to_string(args.intAt(0)));
}

// The angle is degrees / 180 × π in double precision; the product is truncated.
ScriptValue sinDegNative(STLScriptCore& core, const NativeArgs& args) {
  // The result is in thousandths, cut toward zero: 45 degrees give 707 and -45 give -707.
  core.budget().spendOn(1, scriptrates::kTrigonometry);
  return intValue(static_cast<int64_t>(std::sin(args.intAt(0) / 180.0 * std::numbers::pi) * 1000));
}

ScriptValue cosDegNative(STLScriptCore& core, const NativeArgs& args) {
  // Same scale and rounding as the sine: 45 degrees give 707 and 180 give -1000.
  core.budget().spendOn(1, scriptrates::kTrigonometry);
  return intValue(static_cast<int64_t>(std::cos(args.intAt(0) / 180.0 * std::numbers::pi) * 1000));
}

// --- Arrays

ScriptValue sizeOfNative(STLScriptCore& core, const NativeArgs& args) {
  // An array answers its elements and data its bytes, not its characters: a text holding the
  // single letter é in UTF-8 has size 2 here and length 1 in textLengthNative. Other values,
  // integers included, give null.
  if (const PArray* array = core.pool().array(args[0])) return intValue(array->elements.size());
  if (const PData* data = core.pool().data(args[0])) return intValue(data->bytes.size());
  return kNullValue;
}

ScriptValue copyArrayNative(STLScriptCore& core, const NativeArgs& args) {
  const PArray* array = core.pool().array(args[0]);
  if (!array) return kNullValue;
  // The type is checked first because the charge needs the element count, and the charge comes
  // before the copy is made.
  core.budget().spendFor(array->elements.size(), scriptrates::kMakeElement);
  return copy(args[0], core.pool());
}

ScriptValue deepCopyNative(STLScriptCore& core, const NativeArgs& args) {
  return deepArrayCopy(args[0], core.pool());
}

// min and max: of two or more arguments by integer value, of one array by the script's
// order (the first of equals); 0 otherwise, an empty array included.
ScriptValue extremum(STLScriptCore& core, const NativeArgs& args, bool largest) {
  if (args.count() >= 2) {
    int32_t best = args.intAt(0);
    for (uint32_t i = 1; i < args.count(); ++i)
      if (largest ? args.intAt(i) > best : args.intAt(i) < best) best = args.intAt(i);
    // With several arguments even arrays count only as the integers that intAt reads from them;
    // the script's own order is used just for the single-array form below.
    return intValue(best);
  }
  const PArray* array = core.pool().array(args[0]);
  if (!array || array->elements.empty()) return intValue(0);
  ScriptValue best = array->elements[0];
  for (size_t i = 1; i < array->elements.size(); ++i) {
    // One instruction for each comparison, charged before it: an array of n elements costs n - 1.
    core.budget().spend(1);
    const ScriptValue e = array->elements[i];
    if (largest ? cmpGreater(core.pool(), e, best) : cmpLesser(core.pool(), e, best)) best = e;
  }
  // The answer is the integer reading of the winning element, not the element itself, so the
  // largest of an array of texts comes back as a number.
  return intValue(toInt(best));
}

ScriptValue minNative(STLScriptCore& core, const NativeArgs& args) {
  return extremum(core, args, false);
}
ScriptValue maxNative(STLScriptCore& core, const NativeArgs& args) {
  return extremum(core, args, true);
}

// Adds several arguments, or the elements of one array, in 64 bits. A single argument that is not
// an array adds nothing, so the sum of 7 alone is 0.
ScriptValue sumNative(STLScriptCore& core, const NativeArgs& args) {
  int64_t sum = 0;
  if (args.count() >= 2) {
    for (uint32_t i = 0; i < args.count(); ++i) sum += args.intAt(i);
  } else if (const PArray* array = core.pool().array(args[0])) {
    core.budget().spendFor(array->elements.size(), scriptrates::kScanElement);
    for (ScriptValue e : array->elements) sum += toInt(e);
  }
  return intValue(sum);
}

ScriptValue appendNative(STLScriptCore& core, const NativeArgs& args) {
  if (PArray* array = core.pool().array(args[0])) {
    // The growth is charged before the element is added, so a charge that raises leaves the array
    // as it was.
    chargeGrowth(core.budget(), array->elements);
    array->elements.push_back(args[1]);
  }
  return kNullValue;
}

ScriptValue removeAtNative(STLScriptCore& core, const NativeArgs& args) {
  PArray* array = core.pool().array(args[0]);
  if (!array || array->elements.empty()) return kNullValue;
  const auto n = static_cast<int64_t>(array->elements.size());
  // Without an index the last element goes. A negative index counts from the end: of 5 elements,
  // -2 means index 3, and -6 is still negative after the addition and removes nothing.
  int64_t index = args.count() >= 2 ? args.intAt(1) : -1;
  if (index < 0) index += n;
  if (index < 0 || index >= n) return kNullValue;
  // The cost follows the elements from the index to the end, since erasing moves the later ones
  // down: taking the last costs one element, taking the first costs all n.
  core.budget().spendFor(static_cast<size_t>(n - index), scriptrates::kScanElement);
  // Read before the erase, which overwrites this place with the next element.
  const ScriptValue removed = array->elements[index];
  array->elements.erase(array->elements.begin() + index);
  return removed;
}

ScriptValue insertAtNative(STLScriptCore& core, const NativeArgs& args) {
  PArray* array = core.pool().array(args[0]);
  if (!array) return kNullValue;
  const auto n = static_cast<int64_t>(array->elements.size());
  int64_t index = args.intAt(1);
  // The index names the element that the new one goes in front of: with 3 elements, -1 means 2 and
  // inserts before the last. An index equal to the size is allowed and appends.
  if (index < 0) index += n;
  if (index < 0 || index > n) return kNullValue;  // outside: nothing is written
  // A full array is copied whole into a larger one; else the elements after index move.
  if (array->elements.size() == array->elements.capacity()) {
    chargeGrowth(core.budget(), array->elements);
  } else {
    core.budget().spendFor(static_cast<size_t>(n - index), scriptrates::kScanElement);
  }
  array->elements.insert(array->elements.begin() + index, args[2]);
  return kNullValue;
}

ScriptValue removeValueNative(STLScriptCore& core, const NativeArgs& args) {
  if (PArray* array = core.pool().array(args[0])) {
    core.budget().spendFor(array->elements.size(), scriptrates::kScanElement);
    // Removes elements whose word equals the argument's. Data with the same bytes in another
    // object stays, although arrayIndexOfNative would find it.
    std::erase(array->elements, args[1]);
  }
  return kNullValue;
}

// The search is chosen by the kind of the value sought: a plain scan of words where only the same
// word can be equal, a comparison of bytes for data, and the script's full comparison for the
// rest. The optional third and fourth arguments bound the range, and the answer is a position in
// the whole array.
ScriptValue arrayIndexOfNative(STLScriptCore& core, const NativeArgs& args) {
  const PArray* array = core.pool().array(args[0]);
  if (!array) return kNullValue;
  const size_t n = array->elements.size();
  const auto [from, to] = clampedRange(n, args.count() >= 3 ? args.intAt(2) : 0,
                                       args.count() >= 4 ? args.intAt(3) : static_cast<int64_t>(n));
  const ScriptValue x = args[1];
  const ScriptValue* elements = array->elements.data();
  // Every element looked at costs one instruction, the one that matches too; they are
  // counted together once the search ends (it has no other effect to order them against).
  auto found = [&](size_t i) {
    // The position counts from the array's start, so the range's start is taken off: a match at 7
    // in a search from 5 looked at 3 elements.
    core.budget().spend(i + 1 - from);
    return intValue(i);
  };
  auto notFound = [&] {
    if (to > from) core.budget().spend(to - from);
    return intValue(-1);
  };
  PObjectPool& pool = core.pool();
  const PObject::Type kind = pool.typeOf(x);
  if (kind == PObject::kNone || kind == PObject::kNull || kind == PObject::kNSObject) {
    // An integer, null or a wrapper equals only its own word.
    const ScriptValue* at = std::find(elements + from, elements + to, x);
    return at == elements + to ? notFound() : found(static_cast<size_t>(at - elements));
  }
  if (kind == PObject::kData) {
    // Data equals the same word or data of the same bytes.
    const std::string_view needle = static_cast<const PData*>(pool.object(x))->view();
    for (size_t i = from; i < to; ++i) {
      const ScriptValue e = elements[i];
      if (e == x) return found(i);
      // Integers must be passed over before the pool is asked, because an integer's word names no
      // object.
      if (isInt(e)) continue;
      const PObject* object = pool.object(e);
      if (object->type != PObject::kData) continue;
      const std::string_view bytes = static_cast<const PData*>(object)->view();
      // Data of the same length is compared whole, as a comparison is charged.
      if (bytes.size() == needle.size())
        core.budget().spendOn(bytes.size(), scriptrates::kCompareByte);
      // Data of another length fails here without a charge for its bytes; only its place in the
      // scan is counted, when the search ends.
      if (bytes == needle) return found(i);
    }
    return notFound();
  }
  // What is left, such as arrays, goes through the script's comparison. Each step is charged
  // before its comparison and not at the end, because a comparison may raise halfway, on a cyclic
  // value for instance.
  for (size_t i = from; i < to; ++i) {
    core.budget().spend(1);
    if (cmp(pool, array->elements[i], x) == 0) return intValue(i);
  }
  return intValue(-1);
}

// Makes a new object and leaves the argument as it was. Data is reversed byte by byte, so a
// character of several UTF-8 bytes comes out ill-formed.
ScriptValue reverseNative(STLScriptCore& core, const NativeArgs& args) {
  if (const PArray* array = core.pool().array(args[0])) {
    core.budget().spendFor(array->elements.size(), scriptrates::kMakeElement);
    PArray* reversed = core.pool().newArray();
    reversed->elements.assign(array->elements.rbegin(), array->elements.rend());
    return reversed->value();
  }
  if (const PData* data = core.pool().data(args[0])) {
    core.budget().spendFor(data->bytes.size(), scriptrates::kMakeByte);
    PData* reversed = core.pool().newData();
    reversed->bytes.assign(data->bytes.rbegin(), data->bytes.rend());
    return reversed->value();
  }
  return kNullValue;
}

ScriptValue countOfNative(STLScriptCore& core, const NativeArgs& args) {
  int64_t count = 0;
  if (const PArray* array = core.pool().array(args[0])) {
    for (ScriptValue e : array->elements) {
      core.budget().spend(1);
      if (cmp(core.pool(), e, args[1]) == 0) ++count;
    }
    return intValue(count);
  }
  if (const PData* data = core.pool().data(args[0])) {
    const PData* needle = core.pool().data(args[1]);
    // For data only the first byte of the second argument is counted: "banana" with "an" gives 3,
    // the number of its "a"s. An empty or non-data second argument gives 0.
    if (!needle || needle->bytes.empty()) return intValue(0);
    core.budget().spendFor(data->bytes.size(), scriptrates::kScanByte);
    return intValue(std::count(data->bytes.begin(), data->bytes.end(), needle->bytes[0]));
  }
  return kNullValue;
}

// A bottom-up merge sort into a scratch copy: bounded whatever the order answers (a cyclic
// value may make it raise), and the array is written only once the sort has finished.
ScriptValue sortNative(STLScriptCore& core, const NativeArgs& args) {
  PArray* array = core.pool().array(args[0]);
  if (!array) return kNullValue;
  const bool descending = args.count() >= 2 && checkTrue(core.pool(), args[1]);
  PObjectPool& pool = core.pool();
  auto before = [&](ScriptValue a, ScriptValue b) {
    return descending ? cmpGreater(pool, a, b) : cmpLesser(pool, a, b);
  };
  const size_t n = array->elements.size();
  // The scratch words are charged to the script's budget through the allocator. The first holds a
  // copy of the array, so a comparison that raises leaves the array in its old order.
  ScriptWords from(array->elements), to(n, kNullValue, BudgetAllocator<ScriptValue>(core.budget()));
  // The sorted runs double in width at each pass: 5 elements take the widths 1, 2 and 4, so three
  // passes and 15 instructions besides the comparisons' own cost.
  for (size_t width = 1; width < n; width *= 2) {
    core.budget().spend(n);
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are cut to n, so a short last run is handled too: with 5 elements and width 2,
      // the run at 4 has mid and hi at 5 and is just copied. In the merge the right side wins only
      // when strictly before the left, which keeps equal elements in their old order.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    // After each pass the newest order is in `from` again. With 0 or 1 elements no pass runs and
    // `from` is still the plain copy, so the swap below holds for them too.
    std::swap(from, to);
  }
  array->elements.swap(from);
  return kNullValue;
}

// --- Text and data

ScriptValue parseIntNative(STLScriptCore& core, const NativeArgs& args) {
  // An integer is returned as it is. Text is read as blanks, one optional sign and digits, up to
  // the first byte that does not fit: " -42abc" gives -42 and is charged for 4 bytes. Without
  // digits the result is 0, as for "--5".
  if (isInt(args[0])) return args[0];
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  const ScriptBytes& s = data->bytes;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Digits beyond 32 bits wrap, as the device's int did; the word then keeps 31 of them.
  uint32_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
  core.budget().spendFor(i, scriptrates::kParseByte);  // what it read
  // The sign is applied in unsigned arithmetic, where negation wraps; negating the lowest signed
  // integer would be undefined.
  return intValue(static_cast<int32_t>(negative ? 0u - value : value));
}

// An integer gives its low 8 bits, so -1 gives 255. Data gives its first byte, and empty data
// gives null, not 0.
ScriptValue byteValueNative(STLScriptCore& core, const NativeArgs& args) {
  if (isInt(args[0])) return intValue(intOf(args[0]) & 0xFF);
  const PData* data = core.pool().data(args[0]);
  return data && !data->bytes.empty() ? intValue(data->bytes[0]) : kNullValue;
}

ScriptValue trimNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  // These blanks are fewer than those parseIntNative skips: vertical tab and form feed are kept.
  // When all bytes are blank the start meets the end and the result is empty data.
  auto blank = [](uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; };
  const ScriptBytes& s = data->bytes;
  size_t start = 0, end = s.size();
  while (start < end && blank(s[start])) ++start;
  while (end > start && blank(s[end - 1])) --end;
  core.budget().spendFor(s.size(), scriptrates::kParseByte);
  PData* trimmed = core.pool().newData();
  appendRaw(trimmed->bytes, s.data() + start, end - start);
  return trimmed->value();
}

// The last position in [from, to) where the whole needle occurs, whatever its length.
ScriptValue searchDataNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* haystack = core.pool().data(args[0]);
  const PData* needle = core.pool().data(args[1]);
  if (!haystack || !needle) return kNullValue;
  const size_t n = haystack->bytes.size(), m = needle->bytes.size();
  const auto [from, to] = clampedRange(n, args.count() >= 3 ? args.intAt(2) : 0,
                                       args.count() >= 4 ? args.intAt(3) : static_cast<int64_t>(n));
  if (m > n || from >= to) return intValue(-1);
  // A match has to start before `to` but may run past it, and must fit in the haystack. For "an"
  // in "banana" the last start is min(5, 4) = 4, and the answer is 3.
  const size_t last = std::min(to - 1, n - m);
  // When `from` lies beyond the last start, the minimum makes this 0 instead of letting the
  // unsigned difference wrap.
  const size_t places = last + 1 - std::min(from, last + 1);
  core.budget().spendFor(places, scriptrates::kSearchPlace);
  core.budget().spendOn(places * m, scriptrates::kSearchStep);
  // Starts one past the last place and compares before it decrements, so the unsigned p stops
  // correctly when `from` is 0. Going down makes the first hit the last occurrence; an empty
  // needle matches at once at the last place.
  for (size_t p = last + 1; p-- > from;)
    if (std::equal(needle->bytes.begin(), needle->bytes.end(), haystack->bytes.begin() + p))
      return intValue(p);
  return intValue(-1);
}

// The converted tree and its encoding are charged to the script's memory until the text is made.
ScriptValue serializeNative(STLScriptCore& core, const NativeArgs& args) {
  ScratchCharge held(core.budget());
  platform::Data bytes = dumps(convertToNS(args[0], core.pool(), &held));
  core.budget().spendFor(bytes.size(), scriptrates::kConvertByte);
  // The size of the encoding is known only once it is made, so its charge follows. It lasts until
  // the function returns, which covers the moment when the encoding and the script's copy both
  // exist.
  held.charge(bytes.size() + kHeapOverhead);
  return newText(core, platform::bytesOf(bytes));
}

// Each value is charged as it is decoded, its instructions and its place in the decoded tree,
// so a text of one-byte nulls pays for what it becomes; the tree stays charged until the
// script's copy of it is made.
class DeserializeMeter final : public InputStream::Meter {
 public:
  explicit DeserializeMeter(ScriptBudget& budget) : budget_(budget), held_(budget) {}
  void making(size_t bytes) override {
    budget_.spendOn(1, scriptrates::kDecodeValue);
    budget_.spendOn(bytes, scriptrates::kDecodedByte);
    held_.charge(bytes);
    // The clock is looked at once in every kUndoLook values, not at each one, with an estimate
    // that grows with the number of values made so far.
    if (++made_ % scriptrates::kUndoLook == 0)
      budget_.lookAtTime(made_ * scriptrates::kUndoValue / 16);
  }

 private:
  ScriptBudget& budget_;
  ScratchCharge held_;
  uint64_t made_ = 0;
};

ScriptValue deserializeNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  core.budget().spendFor(data->bytes.size());
  DeserializeMeter meter(core.budget());
  InputStream in(data->bytes.data(), data->bytes.size());
  // The meter must be attached before loading starts, as the stream reports to it while it
  // decodes. It is declared before the decoded value and so outlives it: the tree is gone before
  // its charge is given back.
  in.meter = &meter;
  const platform::Value value = loadi(in);
  return value.isAbsent() ? kNullValue : convertFromNS(value, core.pool());
}

// What the text natives hold while they work, charged to the script's memory before it is
// made, with their time (one look at the clock for all of it): the decoding of `bytes` (its
// Latin-1 copy, a byte each, and a piece's UTF-16 copy) and the encoding of `characters`
// back as UTF-8 (two bytes at most each).
constexpr size_t kDecodePiece = size_t{2} << 20;
void chargeTextWork(ScratchCharge& scratch, size_t bytes, size_t characters) {
  // The decoding holds the one-byte copy and one piece in UTF-16, two bytes a unit. So 1000 bytes
  // count 1000 + 2000 and the overhead, while 10 MiB count 10 MiB + 2 MiB, because the working
  // copy never exceeds a piece.
  const size_t held = bytes + std::min(2 * bytes, kDecodePiece) + kHeapOverhead +
                      (characters ? 2 * characters + kHeapOverhead : 0);
  // The added 1 keeps the charge above zero for an empty text.
  scratch.chargeNew(held, 1 + ScriptBudget::stepsFor(bytes, scriptrates::kDecodeByte) +
                              ScriptBudget::stepsFor(characters, scriptrates::kEncodeChar));
}

// Characters encoded back as UTF-8 a piece at a time, the clock looked at between pieces.
void encodeUTF8(ScriptBudget& budget, std::string& out, std::string_view latin1) {
  constexpr size_t kPiece = size_t{1} << 20;
  // Room for the worst case is taken at once, so the text does not move as the pieces are added.
  out.reserve(out.size() + 2 * latin1.size());
  for (size_t at = 0; at < latin1.size(); at += kPiece) {
    // No look before the first piece, since the callers have just charged the whole work. A text
    // of 3 MiB is looked at twice, after 1 and 2 MiB. A piece may end anywhere, because each
    // character is one byte here.
    if (at) budget.lookAtTime(ScriptBudget::stepsFor(latin1.size() - at, scriptrates::kEncodeChar));
    makeUTF8Data(out, latin1.substr(at, kPiece));
  }
}

// Positions count characters, not bytes: from "héllo", 1 to 3 gives "él", which is 3 bytes. Text
// that is not well-formed UTF-8 decodes to nothing and gives empty data.
ScriptValue substringNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  ScratchCharge scratch(core.budget());
  chargeTextWork(scratch, data->bytes.size(), 0);
  std::string text;
  makeUTF8String(text, data->view(), &core.budget());
  const auto [start, end] =
      clampedRange(text.size(), args.intAt(1),
                   args.count() >= 3 ? args.intAt(2) : static_cast<int64_t>(text.size()));
  // The encoding is charged separately from the decoding, because how many characters it covers is
  // known only after the text has been decoded and the range clamped.
  chargeTextWork(scratch, 0, end - start);
  std::string out;
  encodeUTF8(core.budget(), out, std::string_view(text).substr(start, end - start));
  return newText(core, out);
}

// Counts UTF-16 units, so a character beyond U+FFFF counts as 2. Ill-formed UTF-8 gives 0, the
// same as an empty text.
ScriptValue textLengthNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  ScratchCharge scratch(core.budget());
  chargeTextWork(scratch, data->bytes.size(), 0);
  std::string text;
  makeUTF8String(text, data->view(), &core.budget());
  return intValue(text.size());
}

ScriptValue changeCase(STLScriptCore& core, const NativeArgs& args, bool lower) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  ScratchCharge scratch(core.budget());
  // At most a character a byte; the decoding and the encoding judged together.
  chargeTextWork(scratch, data->bytes.size(), data->bytes.size());
  std::string text, out;
  makeUTF8CaseString(text, data->view(), lower, &core.budget());
  encodeUTF8(core.budget(), out, text);
  return newText(core, out);
}

ScriptValue toLowerCaseNative(STLScriptCore& core, const NativeArgs& args) {
  return changeCase(core, args, true);
}
ScriptValue toUpperCaseNative(STLScriptCore& core, const NativeArgs& args) {
  return changeCase(core, args, false);
}

ScriptValue zeroArrayNative(STLScriptCore& core, const NativeArgs& args) {
  // A negative length counts as 0 and gives an empty array; without this the conversion to size_t
  // would turn it into an enormous one.
  const auto n = static_cast<size_t>(std::max(args.intAt(0), 0));
  core.budget().spendFor(n, scriptrates::kMakeElement);
  PArray* array = core.pool().newArray();
  array->elements.assign(n, intValue(0));
  return array->value();
}

ScriptValue md5HexNative(STLScriptCore& core, const NativeArgs& args) {
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  core.budget().spendFor(data->bytes.size(), scriptrates::kDigestByte);
  return newText(core, platform::md5Hex(data->view()));
}

ScriptValue setSeedNative(STLScriptCore& core, const NativeArgs& args) {
  const int32_t index = args.intAt(1);
  // An index outside the slots changes nothing, whereas randomNative reads slot 0 for such an
  // index.
  if (index >= 0 && index < STLScriptCore::kSeedCount)
    core.seeds()[index] = static_cast<uint32_t>(args.intAt(0));
  return kNullValue;
}

}  // namespace

// --- Natives of the client

namespace gamenatives {

ScriptValue hostPlatform(STLScriptCore&, const NativeArgs&) {
  return intValue(kHostPlatform);
}

ScriptValue hostVersion(STLScriptCore&, const NativeArgs&) {
  return intValue(ClientAccount::kClientVersion);
}

ScriptValue fixedZero(STLScriptCore&, const NativeArgs&) {
  return intValue(0);
}

}  // namespace gamenatives

namespace {

// Null until the client installs its table. Only the pointer is held, so the table must outlive
// every call that may read it.
std::atomic<const ClientNativeTable*> installedClientNatives{nullptr};

// Stands at number Id in the table for a native that reaches the client: runs what the
// client installed there, or gives null.
template <uint8_t Id>
ScriptValue clientNative(STLScriptCore& core, const NativeArgs& args) {
  // The acquire pairs with the release in installClientNatives: whoever sees the pointer also sees
  // the entries written before it was stored. It is loaded once, so a table replaced during the
  // call does not mix with this one.
  const ClientNativeTable* table = installedClientNatives.load(std::memory_order_acquire);
  // A native function is not told its own number, so the number is a template argument and each
  // one gets a function of its own.
  const NativeFunction function = table ? (*table)[Id] : nullptr;
  return function ? function(core, args) : kNullValue;
}

// The index is the number that callNative is given, so moving an entry changes what existing
// callers run. Numbers not assigned here, such as 26 and 27, keep an empty function and answer
// null.
constexpr std::array<NativeEntry, kNativeCount> makeNatives() {
  std::array<NativeEntry, kNativeCount> t{};
  t[0] = {"sleep", sleepNative};
  t[1] = {"random", randomNative};
  t[2] = {"abs", absNative, kKeepsNoArgument};
  // The flags describe the function's behaviour and have to change with it: this one stores no
  // argument anywhere, and its result is an object made during the call.
  t[3] = {"chr", chrNative, kKeepsNoArgument | kMakesNewData};
  t[4] = {"hexString", hexStringNative, kKeepsNoArgument | kMakesNewData};
  t[5] = {"range", rangeNative, kKeepsNoArgument | kMakesNewData};
  t[6] = {"clock", clockNative};
  t[7] = {"intToString", intToStringNative, kKeepsNoArgument | kMakesNewData};
  t[8] = {"sinDeg", sinDegNative};
  t[9] = {"cosDeg", cosDegNative};
  t[10] = {"sizeOf", sizeOfNative, kKeepsNoArgument};
  t[11] = {"copyArray", copyArrayNative, kKeepsNoArgument | kMakesNewData};
  t[12] = {"deepCopy", deepCopyNative, kKeepsNoArgument | kMakesNewData};
  t[13] = {"min", minNative, kKeepsNoArgument};
  t[14] = {"max", maxNative, kKeepsNoArgument};
  t[15] = {"sum", sumNative, kKeepsNoArgument};
  // The appended value stays in the array after the call, so only the first argument is not kept;
  // insertAt keeps its third argument in the same way.
  t[kAppendNative] = {"append", appendNative, kKeepsOnlyLaterArguments};
  // Not marked as making new data: the element handed back existed before the call.
  t[17] = {"removeAt", removeAtNative, kKeepsNoArgument};
  t[18] = {"insertAt", insertAtNative, kKeepsOnlyLaterArguments};
  t[19] = {"removeValue", removeValueNative, kKeepsNoArgument};
  t[20] = {"arrayIndexOf", arrayIndexOfNative, kKeepsNoArgument};
  t[21] = {"reverse", reverseNative, kKeepsNoArgument | kMakesNewData};
  t[22] = {"countOf", countOfNative, kKeepsNoArgument};
  t[23] = {"sort", sortNative, kKeepsNoArgument};
  t[24] = {"parseInt", parseIntNative, kKeepsNoArgument};
  t[25] = {"byteValue", byteValueNative, kKeepsNoArgument};
  t[28] = {"trim", trimNative, kKeepsNoArgument | kMakesNewData};
  t[29] = {"searchData", searchDataNative, kKeepsNoArgument};
  t[30] = {"searchData2", searchDataNative, kKeepsNoArgument};
  t[34] = {"serialize", serializeNative, kKeepsNoArgument | kMakesNewData};
  t[35] = {"deserialize", deserializeNative, kKeepsNoArgument | kMakesNewData};
  t[36] = {"substring", substringNative, kKeepsNoArgument | kMakesNewData};
  t[37] = {"textLength", textLengthNative, kKeepsNoArgument};
  t[38] = {"toLowerCase", toLowerCaseNative, kKeepsNoArgument | kMakesNewData};
  t[39] = {"toUpperCase", toUpperCaseNative, kKeepsNoArgument | kMakesNewData};
  t[40] = {"zeroArray", zeroArrayNative, kKeepsNoArgument | kMakesNewData};
  // The template argument must equal the index of the entry, or the number would run what the
  // client installed for another one.
  t[41] = {"cacheRequest", clientNative<41>};
  t[42] = {"cacheTake", clientNative<42>, kKeepsNoArgument | kMakesNewData};
  t[43] = {"sendGameData", clientNative<43>};
  t[44] = {"selectBuffer", drawing::selectBuffer};
  t[45] = {"newBuffer", drawing::newBuffer};
  t[46] = {"screenSize", drawing::screenSize, kMakesNewData};
  t[47] = {"md5Hex", md5HexNative, kKeepsNoArgument | kMakesNewData};
  t[48] = {"setColor", drawing::setColor};
  t[50] = {"drawLine", drawing::drawLine};
  t[52] = {"strokeRect", drawing::strokeRect};
  t[56] = {"fillRect", drawing::fillRect};
  t[59] = {"setTextFont", drawing::setTextFont};
  t[60] = {"fixed20", drawing::fixed20};
  t[62] = {"drawText", drawing::drawText};
  t[64] = {"resetClip", drawing::resetClip};
  t[65] = {"drawImage", drawing::drawImage};
  t[66] = {"drawBuffer", drawing::drawBuffer};
  t[72] = {"loadImages", drawing::loadImages};
  t[73] = {"translate", drawing::translate};
  t[74] = {"prepareFont", drawing::prepareFont};
  t[76] = {"loadFont", drawing::loadFont};
  t[78] = {"addFontColor", drawing::addFontColor};
  t[79] = {"setFontColor", drawing::setFontColor};
  t[80] = {"clipRect", drawing::clipRect};
  t[81] = {"setSeed", setSeedNative};
  t[82] = {"hostPlatform", gamenatives::hostPlatform};
  t[83] = {"hostVersion", gamenatives::hostVersion};
  t[84] = {"sendScoreReport", clientNative<84>};
  t[85] = {"loadImageFile", drawing::loadImageFile};
  t[86] = {"playerIds", clientNative<86>, kMakesNewData};
  t[87] = {"drawPlayerName", clientNative<87>};
  t[88] = {"requestMyScore", clientNative<88>};
  t[89] = {"placeChat", clientNative<89>};
  t[90] = {"openChatInput", clientNative<90>};
  t[91] = {"openUserCard", clientNative<91>};
  t[92] = {"sendGameDataSecondary", clientNative<92>};
  t[93] = {"closeGuide", clientNative<93>};
  t[94] = {"confirmQuit", clientNative<94>};
  t[95] = {"erasePlayerName", clientNative<95>};
  t[96] = {"showScriptAlert", clientNative<96>};
  t[97] = {"openPage", clientNative<97>};
  t[98] = {"textSize", drawing::textSize, kKeepsNoArgument | kMakesNewData};
  t[99] = {"playerName", clientNative<99>, kKeepsNoArgument | kMakesNewData};
  t[101] = {"roomFlag400", clientNative<101>};
  // One native under four numbers.
  t[103] = {"fixedZero", gamenatives::fixedZero};
  t[104] = {"fixedZero", gamenatives::fixedZero};
  t[105] = {"purchase", clientNative<105>};
  t[106] = {"fixedZero", gamenatives::fixedZero};
  t[107] = {"fixedZero", gamenatives::fixedZero};
  t[109] = {"openWebDialog", clientNative<109>};
  t[110] = {"highlightTap", clientNative<110>};
  t[111] = {"soundCreate", clientNative<111>};
  t[112] = {"soundPlay", clientNative<112>};
  t[113] = {"soundPause", clientNative<113>};
  t[114] = {"soundStop", clientNative<114>};
  t[115] = {"soundDestroy", clientNative<115>};
  t[116] = {"soundIsPlaying", clientNative<116>};
  t[117] = {"soundDuration", clientNative<117>};
  t[118] = {"soundPosition", clientNative<118>};
  t[119] = {"soundPrepare", clientNative<119>};
  t[120] = {"soundSeek", clientNative<120>};
  t[121] = {"soundEnabled", clientNative<121>};
  t[122] = {"takeScreenshot", clientNative<122>};
  t[123] = {"encodeImage", clientNative<123>, kKeepsNoArgument | kMakesNewData};
  t[124] = {"saveToAlbum", clientNative<124>};
  return t;
}

}  // namespace

// Built at compile time, so the table is already complete when the initialisers of other static
// objects run.
constinit const std::array<NativeEntry, kNativeCount> kNatives = makeNatives();

ScriptValue callNative(uint8_t id, STLScriptCore& core, const NativeArgs& args) {
  const NativeFunction function = kNatives[id].function;
  return function ? function(core, args) : kNullValue;
}

// Fill the table completely before passing it, as other threads may use it from the store on.
// Passing null makes the client's natives answer null again. A call that loaded the former table
// may still be running after this returns.
void installClientNatives(const ClientNativeTable* table) {
  installedClientNatives.store(table, std::memory_order_release);
}

// The caller owns the state: randomNative passes one of the core's seed slots, so each slot runs a
// sequence of its own.
int32_t rand_r(uint32_t* state) {
  return platform::minimalStandardNext(*state, kZeroSeedState);
}

namespace {

// The text's UTF-16 units, each cut to its low 8 bits; nothing when the bytes are not UTF-8.
// A long text is decoded a piece at a time, each piece ending before a character's first byte
// (the pieces of a well-formed text are well formed, and an ill-formed text has an ill-formed
// piece): the working copy stays small, and `budget`, when given, looks at the clock between
// pieces.
void decodeLatin1(std::string& out, std::string_view data, int caseChange,
                  ScriptBudget* budget = nullptr) {
  constexpr size_t kPiece = size_t{1} << 20;
  // Remembered so that a failure can cut the output back to what the caller already had in it.
  const size_t start = out.size();
  out.reserve(start + data.size());  // a character a byte at most
  for (size_t at = 0; at < data.size();) {
    size_t end = std::min(data.size(), at + kPiece);
    // If the cut falls inside a character, it moves back over continuation bytes (10xxxxxx) to the
    // first byte. Three steps are enough, since a UTF-8 character has at most four bytes, and a
    // piece is far longer than that, so the loop still advances.
    for (int back = 0; back < 3 && end < data.size() && (data[end] & 0xC0) == 0x80; ++back) --end;
    const std::optional<platform::String> text =
        platform::fromUtf8Strict(data.substr(at, end - at));
    if (!text) {
      // An ill-formed piece also drops the pieces decoded before it: the text is added whole or
      // not at all.
      out.resize(start);
      return;
    }
    for (char16_t unit : *text) {
      uint32_t c = unit;
      // Latin-1 letters only: A–Z and À–Þ (but not ×) against a–z and à–þ (but not ÷).
      const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
      // The letters are tested on the full unit, before the cut to 8 bits, so U+0141, whose low
      // byte is that of "A", is not taken for a capital. ß and ÿ lie outside both ranges and stay
      // as they are.
      const bool lower = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
      // A negative caseChange lowers, a positive one raises and 0 leaves letters alone. The two
      // cases lie 0x20 apart: À (0xC0) becomes à (0xE0).
      if (caseChange < 0 && upper) c += 0x20;
      if (caseChange > 0 && lower) c -= 0x20;
      // Larger units lose their high byte for good: U+0142 becomes 0x42, "B", and encoding it back
      // does not restore it.
      out.push_back(static_cast<char>(c & 0xFF));
    }
    at = end;
    if (budget && at < data.size())
      budget->lookAtTime(ScriptBudget::stepsFor(data.size() - at, scriptrates::kDecodeByte));
  }
}

}  // namespace

// Appends to `out`. Ill-formed data adds nothing and is not reported, so a caller cannot tell it
// from an empty text.
void makeUTF8String(std::string& out, std::string_view data, ScriptBudget* budget) {
  decodeLatin1(out, data, 0, budget);
}

void makeUTF8CaseString(std::string& out, std::string_view data, bool lower, ScriptBudget* budget) {
  decodeLatin1(out, data, lower ? -1 : 1, budget);
}

void makeUTF8Data(std::string& out, std::string_view latin1) {
  out.reserve(out.size() + 2 * latin1.size());  // two bytes a character at most
  for (char ch : latin1) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // The top two bits go into the first byte and the low six into the second: é, 0xE9, becomes
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// `shift` is the number of bits per digit and must be 1 to 4: 0 would never use up the value, and
// more would index past the 16 digits. The buffer holds the longest case, 32 binary digits.
void toUnsignedString(uint32_t value, int shift, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint32_t mask = (1u << shift) - 1;
  char digits[32];
  int n = 0;
  // Digits come out lowest first and are then added in reverse: 26 with shift 4 yields "a", then
  // "1", and reads "1a". The test stands at the end so that 0 still gives one digit.
  do {
    digits[n++] = kDigits[value & mask];
    value >>= shift;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace ombrix
