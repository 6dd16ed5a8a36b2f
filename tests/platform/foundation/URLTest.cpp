/*
 * Checks how URL resolves a textual reference against an already parsed base, and how it splits an
 * address into parts, including what it gives for an absent port or text it refuses.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

using namespace platform;

// The resolution examples of RFC 3986 section 5.4.
TEST(URLTest, ResolvesRelativeReferences) {
  // The last segment, d;p, and the query both matter: g replaces the segment and drops ?q, while
  // #s and the empty reference keep both.
  const URL base = *URL::parse(u"http://a/b/c/d;p?q");
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"g:h", u"g:h"},
      {u"g", u"http://a/b/c/g"},
      {u"./g", u"http://a/b/c/g"},
      {u"g/", u"http://a/b/c/g/"},
      {u"/g", u"http://a/g"},
      {u"//g", u"http://g"},
      {u"?y", u"http://a/b/c/d;p?y"},
      {u"g?y", u"http://a/b/c/g?y"},
      {u"#s", u"http://a/b/c/d;p?q#s"},
      {u"g#s", u"http://a/b/c/g#s"},
      {u";x", u"http://a/b/c/;x"},
      {u"", u"http://a/b/c/d;p?q"},
      {u".", u"http://a/b/c/"},
      {u"..", u"http://a/b/"},
      {u"../g", u"http://a/b/g"},
      {u"../..", u"http://a/"},
      {u"../../g", u"http://a/g"},
      {u"../../../g", u"http://a/g"},
      {u"/./g", u"http://a/g"},
      {u"/../g", u"http://a/g"},
      {u"g.", u"http://a/b/c/g."},
      {u"..g", u"http://a/b/c/..g"},
      {u"./../g", u"http://a/b/g"},
      {u"g/./h", u"http://a/b/c/g/h"},
      {u"g/../h", u"http://a/b/c/h"},
      {u"g;x=1/../y", u"http://a/b/c/y"},
  };
  for (const auto& [ref, want] : cases) {
    const auto got = URL::resolve(ref, base);
    ASSERT_TRUE(got) << toUtf8(ref);
    EXPECT_EQ(toUtf8(got->absoluteString()), toUtf8(want)) << toUtf8(ref);
  }
}

TEST(URLTest, PartsOfAnAddress) {
  const URL u = *URL::parse(u"HTTP://user@Example.com:8080/p/index.html?x=1#top");
  // The scheme comes back in lower case, while the host keeps the case it was written in.
  EXPECT_EQ(u.scheme(), u"http");
  EXPECT_EQ(u.host(), u"Example.com");
  EXPECT_EQ(u.port(), 8080);
  EXPECT_EQ(u.path(), u"/p/index.html");
  EXPECT_EQ(u.query(), u"x=1");
  EXPECT_EQ(u.fragment(), u"top");
  EXPECT_EQ(URL::parse(u"local:page")->scheme(), u"local");
  // -1 means no port was written; the scheme's usual 80 is not filled in.
  EXPECT_EQ(URL::parse(u"http://h")->port(), -1);
  // The brackets stay part of the host, and the colons inside them do not start a port.
  EXPECT_EQ(URL::parse(u"http://[::1]:99/")->host(), u"[::1]");
  EXPECT_FALSE(URL::parse(u"has space"));
}
