#pragma once
// The platform's error object: a domain, a code, a localized description and, where one
// failure explains another, the underlying error; optionally a dictionary of further facts
// (user information). Operations that can fail take an
// optional `Error*` out-argument and store the error there when it is given.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/foundation/Format.h"
#include "platform/foundation/String.h"

namespace platform {

class Value;

class Error {
 public:
  Error() = default;  // no error: empty domain, code 0
  Error(String domain, int32_t code, String localizedDescription,
        std::shared_ptr<const Error> underlying = nullptr)
      : domain_(std::move(domain)),
        code_(code),
        localizedDescription_(std::move(localizedDescription)),
        underlying_(std::move(underlying)) {}

  const String& domain() const { return domain_; }
  int32_t code() const { return code_; }
  const String& localizedDescription() const { return localizedDescription_; }
  // Why the failure happened, in words for the user (the system's own reason), or none.
  const std::optional<String>& localizedFailureReason() const { return localizedFailureReason_; }
  void setLocalizedFailureReason(std::optional<String> reason) {
    localizedFailureReason_ = std::move(reason);
  }
  // The error that caused this one, or null.
  const Error* underlyingError() const { return underlying_.get(); }
  // Further facts about the failure (a dictionary), or null.
  const Value* userInfo() const { return userInfo_.get(); }
  void setUserInfo(std::shared_ptr<const Value> userInfo) { userInfo_ = std::move(userInfo); }

  // What "%@" prints for an error.
  String description() const {
    return format(u"Error Domain=%@ Code=%d \"%@\"", domain_, code_, localizedDescription_);
  }

 private:
  String domain_;
  int32_t code_ = 0;
  String localizedDescription_;
  std::optional<String> localizedFailureReason_;
  std::shared_ptr<const Error> underlying_;
  std::shared_ptr<const Value> userInfo_;
};

}  // namespace platform
