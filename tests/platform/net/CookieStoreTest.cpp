#include "tests/support/TestPrelude.h"

#include "platform/net/CookieStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/SourceAllowance.h"
#include "platform/net/HttpMessage.h"

namespace {

using platform::CookieStore;
using platform::HttpUrl;

HttpUrl url(std::string_view text) {
  auto parsed = HttpUrl::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(HttpUrl{});
}

void set(CookieStore& store, std::string_view from, std::string_view setCookie) {
  store.setCookiesFromResponse(url(from), {setCookie});
}

TEST(CookieStoreTest, AcceptsAndSendsCookiesByDomainPathAndScheme) {
  struct Case {
    const char* from;
    std::string setCookie;
    const char* to;
    const char* sent;
  };
  const Case cases[] = {
      {"http://a.example.com/", "k=v", "http://a.example.com/", "k=v"},
      {"http://a.example.com/", "k=v", "http://b.a.example.com/", ""},
      {"http://a.example.com/", "k=v; Domain=example.com", "http://b.example.com/x", "k=v"},
      {"http://a.example.com/", "k=v; Domain=.Example.COM", "http://example.com/", "k=v"},
      {"http://a.example.com/", "k=v; Domain=example.com", "http://notexample.com/", ""},
      {"http://a.example.com/", "k=v; Domain=other.com", "http://other.com/", ""},
      {"http://a.example.com/", "k=v; Domain=com", "http://b.com/", ""},
      {"http://127.0.0.1/", "k=v; Domain=0.0.1", "http://127.0.0.1/", ""},
      {"http://h.com/dir/page", "k=v", "http://h.com/dir/other", "k=v"},
      {"http://h.com/dir/page", "k=v", "http://h.com/dirx", ""},
      {"http://h.com/dir/page", "k=v", "http://h.com/", ""},
      {"http://h.com/", "k=v; Path=/p", "http://h.com/p/q", "k=v"},
      {"http://h.com/", "k=v; Path=/p", "http://h.com/pq", ""},
      {"http://h.com/", "k=v; Secure", "http://h.com/", ""},
      {"http://h.com/", "k=v; Secure", "https://h.com/", "k=v"},
      {"http://h.com/", "k = spaced value ; HttpOnly", "http://h.com/", "k=spaced value"},
      {"http://h.com/", "k=v\r\nX-Injected: 1", "http://h.com/", ""},
      {"http://h.com/", "k=v\x01", "http://h.com/", ""},
      {"http://h.com/", "no equals sign", "http://h.com/", ""},
      {"http://h.com/", "=nameless", "http://h.com/", ""},
      {"http://h.com/", "k=" + std::string(5000, 'v'), "http://h.com/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " | " + c.setCookie.substr(0, 40) + " | " + c.to);
    CookieStore store;
    set(store, c.from, c.setCookie);
    EXPECT_EQ(store.cookieHeader(url(c.to)), c.sent);
  }
}

TEST(CookieStoreTest, ExpiryFollowsMaxAgeThenExpiresOnTheStoresClock) {
  auto clock = std::make_shared<platform::ManualClock>(1'700'000'000.0);  // 2023-11-14
  CookieStore store(clock);
  const HttpUrl site = url("http://h.com/");
  store.setCookiesFromResponse(
      site, {"short=1; Max-Age=10", "wins=1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
             "dated=1; Expires=Wed, 15 Nov 2023 00:00:00 GMT", "session=1"});
  EXPECT_EQ(store.cookieHeader(site), "short=1; wins=1; dated=1; session=1");
  clock->advance(11);
  EXPECT_EQ(store.cookieHeader(site), "wins=1; dated=1; session=1");
  clock->advance(24 * 3600);
  EXPECT_EQ(store.cookieHeader(site), "session=1");

  // An expired namesake deletes; a later value replaces in place.
  store.setCookiesFromResponse(site, {"a=1", "b=1", "a=2", "session=; Max-Age=0"});
  EXPECT_EQ(store.cookieHeader(site), "a=2; b=1");
}

TEST(CookieStoreTest, LongerPathsGoFirstAndSizesAreCapped) {
  CookieStore store;
  store.setCookiesFromResponse(url("http://h.com/"),
                               {"root=1; Path=/", "deep=1; Path=/a/b", "mid=1; Path=/a"});
  EXPECT_EQ(store.cookieHeader(url("http://h.com/a/b/c")), "deep=1; mid=1; root=1");

  CookieStore full;
  for (int i = 0; i < 60; ++i) set(full, "http://h.com/", "c" + std::to_string(i) + "=1");
  const auto kept = full.cookies();
  ASSERT_EQ(kept.size(), CookieStore::kMaxCookiesPerDomain);
  EXPECT_EQ(kept.front().name, "c10");  // the oldest went first
}

// However many hosts set however many cookies, a host's cookies go only for its own: a domain
// over its cap loses its own oldest, and a full store takes no new cookie rather than evict
// another domain's. A host can still replace its cookies, and rotate within its own.
TEST(CookieStoreTest, NoHostPushesOutAnothersCookies) {
  CookieStore store;
  store.setCookiesFromResponse(url("http://web.ombrix.invalid/iphone/home"),
                               {"sid=s1; Path=/", "pref=dark; Path=/; HttpOnly"});
  const HttpUrl ours = url("http://web.ombrix.invalid/iphone/");
  // 61 hosts of one source, and 61 domains above them, each past its cap.
  for (int host = 0; host < 61; ++host) {
    const std::string from =
        "http://h" + std::to_string(host) + ".ad" + std::to_string(host) + ".invalid/";
    for (int i = 0; i < 60; ++i) {
      set(store, from, "c" + std::to_string(i) + "=1");
      set(store, from,
          "d" + std::to_string(i) + "=1; Domain=ad" + std::to_string(host) + ".invalid");
    }
  }
  ASSERT_EQ(store.cookies().size(), CookieStore::kMaxCookiesPerSource);
  EXPECT_EQ(store.cookieHeader(ours), "sid=s1; pref=dark");

  // A host at its cap in a full store rotates its own: its newest in, its oldest out.
  const HttpUrl busy = url("http://h0.ad0.invalid/");
  set(store, "http://h0.ad0.invalid/", "late=1");
  const std::string busyCookies = store.cookieHeader(busy);
  EXPECT_NE(busyCookies.find("late=1"), std::string::npos);
  EXPECT_EQ(busyCookies.find("c10=1;"), std::string::npos) << busyCookies;
  // Ours, below its cap in a full store, can replace a cookie but gets no new one.
  set(store, "http://web.ombrix.invalid/", "sid=s2; Path=/");
  set(store, "http://web.ombrix.invalid/", "extra=1; Path=/");
  EXPECT_EQ(store.cookieHeader(ours), "sid=s2; pref=dark");
  EXPECT_EQ(store.cookies().size(), CookieStore::kMaxCookiesPerSource);
}

// Another service at our host's name (another port) setting 60 cookies, through a foreign page
// in our view (the engine's session) or its own responses, rotates its own within the domain's
// cap: none of our pages' four, HttpOnly session cookies included, goes.
TEST(CookieStoreTest, ADocumentOfAnotherPortEvictsOnlyItsOwnCookies) {
  const std::vector<std::string_view> ours = {"sid=s1; Path=/; HttpOnly", "lang=en; Path=/",
                                              "seen=1; Path=/iphone", "pref=dark; HttpOnly"};
  const std::string ourHeader = "seen=1; pref=dark; sid=s1; lang=en";
  struct Foreign {
    const char* how;
    std::function<void(CookieStore&, int)> set;
  };
  const Foreign setters[] = {
      {"the engine's session",
       [](CookieStore& store, int i) {
         platform::HttpCookie cookie;
         cookie.name = "f" + std::to_string(i);
         cookie.value = "1";
         cookie.domain = "127.0.0.1";
         cookie.path = "/";
         store.setCookie(cookie);
       }},
      {"its own responses",
       [](CookieStore& store, int i) {
         set(store, "http://127.0.0.1:9091/", "f" + std::to_string(i) + "=1; Path=/");
       }},
      {"its document, through the engine",
       [](CookieStore& store, int i) {
         platform::HttpCookie cookie;
         cookie.name = "f" + std::to_string(i);
         cookie.value = "1";
         cookie.domain = "127.0.0.1";
         cookie.path = "/";
         store.setCookie(cookie, nullptr,
                         CookieStore::setterOf(url("http://127.0.0.1:9091/iphone/page")));
       }},
  };
  for (const Foreign& foreign : setters) {
    CookieStore store;
    store.setOwnHosts([] { return std::vector<std::string>{"127.0.0.1:9090"}; });
    store.setCookiesFromResponse(url("http://127.0.0.1:9090/iphone/home"), ours);
    for (int i = 0; i < 60; ++i) foreign.set(store, i);
    const std::vector<platform::HttpCookie> kept = store.cookies();
    ASSERT_EQ(kept.size(), ours.size() + CookieStore::kMaxCookiesPerDomain) << foreign.how;
    EXPECT_EQ(kept[ours.size()].name, "f10") << foreign.how;  // its own oldest went
    const std::string sent = store.cookieHeader(url("http://127.0.0.1:9090/iphone/x"));
    EXPECT_EQ(sent.substr(0, ourHeader.size()), ourHeader) << foreign.how;

    // Our pages past the cap still rotate their own, not the other's.
    for (int i = 0; i < 50; ++i)
      set(store, "http://127.0.0.1:9090/", "o" + std::to_string(i) + "=1; Path=/");
    EXPECT_EQ(store.cookies().size(), 2 * CookieStore::kMaxCookiesPerDomain) << foreign.how;
    EXPECT_EQ(store.cookies()[0].name, "f10") << foreign.how;
  }
}

// A store that names its own hosts keeps room for them in each source's share: 61 other hosts
// (a foreign page's images in our page view) fill what they may share, and our web host and
// Orbis's still take new cookies, whichever domain of theirs the cookie names.
TEST(CookieStoreTest, OtherHostsFillingTheShareLeaveRoomForOurHosts) {
  CookieStore store;
  std::vector<std::string> ourHosts{"web.ombrix.invalid:8080", "API.orbis.invalid"};
  store.setOwnHosts([&ourHosts] { return ourHosts; });
  set(store, "http://web.ombrix.invalid:8080/iphone/home", "sid=s1; Path=/");
  for (int host = 0; host < 61; ++host)
    for (int i = 0; i < 60; ++i)
      set(store, "http://img" + std::to_string(host) + ".invalid/", "c" + std::to_string(i) + "=1");
  ASSERT_EQ(store.cookies().size(),
            1 + CookieStore::kMaxCookiesPerSource - CookieStore::kOwnHostsCookies);
  set(store, "http://fresh.invalid/", "late=1");
  EXPECT_EQ(store.cookieHeader(url("http://fresh.invalid/")), "");

  set(store, "http://web.ombrix.invalid:8080/login", "session=s2; Path=/; HttpOnly");
  set(store, "http://api.orbis.invalid/restapi.php", "token=t; Domain=orbis.invalid; Path=/");
  EXPECT_EQ(store.cookieHeader(url("http://web.ombrix.invalid/iphone/")), "sid=s1; session=s2");
  EXPECT_EQ(store.cookieHeader(url("http://api.orbis.invalid/")), "token=t");

  // Hosts are asked for each time: a web host that moves takes the room with it, and the old
  // one's cookies count with the others'.
  ourHosts = {"moved.ombrix.invalid"};
  set(store, "http://web.ombrix.invalid/", "gone=1");
  set(store, "http://moved.ombrix.invalid/", "here=1");
  EXPECT_EQ(store.cookieHeader(url("http://web.ombrix.invalid/iphone/")).find("gone=1"),
            std::string::npos);
  EXPECT_EQ(store.cookieHeader(url("http://moved.ombrix.invalid/")), "here=1");
}

// Each source has a share of its own: one SDK whose hosts fill its share (an ad's 61 domains
// of 60 cookies) keeps out and pushes out none of another SDK's cookies, nor those of the jar's
// own source; a cookie holds its bytes of its source's memory until it goes, and one that does
// not fit there is refused.
TEST(CookieStoreTest, OneSourceFillingItsShareKeepsNoOtherSourcesCookiesOut) {
  using platform::SourceAllowance;
  const auto views = std::make_shared<SourceAllowance>("cookie test views");
  const auto ads = std::make_shared<SourceAllowance>("ad sdk");
  const auto other = std::make_shared<SourceAllowance>("other sdk");
  CookieStore store(nullptr, views);
  const auto setAs = [&](const std::shared_ptr<SourceAllowance>& source, std::string_view from,
                         std::string_view line) {
    store.setCookiesFromResponse(url(from), {line}, source);
  };
  for (int host = 0; host < 61; ++host)
    for (int i = 0; i < 60; ++i)
      setAs(ads, "http://h" + std::to_string(host) + ".ad.invalid/",
            "c" + std::to_string(i) + "=1");
  ASSERT_EQ(store.cookies().size(), CookieStore::kMaxCookiesPerSource);

  setAs(other, "http://api.other.invalid/", "token=1");
  set(store, "http://page.invalid/", "seen=1");  // the store's own source
  setAs(ads, "http://fresh.invalid/", "late=1");
  EXPECT_EQ(store.cookieHeader(url("http://api.other.invalid/")), "token=1");
  EXPECT_EQ(store.cookieHeader(url("http://page.invalid/")), "seen=1");
  EXPECT_EQ(store.cookieHeader(url("http://fresh.invalid/")), "");

  // A domain both set: the full source rotates its own cookies there, never the other's.
  const HttpUrl shared = url("http://h0.ad.invalid/");
  setAs(other, "http://h0.ad.invalid/", "o=1");
  setAs(ads, "http://h0.ad.invalid/", "late=1");
  const std::string sent = store.cookieHeader(shared);
  EXPECT_NE(sent.find("o=1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("late=1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("c10=1;"), std::string::npos) << sent;

  EXPECT_GE(ads->memoryHeld(),
            CookieStore::kMaxCookiesPerSource * std::string("c10=1h0.ad.invalid/").size());
  EXPECT_LE(ads->memoryHeld(), CookieStore::kMaxCookiesPerSource * CookieStore::kStoredCookieBytes);
  EXPECT_GT(views->memoryHeld(), 0u);
  store.deleteAll();
  EXPECT_EQ(ads->memoryHeld(), 0u);
  EXPECT_EQ(views->memoryHeld(), 0u);

  // A source whose memory is spent keeps no more.
  const auto tight = std::make_shared<SourceAllowance>(
      "tight sdk", platform::AllowanceLimits{.memoryBytes = 2 * CookieStore::kStoredCookieBytes});
  const std::string large(4000, 'v');
  for (const char* name : {"a", "b", "c"})
    setAs(tight, "http://t.invalid/", std::string(name) + "=" + large);
  EXPECT_EQ(store.cookies().size(), 2u);
}

TEST(CookieStoreTest, DeletingByHostTakesWhatTheHostWouldBeSent) {
  CookieStore store;
  set(store, "http://login.example.com/", "own=1");
  set(store, "http://login.example.com/", "parent=1; Domain=example.com; Path=/deep");
  set(store, "http://www.example.com/", "sibling=1");
  set(store, "http://other.com/", "other=1");
  store.deleteCookiesForHost("LOGIN.example.com");
  std::vector<std::string> left;
  for (const auto& cookie : store.cookies()) left.push_back(cookie.name);
  EXPECT_EQ(left, (std::vector<std::string>{"sibling", "other"}));
  // A host named with its port is that host.
  set(store, "http://127.0.0.1:8080/", "ip=1");
  set(store, "http://[::1]:8080/", "six=1");
  store.deleteCookiesForHost("127.0.0.1:8080");
  store.deleteCookiesForHost("[::1]:8080");
  EXPECT_EQ(store.cookies().size(), 2u);
}

TEST(HttpResponseTest, ContentTypeGivesMimeTypeAndEncoding) {
  struct Case {
    const char* contentType;
    const char* mimeType;
    const char* encoding;
  };
  const Case cases[] = {
      {"text/html", "text/html", ""},
      {"Text/HTML; Charset=UTF-8", "text/html", "utf-8"},
      {"application/json;charset=\"gbk\"", "application/json", "gbk"},
      {"text/plain; format=flowed; charset=iso-8859-1", "text/plain", "iso-8859-1"},
      {"", "", ""},
      {"; charset=", "", ""},
  };
  for (const Case& c : cases) {
    platform::HttpResponse response;
    response.setContentType(c.contentType);
    EXPECT_EQ(response.mimeType, c.mimeType) << c.contentType;
    EXPECT_EQ(response.textEncoding, c.encoding) << c.contentType;
  }
}

}  // namespace
