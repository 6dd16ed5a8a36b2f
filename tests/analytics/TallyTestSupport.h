#pragma once
// What the beacon's tests share.

namespace ombrix {

// An application code of the right form (32 hexadecimal digits).
inline constexpr char16_t kCode[] = u"0123456789abcdef0123456789abcdef";

}  // namespace ombrix
