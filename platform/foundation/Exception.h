#pragma once
// The platform's exception object: a name, a reason and user information. Code that raises
// one throws it; the boundaries that catch exceptions (storage loading, packet handling,
// script calls) report its fields.
#include <exception>
#include <string>
#include <utility>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

class Exception : public std::exception {
 public:
  Exception(String name, String reason, Value userInfo = Value())
      : name_(std::move(name)),
        reason_(std::move(reason)),
        userInfo_(std::move(userInfo)),
        what_(toUtf8(name_) + ": " + toUtf8(reason_)) {}

  const String& name() const { return name_; }
  const String& reason() const { return reason_; }
  // A dictionary, or absent.
  const Value& userInfo() const { return userInfo_; }

  // What "%@" prints for an exception: its reason.
  String description() const { return reason_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  String name_;
  String reason_;
  Value userInfo_;
  std::string what_;
};

// Names of the exceptions the platform itself raises.
inline constexpr const char16_t* kNSInternalInconsistencyException =
    u"NSInternalInconsistencyException";
inline constexpr const char16_t* kNSInvalidArgumentException = u"NSInvalidArgumentException";
inline constexpr const char16_t* kNSRangeException = u"NSRangeException";

}  // namespace platform
