#include "platform/net/Digest.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {
namespace {

// The algorithm fetched once: naming it on every call (EVP_md5()) makes libcrypto look it
// up among its providers each time, which cost more than hashing a URL. A context per thread
// is reused for the same reason.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string digestHex(std::string_view bytes, const EVP_MD* kind) {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || !EVP_DigestInit_ex2(context.get(), kind, nullptr) ||
      !EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) ||
      !EVP_DigestFinal_ex(context.get(), digest, &length))
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  static const EVP_MD* const kMd5 = fetched("MD5", EVP_md5());
  return digestHex(bytes, kMd5);
}

std::string sha1Hex(std::string_view bytes) {
  static const EVP_MD* const kSha1 = fetched("SHA1", EVP_sha1());
  return digestHex(bytes, kSha1);
}

}  // namespace platform
