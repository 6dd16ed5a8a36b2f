/*
 * Converts values to a compact tagged text and back. `svtWrite` appends a value's tag and content,
 * recursing through arrays, while `SvtReader` moves one position forward through the text and
 * recurses the same way. A malformed part at any depth makes the whole read fail, so the caller
 * gets a complete value or nothing.
 */
#include "platform/webkit/ScriptValueText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace platform {

namespace {

// Bounds the recursion of `SvtReader::read`, so that deeply nested text cannot exhaust the stack.
constexpr int kMaxNesting = 64;

void svtAppendNumber(String& out, std::string_view digits) {
  out.append(digits.begin(), digits.end());
}

void svtWrite(const Value& value, String& out) {
  switch (value.type()) {
    case Value::Type::Null:
      out += u'n';
      return;
    case Value::Type::Bool:
      out += value.boolValue() ? u't' : u'f';
      return;
    case Value::Type::Integer:
      out += u'd';
      svtAppendNumber(out, std::to_string(value.longLongValue()));
      out += u';';
      return;
    case Value::Type::Double:
    case Value::Type::Decimal: {
      const double d = value.doubleValue();
      out += u'd';
      if (std::isnan(d)) {
        // Spelled out by hand because `std::to_chars` would write "nan" and "inf", which script
        // does not read as numbers.
        svtAppendNumber(out, "NaN");
      } else if (std::isinf(d)) {
        svtAppendNumber(out, d < 0 ? "-Infinity" : "Infinity");
      } else {
        // The shortest form that reads back as the same double takes at most 24 characters, so the
        // result of `to_chars` needs no error check.
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
        svtAppendNumber(out, std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)));
      }
      out += u';';
      return;
    }
    case Value::Type::String: {
      const String& text = value.string();
      out += u's';
      svtAppendNumber(out, std::to_string(text.size()));
      out += u':';
      const size_t start = out.size();
      out += text;
      // Lone surrogates would not survive the page's UTF-8.
      for (size_t i = start; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 &&
            out[i + 1] <= 0xDFFF) {
          // A proper pair is stepped over whole, so its low half is not taken for a lone one.
          ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          // One unit replaces one unit, so the count already written ahead of the text stays
          // right.
          out[i] = u'\uFFFD';
        }
      }
      return;
    }
    case Value::Type::Array: {
      const Array& items = value.arrayValue();
      out += u'a';
      svtAppendNumber(out, std::to_string(items.size()));
      out += u':';
      // Items follow one another with no separator, since each shows its own end: an array of true
      // and null is "a2:tn".
      for (const Value& item : items) svtWrite(item, out);
      return;
    }
    case Value::Type::Absent:
    case Value::Type::Data:
    case Value::Type::Dictionary:
      out += u'u';
      return;
  }
}

class SvtReader {
 public:
  // Holds a view, not a copy: the text must outlive the reader.
  explicit SvtReader(StringView text) : text_(text) {}

  std::optional<Value> read(int depth) {
    if (pos_ >= text_.size() || depth > kMaxNesting) return std::nullopt;
    switch (text_[pos_++]) {
      case u'u':
        return Value();
      case u'n':
        return Value(kNull);
      case u't':
        return Value(true);
      case u'f':
        return Value(false);
      case u'd':
        return number();
      case u's': {
        const auto count = counted();
        // `counted` leaves `pos_` at most at the end, so the subtraction cannot wrap; comparing
        // this way also avoids the overflow that `pos_ + *count` could have. For "s2:hi", `pos_`
        // is 3 and 2 units remain, just enough.
        if (!count || *count > text_.size() - pos_) return std::nullopt;
        Value text(String(text_.substr(pos_, *count)));
        pos_ += *count;
        return text;
      }
      case u'a': {
        const auto count = counted();
        // Every item takes at least one code unit.
        if (!count || *count > text_.size() - pos_) return std::nullopt;
        Array items;
        items.reserve(*count);
        for (size_t i = 0; i < *count; ++i) {
          auto item = read(depth + 1);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return Value(std::move(items));
      }
      default:
        return std::nullopt;
    }
  }
  bool atEnd() const { return pos_ == text_.size(); }

 private:
  // Decimal digits up to ':'.
  std::optional<size_t> counted() {
    size_t count = 0;
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
      // Checked before multiplying: at or below this bound, ten times the count plus a digit of 9
      // still fits `size_t`.
      if (count > (SIZE_MAX - 9) / 10) return std::nullopt;
      count = count * 10 + static_cast<size_t>(text_[pos_++] - u'0');
    }
    // At least one digit and the colon are required, so "s:" and "s12" both fail.
    if (pos_ == start || pos_ >= text_.size() || text_[pos_] != u':') return std::nullopt;
    ++pos_;
    return count;
  }

  std::optional<Value> number() {
    const size_t end = text_.find(u';', pos_);
    // Refuses a missing terminator, an empty number and one longer than 40 units.
    if (end == StringView::npos || end == pos_ || end - pos_ > 40) return std::nullopt;
    std::string digits;
    for (size_t i = pos_; i < end; ++i) {
      const char16_t c = text_[i];
      // Non-ASCII units are refused, as narrowing them to `char` could turn them into valid
      // digits.
      if (c > 0x7F) return std::nullopt;
      digits += static_cast<char>(c);
    }
    pos_ = end + 1;
    if (digits == "NaN") return Value(std::nan(""));
    if (digits == "Infinity") return Value(HUGE_VAL);
    if (digits == "-Infinity") return Value(-HUGE_VAL);
    double d = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    // The number must use up all its text and fit a double: "1.5x" and "1e999" both fail.
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
      return std::nullopt;
    // Integral and exactly representable as a 64-bit integer: an integer, as the device's
    // bridge hands whole numbers over.
    if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
        !(d == 0 && std::signbit(d)))
      return Value(static_cast<int64_t>(d));
    return Value(d);
  }

  StringView text_;
  size_t pos_ = 0;
};

}  // namespace

String scriptValueText(const Value& value) {
  String out;
  svtWrite(value, out);
  return out;
}

std::optional<Value> valueFromScriptText(StringView text) {
  SvtReader reader(text);
  auto value = reader.read(0);
  // Text left over after the first value fails the read: "tt" is not taken as true.
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

}  // namespace platform
