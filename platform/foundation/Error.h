#pragma once
// The platform's error object: a domain, a code, a localized description and, where one
// failure explains another, the underlying error. Operations that can fail take an
// optional `Error*` out-argument and store the error there when it is given.
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/foundation/Format.h"
#include "platform/foundation/String.h"

namespace platform {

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
  // The error that caused this one, or null.
  const Error* underlyingError() const { return underlying_.get(); }

  // What "%@" prints for an error.
  String description() const {
    return format(u"Error Domain=%@ Code=%d \"%@\"", domain_, code_, localizedDescription_);
  }

 private:
  String domain_;
  int32_t code_ = 0;
  String localizedDescription_;
  std::shared_ptr<const Error> underlying_;
};

}  // namespace platform
