/*
 * Turns Set-Cookie text into stored cookies and picks from them what a request sends back. Text
 * from a response goes through parseSetCookie, then addLocked, which applies the caps and the
 * memory charge; setCookie skips the parsing but shares the rest. The cookies sit in one vector in
 * creation order, and both eviction and the order of the Cookie header rest on that. Removal goes
 * through eraseLocked, which returns the charge. Code that changes cookies asks for the clock and
 * the own hosts before it takes the store's lock, and calls the listener after letting it go.
 */
#include "platform/net/CookieStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "platform/foundation/OutsideSource.h"
#include "platform/net/HttpText.h"

namespace platform {

namespace {

// 400 days, or 34,560,000 seconds; it bounds Max-Age and Expires alike.
constexpr double kMaxLifetime = 400.0 * 24 * 3600;  // longer lifetimes are cut to this

// Control characters would let a server smuggle lines into later requests' headers.
bool hasControlCharacters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters, so UTF-8 values would be refused.
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

bool isIpAddress(std::string_view host) {
  // A bracket opens an IPv6 literal; a host of digits and dots alone counts as IPv4.
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// RFC 6265 5.1.3.
bool domainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

// RFC 6265 5.1.4.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // The request path is longer than the cookie's by now, so the index is in range. "/docs" matches
  // "/docs/a" but not "/docsearch".
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// The request path up to its last slash, without it: "/a/b" gives "/a", while "/a" and an empty
// path give "/".
std::string defaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const size_t slash = requestPath.rfind('/');
  if (slash == 0) return "/";
  return std::string(requestPath.substr(0, slash));
}

// A host given with its port ("host:8080", "[::1]:8080") is that host.
std::string_view withoutPort(std::string_view host) {
  // A colon inside brackets is no port: in "[::1]" a "]" follows the last colon, so nothing is
  // cut. A bare "::1" has several colons and no bracket, and stays whole too. front() is read only
  // once a colon was found, so the host is not empty there.
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos &&
                                            host.find(']', colon) == std::string_view::npos &&
                                            (host.front() == '[' || host.find(':') == colon))
    host = host.substr(0, colon);
  return host;
}

// Whether a request to one of the hosts carries the cookie.
bool sentToAny(const HttpCookie& c, const std::vector<std::string>& hosts) {
  return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& host) {
    // An empty host list gives false, so a store that names no hosts treats no cookie as its own
    // hosts'.
    return c.hostOnly ? host == c.domain : domainMatches(host, c.domain);
  });
}

// Source, setter and hostOnly take no part: a cookie set by one source replaces or deletes the
// namesake of another, and a host-only cookie shares its slot with a domain cookie of the same
// domain.
bool sameSlot(const HttpCookie& a, const HttpCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// The cookie as it is kept: what its source's memory holds of it, and what is weighed against
// the cookie's cap.
size_t keptTextBytes(const HttpCookie& c) {
  return c.name.size() + c.value.size() + c.domain.size() + c.path.size();
}

// One Set-Cookie value (RFC 6265 5.2), or absent when it is to be ignored.
std::optional<HttpCookie> parseSetCookie(const HttpUrl& url, std::string_view text, double now) {
  if (text.size() > CookieStore::kMaxCookieBytes || hasControlCharacters(text)) return std::nullopt;
  const size_t semicolon = text.find(';');
  std::string_view pair = text.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  const size_t equals = pair.find('=');
  // A pair without "=" is ignored rather than kept as a nameless value; "a=b=c" splits at the
  // first "=", giving the value "b=c".
  if (equals == std::string_view::npos) return std::nullopt;
  HttpCookie cookie;
  cookie.name = trimFieldSpace(pair.substr(0, equals));
  cookie.value = trimFieldSpace(pair.substr(equals + 1));
  if (cookie.name.empty()) return std::nullopt;

  // Both expiries are gathered apart and weighed after the loop, so that Max-Age wins whichever of
  // the two comes first in the text.
  std::optional<double> maxAgeExpiry;
  std::optional<double> expiresAt;
  std::string domainAttribute;
  std::string pathAttribute;
  while (!attributes.empty()) {
    const size_t end = attributes.find(';');
    std::string_view attribute = attributes.substr(0, end);
    attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
    const size_t eq = attribute.find('=');
    const std::string_view key = trimFieldSpace(attribute.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos
                                       ? std::string_view()
                                       : trimFieldSpace(attribute.substr(eq + 1));
    if (equalsIgnoringAsciiCase(key, "expires")) {
      // curl_getdate needs a terminated string, which a view into the header is not. A date it
      // cannot read leaves expiresAt as it was.
      const std::string date(value);
      const time_t t = curl_getdate(date.c_str(), nullptr);
      if (t != -1) expiresAt = static_cast<double>(t);
    } else if (equalsIgnoringAsciiCase(key, "max-age")) {
      int64_t seconds = 0;
      const char* first = value.data();
      const char* last = value.data() + value.size();
      auto [ptr, ec] = std::from_chars(first, last, seconds);
      // Anything but a whole number skips this attribute alone, not the cookie: "10x" stops before
      // the end and "+5" is no number to from_chars. An overflowing number still has all its
      // digits consumed, so it passes on to the next line.
      if (value.empty() || ec == std::errc::invalid_argument || ptr != last) continue;
      if (ec == std::errc::result_out_of_range) seconds = value.front() == '-' ? -1 : INT64_MAX;
      // Zero or less becomes a time already past, which setCookiesFromResponse takes as an order
      // to delete the namesake. A huge value such as 99999999999999999999 was set to INT64_MAX
      // above and is cut to 400 days here.
      maxAgeExpiry = seconds <= 0 ? now - 1 : now + std::min(double(seconds), kMaxLifetime);
    } else if (equalsIgnoringAsciiCase(key, "domain")) {
      std::string_view domain = value;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      // Lowered because the host comparisons below are exact; an empty Domain counts as none
      // given.
      if (!domain.empty()) domainAttribute = asciiLowered(domain);
    } else if (equalsIgnoringAsciiCase(key, "path")) {
      pathAttribute = value;
    } else if (equalsIgnoringAsciiCase(key, "secure")) {
      cookie.secure = true;
    } else if (equalsIgnoringAsciiCase(key, "httponly")) {
      cookie.httpOnly = true;
    }
  }

  if (maxAgeExpiry) {
    cookie.expires = maxAgeExpiry;
  } else if (expiresAt) {
    // Only the far end is cut; a past date stays past and so still deletes.
    cookie.expires = std::min(*expiresAt, now + kMaxLifetime);
  }

  if (domainAttribute.empty() || domainAttribute == url.host) {
    cookie.hostOnly = true;
    cookie.domain = url.host;
  } else {
    // A domain must hold the answering host, and be more than a top-level name.
    if (!domainMatches(url.host, domainAttribute) || domainAttribute.find('.') == std::string::npos)
      return std::nullopt;
    cookie.hostOnly = false;
    cookie.domain = domainAttribute;
  }
  // A missing path, or one that does not begin with a slash, falls back to the directory of the
  // request: an answer from "/shop/cart" sets its cookie for "/shop".
  cookie.path = pathAttribute.starts_with('/') ? pathAttribute : defaultPath(url.path);
  return cookie;
}

// Guards both pointers below, so that two threads asking first for the same jar get one store.
std::mutex gSharedMutex;
std::shared_ptr<CookieStore> gClient;
std::shared_ptr<CookieStore> gSdk;

std::mutex gListenerMutex;
std::shared_ptr<const CookieStore::ChangeListener> gListener;

// The source of what a jar's web session sets, and of its requests that name none: our pages
// for the client's jar, the SDK views no SDK named for the SDKs'.
std::shared_ptr<CookieStore> makeShared(CookieJar jar) {
  // The null clock makes now() read Clock::shared() at each call.
  return std::make_shared<CookieStore>(
      nullptr,
      (jar == CookieJar::kClient ? OutsideSource::pages() : OutsideSource::sdkViews()).allowance());
}

}  // namespace

CookieStore::CookieStore(std::shared_ptr<Clock> clock, std::shared_ptr<SourceAllowance> ownSource)
    : clock_(std::move(clock)), ownSource_(std::move(ownSource)) {}

CookieStore::~CookieStore() {
  // The allowances are shared and can outlive the store, so the charges must be returned here.
  MutexLock lock(mutex_);
  eraseLocked([](const Stored&) { return true; });
}

std::shared_ptr<CookieStore> CookieStore::shared(CookieJar jar) {
  if (jar == CookieJar::kNone) return nullptr;
  std::lock_guard lock(gSharedMutex);
  std::shared_ptr<CookieStore>& store = jar == CookieJar::kClient ? gClient : gSdk;
  if (!store) store = makeShared(jar);
  return store;
}

void CookieStore::resetSharedForTesting() {
  // Swaps only the pointers: whoever still holds an earlier store goes on using that one.
  std::lock_guard lock(gSharedMutex);
  gClient = makeShared(CookieJar::kClient);
  gSdk = makeShared(CookieJar::kSdk);
}

std::shared_ptr<SourceAllowance> CookieStore::sourceOrOwn(
    std::shared_ptr<SourceAllowance> source) const {
  return source ? source : ownSource_;
}

double CookieStore::now() const {
  return clock_ ? clock_->now() : Clock::shared().now();
}

void CookieStore::setChangeListener(ChangeListener listener) {
  std::lock_guard lock(gListenerMutex);
  // An empty function is stored as null, so changed() has only the pointer to test.
  gListener = listener ? std::make_shared<const ChangeListener>(std::move(listener)) : nullptr;
}

void CookieStore::changed() {
  std::shared_ptr<const ChangeListener> listener;
  {
    std::lock_guard lock(gListenerMutex);
    // The copy keeps the listener alive through the call even if another thread replaces it
    // meanwhile, and calling it outside the lock lets it call setChangeListener itself. Callers
    // must have let go of mutex_ too, as the listener gets the store and may read it.
    listener = gListener;
  }
  if (listener) (*listener)(*this);
}

void CookieStore::setOwnHosts(OwnHosts hosts) {
  MutexLock lock(ownHostsMutex_);
  ownHosts_ = hosts ? std::make_shared<const OwnHosts>(std::move(hosts)) : nullptr;
}

// The provider is copied under its lock and run outside it. Its hosts are stripped of ports and
// lowered to compare exactly with cookie domains; those left empty are dropped.
std::vector<std::string> CookieStore::ownHostsNow() const {
  std::shared_ptr<const OwnHosts> provider;
  {
    MutexLock lock(ownHostsMutex_);
    provider = ownHosts_;
  }
  std::vector<std::string> hosts;
  if (!provider) return hosts;
  for (const std::string& host : (*provider)()) {
    const std::string_view bare = withoutPort(host);
    if (!bare.empty()) hosts.push_back(asciiLowered(bare));
  }
  return hosts;
}

void CookieStore::setCookiesFromResponse(const HttpUrl& url,
                                         const std::vector<std::string_view>& setCookies,
                                         const std::shared_ptr<SourceAllowance>& source) {
  if (setCookies.empty()) return;
  // One reading of the clock serves the whole batch, so Max-Age=0, stored as t - 1, surely counts
  // as expired below.
  const double t = now();
  const std::shared_ptr<SourceAllowance> allowance = sourceOrOwn(source);
  const std::vector<std::string> ownHosts = ownHostsNow();
  const std::string setter = setterOf(url);
  {
    MutexLock lock(mutex_);
    removeExpiredLocked(t);
    for (std::string_view text : setCookies) {
      std::optional<HttpCookie> cookie = parseSetCookie(url, text, t);
      if (!cookie) continue;
      if (cookie->expires && *cookie->expires <= t) {
        // The values are taken in order, so a deletion also removes a namesake set earlier in the
        // same response.
        eraseLocked([&](const Stored& s) { return sameSlot(s.cookie, *cookie); });
        continue;
      }
      addLocked(std::move(*cookie), allowance, setter, ownHosts);
    }
  }
  // Once for the batch, not for each cookie.
  changed();
}

std::string CookieStore::setterOf(const HttpUrl& url) {
  // The port is written even when it is the scheme's usual one, so that equal origins give equal
  // text.
  return url.scheme + "://" + url.host + ":" + std::to_string(url.port);
}

void CookieStore::setCookie(HttpCookie cookie, const std::shared_ptr<SourceAllowance>& source,
                            const std::string& setter) {
  const double t = now();
  // A first check on name and value alone; addLocked weighs domain and path as well.
  const size_t size = cookie.name.size() + cookie.value.size();
  if (cookie.name.empty() || size > kMaxCookieBytes || hasControlCharacters(cookie.name) ||
      hasControlCharacters(cookie.value))
    return;
  const std::vector<std::string> ownHosts = ownHostsNow();
  {
    MutexLock lock(mutex_);
    removeExpiredLocked(t);
    if (cookie.expires && *cookie.expires <= t)
      eraseLocked([&](const Stored& s) { return sameSlot(s.cookie, cookie); });
    else
      addLocked(std::move(cookie), sourceOrOwn(source), setter, ownHosts);
  }
  changed();
}

void CookieStore::deleteCookie(const HttpCookie& cookie) {
  {
    MutexLock lock(mutex_);
    eraseLocked([&](const Stored& s) { return sameSlot(s.cookie, cookie); });
  }
  changed();
}

void CookieStore::addLocked(HttpCookie cookie, const std::shared_ptr<SourceAllowance>& source,
                            const std::string& setter, const std::vector<std::string>& ownHosts) {
  // Domain and path count here, so a short Set-Cookie from a long path can still be too big.
  const size_t text = keptTextBytes(cookie);
  if (text > kMaxCookieBytes) return;
  // Keeps kStoredCookieBytes true: adding fields to Stored until it passes 256 bytes stops the
  // build.
  static_assert(kMaxCookieBytes + sizeof(Stored) <= kStoredCookieBytes);
  const uint64_t charge = text + sizeof(Stored);
  const auto namesake = std::find_if(cookies_.begin(), cookies_.end(),
                                     [&](const Stored& s) { return sameSlot(s.cookie, cookie); });
  // The namesake is left out of the counts below, since the new cookie takes its place.
  const Stored* same = namesake != cookies_.end() ? &*namesake : nullptr;
  // Only the setter's own cookies make room for it: a domain past its cap loses that source's
  // and setter's oldest of the domain (the vector is in creation order), and a source at its
  // share takes no new one. Counting across sources would let one source's many hosts keep out
  // or push out another's cookies; counting across setters would let a foreign document at our
  // host's name (another port) push out what our own pages' responses set. Other hosts than
  // ours stop short of the room kept for ours.
  const auto ofDomain = [&](const Stored& s) {
    return s.source == source && s.setter == setter && s.cookie.domain == cookie.domain &&
           &s != same;
  };
  const bool replacesOwn = namesake != cookies_.end() && namesake->source == source;
  std::optional<uint64_t> evicted;  // the creation number of the domain's oldest, going
  // Replacing a cookie of the same source leaves that source's total as it was, so no counting is
  // needed. Taking over another source's namesake adds one to this source and is counted like a
  // new cookie.
  if (!replacesOwn) {
    if (static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), ofDomain)) >=
        kMaxCookiesPerDomain) {
      // Only noted for now: the memory reservation can still fail, and then the old cookie must
      // stay. The source's total needs no test here, as one goes for one that comes.
      evicted = std::find_if(cookies_.begin(), cookies_.end(), ofDomain)->created;
    } else {
      const bool ours = sentToAny(cookie, ownHosts);
      size_t held = 0, othersHeld = 0;
      for (const Stored& s : cookies_) {
        if (s.source != source || &s == same) continue;
        ++held;
        if (!ours && !ownHosts.empty() && !sentToAny(s.cookie, ownHosts)) ++othersHeld;
      }
      // With own hosts named, other hosts' cookies stop at 3000 - 300 = 2700 of a source, while a
      // cookie for an own host is refused only at 3000. Without any named, the first test alone
      // counts.
      if (held >= kMaxCookiesPerSource ||
          (!ours && !ownHosts.empty() && othersHeld >= kMaxCookiesPerSource - kOwnHostsCookies))
        return;
    }
  }
  // Charged before it is kept; a replaced cookie's bytes go back once the new ones are held.
  if (source && !source->reserveMemory(charge)) return;
  if (namesake != cookies_.end()) {
    // Keeps its creation order.
    if (namesake->source) namesake->source->releaseMemory(namesake->charged);
    namesake->cookie = std::move(cookie);
    namesake->source = source;
    namesake->setter = setter;
    // Remembers what was reserved, so that exactly this is released later; zero when there is no
    // allowance to charge.
    namesake->charged = source ? charge : 0;
  } else {
    cookies_.push_back({std::move(cookie), nextCreated_++, source, setter, source ? charge : 0});
  }
  // Last, because erasing shifts the vector and would leave namesake pointing elsewhere. The
  // creation number still finds the cookie after push_back has moved the records.
  if (evicted) eraseLocked([&](const Stored& s) { return s.created == *evicted; });
}

template <class Predicate>
void CookieStore::eraseLocked(Predicate doomed) {
  // The release sits inside the predicate, which erase_if runs once for each record, so a charge
  // goes back exactly once.
  std::erase_if(cookies_, [&](const Stored& s) {
    if (!doomed(s)) return false;
    if (s.source) s.source->releaseMemory(s.charged);
    return true;
  });
}

void CookieStore::removeExpiredLocked(double t) {
  eraseLocked([t](const Stored& s) { return s.cookie.expires && *s.cookie.expires <= t; });
}

std::string CookieStore::cookieHeader(const HttpUrl& url) const {
  const double t = now();
  // These pointers reach into cookies_, so the lock has to be held until the header is built.
  std::vector<const Stored*> matching;
  MutexLock lock(mutex_);
  for (const Stored& stored : cookies_) {
    const HttpCookie& c = stored.cookie;
    // Expired cookies are skipped, not erased, as this method is const. The source is not looked
    // at either: a request gets matching cookies whoever set them.
    if (c.expires && *c.expires <= t) continue;
    if (c.hostOnly ? url.host != c.domain : !domainMatches(url.host, c.domain)) continue;
    if (!pathMatches(url.path, c.path)) continue;
    if (c.secure && !url.isSecure()) continue;
    matching.push_back(&stored);
  }
  // Longer paths first, then older cookies first (RFC 6265 5.4).
  std::stable_sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    // The sort must be stable: cookies with paths of equal length keep the vector's order, oldest
    // first. A cookie for "/docs" goes before one for "/", even if it is newer.
    return a->cookie.path.size() > b->cookie.path.size();
  });
  std::string header;
  for (const Stored* stored : matching) {
    if (!header.empty()) header += "; ";
    header += stored->cookie.name;
    header += '=';
    header += stored->cookie.value;
  }
  return header;
}

std::vector<HttpCookie> CookieStore::cookies() const {
  const double t = now();
  std::vector<HttpCookie> all;
  MutexLock lock(mutex_);
  for (const Stored& stored : cookies_)
    if (!stored.cookie.expires || *stored.cookie.expires > t) all.push_back(stored.cookie);
  return all;
}

void CookieStore::deleteCookiesForHost(std::string_view host) {
  const std::string h = asciiLowered(withoutPort(host));
  {
    MutexLock lock(mutex_);
    eraseLocked([&](const Stored& s) {
      // For "a.example.com" this also deletes a domain cookie of "example.com", which
      // "b.example.com" would have been sent as well.
      return s.cookie.hostOnly ? s.cookie.domain == h : domainMatches(h, s.cookie.domain);
    });
  }
  changed();
}

void CookieStore::deleteAll() {
  {
    MutexLock lock(mutex_);
    eraseLocked([](const Stored&) { return true; });
  }
  changed();
}

}  // namespace platform
