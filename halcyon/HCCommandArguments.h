#pragma once
// A Halcyon command's arguments as its handlers read them: by position, absent past the end,
// and as text where the command wants text.
#include <cstddef>

#include "halcyon/HCValues.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline const platform::Value& hcArg(const platform::Array& a, size_t i) {
  static const platform::Value absent;
  return i < a.size() ? a[i] : absent;
}

// A command's argument as text: a text argument is read where it is, not copied (a command
// may carry megabytes); any other is made as hcTextValue makes it.
class HCArgText {
 public:
  HCArgText(const platform::Array& a, size_t i) {
    const platform::Value& v = hcArg(a, i);
    if (v.isString()) {
      text_ = &v.string();
    } else if (v) {
      made_ = hcTextValue(v);
    }
  }
  HCArgText(const HCArgText&) = delete;
  HCArgText& operator=(const HCArgText&) = delete;
  operator const platform::String&() const { return text_ ? *text_ : made_; }
  operator platform::StringView() const { return text_ ? *text_ : made_; }

 private:
  const platform::String* text_ = nullptr;
  platform::String made_;
};

inline HCArgText hcText(const platform::Array& a, size_t i) {
  return HCArgText(a, i);
}

}  // namespace ombrix
