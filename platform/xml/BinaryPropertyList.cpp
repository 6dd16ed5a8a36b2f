/*
 * Turns the bytes of a binary property list into one Value, or into nothing once a part it reaches
 * does not hold up. read takes the sizes and counts from the trailer, checks them against the
 * length and starts at the top object; object, child and decode then call each other down the
 * tree, finding each object through the offset table. Results are kept by object index in
 * decoded_, which also catches cycles. The trailer is checked first because the later reads rely
 * on its figures.
 */
#include "platform/xml/BinaryPropertyList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::xml {

namespace {

constexpr size_t kHeaderSize = 8, kTrailerSize = 32;
constexpr int kMaxDepth = 512;
constexpr size_t kMaxObjects = 1 << 20;
// 11323 days of 86400 seconds: 31 years of 365 days and the 8 leap days among them.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

class BinaryReader {
 public:
  explicit BinaryReader(const Data& bytes) : bytes_(bytes) {}

  std::optional<Value> read() {
    if (!isBinaryPropertyList(bytes_) || bytes_.size() < kHeaderSize + kTrailerSize)
      return std::nullopt;
    const size_t t = bytes_.size() - kTrailerSize;
    offsetSize_ = bytes_[t + 6];
    refSize_ = bytes_[t + 7];
    const uint64_t count = bigEndian(t + 8, 8), top = bigEndian(t + 16, 8),
                   table = bigEndian(t + 24, 8);
    // The order matters: the sizes are known to be non-zero before the division, and table to be
    // at most t before the subtraction. Dividing instead of multiplying keeps a huge count from
    // overflowing: with table 100, t 110 and 2-byte offsets, at most 5 objects pass. A count of 0
    // fails too, as top >= count.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top >= count ||
        table < kHeaderSize || table > t || count > (t - table) / offsetSize_ ||
        count > kMaxObjects)
      return std::nullopt;
    offsetTable_ = static_cast<size_t>(table);
    objectCount_ = static_cast<size_t>(count);
    // The objects end where the offset table begins, so this is the limit that has and offsetOf
    // check against.
    tableEnd_ = static_cast<size_t>(table);
    // Sized once and not resized after, as object holds a reference into it while it recurses.
    decoded_.assign(objectCount_, Decoded{});
    return object(static_cast<size_t>(top), 0);
  }

 private:
  // Checks no bounds itself; its callers do so first.
  uint64_t bigEndian(size_t at, size_t size) const {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | bytes_[at + i];
    return v;
  }
  // The offset of object `ref`, within the objects' part of the file.
  std::optional<size_t> offsetOf(size_t ref) const {
    if (ref >= objectCount_) return std::nullopt;
    const uint64_t offset = bigEndian(offsetTable_ + ref * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= tableEnd_) return std::nullopt;
    return static_cast<size_t>(offset);
  }
  // Compared by subtraction, as at + size could wrap for a size read from the file; the first test
  // keeps the subtraction itself from wrapping.
  bool has(size_t at, uint64_t size) const { return at <= tableEnd_ && size <= tableEnd_ - at; }

  // The count of a marker's low nibble, or of the integer object after it (0xF); `at` moves
  // past what was read.
  std::optional<uint64_t> countAt(uint8_t marker, size_t& at) const {
    const uint8_t low = marker & 0x0F;
    if (low != 0x0F) return low;
    // A length of 20 characters is stored as 5F 10 14: the nibble F, then a one-byte integer
    // object holding 20, so at moves on by 2.
    if (!has(at, 1) || (bytes_[at] & 0xF0) != 0x10) return std::nullopt;
    const size_t size = size_t(1) << (bytes_[at] & 0x0F);
    if (size > 8 || !has(at + 1, size)) return std::nullopt;
    const uint64_t n = bigEndian(at + 1, size);
    at += 1 + size;
    return n;
  }

  // Each object is decoded once and shared by every reference to it (values share their
  // containers), so a container referred to from many places costs one decoding, not one per
  // path to it. A reference back to an object still being decoded is a cycle.
  std::optional<Value> object(size_t ref, int depth) {
    if (depth > kMaxDepth || ref >= objectCount_) return std::nullopt;
    Decoded& entry = decoded_[ref];
    switch (entry.state) {
      case State::kDone:
        // The kept value was checked at the depth where it was first met, and this reference may
        // sit deeper. A value of height 3 met again at depth 510 would reach 513, and is refused.
        if (depth + entry.height > kMaxDepth) return std::nullopt;
        return entry.value;
      case State::kDecoding:
      case State::kFailed:
        return std::nullopt;
      case State::kNew:
        break;
    }
    entry.state = State::kDecoding;
    int height = 0;
    std::optional<Value> value = decode(ref, depth, height);
    if (!value) {
      entry.state = State::kFailed;
      return std::nullopt;
    }
    entry.state = State::kDone;
    entry.value = *value;
    entry.height = height;
    return value;
  }

  // A child of a container at `depth`: `height` becomes at least one more than the child's.
  std::optional<Value> child(size_t ref, int depth, int& height) {
    // A string has height 0, an array of strings 1, an array of those 2. The entry's height can be
    // read here because object has just set it.
    std::optional<Value> value = object(ref, depth + 1);
    if (value) height = std::max(height, decoded_[ref].height + 1);
    return value;
  }

  // The object's value; `height` is how deep its containers nest below it.
  std::optional<Value> decode(size_t ref, int depth, int& height) {
    const std::optional<size_t> start = offsetOf(ref);
    if (!start) return std::nullopt;
    size_t at = *start;
    const uint8_t marker = bytes_[at++];
    const uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return Value(false);
        if (marker == 0x09) return Value(true);
        return std::nullopt;  // the null and fill markers have no value form
      case 0x1: {
        const size_t size = size_t(1) << low;
        if (size > 8 || !has(at, size)) return std::nullopt;
        const uint64_t v = bigEndian(at, size);
        // One byte FF gives 255, while eight bytes FF give -1.
        return Value(static_cast<int64_t>(v));  // 8 bytes: signed
      }
      case 0x2: {
        const size_t size = size_t(1) << low;
        if (!has(at, size)) return std::nullopt;
        if (size == 4) {
          const uint32_t bits = static_cast<uint32_t>(bigEndian(at, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          return Value(static_cast<double>(f));
        }
        if (size != 8) return std::nullopt;
        return Value(doubleAt(at));
      }
      case 0x3:
        if (marker != 0x33 || !has(at, 8)) return std::nullopt;
        return Value(doubleAt(at) + kSecondsFrom1970To2001);
      case 0x4: {
        const std::optional<uint64_t> n = countAt(marker, at);
        if (!n || !has(at, *n)) return std::nullopt;
        return Value(Data(bytes_.begin() + static_cast<long>(at),
                          bytes_.begin() + static_cast<long>(at + *n)));
      }
      case 0x5: {
        const std::optional<uint64_t> n = countAt(marker, at);
        if (!n || !has(at, *n)) return std::nullopt;
        String text;
        for (size_t i = 0; i < *n; ++i) text += static_cast<char16_t>(bytes_[at + i]);
        return Value(std::move(text));
      }
      case 0x6: {
        const std::optional<uint64_t> n = countAt(marker, at);
        // The count is of UTF-16 units, not bytes; the first test keeps its doubling from
        // overflowing.
        if (!n || *n > tableEnd_ / 2 || !has(at, *n * 2)) return std::nullopt;
        String text;
        for (size_t i = 0; i < *n; ++i) text += static_cast<char16_t>(bigEndian(at + 2 * i, 2));
        return Value(std::move(text));
      }
      case 0x8: {
        // The nibble is the size less one, not a power of two as for integers: 0 means one byte, 1
        // means two.
        const size_t size = size_t(low) + 1;
        if (!has(at, size)) return std::nullopt;
        return Value(static_cast<int64_t>(bigEndian(at, size)));
      }
      case 0xA: {
        const std::optional<uint64_t> n = countAt(marker, at);
        // Bounding the count by the number of objects keeps the product from overflowing and
        // limits the reserve below.
        if (!n || *n > objectCount_ || !has(at, *n * refSize_)) return std::nullopt;
        Array items;
        items.reserve(static_cast<size_t>(*n));
        for (size_t i = 0; i < *n; ++i) {
          std::optional<Value> item =
              child(static_cast<size_t>(bigEndian(at + i * refSize_, refSize_)), depth, height);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return Value(std::move(items));
      }
      case 0xD: {
        const std::optional<uint64_t> n = countAt(marker, at);
        if (!n || *n > objectCount_ || !has(at, *n * 2 * refSize_)) return std::nullopt;
        Dictionary entries;
        for (size_t i = 0; i < *n; ++i) {
          // The key references all come first, then the values': with 3 entries and 1-byte
          // references, entry 0 has its key at offset 0 and its value at offset 3.
          std::optional<Value> key =
              child(static_cast<size_t>(bigEndian(at + i * refSize_, refSize_)), depth, height);
          std::optional<Value> value = child(
              static_cast<size_t>(bigEndian(at + (*n + i) * refSize_, refSize_)), depth, height);
          if (!key || !key->isString() || !value) return std::nullopt;
          entries.set(std::move(*key), std::move(*value));
        }
        return Value(std::move(entries));
      }
      default:
        return std::nullopt;
    }
  }

  double doubleAt(size_t at) const {
    const uint64_t bits = bigEndian(at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

  enum class State : uint8_t { kNew, kDecoding, kDone, kFailed };
  struct Decoded {
    State state = State::kNew;
    int height = 0;
    Value value;
  };

  const Data& bytes_;
  std::vector<Decoded> decoded_;  // by object index
  size_t offsetSize_ = 0, refSize_ = 0, offsetTable_ = 0, objectCount_ = 0, tableEnd_ = 0;
};

}  // namespace

bool isBinaryPropertyList(const Data& bytes) {
  // Compares seven characters and leaves the eighth open; the size test keeps the comparison
  // within the bytes.
  return bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), "bplist0", 7) == 0;
}

std::optional<Value> readBinaryPropertyList(const Data& bytes) {
  return BinaryReader(bytes).read();
}

}  // namespace platform::xml
