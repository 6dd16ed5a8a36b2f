#pragma once
// Message digests as hexadecimal text, on libcrypto: MD5 for the request signatures of web APIs
// that still use them, SHA-1 for the identifiers an SDK derives from device and time (neither
// for security).
// Threads: pure functions.
#include <string>
#include <string_view>

namespace platform {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);
// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
std::string sha1Hex(std::string_view bytes);

}  // namespace platform
