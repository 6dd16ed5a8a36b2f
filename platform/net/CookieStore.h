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
// Each cookie is its source's: the outside source (its SourceAllowance) whose request or page
// set it last. A request carries its source (HttpRequest::source: each SDK its own); what
// carries none, and what the jar's web session sets (whose pages cannot be told apart there), is
// the store's own source (OutsideSource::pages() for the client's jar, sdkViews() for the
// SDKs'). Sizes are
// capped for each source apart, so that no source, and no domain, can push out or keep out
// another's cookies: a cookie over 4096 bytes (its Set-Cookie text; its name, value, domain and
// path as kept) is refused; a source's domain (a host, or the domain a Domain attribute names)
// keeps the 50 newest of each setter (the origin, port included, of the response or document that
// set them: the engine's as its web session's loads tell it, CookieJarMirror; or the engine's
// session, where they cannot tell), a new one past that taking the place of that setter's oldest
// there, so that a foreign page at our host's name on another port never evicts what our pages
// set, through the client's requests or the engine; a
// source holds at most 3000, and once full a new cookie of its own is refused unless it replaces
// its namesake or its domain's oldest; and each cookie kept holds its bytes and its record
// (kStoredCookieBytes at most) of its source's memory allowance until it goes, a cookie that
// does not fit there being refused. So a source holds at most 3000 cookies of 4 KiB and their
// records, about 12.5 MiB of its allowance's 256 MiB, whatever any other source sets; the
// store holds that for each source that sets cookies (a handful, named in the client's code).
//
// A store may name its own hosts (setOwnHosts: for the client's jar our web host and Orbis's):
// of each source's 3000, kOwnHostsCookies are then kept for the cookies a request to one of
// them carries, and every other host shares the rest. Our page view's session sets cookies
// for whatever a page in it loads, all as the store's own source: without this, a foreign page
// whose images come from many hosts fills the share, and our hosts take no new cookie (a
// session's sign-in) for the rest of the run.
//
// A web engine with a cookie jar of its own keeps it one with a store through the change
// listener and setCookie/deleteCookie.
//
// Threads: every operation is safe from any thread (one lock, taken before an allowance's); the
// change listener is called on the changing thread, after the change, outside the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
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
  // RFC 6265's least numbers a user agent should keep (6.1), a domain 50 and a store 3000, kept
  // for each source.
  static constexpr size_t kMaxCookiesPerDomain = 50;
  static constexpr size_t kMaxCookiesPerSource = 3000;
  // The most one cookie holds of its source's memory: its text and its record.
  static constexpr size_t kStoredCookieBytes = kMaxCookieBytes + 256;
  // Of a source's share, what other hosts leave to our own (when the store names them): room
  // for our few hosts' 50 each and those of the domains they lie in.
  static constexpr size_t kOwnHostsCookies = 300;

  // The clock gives the wall time that expiry is measured on (Clock::shared() when null). The
  // store's own source is charged for the cookies set without one (none when null: counted
  // apart, charged to no allowance).
  explicit CookieStore(std::shared_ptr<Clock> clock = nullptr,
                       std::shared_ptr<SourceAllowance> ownSource = nullptr);
  // Gives back what its cookies hold of their sources.
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The process-wide store of a jar; null for CookieJar::kNone. resetSharedForTesting()
  // replaces each with an empty one.
  static std::shared_ptr<CookieStore> shared(CookieJar jar);
  static void resetSharedForTesting();

  // Takes the Set-Cookie values of a response from `url` to a request of `source` (the store's
  // own when null).
  void setCookiesFromResponse(const HttpUrl& url, const std::vector<std::string_view>& setCookies,
                              const std::shared_ptr<SourceAllowance>& source = nullptr);
  // The value of the Cookie header for a request to `url` ("name=value; ..."), or "".
  std::string cookieHeader(const HttpUrl& url) const;

  // Every unexpired cookie, oldest first.
  std::vector<HttpCookie> cookies() const;
  // Deletes every cookie that a request to the host would carry (its own, and those of the
  // domains it lies in), whatever their path. A port after the host is not part of it.
  void deleteCookiesForHost(std::string_view host);
  void deleteAll();

  // Stores the cookie as it is (replacing the one of its name, domain and path), as `source`'s
  // (the store's own when null) and `setter`'s (setterOf the origin that set it; empty: the
  // engine's session, which does not say), within the size caps (a cookie they refuse is not
  // kept); an expired one deletes its namesake.
  void setCookie(HttpCookie cookie, const std::shared_ptr<SourceAllowance>& source = nullptr,
                 const std::string& setter = {});
  // The setter a response from `url`, or a document at it, sets cookies as: its origin
  // ("http://host:port").
  static std::string setterOf(const HttpUrl& url);
  // Deletes the cookie of that name, domain and path.
  void deleteCookie(const HttpCookie& cookie);

  // The store's own hosts, asked for each time cookies are set (on the setting thread, outside
  // the store's lock, so it may take locks of its own); a port after a host is no part of it.
  // Empty (the default): no host is kept room for.
  using OwnHosts = std::function<std::vector<std::string>()>;
  void setOwnHosts(OwnHosts hosts);

  // Called after every change of any store's cookies (not their expiry): one listener for
  // the process; an empty one removes it.
  using ChangeListener = std::function<void(CookieStore&)>;
  static void setChangeListener(ChangeListener listener);

 private:
  struct Stored {
    HttpCookie cookie;
    uint64_t created;
    std::shared_ptr<SourceAllowance> source;  // null: the store's own, charged to none
    // The origin whose response or document set it (setterOf); empty for one set as it is
    // without one (the engine's session, where its loads do not tell which).
    std::string setter;
    uint64_t charged;  // of the source's memory
  };
  using Cookies = std::vector<Stored>;

  double now() const;
  void changed();
  std::shared_ptr<SourceAllowance> sourceOrOwn(std::shared_ptr<SourceAllowance> source) const;
  // Our hosts as they are now: lower case, without ports.
  std::vector<std::string> ownHostsNow() const;
  void addLocked(HttpCookie cookie, const std::shared_ptr<SourceAllowance>& source,
                 const std::string& setter, const std::vector<std::string>& ownHosts)
      REQUIRES(mutex_);
  // Erases the cookies `doomed` picks, giving back what they held of their sources.
  template <class Predicate>
  void eraseLocked(Predicate doomed) REQUIRES(mutex_);
  void removeExpiredLocked(double now) REQUIRES(mutex_);

  std::shared_ptr<Clock> clock_;
  const std::shared_ptr<SourceAllowance> ownSource_;
  mutable Mutex mutex_;
  Cookies cookies_ GUARDED_BY(mutex_);
  uint64_t nextCreated_ GUARDED_BY(mutex_) = 0;
  // Its own lock: the hosts are asked for before the store's is taken.
  mutable Mutex ownHostsMutex_;
  std::shared_ptr<const OwnHosts> ownHosts_ GUARDED_BY(ownHostsMutex_);
};

}  // namespace platform
