#pragma once
// The cookies of HTTP requests. The process holds one store for each jar (CookieJar): the
// client's and the SDKs'. Neither reads, sets nor evicts the other's cookies; each is kept one
// with a web session of its own (platform/webkit/CookieJarMirror).
//
// Cookies follow RFC 6265: a Set-Cookie without Domain is sent back to its host only; one
// with Domain to that domain and its subdomains, when the answering host lies in that domain
// (a Domain without an inner dot is refused unless it is the host itself, as there is no
// public-suffix list here); Path, Secure, Expires and Max-Age (which wins) are kept;
// an expired cookie deletes its namesake. Expiry is wall time of the store's clock.
//
// Sizes are capped so that no domain can push out another's cookies: a cookie over 4096 bytes
// is refused; a domain (a host, or the domain a Domain attribute names) keeps its 50 newest,
// a new one past that taking the place of that domain's oldest; a store holds at most 3000,
// and once full a new cookie is refused unless it replaces its namesake or its domain's
// oldest. So a store holds at most 3000 cookies of 4 KiB, 12 MiB, and no host, however many
// hosts it has, evicts a cookie of a domain it does not set.
//
// A web engine with a cookie jar of its own keeps it one with a store through the change
// listener and setCookie/deleteCookie.
//
// Threads: every operation is safe from any thread (one lock); the change listener is called
// on the changing thread, after the change, outside the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/HttpMessage.h"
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
  // RFC 6265's least numbers a user agent should keep (6.1): a domain 50, a store 3000.
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookies = 3000;

  // The clock gives the wall time that expiry is measured on (Clock::shared() when null).
  explicit CookieStore(std::shared_ptr<Clock> clock = nullptr);

  // The process-wide store of a jar; null for CookieJar::kNone. resetSharedForTesting()
  // replaces each with an empty one.
  static std::shared_ptr<CookieStore> shared(CookieJar jar);
  static void resetSharedForTesting();

  // Takes the Set-Cookie values of a response from `url`.
  void setCookiesFromResponse(const HttpUrl& url, const std::vector<std::string_view>& setCookies);
  // The value of the Cookie header for a request to `url` ("name=value; ..."), or "".
  std::string cookieHeader(const HttpUrl& url) const;

  // Every unexpired cookie, oldest first.
  std::vector<HttpCookie> cookies() const;
  // Deletes every cookie that a request to the host would carry (its own, and those of the
  // domains it lies in), whatever their path. A port after the host is not part of it.
  void deleteCookiesForHost(std::string_view host);
  void deleteAll();

  // Stores the cookie as it is (replacing the one of its name, domain and path), within the
  // size caps (a cookie they refuse is not kept); an expired one deletes its namesake.
  void setCookie(HttpCookie cookie);
  // Deletes the cookie of that name, domain and path.
  void deleteCookie(const HttpCookie& cookie);

  // Called after every change of any store's cookies (not their expiry): one listener for
  // the process; an empty one removes it.
  using ChangeListener = std::function<void(CookieStore&)>;
  static void setChangeListener(ChangeListener listener);

 private:
  struct Stored {
    HttpCookie cookie;
    uint64_t created;
  };

  double now() const;
  void changed();
  void addLocked(HttpCookie cookie) REQUIRES(mutex_);
  void removeExpiredLocked(double now) REQUIRES(mutex_);

  std::shared_ptr<Clock> clock_;
  mutable Mutex mutex_;
  std::vector<Stored> cookies_ GUARDED_BY(mutex_);
  uint64_t nextCreated_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform
