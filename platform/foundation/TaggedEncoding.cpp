/*
 * Turns a Value tree into a compact byte string and back. Each value is a tag byte followed by its
 * payload, with multi-byte numbers little-endian and containers holding their elements inline.
 * Writing goes from dumps through dumpo to the recursive write, and a refusal anywhere inside
 * drops the whole value. Reading goes from loads through loadi and loadi2 to the recursive read,
 * which takes its bytes from an InputStream that also carries the nesting depth and the
 * reservation budget. Failed reads yield an absent Value.
 */
#include "platform/foundation/TaggedEncoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/foundation/Console.h"

namespace platform {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// These numbers are the stored format: changing one makes bytes already written unreadable. The
// variants of a kind differ in the width of the count or integer that follows. kTagIntArray and
// kTagStringArray are understood by read but not produced by write, which sends every array
// element with its own tag.
enum Tag : uint8_t {
  kTagNull = 0,
  kTagInt8 = 1,
  kTagInt16 = 2,
  kTagInt32 = 3,
  kTagArray = 4,
  kTagArrayLong = 5,
  kTagData = 6,
  kTagDataMedium = 7,
  kTagDataLong = 8,
  kTagIntArray = 9,
  kTagString = 10,
  kTagStringArray = 11,
  kTagInt64 = 12,
  kTagDictionary = 13,
  kTagDictionaryLong = 14,
};

// Shifting rather than copying memory gives the same bytes on any host. The unsigned cast keeps
// negative values exact: int16_t -2 is written as FE FF.
template <class T>
void putLE(OutputStream& out, T v) {
  static_assert(std::is_integral_v<T>);
  uint8_t bytes[sizeof(T)];
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
  out.write(bytes, sizeof(T));
}

// The inverse of putLE. It reads byte by byte, so p needs no alignment, but sizeof(T) bytes must
// be there: callers take them from the stream first.
template <class T>
T getLE(const uint8_t* p) {
  std::make_unsigned_t<T> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
  return static_cast<T>(u);
}

// Where a refusal's reason goes: the console, or a caller's text (dumps with `why`), which
// logs it at its level.
thread_local String* refusalReason = nullptr;

// Answers false so that a writer can refuse and return in one statement.
bool refuse(const String& reason) {
  if (refusalReason)
    *refusalReason = reason;
  else
    platform::consoleLog(u"Error: " + reason);
  return false;
}

// A value whose counts do not fit the format is refused whole: writing a truncated
// count would desynchronise every byte after it.
bool refuseDepth() {
  return refuse(u"can't dump a value nested this deep");
}

bool refuseCount(size_t n) {
  return refuse(platform::format("can't dump %llu entries, at most 65535 fit", uint64_t{n}));
}

// The caller has already checked n against kMaxEncodedCount, since the cast to 16 bits would drop
// higher bits. A count of 300 gives the long tag and then 2C 01.
void writeCount(OutputStream& out, size_t n, uint8_t shortTag, uint8_t longTag) {
  if (n <= 0xFF) {
    out.put(shortTag);
    out.put(static_cast<uint8_t>(n));
  } else {
    out.put(longTag);
    putLE<uint16_t>(out, static_cast<uint16_t>(n));
  }
}

// The length counts UTF-16 units, not bytes, and has no short form. As in writeCount, the limit is
// checked by the caller.
void writeUnits(OutputStream& out, const String& s) {
  putLE<uint16_t>(out, static_cast<uint16_t>(s.size()));
  if constexpr (std::endian::native == std::endian::little) {
    out.write(s.data(), s.size() * 2);
  } else {
    for (char16_t c : s) putLE<uint16_t>(out, c);
  }
}

// On false, part of the value may already be in `out`; dumpo cuts it off again. `depth` is the
// number of containers around this value, so scalars are accepted at any depth and only a
// container can be too deep.
bool write(OutputStream& out, const Value& value, int depth) {
  switch (value.type()) {
    case Value::Type::Absent:
    // Absent and null share a tag, so the difference is lost: the reader's nullFlag decides which
    // of the two comes back.
    case Value::Type::Null:
      out.put(kTagNull);
      return true;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Double:
    case Value::Type::Decimal: {
      // Booleans and all kinds of number are written as integers and read back as integers, since
      // the format has no tag for the others. The narrowest width that holds the value is chosen:
      // 100 takes one byte after the tag, while 200 is past INT8_MAX and becomes kTagInt16 with C8
      // 00.
      const int64_t v = value.longLongValue();
      if (v >= INT8_MIN && v <= INT8_MAX) {
        out.put(kTagInt8);
        out.put(static_cast<uint8_t>(v));
      } else if (v >= INT16_MIN && v <= INT16_MAX) {
        out.put(kTagInt16);
        putLE<int16_t>(out, static_cast<int16_t>(v));
      } else if (v >= INT32_MIN && v <= INT32_MAX) {
        out.put(kTagInt32);
        putLE<int32_t>(out, static_cast<int32_t>(v));
      } else {
        out.put(kTagInt64);
        putLE<int64_t>(out, v);
      }
      return true;
    }
    case Value::Type::Array: {
      const Array& items = value.arrayValue();
      // Both limits are checked before the tag goes out, but an element further in may still be
      // refused after its siblings were written.
      if (items.size() > kMaxEncodedCount) return refuseCount(items.size());
      if (depth >= kMaxEncodingDepth) return refuseDepth();
      writeCount(out, items.size(), kTagArray, kTagArrayLong);
      for (const Value& v : items)
        if (!write(out, v, depth + 1)) return false;
      return true;
    }
    case Value::Type::Data: {
      const Data& d = value.data();
      // Raw bytes have a third, 32-bit length, so they may be far longer than the 65535 entries
      // allowed to strings and containers.
      if (d.size() <= 0xFF) {
        out.put(kTagData);
        out.put(static_cast<uint8_t>(d.size()));
      } else if (d.size() <= 0xFFFF) {
        out.put(kTagDataMedium);
        putLE<uint16_t>(out, static_cast<uint16_t>(d.size()));
      } else if (d.size() <= UINT32_MAX) {
        out.put(kTagDataLong);
        putLE<uint32_t>(out, static_cast<uint32_t>(d.size()));
      } else {
        return refuseCount(d.size());
      }
      out.write(d.data(), d.size());
      return true;
    }
    case Value::Type::String:
      if (value.string().size() > kMaxEncodedCount) return refuseCount(value.string().size());
      out.put(kTagString);
      writeUnits(out, value.string());
      return true;
    case Value::Type::Dictionary: {
      const Dictionary& dict = value.dictionary();
      if (dict.size() > kMaxEncodedCount) return refuseCount(dict.size());
      if (depth >= kMaxEncodingDepth) return refuseDepth();
      writeCount(out, dict.size(), kTagDictionary, kTagDictionaryLong);
      // Key and value alternate without a separator, in the order readDictionary expects them.
      for (const auto& [k, v] : dict)
        if (!write(out, k, depth + 1) || !write(out, v, depth + 1)) return false;
      return true;
    }
  }
  return false;
}

// Room for count entries, as far as the bytes left and the decode's budget allow; a
// forged count then costs at most the input's length in slots, over the whole decode.
size_t boundedReserve(size_t count, InputStream& in, size_t leastBytesPerEntry) {
  // A dictionary claiming 60000 entries with 10 bytes left reserves at most 10 / 2 = 5. The budget
  // is shared by nested containers, so they cannot each claim the same remaining bytes. This is
  // only a reservation: the container still grows as entries are actually read.
  const size_t n = std::min({count, in.remaining() / leastBytesPerEntry, in.reserveBudget});
  in.reserveBudget -= n;
  return n;
}

bool readUnits(InputStream& in, String& s) {
  uint16_t n;
  if (!in.read(&n, 2)) return false;
  // The two bytes were copied in as they lay, so they are reassembled here into the host's order.
  n = getLE<uint16_t>(reinterpret_cast<const uint8_t*>(&n));
  // The bytes are taken before the string is sized, so a length beyond the input fails without
  // allocating for it.
  const uint8_t* p = in.take(size_t{n} * 2);
  if (!p) return false;
  in.making(size_t{n} * 2);
  s.resize(n);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(s.data(), p, size_t{n} * 2);
  } else {
    for (size_t i = 0; i < n; ++i) s[i] = getLE<uint16_t>(p + 2 * i);
  }
  return true;
}

// Reads one value; false when the input is truncated, malformed or too deep (the
// whole decode then yields absent, never a half-filled container).
bool read(InputStream& in, bool nullFlag, Value& result);

bool readCount(InputStream& in, size_t width, size_t& n) {
  const uint8_t* p = in.take(width);
  if (!p) return false;
  n = width == 1 ? p[0] : getLE<uint16_t>(p);
  return true;
}

bool readArray(InputStream& in, size_t countWidth, Value& result) {
  size_t n;
  if (!readCount(in, countWidth, n)) return false;
  Array items;
  items.reserve(boundedReserve(n, in, 1));
  for (size_t i = 0; i < n; ++i) {
    Value v;
    // Inside containers a null tag is read as kNull, so an element written as absent comes back as
    // null and keeps its position.
    if (!read(in, true, v)) return false;
    items.push_back(std::move(v));
  }
  // The result is assigned only once every element has been read, which is what keeps a partly
  // filled array from getting out.
  result = Value(std::move(items));
  return true;
}

bool readDictionary(InputStream& in, size_t countWidth, Value& result) {
  size_t n;
  if (!readCount(in, countWidth, n)) return false;
  Dictionary dict;
  dict.reserve(boundedReserve(n, in, 2));  // a key and a value
  for (size_t i = 0; i < n; ++i) {
    Value key, value;
    // The key is read with nullFlag false, so a null key arrives as an absent Value, unlike a null
    // value, which stays kNull.
    if (!read(in, false, key) || !read(in, true, value)) return false;
    // A null key has no place in a dictionary: the entry is skipped, the rest kept.
    dict.set(std::move(key), std::move(value));
  }
  result = Value(std::move(dict));
  return true;
}

bool readData(InputStream& in, size_t lengthWidth, Value& result) {
  const uint8_t* p = in.take(lengthWidth);
  if (!p) return false;
  const size_t n = lengthWidth == 1   ? p[0]
                   : lengthWidth == 2 ? getLE<uint16_t>(p)
                                      : getLE<uint32_t>(p);
  // Taking the payload first proves that n bytes exist before n bytes are allocated for the copy.
  const uint8_t* bytes = in.take(n);
  if (!bytes) return false;
  in.making(n);
  result = Value(Data(bytes, bytes + n));
  return true;
}

// Consumes the tag and then exactly the payload it announces, leaving the stream at the next
// value. Containers come back here for each element. `nullFlag` concerns only this value: it
// chooses between kNull and absent for a null tag.
bool read(InputStream& in, bool nullFlag, Value& result) {
  uint8_t tag;
  if (!in.read(&tag, 1)) return false;
  in.making(sizeof(Value));
  const bool container = tag == kTagArray || tag == kTagArrayLong || tag == kTagDictionary ||
                         tag == kTagDictionaryLong || tag == kTagIntArray || tag == kTagStringArray;
  // Checked before the count is read or anything recursed into, because each level of nesting in
  // the input uses a level of the call stack.
  if (container && in.depth >= kMaxEncodingDepth) {
    platform::consoleLog(u"Error: Nesting too deep");
    return false;
  }
  // The depth lives in the stream and must drop again on every way out, including failed reads and
  // exceptions, so a destructor does it.
  struct DepthGuard {
    InputStream& in;
    bool on;
    ~DepthGuard() {
      if (on) --in.depth;
    }
  } guard{in, container};
  if (container) ++in.depth;

  switch (tag) {
    case kTagNull:
      result = nullFlag ? Value(platform::kNull) : Value();
      return true;
    case kTagInt8:
    case kTagInt16:
    case kTagInt32:
    case kTagInt64: {
      const size_t width = tag == kTagInt8 ? 1 : tag == kTagInt16 ? 2 : tag == kTagInt32 ? 4 : 8;
      const uint8_t* p = in.take(width);
      if (!p) return false;
      switch (width) {
        case 1:
          result = Value(static_cast<int8_t>(p[0]));
          break;
        case 2:
          result = Value(getLE<int16_t>(p));
          break;
        case 4:
          result = Value(getLE<int32_t>(p));
          break;
        default:
          result = Value(static_cast<long long>(getLE<int64_t>(p)));
      }
      return true;
    }
    case kTagArray:
      return readArray(in, 1, result);
    case kTagArrayLong:
      return readArray(in, 2, result);
    case kTagData:
      return readData(in, 1, result);
    case kTagDataMedium:
      return readData(in, 2, result);
    case kTagDataLong:
      return readData(in, 4, result);
    // The elements are bare 32-bit integers without tags. All n * 4 bytes are taken at once, so
    // the input already backs the full reservation and boundedReserve is not needed.
    case kTagIntArray: {
      size_t n;
      if (!readCount(in, 2, n)) return false;
      const uint8_t* p = in.take(n * 4);
      if (!p) return false;
      in.making(n * sizeof(Value));
      Array items;
      items.reserve(n);
      for (size_t i = 0; i < n; ++i) items.emplace_back(getLE<int32_t>(p + 4 * i));
      result = Value(std::move(items));
      return true;
    }
    case kTagString: {
      String s;
      if (!readUnits(in, s)) return false;
      result = Value(std::move(s));
      return true;
    }
    case kTagStringArray: {
      size_t n;
      if (!readCount(in, 2, n)) return false;
      Array items;
      items.reserve(boundedReserve(n, in, 2));  // a length each
      for (size_t i = 0; i < n; ++i) {
        String s;
        // These strings have no tag and bypass read, so the slot that read would have reported for
        // each is reported here.
        in.making(sizeof(Value));
        if (!readUnits(in, s)) return false;
        items.emplace_back(std::move(s));
      }
      result = Value(std::move(items));
      return true;
    }
    case kTagDictionary:
      return readDictionary(in, 1, result);
    case kTagDictionaryLong:
      return readDictionary(in, 2, result);
    default:
      platform::consoleLog(u"Error: Unknown Type");
      return false;
  }
}

void logOutOfMemory() {
  try {
    platform::consoleLog(u"Error: Out of memory");
  } catch (const std::bad_alloc&) {
    // no room for the line either; the caller still gets absent
  }
}

}  // namespace

bool InputStream::read(void* to, size_t length) {
  const uint8_t* p = take(length);
  if (!p) return false;
  std::memcpy(to, p, length);
  return true;
}

// A failed take leaves the position where it was and sets exhausted_, which lets loadi2 tell
// truncated input from malformed input. The pointer returned points into the input itself, so it
// is good only as long as those bytes are.
const uint8_t* InputStream::take(size_t length) {
  if (length > remaining()) {
    exhausted_ = true;
    return nullptr;
  }
  const uint8_t* p = p_;
  p_ += length;
  return p;
}

bool dumpo(OutputStream& out, const Value& value) {
  // `out` may already hold earlier values; only what was added from here on is removed on refusal.
  const size_t start = out.data().size();
  if (write(out, value, 0)) return true;
  out.data().resize(start);  // nothing of a refused value stays behind
  return false;
}

// Every accepted value writes at least its tag byte, so an empty result means the value was
// refused.
Data dumps(const Value& value) {
  Data bytes;
  OutputStream out(bytes);
  dumpo(out, value);
  return bytes;
}

Data dumps(const Value& value, String& why) {
  why.clear();
  // The previous target is kept and put back, so a call made while another is collecting its
  // reason does not redirect the outer one.
  String* const outer = refusalReason;
  refusalReason = &why;
  Data bytes = dumps(value);
  refusalReason = outer;
  return bytes;
}

Value loadi2(InputStream& in, bool nullFlag) {
  // A missing tag byte reads as null.
  if (in.remaining() == 0) return nullFlag ? Value(platform::kNull) : Value();
  Value result;
  // Containers that cannot get their memory throw from deep inside read. Both exceptions end here
  // as an absent value, so callers see the same answer as for malformed input.
  try {
    if (read(in, nullFlag, result)) return result;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
    return {};
  } catch (const std::length_error&) {
    logOutOfMemory();
    return {};
  }
  // Unknown tags and excessive depth have logged their own line in read; only running out of bytes
  // is still unreported at this point.
  if (in.exhausted()) platform::consoleLog(u"Error: Truncated data");
  return {};
}

// A null at the top level is answered as absent, so this result alone does not tell a stored null
// from a failed read. Callers that need kNull for it pass nullFlag to loadi2.
Value loadi(InputStream& in) {
  return loadi2(in, false);
}

// Decodes the first value only; bytes after it are left unread and are not an error.
Value loads(const uint8_t* bytes, size_t length) {
  InputStream in(bytes, length);
  return loadi(in);
}

Value loads(const Data& bytes) {
  return loads(bytes.data(), bytes.size());
}

}  // namespace platform
