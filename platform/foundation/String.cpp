#include "platform/foundation/String.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Both conversions write through a buffer on the stack, handed to the output a piece at a
// time: the output is never filled ahead (a string of UTF-16 units is filled a unit at a
// time), and runs of ASCII, the most of most texts, go a word at a time.
constexpr size_t kPiece = 512;
// Units and bytes are moved between words in memory order.
static_assert(std::endian::native == std::endian::little);

// The buffer: units written into it, handed to `out` whenever the next ones would not fit,
// and at the end.
template <typename Text>
class Pieces {
 public:
  using Unit = typename Text::value_type;
  explicit Pieces(Text& out) : out_(out) {}
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  // Room for `units` more.
  void room(size_t units) {
    if (used_ + units > kPiece) flush();
  }
  void push(Unit unit) { piece_[used_++] = unit; }
  // `units` units, as they lie in memory at `from`.
  void copy(const void* from, size_t units) {
    std::memcpy(piece_ + used_, from, units * sizeof(Unit));
    used_ += units;
  }
  void flush() {
    out_.append(piece_, used_);
    used_ = 0;
  }

 private:
  Text& out_;
  Unit piece_[kPiece];
  size_t used_ = 0;
};

constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080ull;
// Any of a word's four UTF-16 units past ASCII.
constexpr uint64_t kPastAsciiOfEachUnit = 0xFF80FF80FF80FF80ull;

}  // namespace

std::string toUtf8(StringView text) {
  std::string out;
  out.reserve(text.size());
  appendUtf8(text, out);
  return out;
}

void appendUtf8(StringView text, std::string& out) {
  Pieces pieces(out);
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (i + 4 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & kPastAsciiOfEachUnit) == 0) {
        // The low byte of each unit, in order.
        const uint64_t bytes = (word & 0xFF) | ((word >> 8) & 0xFF00) | ((word >> 16) & 0xFF0000) |
                               ((word >> 24) & 0xFF000000);
        const auto four = static_cast<uint32_t>(bytes);
        pieces.room(4);
        pieces.copy(&four, 4);
        i += 4;
        continue;
      }
    }
    uint32_t c = s[i++];
    pieces.room(4);
    if (c < 0x80) {
      pieces.push(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    if (c < 0x800) {
      pieces.push(static_cast<char>(0xC0 | (c >> 6)));
      pieces.push(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {  // includes lone surrogates
      pieces.push(static_cast<char>(0xE0 | (c >> 12)));
      pieces.push(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      pieces.push(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      pieces.push(static_cast<char>(0xF0 | (c >> 18)));
      pieces.push(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      pieces.push(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      pieces.push(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  pieces.flush();
}

String fromUtf8(std::string_view bytes) {
  // No text has more code units than bytes: room is made once.
  String out;
  out.reserve(bytes.size());
  Pieces pieces(out);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & kHighBitOfEachByte) == 0) {
        // Each byte widened to a unit, four to a word, in order.
        const auto widen = [](uint64_t four) {
          four = (four | (four << 16)) & 0x0000FFFF0000FFFFull;
          return (four | (four << 8)) & 0x00FF00FF00FF00FFull;
        };
        const uint64_t low = widen(word & 0xFFFFFFFF), high = widen(word >> 32);
        pieces.room(8);
        pieces.copy(&low, 4);
        pieces.copy(&high, 4);
        i += 8;
        continue;
      }
    }
    const unsigned char b = s[i];
    pieces.room(2);
    if (b < 0x80) {
      pieces.push(b);
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF && cont(1)) {
      pieces.push(static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
      const uint32_t c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (c < 0x800) {  // overlong
        pieces.push(0xFFFD);
        ++i;
        continue;
      }
      pieces.push(static_cast<char16_t>(c));
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const uint32_t c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                         (s[i + 3] & 0x3F);
      if (c < 0x10000 || c > 0x10FFFF) {
        pieces.push(0xFFFD);
        ++i;
        continue;
      }
      pieces.push(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      pieces.push(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      i += 4;
    } else {
      pieces.push(0xFFFD);
      ++i;
    }
  }
  pieces.flush();
  return out;
}

std::optional<String> fromUtf8Strict(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Lead byte → sequence length and the allowed range of the second byte (which rules out
    // overlong forms, surrogates and code points above U+10FFFF).
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    uint32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return std::nullopt;
    }
    if (n - i < length || s[i + 1] < low || s[i + 1] > high) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    i += length;
  }
  return out;
}

StringView trimWhitespaceAndNewlines(StringView text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isWhitespaceOrNewline(text[begin])) ++begin;
  while (end > begin && isWhitespaceOrNewline(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace platform
