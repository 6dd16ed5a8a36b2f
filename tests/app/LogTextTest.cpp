// What a log line shows of a page's script and of an address: short, the secrets masked.
#include "tests/support/TestPrelude.h"

#include "app/LogText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/String.h"

namespace {

using platform::String;

TEST(LogTextTest, ScriptsShowTheirShortTextsAndMaskTheLongOnes) {
  struct Case {
    const char16_t* script;
    const char16_t* shown;
  };
  const Case cases[] = {
      // An Orbis sign-in's answer: the session key masked, the user id kept.
      {u"obLoginResult('5f2c9a0e41b7d3c6a8e9f0b1c2d3e4f5','4200001');",
       u"obLoginResult('…32 characters…','4200001');"},
      // Double quotes too, and an escaped quote does not end the text.
      {u"f(\"a\", \"secret-token-that-is-long\")", u"f(\"a\", \"…25 characters…\")"},
      {u"f('it\\'s a long enough text')", u"f('…24 characters…')"},
      // A text that never closes is masked to the end.
      {u"f('unclosed and long text", u"f('…22 characters…'"},
      {u"f('')", u"f('')"},
      {u"noQuotes(1, 2)", u"noQuotes(1, 2)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ombrixapp::scriptForLog(c.script), String(c.shown)) << platform::toUtf8(c.script);

  // A long script is cut, and a secret past the cut is not shown either.
  const String script = String(300, u'x') + u"('" + String(40, u'k') + u"')";
  const String shown = ombrixapp::scriptForLog(script);
  EXPECT_LE(shown.size(), ombrixapp::kShownScript + 1);
  EXPECT_EQ(shown.find(u"kkkk"), String::npos);
}

TEST(LogTextTest, AddressesLeaveOutTheirQuery) {
  EXPECT_EQ(ombrixapp::addressForLog(u"http://h/game.html?session_key=abc&x=1"),
            u"http://h/game.html?…");
  EXPECT_EQ(ombrixapp::addressForLog(u"http://h/a#token=abc"), u"http://h/a?…");
  EXPECT_EQ(ombrixapp::addressForLog(u"http://h/plain"), u"http://h/plain");
}

}  // namespace
