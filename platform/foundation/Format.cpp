#include "platform/foundation/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/foundation/FormatConversion.h"

namespace platform {

int64_t FormatArg::asInt() const {
  switch (kind_) {
    case Kind::Signed:
    case Kind::Unsigned:
      return i_;
    case Kind::Double:
      // Cut toward zero; outside the 64-bit range (where a plain cast is undefined) held to
      // its ends, NaN as 0.
      if (std::isnan(d_)) return 0;
      if (d_ >= 0x1p63) return INT64_MAX;
      if (d_ < -0x1p63) return INT64_MIN;
      return static_cast<int64_t>(d_);
    case Kind::Pointer:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p_));
    default:
      return 0;
  }
}

double FormatArg::asDouble() const {
  switch (kind_) {
    case Kind::Double:
      return d_;
    case Kind::Signed:
      return static_cast<double>(i_);
    case Kind::Unsigned:
      return static_cast<double>(static_cast<uint64_t>(i_));
    default:
      return 0;
  }
}

String FormatArg::asText() const {
  switch (kind_) {
    case Kind::Object:
      return *text_;
    case Kind::CString:
      return cstr_ ? fromUtf8(cstr_) : String(u"(null)");
    case Kind::UString:
      return ustr_ ? String(ustr_) : String(u"(null)");
    case Kind::Pointer:
      return p_ ? format(u"%p", p_) : String(u"(null)");
    case Kind::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.16g", d_);
      return fromAscii(buf);
    }
    case Kind::Unsigned:
      return fromAscii(std::to_string(static_cast<uint64_t>(i_)));
    case Kind::Signed:
      return fromAscii(std::to_string(i_));
  }
  return {};
}

std::string FormatArg::asCString() const {
  switch (kind_) {
    case Kind::CString:
      return cstr_ ? std::string(cstr_) : std::string("(null)");
    default:
      return toUtf8(asText());
  }
}

namespace {

// Hands out the arguments: in order, or by "n$" position. A missing one reads as nil.
class Arguments {
 public:
  explicit Arguments(std::initializer_list<std::reference_wrapper<const FormatArg>> list)
      : list_(list) {}

  const FormatArg& take(size_t position) {
    static const FormatArg kMissing(nullptr);
    const size_t at = position ? position - 1 : next_++;
    return at < list_.size() ? list_.begin()[at].get() : kMissing;
  }

 private:
  std::initializer_list<std::reference_wrapper<const FormatArg>> list_;
  size_t next_ = 0;
};

// Replaces a "*" width or precision by the next argument, taken as the device's 32-bit int.
// A negative width means left-justified and a negative precision means none, as in C.
void resolveStars(FormatConversion& c, Arguments& args) {
  if (c.width == FormatConversion::kFromArgument) {
    const int64_t w = static_cast<int32_t>(args.take(0).asInt());
    if (w < 0) c.flags |= FormatConversion::kLeft;
    c.width = static_cast<int>(std::min<int64_t>(w < 0 ? -w : w, kMaxFormatField));
  }
  if (c.precision == FormatConversion::kFromArgument) {
    const int64_t p = static_cast<int32_t>(args.take(0).asInt());
    c.precision =
        p < 0 ? FormatConversion::kNone : static_cast<int>(std::min<int64_t>(p, kMaxFormatField));
  }
}

// Text conversions: cut to the precision, padded with spaces to the width.
void pad(String& out, StringView text, const FormatConversion& c) {
  if (c.precision >= 0 && text.size() > static_cast<size_t>(c.precision))
    text = text.substr(0, c.precision);
  const size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
  const size_t fill = text.size() < width ? width - text.size() : 0;
  const bool left = c.flags & FormatConversion::kLeft;
  if (!left) out.append(fill, u' ');
  out += text;
  if (left) out.append(fill, u' ');
}

// Narrows an integer argument to what the device's C type for the modifier holds.
int64_t narrowSigned(int64_t v, LengthModifier length) {
  switch (length) {
    case LengthModifier::Char:
      return static_cast<int8_t>(v);
    case LengthModifier::Short:
      return static_cast<int16_t>(v);
    case LengthModifier::LongLong:
    case LengthModifier::Size:
      return v;
    case LengthModifier::None:
    case LengthModifier::Long:
      break;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

uint64_t narrowUnsigned(uint64_t v, LengthModifier length) {
  switch (length) {
    case LengthModifier::Char:
      return static_cast<uint8_t>(v);
    case LengthModifier::Short:
      return static_cast<uint16_t>(v);
    case LengthModifier::LongLong:
    case LengthModifier::Size:
      return v;
    case LengthModifier::None:
    case LengthModifier::Long:
      break;
  }
  return static_cast<uint32_t>(v);
}

// Prints through the C library, which formats numbers exactly as the device's did. The
// fields are capped, so the result is bounded; it is sized by a first try on the stack.
template <class T>
void printC(String& out, const std::string& cFormat, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, cFormat.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out += fromUtf8(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string large(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), cFormat.c_str(), value);
  large.pop_back();
  out += fromUtf8(large);
}

// A numeric conversion: the C format for the conversion, with the argument narrowed to
// the device's width for the length modifier.
void number(String& out, const FormatConversion& c, const FormatArg& arg) {
  std::string f(1, '%');
  if (c.flags & FormatConversion::kLeft) f += '-';
  if (c.flags & FormatConversion::kPlus) f += '+';
  if (c.flags & FormatConversion::kSpace) f += ' ';
  if (c.flags & FormatConversion::kAlternate) f += '#';
  if (c.flags & FormatConversion::kZeroPad) f += '0';
  if (c.width >= 0) f += std::to_string(c.width);
  if (c.precision >= 0) {
    f += '.';
    f += std::to_string(c.precision);
  }
  const char conv = static_cast<char>(c.conversion);
  switch (conv) {
    case 'd':
    case 'i':
      f += "lld";
      printC(out, f, static_cast<long long>(narrowSigned(arg.asInt(), c.length)));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      f += "ll";
      f += conv;
      printC(out, f,
             static_cast<unsigned long long>(
                 narrowUnsigned(static_cast<uint64_t>(arg.asInt()), c.length)));
      break;
    case 'p':
      f += 'p';
      printC(out, f, arg.asPointer());
      break;
    default:  // f F e E g G a A
      f += conv;
      printC(out, f, arg.asDouble());
      break;
  }
}

// Prints one conversion; `text` is its conversion as written, kept where it means
// nothing to the device.
void print(String& out, StringView text, FormatConversion c, Arguments& args) {
  // A "*" takes its argument even where the conversion then turns out unknown.
  resolveStars(c, args);
  switch (c.conversion) {
    case u'%':
      if (text.size() == 2) {
        out += u'%';
      } else {
        out += text;  // "%5%" and the like are no conversion
      }
      break;
    case u'@':
    case u'S':
      pad(out, args.take(c.position).asText(), c);
      break;
    case u's':
      pad(out, fromUtf8(args.take(c.position).asCString()), c);
      break;
    case u'c':
      pad(out,
          String(1, static_cast<char16_t>(static_cast<uint8_t>(args.take(c.position).asInt()))), c);
      break;
    case u'C':
      pad(out, String(1, static_cast<char16_t>(args.take(c.position).asInt())), c);
      break;
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
    case u'p':
      number(out, c, args.take(c.position));
      break;
    default:  // unknown, or the format ended inside the conversion: keep the text
      out += text;
      break;
  }
}

}  // namespace

String formatArgs(StringView fmt,
                  std::initializer_list<std::reference_wrapper<const FormatArg>> list) {
  Arguments args(list);
  String out;
  out.reserve(fmt.size() + 16);
  size_t i = 0;
  while (i < fmt.size()) {
    const size_t percent = fmt.find(u'%', i);
    if (percent == StringView::npos) {
      out += fmt.substr(i);
      break;
    }
    out += fmt.substr(i, percent - i);
    const FormatConversion c = parseConversion(fmt, percent);
    print(out, fmt.substr(percent, c.end - percent), c, args);
    i = c.end;
  }
  return out;
}

}  // namespace platform
