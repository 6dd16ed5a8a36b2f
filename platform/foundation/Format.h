#pragma once
// The device's format strings: %@ (an object's description), %d %i %u %x %X %o %c %C
// %s %S %f %e %g %p %%, flags, width, precision (also "*"), positions ("%1$@") and the
// length modifiers hh h l ll q z. The device was 32-bit: %d, %ld and %u take 32 bits
// (a wider argument is truncated), %lld and %qd take 64. Widths and precisions, written or
// given by "*", stop at kMaxFormatField, so the output of a format string is bounded by its
// length and its arguments. FormatConversion.h reads one conversion.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/FormatConversion.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

// Anything that can describe itself for "%@".
template <class T>
concept Describable = requires(const T& t) {
  { t.description() } -> std::convertible_to<String>;
};

class FormatArg {
 public:
  enum class Kind : uint8_t { Signed, Unsigned, Double, CString, UString, Object, Pointer };

  template <std::integral T>
  FormatArg(T v) {
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::Signed;
      i_ = v ? 1 : 0;
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::Unsigned;
      i_ = static_cast<int64_t>(static_cast<uint64_t>(v));
    }
  }
  template <class E>
  requires std::is_enum_v<E> FormatArg(E v)
      : FormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
  FormatArg(double v) : kind_(Kind::Double), d_(v) {}
  FormatArg(float v) : kind_(Kind::Double), d_(v) {}
  FormatArg(const char* s) : kind_(Kind::CString), cstr_(s) {}      // UTF-8, for %s
  FormatArg(const char16_t* s) : kind_(Kind::UString), ustr_(s) {}  // for %S or %@
  FormatArg(const std::string& s) : kind_(Kind::CString), cstr_(s.c_str()) {}
  FormatArg(const String& s) : kind_(Kind::Object), text_(&s) {}
  FormatArg(const Value& v) : kind_(Kind::Object), owned_(v.description()), text_(&owned_) {}
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer), p_(nullptr) {}
  template <Describable T>
  requires(!std::is_same_v<T, Value> && !std::is_same_v<T, String>) FormatArg(const T& obj)
      : kind_(Kind::Object), owned_(obj.description()), text_(&owned_) {}
  template <class T>
  FormatArg(T* p) : kind_(Kind::Pointer), p_(p) {
    if constexpr (Describable<T>) {
      kind_ = Kind::Object;
      owned_ = p ? String(p->description()) : String(u"(null)");
      text_ = &owned_;
    }
  }
  template <class T>
  FormatArg(const std::shared_ptr<T>& p) : FormatArg(p.get()) {}

  FormatArg(const FormatArg&) = delete;
  FormatArg& operator=(const FormatArg&) = delete;

  Kind kind() const { return kind_; }
  int64_t asInt() const;
  double asDouble() const;
  String asText() const;  // what %@ prints
  std::string asCString() const;
  const void* asPointer() const { return kind_ == Kind::Pointer ? p_ : nullptr; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  double d_ = 0;
  const char* cstr_ = nullptr;
  const char16_t* ustr_ = nullptr;
  const void* p_ = nullptr;
  String owned_;
  const String* text_ = nullptr;
};

String formatArgs(StringView fmt,
                  std::initializer_list<std::reference_wrapper<const FormatArg>> args);

template <class... Args>
String format(StringView fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgs(fmt, {});
  } else {
    return [&](const auto&... wrapped) {
      return formatArgs(fmt, {std::cref(wrapped)...});
    }(FormatArg(args)...);
  }
}

// Same, for format strings written as UTF-8 literals in code.
template <class... Args>
String format(std::string_view fmt, const Args&... args) {
  return format(StringView(fromUtf8(fmt)), args...);
}
template <class... Args>
String format(const char* fmt, const Args&... args) {
  return format(std::string_view(fmt), args...);
}
template <class... Args>
String format(const char16_t* fmt, const Args&... args) {
  return format(StringView(fmt), args...);
}

}  // namespace platform
