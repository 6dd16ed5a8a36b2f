#include "core/SJJSON.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/foundation/JsonByteScanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrix {

using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::String;
using platform::Value;

namespace {

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr std::array<bool, 256> kWhitespace = [] {
  std::array<bool, 256> table{};
  for (const char ch : {' ', '\t', '\n', '\v', '\f', '\r'})
    table[static_cast<unsigned char>(ch)] = true;
  return table;
}();

// Bytes that a string takes over as they are: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int b = 0x20; b < 0x80; ++b) table[b] = b != '"' && b != '\\';
  return table;
}();

constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at a time for the runs the parser steps over (plain string bytes,
// indentation): the words are read little-endian, so the lowest flagged byte is the first.
constexpr bool kWordScan = std::endian::native == std::endian::little;

// The high bit of each byte that a string cannot take over as it is: a quote, a backslash,
// a control character or a non-ASCII byte. Exact up to the first flagged byte.
uint64_t specialBytes(uint64_t word) {
  const uint64_t quote = word ^ (kEachByte * '"');
  const uint64_t backslash = word ^ (kEachByte * '\\');
  return (((quote - kEachByte) & ~quote) | ((backslash - kEachByte) & ~backslash) |
          ((word - kEachByte * 0x20) & ~word) | word) &
         kHighBits;
}

// The end of the run of bytes from p (before end) that a string takes over as they are.
// Inline: keys and short strings are mostly one step of it.
[[gnu::always_inline]] inline const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen at a time: as signed bytes, control characters and non-ASCII bytes are both
  // below a space.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmplt_epi8(bytes, space));
    if (const int mask = _mm_movemask_epi8(special))
      return p + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  if constexpr (kWordScan) {
    for (; end - p >= 8; p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (const uint64_t flags = specialBytes(word)) return p + std::countr_zero(flags) / 8;
    }
  }
  while (p != end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The closing quote of a string from p (within its text), or end when it has none: a
// backslash is passed with the byte it escapes.
const char* findStringEnd(const char* p, const char* end) {
  for (;;) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end - p >= 16; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (const int mask = _mm_movemask_epi8(
              _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)))) {
        p += std::countr_zero(static_cast<unsigned>(mask));
        break;
      }
    }
#endif
    while (p != end && *p != '"' && *p != '\\') ++p;
    if (p == end || *p == '"') return p;
    if (end - p < 2) return end;
    p += 2;
  }
}

// Copies n ASCII bytes as code units.
void widenAscii(char16_t* out, const char* in, size_t n) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; n >= 16; n -= 16, in += 16, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
  }
  if (n >= 8) {  // most strings end with a few more
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    n -= 8, in += 8, out += 8;
  }
#endif
  for (; n > 0; --n) *out++ = static_cast<unsigned char>(*in++);
}

// How the writer escapes each ASCII character: 0 not at all, 'u' as \u00XX, otherwise a
// backslash and this letter.
constexpr std::array<char, 128> kWriterEscape = [] {
  std::array<char, 128> table{};
  for (int ch = 0; ch < 0x20; ++ch) table[ch] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

// A string of ASCII bytes, widened sixteen at a time.
String widenedAscii(const char* first, const char* last) {
  String out(static_cast<size_t>(last - first), u'\0');
  widenAscii(out.data(), first, out.size());
  return out;
}

// Error texts are built out of line, so that the recursive scanners and writers keep
// small stack frames.
[[gnu::noinline]] String describe(const char16_t* format, const String& argument) {
  return platform::format(format, argument);
}

[[gnu::noinline]] String describeByte(const char* format, unsigned char byte) {
  return platform::format(format, static_cast<unsigned>(byte));
}

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 sequence at p (p < end, *p >= 0x80) into out (room for two units),
// adds the units written to units and returns the bytes used. Same rules as
// platform::fromUtf8: 3-byte lone surrogates are kept, anything malformed or overlong gives
// U+FFFD for its first byte.
size_t decodeUtf8(const unsigned char* p, const unsigned char* end, char16_t* out, size_t& units) {
  const auto cont = [&](size_t k) {
    return static_cast<size_t>(end - p) > k && (p[k] & 0xC0) == 0x80;
  };
  const unsigned char b = p[0];
  if (b >= 0xC2 && b <= 0xDF && cont(1)) {
    out[0] = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
    units += 1;
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
    const uint32_t c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (c >= 0x800) {
      out[0] = static_cast<char16_t>(c);
      units += 1;
      return 3;
    }
  } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const uint32_t c =
        ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      units += 2;
      return 4;
    }
  }
  out[0] = 0xFFFD;
  units += 1;
  return 1;
}

// Whether the eight bytes at p are all digits; their value if so.
bool eightDigits(const char* p, uint64_t& value) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  // A digit's high nibble is 3, and adding 6 to its low nibble does not carry into it.
  if (((word & 0xF0F0F0F0F0F0F0F0ull) |
       (((word + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) != 0x3333333333333333ull)
    return false;
  // Pairs, then fours, then all eight, the first digit the most significant.
  word = ((word & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  word = ((word & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  value = ((word & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
  return true;
}

// The same for four bytes.
bool fourDigits(const char* p, uint32_t& value) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  if (((word & 0xF0F0F0F0u) | (((word + 0x06060606u) & 0xF0F0F0F0u) >> 4)) != 0x33333333u)
    return false;
  word = ((word & 0x0F0F0F0Fu) * 2561) >> 8;
  value = ((word & 0x00FF00FFu) * 6553601) >> 16;
  return true;
}

// Passes the digits from p, gathering them into mantissa (which wraps around when they
// are more than 19: the caller reads those again).
const char* scanDigits(const char* p, const char* end, uint64_t& mantissa) {
  if constexpr (kWordScan) {
    uint64_t eight;
    while (end - p >= 8 && eightDigits(p, eight)) {
      mantissa = mantissa * 100000000 + eight;
      p += 8;
    }
    uint32_t four;
    if (end - p >= 4 && fourDigits(p, four)) {
      mantissa = mantissa * 10000 + four;
      p += 4;
    }
  }
  for (; p != end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  return p;
}

// Makes room for at least `units` units in a string used as a buffer.
[[gnu::noinline]] void growBuffer(String& buffer, size_t units) {
  const platform::ValueArena::Pause onTheHeap;  // the buffer outlives the document
  buffer.resize(std::max(buffer.size() * 2, units + 64));
}

// Whether two texts of n bytes have the same first and last words (which may overlap).
template <class Word>
bool sameEnds(const char* a, const char* b, size_t n) {
  Word a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether two texts are the same; keys and short strings are compared in words, without
// a call.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8)
    return n > 16 ? std::memcmp(a.data(), b.data(), n) == 0
                  : sameEnds<uint64_t>(a.data(), b.data(), n);
  if (n >= 4) return sameEnds<uint32_t>(a.data(), b.data(), n);
  // One to three bytes: the first, the middle and the last cover them all.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// The longest text a string holds without a block of its own.
const size_t kInlineUnits = String().capacity();

// A hash of a key or short string, eight bytes at a time.
uint32_t hashKey(std::string_view text) {
  uint64_t h = text.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  uint64_t rest = 0;
  for (; i < text.size(); ++i) rest = (rest << 8) | static_cast<unsigned char>(text[i]);
  h = (h ^ rest) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Where the writer puts its text: UTF-8 bytes (Char = char) or UTF-16 code units. Text is
// written straight into spare room at the end of a malloc'd buffer: realloc grows a large
// buffer without copying it, and nothing is filled in before it is written.
template <class Char>
class TextSink {
 public:
  TextSink() = default;
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { std::free(text_); }

  // Room for n more characters, to be written through the pointer and then committed.
  [[gnu::always_inline]] Char* room(size_t n) {
    if (capacity_ - used_ < n) [[unlikely]]
      grow(n);
    return text_ + used_;
  }
  void commit(Char* end) { used_ = static_cast<size_t>(end - text_); }

  void put(char ch) {
    *room(1) = static_cast<Char>(ch);
    ++used_;
  }
  void putAscii(std::string_view ascii) {
    Char* p = room(ascii.size());
    for (const char ch : ascii) *p++ = static_cast<Char>(ch);
    commit(p);
  }
  // A literal's characters, copied without a call (their count is known here).
  template <size_t N>
  void putLiteral(const char (&ascii)[N]) {
    Char* p = room(N - 1);
    for (size_t i = 0; i + 1 < N; ++i) p[i] = static_cast<Char>(ascii[i]);
    commit(p + N - 1);
  }
  // Text that write(room, room + n) puts at room and whose end it answers, straight into
  // the sink when it holds bytes.
  template <size_t N, class Write>
  void putWritten(Write write) {
    if constexpr (std::is_same_v<Char, char>) {
      char* p = room(N);
      commit(write(p, p + N));
    } else {
      char text[N];
      putAscii(std::string_view(text, static_cast<size_t>(write(text, text + N) - text)));
    }
  }
  void putRepeated(size_t n, char ch) {
    Char* p = room(n);
    std::fill(p, p + n, static_cast<Char>(ch));
    commit(p + n);
  }
  using Text = std::conditional_t<std::is_same_v<Char, char>, std::string, String>;
  Text text() const { return Text(text_, used_); }

 private:
  [[gnu::noinline]] void grow(size_t n) {
    const size_t capacity = std::max(capacity_ * 2, used_ + n + 1024);
    auto* grown = static_cast<Char*>(std::realloc(text_, capacity * sizeof(Char)));
    if (grown == nullptr) throw std::bad_alloc();
    text_ = grown;
    capacity_ = capacity;
  }

  Char* text_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// The count of units at the start of `units` (n of them) that go out as they are (printable
// ASCII but a quote or a backslash), copied to out, eight and then four at a time; the rest
// is left to the caller. The caller has room for n units at out.
template <class Char>
[[gnu::always_inline]] inline size_t copyPlainStart(const char16_t* units, size_t n, Char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // A unit is special when it is below a space (signed: non-ASCII units from 0x8000 too),
  // from 0x80 up, or a quote or a backslash.
  const auto special = [](__m128i v) {
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')),
                                                       _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
                                          _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(' ')),
                                                       _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F)))));
  };
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (special(v)) return i;
    if constexpr (std::is_same_v<Char, char>)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
  if (n - i >= 4) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units + i));
    if (special(v) & 0xFF) return i;
    if constexpr (std::is_same_v<Char, char>) {
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
      std::memcpy(out + i, &bytes, 4);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), v);
    }
    i += 4;
  }
#endif
  return i;
}

// A string in double quotes, escaped. UTF-16 output copies every other unit as it is;
// UTF-8 output encodes it, a surrogate pair as one character and a lone surrogate alone.
template <class Char>
[[gnu::noinline]] void appendQuoted(TextSink<Char>& out, const String& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr size_t kMaxPerUnit = 6;  // "\u001f"; a pair is 4 UTF-8 bytes for 2 units
  constexpr size_t kChunk = 4096;    // long strings ask for room a piece at a time
  const size_t n = text.size();
  // Room for both quotes too: a short string is one request.
  Char* p = out.room(std::min(n, kChunk) * kMaxPerUnit + 2);
  *p++ = '"';
  // Most strings are plain ASCII, or start so.
  size_t i = copyPlainStart(text.data(), std::min(n, kChunk), p);
  p += i;
  for (size_t chunkEnd = std::min(n, kChunk); i < n; chunkEnd = std::min(n, i + kChunk)) {
    if (i >= kChunk) {  // the room asked for above is spent
      out.commit(p);
      p = out.room((chunkEnd - i) * kMaxPerUnit + 1);
    }
    for (; i < chunkEnd; ++i) {
      const char16_t unit = text[i];
      if (unit < 0x80) {
        const char escape = kWriterEscape[unit];
        if (escape == 0) {
          *p++ = static_cast<Char>(unit);
        } else if (escape == 'u') {
          *p++ = '\\';
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = kHex[unit >> 4];
          *p++ = kHex[unit & 15];
        } else {
          *p++ = '\\';
          *p++ = escape;
        }
      } else if constexpr (std::is_same_v<Char, char16_t>) {
        *p++ = unit;
      } else {
        uint32_t c = unit;
        if (c < 0x800) {
          *p++ = static_cast<char>(0xC0 | (c >> 6));
          *p++ = static_cast<char>(0x80 | (c & 0x3F));
          continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
          *p++ = static_cast<char>(0xF0 | (c >> 18));
          *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        } else {
          *p++ = static_cast<char>(0xE0 | (c >> 12));
        }
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  *p++ = '"';
  out.commit(p);
}

// A double as plain decimal text (no exponent), from its shortest round-trip digits:
// 1e20 is "100000000000000000000", 1.5e-7 is "0.00000015". Negative zero is "0".
template <class Char>
[[gnu::noinline]] void appendDecimal(TextSink<Char>& out, double value) {
  if (value == 0) {
    out.put('0');
    return;
  }
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific);
  const std::string_view text(scientific, static_cast<size_t>(result.ptr - scientific));
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  char digits[20];  // at most 17 significant digits
  size_t digitCount = 0;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (text[i] != '.') digits[digitCount++] = text[i];
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);

  const std::string_view significant(digits, digitCount);
  if (negative) out.put('-');
  if (exponent < 0) {
    out.putAscii("0.");
    out.putRepeated(static_cast<size_t>(-exponent - 1), '0');
    out.putAscii(significant);
  } else if (digitCount <= static_cast<size_t>(exponent) + 1) {
    out.putAscii(significant);
    out.putRepeated(static_cast<size_t>(exponent) + 1 - digitCount, '0');
  } else {
    out.putAscii(significant.substr(0, static_cast<size_t>(exponent) + 1));
    out.put('.');
    out.putAscii(significant.substr(static_cast<size_t>(exponent) + 1));
  }
}

}  // namespace

// ---- Parsing ----

namespace {
// Puts a value into a slot the scanner has just made, which holds nothing to let go: the
// move constructor, without an assignment's look at what the slot held.
[[gnu::always_inline]] inline void fillFreshSlot(Value& slot, Value&& value) {
  assert(slot.isAbsent());
  std::construct_at(&slot, std::move(value));
}
}  // namespace

#if defined(__SSE2__)
namespace {
// A bit for each of the sixteen bytes at p that is not white space.
[[gnu::always_inline]] inline unsigned nonWhitespace16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Tab, line feed, vertical tab, form feed and carriage return are 0 to 4 above a tab.
  const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i white =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                   _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab));
  return ~static_cast<unsigned>(_mm_movemask_epi8(white)) & 0xFFFFu;
}
}  // namespace
#endif

[[gnu::always_inline]] inline void SJJSON::skipWhitespace() {
  if (c_ != end_ && static_cast<unsigned char>(*c_) <= ' ') {
    // One space (after a colon, say) is the commonest run.
    if (*c_ == ' ' && end_ - c_ > 1 && static_cast<unsigned char>(c_[1]) > ' ') {
      ++c_;
      return;
    }
#if defined(__SSE2__)
    // Then a line break and its indentation, mostly within sixteen bytes.
    if (end_ - c_ >= 16) {
      if (const unsigned other = nonWhitespace16(c_)) {
        c_ += std::countr_zero(other);
        return;
      }
    }
#endif
    skipWhitespaceRun();
  }
}

Value SJJSON::objectWithString(const String* text, Error* error) {
  return parseString(text, false, error);
}

Value SJJSON::fragmentWithString(const String* text, Error* error) {
  return parseString(text, true, error);
}

Value SJJSON::objectWithUTF8(std::string_view bytes, Error* error) {
  return parse(bytes, false, error);
}

Value SJJSON::fragmentWithUTF8(std::string_view bytes, Error* error) {
  return parse(bytes, true, error);
}

Value SJJSON::parseString(const String* text, bool allowScalar, Error* error) {
  if (text == nullptr) {
    if (error) *error = Error(kSJJSONErrorDomain, kSJJSONErrorNoInput, u"Input was 'nil'");
    return {};
  }
  return parse(platform::toUtf8(*text), allowScalar, error);
}

Value SJJSON::parse(std::string_view bytes, bool allowScalar, Error* error) {
  depth_ = 0;
  keyContext_ = 0;
  c_ = bytes.data();
  end_ = bytes.data() + bytes.size();
  error_ = Error();
  depthExceeded_ = false;

  Value value;
  bool ok = false;
  try {
    // The document's containers and strings are carved out of one arena.
    const platform::ValueArena::Scope arena(bytes.size());
    ok = scanValue(value);
  } catch (const std::bad_alloc&) {
    ok = failOutOfMemory();
  } catch (const std::length_error&) {
    ok = failOutOfMemory();
  }
  if (ok) {
    skipWhitespace();
    if (c_ != end_) ok = fail(kSJJSONErrorTrailingText, u"Garbage after JSON");
  }
  if (ok && !allowScalar && !value.isArray() && !value.isDictionary())
    ok = fail(kSJJSONErrorNotContainer, u"Valid fragment, but not JSON");
  c_ = end_ = nullptr;
  releaseScratch();
  if (!ok) {
    if (error) *error = std::move(error_);
    error_ = Error();
    return {};
  }
  return value;
}

bool SJJSON::failOutOfMemory() {
  try {
    return fail(kSJJSONErrorParse, u"Out of memory");
  } catch (const std::bad_alloc&) {
    error_ = Error();  // not even room for the description: a failure without one
    return false;
  }
}

bool SJJSON::fail(int32_t code, platform::StringView description, bool wrap) {
  // Running out of depth fails the whole document; wrapping it once per level would say
  // nothing more and only build a long chain.
  if (wrap && depthExceeded_) return false;
  const platform::ValueArena::Pause onTheHeap;  // the error outlives the document
  std::shared_ptr<const Error> underlying;
  if (wrap && error_.code() != 0) underlying = std::make_shared<const Error>(std::move(error_));
  error_ = Error(kSJJSONErrorDomain, code, String(description), std::move(underlying));
  return false;
}

bool SJJSON::enterContainer(uint32_t limit) {
  if (++depth_ > limit) {
    depthExceeded_ = true;
    return fail(kSJJSONErrorTooDeep, u"Nested too deep");
  }
  return true;
}

uint32_t SJJSON::parseDepthLimit() const {
  return maxDepth_ == 0 ? kDepthCeiling : std::min(maxDepth_, kDepthCeiling);
}

void SJJSON::skipWhitespaceRun() {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a line break and its indentation are passed in one step.
  const char* p = c_;
  for (; end_ - p >= 16; p += 16) {
    if (const unsigned other = nonWhitespace16(p)) {
      c_ = p + std::countr_zero(other);
      return;
    }
  }
  c_ = p;
#endif
  while (c_ != end_ && kWhitespace[static_cast<unsigned char>(*c_)]) {
    ++c_;
    if constexpr (kWordScan) {
      // Indentation comes in runs of spaces: a run is passed eight bytes at a time, and its
      // end within a word in one step.
      while (end_ - c_ >= 8) {
        uint64_t word;
        std::memcpy(&word, c_, 8);
        const uint64_t other = word ^ (kEachByte * ' ');
        if (other != 0) {
          c_ += std::countr_zero(other) / 8;
          break;
        }
        c_ += 8;
      }
    }
  }
}

bool SJJSON::scanValue(Value& out) {
  skipWhitespace();
  if (c_ == end_) return fail(kSJJSONErrorEndOfInput, u"Unexpected end of string");
  switch (*c_) {
    case '[':
      ++c_;
      return scanArray(out);
    case '{':
      ++c_;
      return scanObject(out);
    case '"':
      ++c_;
      return scanSharedString(out);
    case 'n':
      if (!scanLiteral("null", u"Expected 'null'")) return false;
      fillFreshSlot(out, platform::kNull);
      return true;
    case 't':
      if (!scanLiteral("true", u"Expected 'true'")) return false;
      fillFreshSlot(out, true);
      return true;
    case 'f':
      if (!scanLiteral("false", u"Expected 'false'")) return false;
      fillFreshSlot(out, false);
      return true;
    case '+':
      return fail(kSJJSONErrorBadNumber, u"Leading + disallowed in number");
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return scanNumber(out);
    default:
      return fail(kSJJSONErrorParse, u"Unrecognised leading character");
  }
}

bool SJJSON::scanLiteral(std::string_view word, const char16_t* failure) {
  if (static_cast<size_t>(end_ - c_) < word.size() || std::string_view(c_, word.size()) != word)
    return fail(kSJJSONErrorParse, failure);
  c_ += word.size();
  return true;
}

bool SJJSON::scanArray(Value& out) {
  if (!enterContainer(parseDepthLimit())) return false;
  // Elements gather on a stack shared by every level, and move into an array of the
  // right size at the end: no array grows element by element.
  const size_t base = elements_.size();
  for (;;) {
    skipWhitespace();
    if (c_ == end_) return fail(kSJJSONErrorEndOfInput, u"End of input while parsing array");
    if (*c_ == ']') {
      ++c_;
      break;
    }
    if (*c_ != '[' && *c_ != '{') {
      // A scalar is read straight into its slot: only containers push onto the stacks.
      elements_.emplace();
      if (!scanValue(*elements_.at(elements_.size() - 1)))
        return fail(kSJJSONErrorParse, u"Expected value while parsing array", true);
    } else {
      Value element;  // not a slot of the stack: deeper levels may move the stack
      if (!scanValue(element))
        return fail(kSJJSONErrorParse, u"Expected value while parsing array", true);
      elements_.emplace(std::move(element));
    }
    // A comma is optional between elements, but may not close the array.
    skipWhitespace();
    if (c_ != end_ && *c_ == ',') {
      ++c_;
      skipWhitespace();
      if (c_ != end_ && *c_ == ']')
        return fail(kSJJSONErrorTrailingComma, u"Trailing comma disallowed in array");
    }
  }
  --depth_;
  if (elements_.size() == base) {
    // Empty arrays abound (and are copied before any change): one per document serves
    // them all.
    if (emptyArray_.isAbsent()) emptyArray_ = Value(Array());
    out = emptyArray_;
    return true;
  }
  Value* const first = elements_.at(base);
  Value* const last = elements_.at(elements_.size());
  fillFreshSlot(out, Value(Array(std::make_move_iterator(first), std::make_move_iterator(last))));
  elements_.dropMovedFrom(base);
  return true;
}

bool SJJSON::scanObject(Value& out) {
  if (!enterContainer(parseDepthLimit())) return false;
  const size_t base = members_.size();
  // The key this object is the value of (or is in an array under): its members' keys are
  // guessed from it.
  const uint32_t context = keyContext_;
  for (size_t member = 0;; ++member) {
    skipWhitespace();
    if (c_ == end_) return fail(kSJJSONErrorEndOfInput, u"End of input while parsing object");
    if (*c_ == '}') {
      ++c_;
      break;
    }
    if (*c_ != '"') return fail(kSJJSONErrorParse, u"Object key string expected");
    ++c_;
    uint32_t keyHash = 0;
    const Value* key = scanKey(keyHash, context, member);
    if (key == nullptr) return fail(kSJJSONErrorParse, u"Object key string expected", true);
    // The key goes straight into its entry (which deeper levels may move: it is found
    // again by its place).
    const size_t at = members_.size();
    members_.emplace(std::piecewise_construct, std::forward_as_tuple(*key),
                     std::forward_as_tuple());
    memberHashes_.push_back(keyHash);
    skipWhitespace();
    if (c_ == end_) return fail(kSJJSONErrorEndOfInput, u"End of input while parsing object");
    if (*c_ != ':') return fail(kSJJSONErrorParse, u"Expected ':' separating key and value");
    ++c_;
    skipWhitespace();
    bool scanned;
    if (c_ != end_ && *c_ != '{' && *c_ != '[') {
      // A scalar is read straight into its entry: only containers push onto the stacks.
      scanned = scanValue(members_.at(at)->second);
    } else {
      Value value;
      keyContext_ = keyHash;
      scanned = scanValue(value);
      keyContext_ = context;
      if (scanned) fillFreshSlot(members_.at(at)->second, std::move(value));
    }
    if (!scanned)
      return fail(kSJJSONErrorParse,
                  describe(u"Object value expected for key: %@", members_.at(at)->first.string()),
                  true);
    skipWhitespace();
    if (c_ != end_ && *c_ == ',') {
      ++c_;
      skipWhitespace();
      if (c_ != end_ && *c_ == '}')
        return fail(kSJJSONErrorTrailingComma, u"Trailing comma disallowed in object");
    }
  }
  --depth_;
  if (members_.size() == base) {
    if (emptyDictionary_.isAbsent()) emptyDictionary_ = Value(Dictionary());
    out = emptyDictionary_;
    return true;
  }
  // A repeated key replaces the earlier value, in the earlier place.
  fillFreshSlot(out, Value(Dictionary::fromEntries(members_.at(base), members_.size() - base,
                                                   memberHashes_.data() + base)));
  members_.dropMovedFrom(base);
  memberHashes_.resize(base);
  return true;
}

const Value* SJJSON::scanKey(uint32_t& hash, uint32_t context, size_t member) {
  // Objects under the same key tend to have the same keys in the same order: the key last
  // seen at this member of an object under this key is the first guess, and when the text
  // here is that key's, up to a closing quote, it needs no scanning.
  const size_t guess =
      ((context + static_cast<uint32_t>(member)) * 0x9E3779B9u >> 24) % KeyTable::kGuesses;
  if (const Value* key = keys_.matchGuess(guess, c_, end_, hash)) return key;
  // Keys repeat from object to object: a plain one is read once per document and shared.
  const char* p = skipPlain(c_, end_);
  if (p == end_ || *p != '"') {
    if (!scanStringValue(keyScratch_, p)) return nullptr;
    hash = Dictionary::keyHash(keyScratch_);
    return &keyScratch_;
  }
  const std::string_view text(c_, static_cast<size_t>(p - c_));
  c_ = p + 1;
  return &keys_.intern(text, guess, &hash);
}

bool SJJSON::scanStringValue(Value& out, const char* plainUpTo) {
  String text;
  if (!scanString(text, plainUpTo)) return false;
  out = Value(std::move(text));
  return true;
}

bool SJJSON::scanSharedString(Value& out) {
  // Short texts recur as values too ("en", "USD", names of kinds): a plain one is read
  // once per document and shared, like a key.
  constexpr size_t kLongestShared = 32;  // bytes as written
  const char* limit =
      end_ - c_ > static_cast<ptrdiff_t>(kLongestShared) ? c_ + kLongestShared : end_;
  const char* p = skipPlain(c_, limit);
  if (p != limit && *p == '"') {
    const std::string_view text(c_, static_cast<size_t>(p - c_));
    c_ = p + 1;
    if (text.size() <= kInlineUnits) {
      // Held inside the string itself: making it costs less than looking it up.
      fillFreshSlot(out, Value(String(text.begin(), text.end())));
      return true;
    }
    if (!keys_.valueSharingPays()) {
      fillFreshSlot(out, Value(widenedAscii(text.data(), text.data() + text.size())));
      return true;
    }
    fillFreshSlot(out, Value(keys_.intern(text, KeyTable::kNoGuess)));
    return true;
  }
  return scanStringValue(out, p);
}

bool SJJSON::scanString(String& out, const char* plainUpTo) {
  // Most strings are plain ASCII up to the closing quote: take them in one piece.
  const char* p = skipPlain(plainUpTo, end_);
  if (p != end_ && *p == '"') {
    out = widenedAscii(c_, p);
    c_ = p + 1;
    return true;
  }
  // The others are put together in scratch_. Their closing quote is found first: no text
  // gives more code units than it has bytes, so the buffer is made large enough once,
  // and the units are written without a check each.
  const char* const close = findStringEnd(p, end_);
  const auto rawLength = static_cast<size_t>(close - c_);
  if (scratch_.size() < rawLength) [[unlikely]]
    growBuffer(scratch_, rawLength);
  char16_t* const first = scratch_.data();
  char16_t* o = first;
  widenAscii(o, c_, static_cast<size_t>(p - c_));
  o += p - c_;
  while (p != close) {
    const auto b = static_cast<unsigned char>(*p);
    if (kPlainStringByte[b]) {
      // Between words of other scripts the run is often one space.
      *o++ = b;
      if (++p != close && kPlainStringByte[static_cast<unsigned char>(*p)]) {
        const char* run = skipPlain(p, close);
        widenAscii(o, p, static_cast<size_t>(run - p));
        o += run - p;
        p = run;
      }
    } else if (b == '\\') {
      if (++p == close) break;  // the closing quote is escaped: there is none
      const char escape = *p++;
      if (const char16_t unit = platform::jsonEscapedUnit(escape)) {
        *o++ = unit;
        continue;
      }
      c_ = p;
      if (escape != 'u')
        return fail(kSJJSONErrorBadEscape, describeByte("Illegal escape sequence '0x%x'",
                                                        static_cast<unsigned char>(escape)));
      size_t units = 0;
      if (!scanUnicodeEscape(o, units))
        return fail(kSJJSONErrorBadUnicode, u"Broken unicode character", true);
      o += units;
      p = c_;
    } else if (b < 0x20) {
      c_ = p;
      return fail(kSJJSONErrorControlCharacter,
                  describeByte("Unescaped control character '0x%x'", b));
    } else {
      // A word of another script: its characters are of one length, decoded in a row
      // while they are well formed (two bytes for most scripts, three for East Asian).
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      const auto* const uEnd = reinterpret_cast<const unsigned char*>(close);
      if (b >= 0xC2 && b <= 0xDF) {
        while (uEnd - u >= 2 && u[0] >= 0xC2 && u[0] <= 0xDF && (u[1] & 0xC0) == 0x80) {
          *o++ = static_cast<char16_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
          u += 2;
        }
      } else if (b >= 0xE1 && b <= 0xEF) {  // past 0xE0, no three-byte form is overlong
        while (uEnd - u >= 3 && u[0] >= 0xE1 && u[0] <= 0xEF && (u[1] & 0xC0) == 0x80 &&
               (u[2] & 0xC0) == 0x80) {
          *o++ =
              static_cast<char16_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
          u += 3;
        }
      }
      if (u == reinterpret_cast<const unsigned char*>(p)) {  // any other sequence, one by one
        size_t units = 0;
        u += decodeUtf8(u, uEnd, o, units);
        o += units;
      }
      p = reinterpret_cast<const char*>(u);
    }
  }
  c_ = p;
  if (p == end_) return fail(kSJJSONErrorEndOfInput, u"Unexpected EOF while parsing string");
  ++c_;
  out.assign(first, static_cast<size_t>(o - first));
  return true;
}

bool SJJSON::scanUnicodeEscape(char16_t* out, size_t& units) {
  uint32_t unit = 0;
  if (!scanHexQuad(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF)
    return fail(kSJJSONErrorBadUnicode, u"Invalid high character in surrogate pair");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u')
      return fail(kSJJSONErrorBadUnicode, u"Missing low character in surrogate pair");
    c_ += 2;
    uint32_t low = 0;
    if (!scanHexQuad(low)) return fail(kSJJSONErrorBadUnicode, u"Missing hex quad", true);
    if (low < 0xDC00 || low > 0xDFFF)
      return fail(kSJJSONErrorBadUnicode, u"Invalid low surrogate char");
    out[0] = static_cast<char16_t>(unit);
    out[1] = static_cast<char16_t>(low);
    units += 2;
    return true;
  }
  out[0] = static_cast<char16_t>(unit);
  units += 1;
  return true;
}

bool SJJSON::scanHexQuad(uint32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = c_ == end_ ? -1 : hexValue(*c_);
    if (digit < 0) return fail(kSJJSONErrorBadUnicode, u"Missing hex digit in quad");
    unit = unit * 16 + static_cast<uint32_t>(digit);
    ++c_;
  }
  return true;
}

bool SJJSON::scanNumber(Value& out) {
  // Read through a local cursor, stored back before every return.
  const char* p = c_;
  const char* const end = end_;
  const auto failAt = [&](const char16_t* description) {
    c_ = p;
    return fail(kSJJSONErrorBadNumber, description);
  };
  const bool negative = *p == '-';
  if (negative) {
    ++p;
    if (p == end || !isDigit(*p)) return failAt(u"No digits after initial minus");
  }
  // The digits gather into a 64-bit mantissa as they are checked; longer ones are read
  // again into a decimal's 38 digits.
  uint64_t mantissa = 0;
  const char* integerDigits = p;
  if (*p == '0') {
    ++p;
    if (p != end && isDigit(*p)) return failAt(u"Leading 0 disallowed in number");
  } else {
    p = scanDigits(p, end, mantissa);
  }
  const std::string_view integerPart(integerDigits, static_cast<size_t>(p - integerDigits));
  std::string_view fractionPart;
  if (p != end && *p == '.') {
    const char* fraction = ++p;
    if (p == end || !isDigit(*p)) return failAt(u"No digits after decimal point");
    p = scanDigits(p, end, mantissa);
    fractionPart = std::string_view(fraction, static_cast<size_t>(p - fraction));
  }
  bool hasExponent = false;
  int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    hasExponent = true;
    ++p;
    const bool negativeExponent = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !isDigit(*p)) return failAt(u"No digits after exponent");
    // Far past any decimal's range, and far from overflowing what is added to it.
    constexpr int64_t kSaturation = int64_t{1} << 52;
    for (; p != end && isDigit(*p); ++p)
      exponent = std::min(exponent * 10 + (*p - '0'), kSaturation);
    if (negativeExponent) exponent = -exponent;
  }
  c_ = p;

  const size_t digitCount = integerPart.size() + fractionPart.size();
  if (digitCount <= 19) {  // the 64-bit mantissa holds them all
    if (fractionPart.empty() && !hasExponent) {
      // Whole numbers that fit 64 bits stay integers.
      const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
      if (mantissa <= limit) {
        fillFreshSlot(out, Value(negative ? static_cast<int64_t>(0 - mantissa)
                                          : static_cast<int64_t>(mantissa)));
        return true;
      }
    }
    const auto decimal = platform::Decimal::make(
        negative, mantissa, exponent - static_cast<int64_t>(fractionPart.size()));
    if (!decimal) return fail(kSJJSONErrorBadNumber, u"Failed creating decimal instance");
    fillFreshSlot(out, Value(*decimal));
    return true;
  }
  const auto decimal = platform::Decimal::fromDigits(negative, integerPart, fractionPart, exponent);
  if (!decimal) return fail(kSJJSONErrorBadNumber, u"Failed creating decimal instance");
  fillFreshSlot(out, Value(*decimal));
  return true;
}

void SJJSON::releaseScratch() {
  // A huge document leaves no huge stacks behind in a long-lived instance.
  constexpr size_t kKeptCapacity = 1 << 16;
  elements_.clear();
  members_.clear();
  memberHashes_.clear();
  if (elements_.capacity() > kKeptCapacity) elements_.release();
  if (members_.capacity() > kKeptCapacity) {
    members_.release();
    std::vector<uint32_t>().swap(memberHashes_);
  }
  if (scratch_.size() > kKeptCapacity) String().swap(scratch_);
  keys_.clear();
  keyScratch_ = Value();
  emptyArray_ = Value();
  emptyDictionary_ = Value();
}

const Value* SJJSON::KeyTable::matchGuess(size_t guess, const char*& cursor, const char* end,
                                          uint32_t& keyHash) {
  const uint32_t position = guesses_[guess];
  if (position == 0) return nullptr;
  Entry& entry = entries_[position - 1];
  // The entry's text has no quote or backslash: here, followed by a quote, it is all
  // of the key.
  const size_t n = entry.text.size();
  if (static_cast<size_t>(end - cursor) <= n || cursor[n] != '"' ||
      !sameText(entry.text, std::string_view(cursor, n)))
    return nullptr;
  cursor += n + 1;
  if (entry.keyHash == 0) entry.keyHash = Dictionary::keyHash(entry.value);
  keyHash = entry.keyHash;
  return &entry.value;
}

const Value& SJJSON::KeyTable::intern(std::string_view text, size_t guess, uint32_t* keyHash) {
  // A key's hash is worked out the first time the text is a key (0: not yet).
  const auto keyHashOf = [](Entry& entry) {
    if (entry.keyHash == 0) entry.keyHash = Dictionary::keyHash(entry.value);
    return entry.keyHash;
  };
  if (guess != kNoGuess && guesses_[guess] != 0) {
    Entry& entry = entries_[guesses_[guess] - 1];
    if (sameText(entry.text, text)) {
      if (keyHash) *keyHash = keyHashOf(entry);
      return entry.value;
    }
  }
  const uint32_t hash = hashKey(text);
  size_t slot = 0;
  if (guess == kNoGuess) ++valueLookups_;
  if (const Value* kept = find(text, hash, slot)) {
    const auto position = static_cast<uint32_t>(slots_[slot]);
    if (guess != kNoGuess) guesses_[guess] = position;
    if (keyHash) *keyHash = keyHashOf(entries_[position - 1]);
    return *kept;
  }
  if (guess == kNoGuess) ++valueMisses_;
  Value value(String(text.begin(), text.end()));
  const uint32_t valueHash = keyHash ? Dictionary::keyHash(value) : 0;
  if (keyHash) *keyHash = valueHash;
  const Value& added = add(text, hash, slot, std::move(value), valueHash);
  if (guess != kNoGuess && slots_[slot] != 0) guesses_[guess] = static_cast<uint32_t>(slots_[slot]);
  return added;
}

const Value* SJJSON::KeyTable::find(std::string_view raw, uint32_t hash, size_t& slot) {
  if (slots_.empty()) slots_.assign(kSlots, 0);
  constexpr size_t kMask = kSlots - 1;
  for (size_t i = hash & kMask;; i = (i + 1) & kMask) {
    const uint64_t entry = slots_[i];
    if (entry == 0) {
      slot = i;
      return nullptr;
    }
    if (static_cast<uint32_t>(entry >> 32) == hash) {
      const Entry& kept = entries_[static_cast<uint32_t>(entry) - 1];
      if (sameText(kept.text, raw)) {
        slot = i;
        return &kept.value;
      }
    }
  }
}

const Value& SJJSON::KeyTable::add(std::string_view raw, uint32_t hash, size_t slot, Value value,
                                   uint32_t keyHash) {
  if (entries_.size() >= kMaxEntries) {  // enough kept: the rest are made each time
    unkept_ = std::move(value);
    return unkept_;
  }
  entries_.push_back({raw, std::move(value), keyHash, static_cast<uint32_t>(slot)});
  slots_[slot] = (uint64_t{hash} << 32) | entries_.size();
  return entries_.back().value;
}

void SJJSON::KeyTable::clear() {
  unkept_ = Value();
  valueLookups_ = valueMisses_ = 0;
  if (entries_.empty()) return;
  // Only the entries' own slots were ever set: emptying those leaves the whole table empty,
  // at a cost that follows the document instead of the table's size.
  for (const Entry& entry : entries_) slots_[entry.slot] = 0;
  guesses_.fill(0);
  entries_.clear();
}

// ---- Writing ----

void SJJSON::appendEscapedText(String& out, platform::StringView text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  // Runs that go out as they are are appended whole; appendQuoted's escapes in between.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0x80 || kWriterEscape[unit] == 0) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    const char escape = kWriterEscape[unit];
    if (escape == 'u') {
      const char16_t units[] = {u'\\', u'u', u'0', u'0', kHex[unit >> 4], kHex[unit & 15]};
      out.append(units, 6);
    } else {
      out += u'\\';
      out += static_cast<char16_t>(escape);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::optional<String> SJJSON::stringWithObject(const Value& value, Error* error) {
  TextSink<char16_t> out;
  if (!write(value, false, out, error)) return std::nullopt;
  return out.text();
}

std::optional<String> SJJSON::stringWithFragment(const Value& value, Error* error) {
  TextSink<char16_t> out;
  if (!write(value, true, out, error)) return std::nullopt;
  return out.text();
}

std::optional<std::string> SJJSON::utf8WithObject(const Value& value, Error* error) {
  TextSink<char> out;
  if (!write(value, false, out, error)) return std::nullopt;
  return out.text();
}

std::optional<std::string> SJJSON::utf8WithFragment(const Value& value, Error* error) {
  TextSink<char> out;
  if (!write(value, true, out, error)) return std::nullopt;
  return out.text();
}

template <class Out>
bool SJJSON::write(const Value& value, bool allowScalar, Out& out, Error* error) {
  depth_ = 0;
  error_ = Error();
  depthExceeded_ = false;
  const bool ok = allowScalar || value.isArray() || value.isDictionary()
                      ? appendValue(value, out)
                      : fail(kSJJSONErrorNotContainer, u"Not valid type for JSON");
  if (!ok && error) *error = std::move(error_);
  error_ = Error();
  return ok;
}

template <class Out>
bool SJJSON::appendValue(const Value& value, Out& out) {
  switch (value.type()) {
    case Value::Type::Dictionary:
      return appendDictionary(value.dictionary(), out);
    case Value::Type::Array:
      return appendArray(value.arrayValue(), out);
    case Value::Type::String:
      appendQuoted(out, value.string());
      return true;
    case Value::Type::Bool:
      if (value.boolValue())
        out.putLiteral("true");
      else
        out.putLiteral("false");
      return true;
    case Value::Type::Integer:
      out.template putWritten<20>([n = value.longLongValue()](char* first, char* last) {
        return std::to_chars(first, last, n).ptr;  // 20 characters hold any 64-bit integer
      });
      return true;
    case Value::Type::Double:
      // JSON has no infinities and no NaN; the text names the kind, as for data.
      if (!std::isfinite(value.doubleValue()))
        return fail(kSJJSONErrorUnsupportedValue, u"JSON serialisation not supported for Number");
      appendDecimal(out, value.doubleValue());
      return true;
    case Value::Type::Decimal:
      out.template putWritten<platform::Decimal::kMaxTextLength>(
          [decimal = value.decimalValue()](char* first, char*) {
            return decimal.writeText(first);
          });
      return true;
    case Value::Type::Null:
      out.putLiteral("null");
      return true;
    case Value::Type::Data:
      return fail(kSJJSONErrorUnsupportedValue, u"JSON serialisation not supported for Data");
    case Value::Type::Absent:
      break;
  }
  return fail(kSJJSONErrorUnsupportedValue, u"JSON serialisation not supported for (null)");
}

template <class Out>
void SJJSON::appendNewline(Out& out) const {
  out.put('\n');
  out.putRepeated(static_cast<size_t>(depth_) * 2, ' ');
}

// A document is a tree of nodes allocated one by one: asking for the next sibling's node
// while this one is written hides most of the cache misses of the walk.
namespace {
void prefetchNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::Dictionary:
      __builtin_prefetch(&value.dictionary());
      break;
    case Value::Type::Array:
      __builtin_prefetch(&value.arrayValue());
      break;
    case Value::Type::String:
      __builtin_prefetch(&value.string());
      break;
    default:
      break;
  }
}
}  // namespace

template <class Out>
bool SJJSON::appendArray(const Array& array, Out& out) {
  if (!enterContainer(kDepthCeiling)) return false;
  out.put('[');
  const size_t n = array.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n) prefetchNode(array[i + 1]);
    if (i > 0) out.put(',');
    if (humanReadable_) appendNewline(out);
    if (!appendValue(array[i], out)) return false;
  }
  --depth_;
  if (humanReadable_ && !array.empty()) appendNewline(out);
  out.put(']');
  return true;
}

template <class Out>
bool SJJSON::appendDictionary(const Dictionary& dictionary, Out& out) {
  if (!enterContainer(kDepthCeiling)) return false;
  out.put('{');
  bool first = true;
  if (sortKeys_) {
    std::vector<const Dictionary::Entry*> entries;
    entries.reserve(dictionary.size());
    for (const auto& entry : dictionary) {
      if (!entry.first.isString())
        return fail(kSJJSONErrorUnsupportedValue, u"JSON object key must be string");
      entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first.string() < b->first.string(); });
    for (const auto* entry : entries) {
      if (!appendMember(entry->first, entry->second, first, out)) return false;
      first = false;
    }
  } else {
    const Dictionary::Entries& entries = dictionary.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size()) {
        prefetchNode(entries[i + 1].first);
        prefetchNode(entries[i + 1].second);
      }
      if (!appendMember(entries[i].first, entries[i].second, first, out)) return false;
      first = false;
    }
  }
  --depth_;
  if (humanReadable_ && !dictionary.empty()) appendNewline(out);
  out.put('}');
  return true;
}

template <class Out>
bool SJJSON::appendMember(const Value& key, const Value& value, bool first, Out& out) {
  if (!key.isString()) return fail(kSJJSONErrorUnsupportedValue, u"JSON object key must be string");
  if (!first) out.put(',');
  if (humanReadable_) appendNewline(out);
  appendQuoted(out, key.string());
  if (humanReadable_)
    out.putLiteral(" : ");
  else
    out.put(':');
  if (!appendValue(value, out))
    return fail(kSJJSONErrorUnsupportedValue,
                describe(u"Unsupported value for key %@ in object", key.string()), true);
  return true;
}

}  // namespace ombrix
