/*
 * Reads integers, doubles and number text into a mantissa and a power of ten, and converts them
 * back. fromString checks the syntax and hands its digits to fromDigits, which gathers up to 38 of
 * them; that, fromInteger and exactly all finish in make, which rounds, strips trailing zeros and
 * checks the range. The conversions back, equality and the hash rely on that normal form, for
 * instance to tell a fraction by its negative exponent alone.
 */
#include "platform/foundation/Decimal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace platform {

namespace {

using Mantissa = Decimal::Mantissa;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// n may be at most 38: 10^39 does not fit in 128 bits.
constexpr Mantissa pow10(int n) {
  Mantissa p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

constexpr Mantissa kMantissaLimit = pow10(Decimal::kMaxDigits);  // 10^38, one past the largest

// 1233/4096 is close to log10(2), so the bit width gives the estimate. 999 and 1000 are both 10
// bits wide and give 3; 999 is below 10^3 and has 3 digits, 1000 is not and has 4. Zero counts as
// one digit.
int digitCount(uint64_t v) {
  // From the bit width an estimate that is exact or one short.
  const int estimate = (std::bit_width(v) * 1233) >> 12;
  return estimate + 1 - (estimate < 20 && v < kPow10[estimate] ? 1 : 0) + (v == 0 ? 1 : 0);
}

int digitCount(Mantissa m) {
  if (static_cast<uint64_t>(m >> 64) == 0) {
    const auto v = static_cast<uint64_t>(m);
    int n = 1;
    while (n < 20 && v >= kPow10[n]) ++n;
    return n;
  }
  // A value with a high half is at least 2^64, about 1.8e19, so it has 20 digits or more. Stopping
  // at 39 keeps pow10 within its range.
  int n = 20;
  while (n < 39 && m >= pow10(n)) ++n;
  return n;
}

// Takes the 64-bit remainder when the value fits, which is cheaper than a 128-bit one.
bool divisibleBy10(Mantissa m) {
  if (static_cast<uint64_t>(m >> 64) == 0) return static_cast<uint64_t>(m) % 10 == 0;
  return m % 10 == 0;
}

}  // namespace

Decimal Decimal::fromInteger(int64_t value) {
  const bool negative = value < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude 2^63 has no int64_t.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // make cannot come back empty here: at most 19 digits at exponent 0 is far inside the range.
  return *make(negative, magnitude, 0);
}

std::optional<Decimal> Decimal::make(bool negative, Mantissa mantissa, int64_t exponent,
                                     int roundDigit, bool sticky) {
  // A sticky flag can be ignored here, since a round digit of 0 means that less than half was
  // dropped.
  if (static_cast<uint64_t>(mantissa >> 64) == 0 && roundDigit == 0) {
    // The common case (a number a parser read into 64 bits): nothing to round, and
    // trailing zeros stripped in 64-bit arithmetic.
    auto small = static_cast<uint64_t>(mantissa);
    Decimal d;
    d.negative_ = negative;
    if (small == 0) return d;
    // 1200 with exponent 0 becomes 12 with exponent 2, and its leading digit then stands at 2 + 2
    // - 1 = 3.
    while (small % 10 == 0) {
      small /= 10;
      ++exponent;
    }
    const int digits = digitCount(small);
    const int64_t leading = exponent + digits - 1;
    if (leading > kMaxLeadingExponent) return std::nullopt;
    if (leading < -kMaxLeadingExponent) return d;
    d.mantissa_ = small;
    d.exponent_ = static_cast<int16_t>(exponent);
    return d;
  }
  // A 128-bit mantissa is below 3.5e38, so one pass is enough. The digit cut off here becomes the
  // round digit, and the earlier round digit, now further right, only counts towards sticky.
  while (mantissa >= kMantissaLimit) {
    sticky = sticky || roundDigit != 0;
    roundDigit = static_cast<int>(mantissa % 10);
    mantissa /= 10;
    ++exponent;
  }
  // An exact half goes to the even neighbour: a mantissa ending in 2 with round digit 5 stays, one
  // ending in 3 goes up to 4. With sticky set it is more than half and goes up either way.
  if (roundDigit > 5 || (roundDigit == 5 && (sticky || (mantissa & 1) != 0))) {
    // Thirty-eight nines carry to 10^38, which is one digit too long; dividing by ten loses
    // nothing.
    if (++mantissa == kMantissaLimit) {
      mantissa /= 10;
      ++exponent;
    }
  }
  Decimal d;
  d.negative_ = negative;
  // Must come before the loop below, which would never end on zero.
  if (mantissa == 0) return d;
  while (divisibleBy10(mantissa)) {
    mantissa /= 10;
    ++exponent;
  }
  const int64_t leading = exponent + digitCount(mantissa) - 1;
  if (leading > kMaxLeadingExponent) return std::nullopt;
  if (leading < -kMaxLeadingExponent) return d;  // too small: zero
  d.mantissa_ = mantissa;
  // Fits in 16 bits: with the leading digit within 350 places and at most 38 digits, the exponent
  // lies between -387 and 350.
  d.exponent_ = static_cast<int16_t>(exponent);
  return d;
}

// "1e400" gives nothing because make refuses it, while "1e-400" gives zero.
std::optional<Decimal> Decimal::fromString(std::string_view text) {
  size_t i = 0;
  const auto digitAt = [&](size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (!digitAt(i)) return std::nullopt;
  const size_t integerStart = i;
  // A leading zero stands alone, as JSON requires: "012" stops after the 0 and is refused by the
  // length check at the end.
  if (text[i] == '0') {
    ++i;
  } else {
    while (digitAt(i)) ++i;
  }
  const std::string_view integerDigits = text.substr(integerStart, i - integerStart);
  std::string_view fractionDigits;
  if (i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    while (digitAt(i)) ++i;
    // A point needs a digit after it, so "1." is refused.
    if (i == start) return std::nullopt;
    fractionDigits = text.substr(start, i - start);
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (!digitAt(i)) return std::nullopt;
    // Far past any decimal's range, and far from overflowing what is added to it.
    constexpr int64_t kSaturation = int64_t{1} << 52;
    for (; digitAt(i); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), kSaturation);
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  return fromDigits(negative, integerDigits, fractionDigits, exponent);
}

// "12" and "50" with exponent 0 gather to 1250 with exponent -2, which make strips to 125 with
// exponent -1.
std::optional<Decimal> Decimal::fromDigits(bool negative, std::string_view integerDigits,
                                           std::string_view fractionDigits, int64_t exponent) {
  Mantissa mantissa = 0;
  int significant = 0;
  int roundDigit = 0;
  bool dropped = false;
  bool sticky = false;
  // The first digit past the 38th decides the rounding; those after it only tell whether the rest
  // is more than zero.
  const auto drop = [&](int digit) {
    if (!dropped) {
      roundDigit = digit;
      dropped = true;
    } else {
      sticky = sticky || digit != 0;
    }
  };
  for (const char ch : integerDigits) {
    const int digit = ch - '0';
    if (significant < kMaxDigits) {
      mantissa = mantissa * 10 + static_cast<unsigned>(digit);
      // Leading zeros are not counted, so "0.00012" spends only two of the 38 digits.
      if (mantissa != 0) ++significant;
    } else {
      drop(digit);
      // A dropped integer digit still holds a place, so the exponent grows; a dropped fraction
      // digit leaves it alone.
      ++exponent;
    }
  }
  for (const char ch : fractionDigits) {
    const int digit = ch - '0';
    if (significant < kMaxDigits) {
      mantissa = mantissa * 10 + static_cast<unsigned>(digit);
      if (mantissa != 0) ++significant;
      --exponent;
    } else {
      drop(digit);
    }
  }
  return make(negative, mantissa, exponent, roundDigit, sticky);
}

std::optional<Decimal> Decimal::exactly(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  Decimal zero;
  zero.negative_ = std::signbit(value);
  if (value == 0) return zero;
  const auto bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  // Denormals have no implicit leading bit and share this exponent. Normal numbers get the bit
  // back, and 1075 is the bias 1023 plus the 52 fraction bits.
  int e = -1074;
  if (biased != 0) {
    m |= uint64_t{1} << 52;
    e = biased - 1075;
  }
  // m is not zero here, since zero returned above. For 0.5 this leaves m = 1 and e = -1, which
  // ends as 5 with exponent -1.
  const int zeros = std::countr_zero(m);
  m >>= zeros;
  e += zeros;  // value = m · 2^e with m odd
  if (e >= 0) {
    // m · 2^e = (m / 5^t) · 2^(e - t) · 10^t
    int t = 0;
    while (t < e && m % 5 == 0) m /= 5, ++t;
    const int shift = e - t;
    // The width is tested first because shifting by 128 or more is undefined. Shifting the limit
    // right instead of m left tests the product without overflowing.
    if (shift >= 128 || Mantissa{m} > (kMantissaLimit - 1) >> shift) return std::nullopt;
    return make(negative, Mantissa{m} << shift, t);
  }
  // m / 2^k = m · 5^k / 10^k
  const int k = -e;
  Mantissa five = 1;
  for (int i = 0; i < k; ++i) {
    // 0.1 ends here: its reduced denominator is 2^55, and 5^55 is past 38 digits.
    if (five > (kMantissaLimit - 1) / 5) return std::nullopt;
    five *= 5;
  }
  if (Mantissa{m} > (kMantissaLimit - 1) / five) return std::nullopt;
  return make(negative, m * five, -k);
}

std::optional<int64_t> Decimal::exactInt64() const {
  if (mantissa_ == 0) return 0;
  // In normal form a negative exponent means a fraction. Above 19 the value is past 64 bits, and
  // the index would leave kPow10.
  if (exponent_ < 0 || exponent_ > 19) return std::nullopt;
  const Mantissa limit = negative_ ? Mantissa{1} << 63 : (Mantissa{1} << 63) - 1;
  // Dividing the limit avoids a product that could overflow 128 bits. With exponent 19 the
  // quotient is 0, so everything is refused.
  if (mantissa_ > limit / kPow10[exponent_]) return std::nullopt;
  const auto magnitude = static_cast<uint64_t>(mantissa_ * kPow10[exponent_]);
  return negative_ ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int64_t Decimal::toInt64() const {
  if (exponent_ >= 0) {
    if (const auto exact = exactInt64()) return *exact;
    // With no fraction possible, an empty result can only mean out of range.
    return negative_ ? INT64_MIN : INT64_MAX;
  }
  // With more than 38 places after the point the value is below 1, and pow10 could not hold the
  // divisor.
  if (-exponent_ > kMaxDigits) return 0;
  // The division cuts toward zero because the sign is kept apart: -2.75 is 275 / 100 = 2, then -2.
  const Mantissa whole = mantissa_ / pow10(-exponent_);
  const Mantissa limit = negative_ ? Mantissa{1} << 63 : (Mantissa{1} << 63) - 1;
  if (whole > limit) return negative_ ? INT64_MIN : INT64_MAX;
  const auto magnitude = static_cast<uint64_t>(whole);
  return negative_ ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

double Decimal::toDouble() const {
  if (mantissa_ == 0) return negative_ ? -0.0 : 0.0;
  // Both the mantissa and the power of ten are exact doubles: one rounding, the right one.
  constexpr Mantissa kExactInDouble = Mantissa{1} << 53;
  if (mantissa_ < kExactInDouble && exponent_ >= -22 && exponent_ <= 22) {
    double d = static_cast<double>(static_cast<uint64_t>(mantissa_));
    static constexpr double kScale[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double scale = kScale[exponent_ < 0 ? -exponent_ : exponent_];
    d = exponent_ < 0 ? d / scale : d * scale;
    return negative_ ? -d : d;
  }
  // Otherwise the correctly rounded reading of "<mantissa>e<exponent>".
  char text[64];
  Decimal digits = *this;
  digits.negative_ = false;
  // Exponent 0 makes writeText give the bare mantissa, at most 38 digits, so the buffer has room
  // for "e" and the exponent.
  digits.exponent_ = 0;
  char* p = digits.writeText(text);
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, exponent_).ptr;
  double d = 0;
  const auto result = std::from_chars(text, p, d);
  if (result.ec == std::errc::result_out_of_range)
    d = exponent_ > 0 ? HUGE_VAL : 0.0;  // past the doubles' range either way
  return negative_ ? -d : d;
}

// Goes to the nearest double and back: 0.5 returns equal, while the double nearest 0.1 has no
// 38-digit decimal and gives nothing.
std::optional<double> Decimal::exactDouble() const {
  const double d = toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  const auto back = exactly(d);
  if (back && *back == *this) return d;
  return std::nullopt;
}

// Adds no terminating null; the caller uses the returned end.
char* Decimal::writeText(char* out) const {
  // The mantissa's digits, written backwards from the end of a buffer.
  char digits[40];
  char* first = digits + sizeof digits;
  Mantissa m = mantissa_;
  // Takes 19 digits at a time so that the rest is 64-bit arithmetic. The fixed count keeps the
  // zeros inside a lower group.
  while (static_cast<uint64_t>(m >> 64) != 0) {
    auto low = static_cast<uint64_t>(m % kPow10[19]);
    m /= kPow10[19];
    for (int i = 0; i < 19; ++i, low /= 10) *--first = static_cast<char>('0' + low % 10);
  }
  // The second condition writes one "0" for a zero mantissa.
  for (auto v = static_cast<uint64_t>(m); v != 0 || first == digits + sizeof digits; v /= 10)
    *--first = static_cast<char>('0' + v % 10);
  const auto n = static_cast<int>(digits + sizeof digits - first);

  if (negative_ && mantissa_ != 0) *out++ = '-';
  if (exponent_ >= 0) {
    std::memcpy(out, first, static_cast<size_t>(n));
    out += n;
    if (mantissa_ != 0) {
      std::memset(out, '0', static_cast<size_t>(exponent_));
      out += exponent_;
    }
  } else if (n > -exponent_) {
    // 125 with exponent -1 has 3 - 1 = 2 digits before the point: "12.5".
    const int whole = n + exponent_;
    std::memcpy(out, first, static_cast<size_t>(whole));
    out += whole;
    *out++ = '.';
    std::memcpy(out, first + whole, static_cast<size_t>(-exponent_));
    out += -exponent_;
  } else {
    *out++ = '0';
    *out++ = '.';
    // 5 with exponent -3 needs 3 - 1 = 2 zeros after the point: "0.005".
    std::memset(out, '0', static_cast<size_t>(-exponent_ - n));
    out += -exponent_ - n;
    std::memcpy(out, first, static_cast<size_t>(n));
    out += n;
  }
  return out;
}

std::string Decimal::toString() const {
  char text[kMaxTextLength];
  return std::string(text, writeText(text));
}

size_t Decimal::hash() const {
  // Both zeros compare equal, so they must hash alike whatever their sign.
  if (mantissa_ == 0) return 0;
  const auto low = static_cast<uint64_t>(mantissa_);
  const auto high = static_cast<uint64_t>(mantissa_ >> 64);
  uint64_t h = low * 0x9E3779B97F4A7C15ull;
  h ^= (high + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2));
  h ^= static_cast<uint64_t>(static_cast<uint16_t>(exponent_)) * 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(negative_ ? ~h : h);
}

}  // namespace platform
