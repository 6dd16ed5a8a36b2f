#include "platform/foundation/FormatConversion.h"

#include <algorithm>

namespace platform {

namespace {

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Reads the digits at fmt[i], capped at kMaxFormatField; -1 when there are none.
int readDigits(StringView fmt, size_t& i) {
  if (i >= fmt.size() || !isDigit(fmt[i])) return -1;
  int value = 0;
  while (i < fmt.size() && isDigit(fmt[i]))
    value = std::min(value * 10 + (fmt[i++] - u'0'), kMaxFormatField);
  return value;
}

uint8_t flagOf(char16_t c) {
  switch (c) {
    case u'-':
      return FormatConversion::kLeft;
    case u'+':
      return FormatConversion::kPlus;
    case u' ':
      return FormatConversion::kSpace;
    case u'#':
      return FormatConversion::kAlternate;
    case u'0':
      return FormatConversion::kZeroPad;
    default:
      return 0;
  }
}

// A width or precision: "*", digits, or nothing (`none`).
int readField(StringView fmt, size_t& i, int none) {
  if (i < fmt.size() && fmt[i] == u'*') {
    ++i;
    return FormatConversion::kFromArgument;
  }
  const int digits = readDigits(fmt, i);
  return digits >= 0 ? digits : none;
}

}  // namespace

FormatConversion parseConversion(StringView fmt, size_t start) {
  FormatConversion c;
  const size_t n = fmt.size();
  size_t i = start + 1;

  // "n$" is only a position when the '$' follows; otherwise the digits are flags and width.
  {
    size_t j = i;
    const int position = readDigits(fmt, j);
    if (position >= 0 && j < n && fmt[j] == u'$') {
      c.position = static_cast<size_t>(position);
      i = j + 1;
    }
  }
  while (i < n && flagOf(fmt[i])) c.flags |= flagOf(fmt[i++]);
  c.width = readField(fmt, i, FormatConversion::kNone);
  if (i < n && fmt[i] == u'.') {
    ++i;
    c.precision = readField(fmt, i, 0);
  }
  // Modifiers combine as they come: "hh" is Char, a third 'h' makes it Short again.
  for (; i < n; ++i) {
    const char16_t m = fmt[i];
    if (m == u'h') {
      c.length = c.length == LengthModifier::Short ? LengthModifier::Char : LengthModifier::Short;
    } else if (m == u'l') {
      c.length = c.length == LengthModifier::Long ? LengthModifier::LongLong : LengthModifier::Long;
    } else if (m == u'q' || m == u'L') {
      c.length = LengthModifier::LongLong;
    } else if (m == u'z' || m == u't' || m == u'j') {
      c.length = LengthModifier::Size;
    } else {
      break;
    }
  }
  if (i < n) c.conversion = fmt[i++];
  c.end = i;
  return c;
}

}  // namespace platform
