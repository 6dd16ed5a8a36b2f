#include "platform/net/Digest.h"

#include <openssl/evp.h>

namespace platform {
namespace {

std::string digestHex(std::string_view bytes, const EVP_MD* kind) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  return digestHex(bytes, EVP_md5());
}

std::string sha1Hex(std::string_view bytes) {
  return digestHex(bytes, EVP_sha1());
}

}  // namespace platform
