#pragma once
// The cookies of HTTP requests, shared by every client that uses the store (the process-wide
// store stands for the device's shared cookie storage, which accepted every cookie).
//
// Cookies follow RFC 6265: a Set-Cookie without Domain is sent back to its host only; one
// with Domain to that domain and its subdomains, when the answering host lies in that domain
// (a Domain without an inner dot is refused unless it is the host itself, as there is no
// public-suffix list here); Path, Secure, Expires and Max-Age (which wins) are kept;
// an expired cookie deletes its namesake. Expiry is wall time of the store's clock.
// Sizes are capped: a cookie over 4096 bytes is refused, a domain keeps its 50 newest and the
// store its 3000 newest cookies.
//
// Threads: every operation is safe from any thread (one lock; no callbacks).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/HttpUrl.h"

namespace platform {

struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, without a leading dot
  std::string path;
  bool hostOnly = true;  // sent to `domain` itself only, not to its subdomains
  bool secure = false;   // sent over https only
  bool httpOnly = false;
  std::optional<double> expires;  // wall seconds since 1970; absent for a session cookie
};

class CookieStore {
 public:
  static constexpr size_t kMaxCookieBytes = 4096;
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookies = 3000;

  // The clock gives the wall time that expiry is measured on (Clock::shared() when null).
  explicit CookieStore(std::shared_ptr<Clock> clock = nullptr);

  // The process-wide store; resetSharedForTesting() replaces it with an empty one.
  static std::shared_ptr<CookieStore> shared();
  static void resetSharedForTesting();

  // Takes the Set-Cookie values of a response from `url`.
  void setCookiesFromResponse(const HttpUrl& url, const std::vector<std::string_view>& setCookies);
  // The value of the Cookie header for a request to `url` ("name=value; ..."), or "".
  std::string cookieHeader(const HttpUrl& url) const;

  // Every unexpired cookie, oldest first.
  std::vector<HttpCookie> cookies() const;
  // Deletes every cookie that a request to the host would carry (its own, and those of the
  // domains it lies in), whatever their path.
  void deleteCookiesForHost(std::string_view host);
  void deleteAll();

 private:
  struct Stored {
    HttpCookie cookie;
    uint64_t created;
  };

  double now() const;
  void addLocked(HttpCookie cookie) REQUIRES(mutex_);
  void removeExpiredLocked(double now) REQUIRES(mutex_);

  std::shared_ptr<Clock> clock_;
  mutable Mutex mutex_;
  std::vector<Stored> cookies_ GUARDED_BY(mutex_);
  uint64_t nextCreated_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform
