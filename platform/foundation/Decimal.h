#pragma once
// An exact decimal number, like the device's decimal numbers: a mantissa of up to 38
// decimal digits, a power of ten and a sign. JSON numbers are read into it from their
// exact text, so digits past a double's 17th survive a round trip.
//
// Values are kept normalized (no trailing zero digits in the mantissa; zero has exponent
// 0), so two decimals are equal exactly when their fields are. Zero keeps its sign only
// for the conversion to double (-0.0); it compares equal to zero.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Decimal {
 public:
  using Mantissa = unsigned __int128;
  static constexpr int kMaxDigits = 38;
  // The leading digit of a decimal stands at 10^-350 to 10^350: every finite double fits
  // (2.2e-308 .. 1.8e308, and the denormals down to 4.9e-324), and the plain text of any
  // decimal stays under 400 characters. Smaller magnitudes become zero, larger ones fail.
  static constexpr int kMaxLeadingExponent = 350;

  Decimal() = default;  // zero
  static Decimal fromInteger(int64_t value);
  // The decimal of mantissa × 10^exponent, its mantissa rounded half to even to 38 digits
  // when longer. roundDigit and sticky describe digits already dropped to the right of
  // the mantissa (the first of them, and whether any later one is not zero). Nothing when
  // the magnitude is too large.
  static std::optional<Decimal> make(bool negative, Mantissa mantissa, int64_t exponent,
                                     int roundDigit = 0, bool sticky = false);
  // The decimal of the digits integerDigits.fractionDigits × 10^exponent (digits only,
  // leading zeros allowed), rounded to 38 significant digits.
  static std::optional<Decimal> fromDigits(bool negative, std::string_view integerDigits,
                                           std::string_view fractionDigits, int64_t exponent);
  // A number in JSON's syntax ("-12.5e3"); nothing when malformed or too large.
  static std::optional<Decimal> fromString(std::string_view text);
  // The exact value of a double, when 38 digits hold it (0.5 does; 0.1 does not).
  static std::optional<Decimal> exactly(double value);

  bool negative() const { return negative_; }
  Mantissa mantissa() const { return mantissa_; }
  int exponent() const { return exponent_; }
  bool isZero() const { return mantissa_ == 0; }

  // Explicit conversions. toInt64 cuts a fraction toward zero and saturates at the 64-bit
  // limits; toDouble rounds to the nearest double (±infinity past its range).
  int64_t toInt64() const;
  std::optional<int64_t> exactInt64() const;  // when integral and within 64 bits
  double toDouble() const;
  std::optional<double> exactDouble() const;  // when some double is exactly this value

  // Plain decimal text without exponent: "10000000000000000999", "0.1", "-0.00015".
  std::string toString() const;
  // Writes the text to out (room for kMaxTextLength characters); returns its end.
  char* writeText(char* out) const;
  static constexpr size_t kMaxTextLength = 1 + 2 + kMaxLeadingExponent + kMaxDigits + 1;

  friend bool operator==(const Decimal& a, const Decimal& b) {
    return a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_ &&
           (a.negative_ == b.negative_ || a.mantissa_ == 0);
  }
  size_t hash() const;  // of the fields; Value::hash decides which hash a number takes

 private:
  Mantissa mantissa_ = 0;
  int16_t exponent_ = 0;
  bool negative_ = false;

  friend class Value;
};

}  // namespace platform
