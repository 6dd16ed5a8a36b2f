#include "platform/foundation/Format.h"

#include <cstdio>
#include <vector>

namespace platform {

int64_t FormatArg::asInt() const {
  switch (kind_) {
    case Kind::Signed:
    case Kind::Unsigned:
      return i_;
    case Kind::Double:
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

struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  int length = 0;  // -2 hh, -1 h, 0 none, 1 l, 2 ll/q, 3 z/t/j
  char16_t conv = 0;
};

void pad(String& out, const String& text, const Conversion& s) {
  String body = text;
  if (s.precision >= 0 && body.size() > static_cast<size_t>(s.precision)) body.resize(s.precision);
  const size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  const bool left = s.flags.find('-') != std::string::npos;
  if (!left && body.size() < width) out.append(width - body.size(), u' ');
  out += body;
  if (left && body.size() < width) out.append(width - body.size(), u' ');
}

// Runs one numeric conversion through the C library with the argument narrowed to
// the device's width for the conversion's length modifier.
void number(String& out, const Conversion& s, const FormatArg& arg) {
  std::string f(1, '%');
  f += s.flags;
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) {
    f += '.';
    f += std::to_string(s.precision);
  }
  char buf[512];
  const char conv = static_cast<char>(s.conv);
  int n = 0;
  switch (conv) {
    case 'd':
    case 'i': {
      const int64_t v = arg.asInt();
      f += "lld";
      long long narrowed;
      if (s.length == -2) narrowed = static_cast<int8_t>(v);
      else if (s.length == -1) narrowed = static_cast<int16_t>(v);
      else if (s.length >= 2) narrowed = v;
      else narrowed = static_cast<int32_t>(static_cast<uint32_t>(v));
      n = std::snprintf(buf, sizeof buf, f.c_str(), narrowed);
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const uint64_t v = static_cast<uint64_t>(arg.asInt());
      f += "ll";
      f += conv;
      unsigned long long narrowed;
      if (s.length == -2) narrowed = static_cast<uint8_t>(v);
      else if (s.length == -1) narrowed = static_cast<uint16_t>(v);
      else if (s.length >= 2) narrowed = v;
      else narrowed = static_cast<uint32_t>(v);
      n = std::snprintf(buf, sizeof buf, f.c_str(), narrowed);
      break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      f += conv;
      n = std::snprintf(buf, sizeof buf, f.c_str(), arg.asDouble());
      break;
    case 'p':
      f += 'p';
      n = std::snprintf(buf, sizeof buf, f.c_str(), arg.asPointer());
      break;
  }
  if (n < 0) return;
  out += fromUtf8(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)));
}

}  // namespace

String formatArgs(StringView fmt, std::initializer_list<std::reference_wrapper<const FormatArg>> list) {
  const std::vector<std::reference_wrapper<const FormatArg>> args(list);
  static const FormatArg kMissing(nullptr);
  size_t next = 0;
  auto take = [&](size_t position) -> const FormatArg& {
    const size_t at = position ? position - 1 : next++;
    return at < args.size() ? args[at].get() : kMissing;
  };

  String out;
  out.reserve(fmt.size() + 16);
  const size_t n = fmt.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = fmt[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < n && fmt[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    Conversion s;
    // position "n$"
    size_t position = 0;
    {
      size_t j = i, v = 0;
      while (j < n && fmt[j] >= u'0' && fmt[j] <= u'9') v = v * 10 + (fmt[j++] - u'0');
      if (j > i && j < n && fmt[j] == u'$') {
        position = v;
        i = j + 1;
      }
    }
    while (i < n && (fmt[i] == u'-' || fmt[i] == u'+' || fmt[i] == u' ' || fmt[i] == u'#' || fmt[i] == u'0'))
      s.flags += static_cast<char>(fmt[i++]);
    auto readNumber = [&](int& field) {
      if (i < n && fmt[i] == u'*') {
        ++i;
        field = static_cast<int>(take(0).asInt());
        if (field < 0) {  // a negative width means left-justified
          if (&field == &s.width) s.flags += '-';
          field = &field == &s.width ? -field : -1;
        }
        return;
      }
      int v = 0;
      bool any = false;
      while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
        v = std::min(v * 10 + (fmt[i++] - u'0'), 4096);
        any = true;
      }
      if (any) field = v;
    };
    readNumber(s.width);
    if (i < n && fmt[i] == u'.') {
      ++i;
      s.precision = 0;
      readNumber(s.precision);
    }
    while (i < n) {
      const char16_t m = fmt[i];
      if (m == u'h') s.length = s.length == -1 ? -2 : -1;
      else if (m == u'l') s.length = s.length == 1 ? 2 : 1;
      else if (m == u'q' || m == u'L') s.length = 2;
      else if (m == u'z' || m == u't' || m == u'j') s.length = 3;
      else break;
      ++i;
    }
    if (i >= n) {  // a dangling "%" is printed as written
      out.append(fmt.substr(start));
      break;
    }
    s.conv = fmt[i++];
    switch (s.conv) {
      case u'@':
        pad(out, take(position).asText(), s);
        break;
      case u's':
        pad(out, fromUtf8(take(position).asCString()), s);
        break;
      case u'S':
        pad(out, take(position).asText(), s);
        break;
      case u'c':
        pad(out, String(1, static_cast<char16_t>(static_cast<uint8_t>(take(position).asInt()))), s);
        break;
      case u'C':
        pad(out, String(1, static_cast<char16_t>(take(position).asInt())), s);
        break;
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
      case u'p':
        number(out, s, take(position));
        break;
      default:  // unknown conversion: keep the text
        out.append(fmt.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace platform
