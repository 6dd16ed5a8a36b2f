#pragma once
// MD5 digests, for the request signatures of web APIs that still use them (not for security).
// Threads: pure function.
#include <string>
#include <string_view>

namespace platform {

// The digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

}  // namespace platform
