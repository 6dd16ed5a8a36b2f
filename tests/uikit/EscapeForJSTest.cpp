// Text escaped for a single-quoted script literal must read back as itself (without its line
// feeds) through a script string-literal reader, whatever the text holds.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "platform/foundation/Format.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::OmbrixWidget;
using platform::String;

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads one single-quoted string literal that must take the whole source, as a script engine
// reads it: escapes of the language, and no raw line terminator inside. Nothing when the
// source is not such a literal.
std::optional<String> readScriptStringLiteral(const String& source) {
  if (source.size() < 2 || source.front() != u'\'') return std::nullopt;
  String out;
  size_t i = 1;
  auto isLineTerminator = [](char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
  };
  while (i < source.size()) {
    const char16_t c = source[i++];
    if (c == u'\'') return i == source.size() ? std::optional<String>(out) : std::nullopt;
    if (isLineTerminator(c)) return std::nullopt;
    if (c != u'\\') {
      out.push_back(c);
      continue;
    }
    if (i >= source.size()) return std::nullopt;
    const char16_t e = source[i++];
    switch (e) {
      case u'n':
        out.push_back(u'\n');
        break;
      case u'r':
        out.push_back(u'\r');
        break;
      case u't':
        out.push_back(u'\t');
        break;
      case u'b':
        out.push_back(u'\b');
        break;
      case u'f':
        out.push_back(u'\f');
        break;
      case u'v':
        out.push_back(u'\v');
        break;
      case u'0':
        out.push_back(u'\0');
        break;
      case u'x':
      case u'u': {
        const size_t n = e == u'x' ? 2 : 4;
        if (i + n > source.size()) return std::nullopt;
        int value = 0;
        for (size_t k = 0; k < n; ++k) {
          const int d = hexDigit(source[i + k]);
          if (d < 0) return std::nullopt;
          value = value * 16 + d;
        }
        i += n;
        out.push_back(char16_t(value));
        break;
      }
      case u'\r':  // a line continuation adds nothing
        if (i < source.size() && source[i] == u'\n') ++i;
        break;
      case u'\n':
      case u'\u2028':
      case u'\u2029':
        break;
      default:  // any other escaped character stands for itself
        out.push_back(e);
    }
  }
  return std::nullopt;  // no closing quote
}

String withoutLineFeeds(String text) {
  std::erase(text, u'\n');
  return text;
}

TEST(EscapeForJSTest, EveryTextReadsBackAsItself) {
  const String texts[] = {
      u"",
      u"plain text",
      u"it's",
      u"'",
      u"''",
      u"\\",
      u"a\\b",
      u"ends with a backslash\\",
      u"\\'",  // would close the literal early without escaping the backslash
      u"\\\\'); alert('x",
      u"\"double\" quotes",
      u"line\r\nbreaks\n\r",
      u"\n",
      u"\r",
      u"sep\u2028ar\u2029ators",
      u"\\u0041 is not A",
      u"\\x41\\n\\r\\t",
      String(u"nul\0inside", 10),
      u"\t tab and \u00e9\u4e2d\U0001F600 and a lone \xd800 surrogate",
      u"</script><script>",
  };
  for (const String& text : texts) {
    SCOPED_TRACE(platform::toUtf8(text));
    const String escaped = OmbrixWidget::newEscapedStringForJS(text);
    const auto read = readScriptStringLiteral(u"'" + escaped + u"'");
    ASSERT_TRUE(read.has_value()) << platform::toUtf8(escaped);
    EXPECT_EQ(*read, withoutLineFeeds(text));
  }
}

TEST(EscapeForJSTest, RandomTextsReadBack) {
  // Texts drawn mostly from the characters that matter to a literal.
  const char16_t alphabet[] = {u'a',      u'\'', u'"', u'\\', u'\r', u'\n',     u'\u2028',
                               u'\u2029', u'u',  u'x', u'0',  u' ',  u'\xd83d', u'\xde00'};
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    String text;
    const int length = int(random() % 24);
    for (int k = 0; k < length; ++k) text.push_back(alphabet[random() % std::size(alphabet)]);
    const auto read =
        readScriptStringLiteral(u"'" + OmbrixWidget::newEscapedStringForJS(text) + u"'");
    ASSERT_TRUE(read.has_value()) << platform::toUtf8(text);
    ASSERT_EQ(*read, withoutLineFeeds(text)) << platform::toUtf8(text);
  }
}

TEST(EscapeForJSTest, TextsWithoutBackslashOrSeparatorsAreEscapedAsBefore) {
  struct Case {
    const char16_t* text;
    const char16_t* escaped;
  };
  const Case cases[] = {
      {u"it's", u"it\\'s"},           {u"a\rb\nc", u"a\\rbc"}, {u"\r\n", u"\\r"},
      {u"\"quoted\"", u"\"quoted\""}, {u"a\\b", u"a\\\\b"},    {u"x\u2028y", u"x\\u2028y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OmbrixWidget::newEscapedStringForJS(c.text), String(c.escaped))
        << platform::toUtf8(c.text);
}

}  // namespace
