/*
 * Checks how an address string becomes a URL object: a leading bang is taken off and remembered as
 * a flag, and a relative path is resolved against a base whose flag it takes over.
 */
#include "tests/support/TestPrelude.h"

#include "core/PUrl.h"

#include <gtest/gtest.h>

#include "core/OmbrixHost.h"

using namespace ombrix;

TEST(PUrlTest, LeadingBangOpensExternally) {
  const auto external = PUrl::createWithString(u"!page.html");
  EXPECT_TRUE(external->openExternal());
  EXPECT_EQ(external->fullURL(), u"page.html");

  const auto empty = PUrl::createWithString(u"");
  EXPECT_FALSE(empty->openExternal());
  EXPECT_EQ(empty->fullURL(), u"");

  const auto plain = PUrl::createWithString(u"local:home");
  EXPECT_FALSE(plain->openExternal());
  EXPECT_TRUE(plain->isLocal());
}

TEST(PUrlTest, RelativePathsResolveAndKeepExternal) {
  const auto base = PUrl::createWithString(u"!http://h/p/a/index.html");
  // The base's folder is /p/a/, and the two dots climb to /p/ before img/x.png is added.
  const auto rel = PUrl::createWithRelative(*base, u"../img/x.png");
  EXPECT_TRUE(rel->openExternal());
  EXPECT_EQ(rel->fullURL(), u"http://h/p/img/x.png");
  EXPECT_FALSE(rel->isLocal());
}

TEST(PUrlTest, DefaultUrlIsMadeOnce) {
  setOmbrixHostReader([] { return platform::String(u"first.example"); });
  const auto first = PUrl::defaultUrl();
  // The default is kept from the first call, so the host reader has to be set before that call;
  // changing it here has no effect.
  setOmbrixHostReader([] { return platform::String(u"second.example"); });
  EXPECT_EQ(PUrl::defaultUrl(), first);
  setOmbrixHostReader({});
  EXPECT_EQ(first->fullURL(), u"http://first.example/p/");
}
