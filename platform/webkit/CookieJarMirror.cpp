#include "platform/webkit/CookieJarMirror.h"

#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpUrl.h"

namespace platform {

namespace {

using CookieKey = std::tuple<std::string, std::string, std::string>;  // name, domain, path
using CookieMap = std::map<CookieKey, HttpCookie>;

CookieKey keyOf(const HttpCookie& cookie) {
  return {cookie.name, cookie.domain, cookie.path};
}

// Equal as both jars keep them: the engine keeps expiry in whole seconds.
bool sameCookie(const HttpCookie& a, const HttpCookie& b) {
  const auto seconds = [](const std::optional<double>& t) {
    return t ? std::optional<double>(std::floor(*t)) : std::nullopt;
  };
  return a.value == b.value && a.hostOnly == b.hostOnly && a.secure == b.secure &&
         a.httpOnly == b.httpOnly && seconds(a.expires) == seconds(b.expires);
}

// A domain cookie's domain has a leading dot in the engine's jar; a host's has none.
SoupCookie* engineCookie(const HttpCookie& cookie) {
  const std::string domain = cookie.hostOnly ? cookie.domain : "." + cookie.domain;
  SoupCookie* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), domain.c_str(),
                                     cookie.path.c_str(), -1);
  if (cookie.expires) {
    GDateTime* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(*cookie.expires));
    soup_cookie_set_expires(made, expires);
    g_date_time_unref(expires);
  }
  soup_cookie_set_secure(made, cookie.secure);
  soup_cookie_set_http_only(made, cookie.httpOnly);
  return made;
}

HttpCookie platformCookie(SoupCookie* cookie) {
  HttpCookie made;
  made.name = soup_cookie_get_name(cookie);
  made.value = soup_cookie_get_value(cookie);
  std::string domain = soup_cookie_get_domain(cookie);
  made.hostOnly = !domain.starts_with('.');
  if (!made.hostOnly) domain.erase(0, 1);
  made.domain = std::move(domain);
  made.path = soup_cookie_get_path(cookie);
  made.secure = soup_cookie_get_secure(cookie);
  made.httpOnly = soup_cookie_get_http_only(cookie);
  if (GDateTime* expires = soup_cookie_get_expires(cookie))
    made.expires = static_cast<double>(g_date_time_to_unix(expires));
  return made;
}

CookieMap byKey(const std::vector<HttpCookie>& cookies) {
  CookieMap map;
  for (const HttpCookie& cookie : cookies) map.insert_or_assign(keyOf(cookie), cookie);
  return map;
}

// Who may have set the cookies a reading finds: the origins of the session's documents and of
// its requests under way, and of those that ended since the last reading began. The engine sets
// a response's cookies before the response reaches this process, so a request counts until a
// reading begun after its end has been taken in.
struct Setters {
  std::set<WebKitWebView*> views;  // the session's, for their documents
  std::map<WebKitWebResource*, std::string> loading;
  std::vector<std::pair<uint64_t, std::string>> ended;  // with their count at the end
  uint64_t endings = 0;
};

struct Mirror {
  CookieJar jar = CookieJar::kNone;
  WebKitCookieManager* manager = nullptr;
  Setters setters;
  // The cookies both jars held when they last agreed, and the store they agreed with.
  CookieMap agreed;
  std::weak_ptr<CookieStore> store;
  std::atomic<bool> pushPosted{false};
  bool reading = false;    // the engine's cookies are being read
  bool readAgain = false;  // the engine changed while they were
  uint64_t pushes = 0;     // changes sent to the engine, ever
  int pending = 0;         // of those, still unanswered
};

// One for each jar: the client's session and the SDK views' session.
std::array<Mirror, 2>& mirrors() {
  static std::array<Mirror, 2> state;
  return state;
}

Mirror& mirrorOf(CookieJar jar) {
  return mirrors()[jar == CookieJar::kClient ? 0 : 1];
}

void read(Mirror& m);

// The store's changes since both agreed go to the engine.
void push(Mirror& m) {
  m.pushPosted = false;
  const std::shared_ptr<CookieStore> store = CookieStore::shared(m.jar);
  // A new store (tests start afresh) lacks what the old one had: the engine lets it go too.
  m.store = store;
  const CookieMap now = byKey(store->cookies());
  for (const auto& [key, cookie] : now) {
    const auto was = m.agreed.find(key);
    if (was != m.agreed.end() && sameCookie(was->second, cookie)) continue;
    SoupCookie* change = engineCookie(cookie);
    ++m.pushes;
    ++m.pending;
    webkit_cookie_manager_add_cookie(
        m.manager, change, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          --static_cast<Mirror*>(data)->pending;
        },
        &m);
    soup_cookie_free(change);
  }
  for (const auto& [key, cookie] : m.agreed) {
    if (now.contains(key)) continue;
    SoupCookie* change = engineCookie(cookie);
    ++m.pushes;
    ++m.pending;
    webkit_cookie_manager_delete_cookie(
        m.manager, change, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                     nullptr);
          --static_cast<Mirror*>(data)->pending;
        },
        &m);
    soup_cookie_free(change);
  }
  m.agreed = now;
}

struct Reading {
  Mirror* mirror;
  uint64_t pushesAtStart;
  uint64_t endingsAtStart;
  std::vector<std::string> origins;  // who may have set what it finds
};

std::string originOf(const char* uri) {
  const std::optional<HttpUrl> url = uri ? HttpUrl::parse(uri) : std::nullopt;
  return url ? CookieStore::setterOf(*url) : std::string();
}

// The origins that may have set cookies up to now.
std::vector<std::string> possibleSetters(const Setters& setters) {
  std::set<std::string> origins;
  for (WebKitWebView* view : setters.views) origins.insert(originOf(webkit_web_view_get_uri(view)));
  for (const auto& [resource, origin] : setters.loading) origins.insert(origin);
  for (const auto& [ending, origin] : setters.ended) origins.insert(origin);
  origins.erase(std::string());
  return {origins.begin(), origins.end()};
}

// The one origin among them whose host the cookie's domain matches (RFC 6265 5.1.3); empty when
// none or several do (the engine's session then stands for the setter).
std::string setterAmong(const std::vector<std::string>& origins, const HttpCookie& cookie) {
  std::string found;
  for (const std::string& origin : origins) {
    const std::optional<HttpUrl> url = HttpUrl::parse(origin);
    if (!url) continue;
    const std::string& host = url->host;
    const bool matches =
        host == cookie.domain ||
        (!cookie.hostOnly && host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
         host[host.size() - cookie.domain.size() - 1] == '.');
    if (!matches) continue;
    if (!found.empty()) return {};
    found = origin;
  }
  return found;
}

// The engine's changes since both agreed go to the store. A reading asked for before a change
// was sent to the engine may not hold it: it is read again.
void readDone(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  Mirror& m = *reading->mirror;
  m.reading = false;
  GList* list =
      webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  std::vector<HttpCookie> engineCookies;
  for (GList* item = list; item; item = item->next) {
    engineCookies.push_back(platformCookie(static_cast<SoupCookie*>(item->data)));
    soup_cookie_free(static_cast<SoupCookie*>(item->data));
  }
  g_list_free(list);
  if (m.store.lock() != CookieStore::shared(m.jar)) push(m);
  const std::shared_ptr<CookieStore> store = m.store.lock();
  if (m.readAgain || m.pushes != reading->pushesAtStart || !store) {
    m.readAgain = false;
    read(m);
    return;
  }
  const CookieMap engine = byKey(engineCookies);
  // Requests that ended before this reading began have had their cookies taken in.
  std::erase_if(m.setters.ended,
                [&](const auto& ended) { return ended.first <= reading->endingsAtStart; });
  // Set as agreed first: the store's change listener then finds nothing to send back. A
  // cookie the store refuses (its caps) is then missing from it, and goes from the engine too.
  const CookieMap before = m.agreed;
  for (const auto& [key, cookie] : engine) {
    const auto was = before.find(key);
    if (was != before.end() && sameCookie(was->second, cookie)) continue;
    m.agreed.insert_or_assign(key, cookie);
    store->setCookie(cookie, nullptr, setterAmong(reading->origins, cookie));
  }
  for (const auto& [key, cookie] : before) {
    if (engine.contains(key)) continue;
    m.agreed.erase(key);
    store->deleteCookie(cookie);
  }
}

void read(Mirror& m) {
  if (m.reading) {
    m.readAgain = true;
    return;
  }
  m.reading = true;
  webkit_cookie_manager_get_all_cookies(
      m.manager, nullptr, readDone,
      new Reading{&m, m.pushes, m.setters.endings, possibleSetters(m.setters)});
}

// On the main thread the change goes at once, ahead of any load that follows it (the dialog
// sets its cookie, then loads its page); from elsewhere on the main loop's next turn.
// Not runOnMainThread: only the posts are folded into one, never a push at once.
void storeChanged(CookieStore& store) {
  for (Mirror& m : mirrors()) {
    if (!m.manager || &store != CookieStore::shared(m.jar).get()) continue;
    if (RunLoop::isMainThread())
      push(m);
    else if (!m.pushPosted.exchange(true))
      postToMainThread([&m] { push(m); });
  }
}

// A request has ended: a reading begun now takes in what it set, after which it is no longer a
// setter to be told from the session's next ones. One that goes unfinished (its view went) starts
// no reading: the run may be ending, with no loop left to hear the answer.
void requestEnded(WebKitWebResource* resource, Mirror& m, bool readNow) {
  const auto found = m.setters.loading.find(resource);
  if (found == m.setters.loading.end()) return;
  m.setters.ended.emplace_back(++m.setters.endings, std::move(found->second));
  m.setters.loading.erase(found);
  if (readNow && m.manager) read(m);
}

void onResourceEnded(WebKitWebResource* resource, gpointer data) {
  requestEnded(resource, *static_cast<Mirror*>(data), true);
}

void onResourceFailed(WebKitWebResource* resource, GError*, gpointer data) {
  requestEnded(resource, *static_cast<Mirror*>(data), true);
}

void onResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                           gpointer data) {
  Mirror& m = *static_cast<Mirror*>(data);
  std::string origin = originOf(webkit_uri_request_get_uri(request));
  if (origin.empty()) return;
  m.setters.loading.insert_or_assign(resource, std::move(origin));
  g_signal_connect(resource, "finished", G_CALLBACK(onResourceEnded), &m);
  g_signal_connect(resource, "failed", G_CALLBACK(onResourceFailed), &m);
  g_object_weak_ref(
      G_OBJECT(resource),
      [](gpointer data, GObject* gone) {
        requestEnded(reinterpret_cast<WebKitWebResource*>(gone), *static_cast<Mirror*>(data),
                     false);
      },
      &m);
}

}  // namespace

void CookieJarMirror::watchView(WebKitWebView* view, CookieJar jar) {
  if (jar == CookieJar::kNone) return;
  Mirror& m = mirrorOf(jar);
  m.setters.views.insert(view);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(onResourceLoadStarted), &m);
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer data, GObject* gone) {
        static_cast<Mirror*>(data)->setters.views.erase(reinterpret_cast<WebKitWebView*>(gone));
      },
      &m);
}

void CookieJarMirror::start(WebKitCookieManager* manager, CookieJar jar) {
  Mirror& m = mirrorOf(jar);
  if (m.manager || jar == CookieJar::kNone) return;
  m.jar = jar;
  m.manager = manager;
  m.store = CookieStore::shared(jar);
  webkit_cookie_manager_set_accept_policy(manager, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  g_signal_connect(manager, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer data) {
                     read(*static_cast<Mirror*>(data));
                   }),
                   &m);
  CookieStore::setChangeListener(storeChanged);
  push(m);
}

bool CookieJarMirror::busy() {
  for (const Mirror& m : mirrors())
    if (m.pushPosted || m.reading || m.pending > 0) return true;
  return false;
}

}  // namespace platform
