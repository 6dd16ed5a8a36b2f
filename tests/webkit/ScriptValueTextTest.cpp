/*
 * Checks a compact tagged text form of script values in both directions: parsing it into values,
 * refusing malformed text, and writing values back out. Arrays and strings carry a count before a
 * colon, numbers end at a semicolon, and null, absent, true and false are single letters.
 */
#include "tests/support/TestPrelude.h"

#include "platform/webkit/ScriptValueText.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Value;

namespace {

TEST(ScriptValueTextTest, ReadsWhatPageScriptWrites) {
  // The outer count of 7 takes the inner a2:tf as one item, leaving d-0; as the seventh.
  const auto value = platform::valueFromScriptText(u"a7:d42;d2.5;s5:a:b;cnua2:tfd-0;");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->count(), 7u);
  EXPECT_TRUE((*value)[0].isInteger());
  EXPECT_EQ((*value)[0].longLongValue(), 42);
  EXPECT_TRUE((*value)[1].isDouble());
  EXPECT_EQ((*value)[2].string(), u"a:b;c");  // counted: separators inside text are text
  EXPECT_TRUE((*value)[3].isNull());
  EXPECT_TRUE((*value)[4].isAbsent());
  EXPECT_TRUE((*value)[5][0].boolValue());
  // Needs signbit, since -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(platform::valueFromScriptText(u"d-0;")->doubleValue()));
  EXPECT_TRUE(std::isnan(platform::valueFromScriptText(u"dNaN;")->doubleValue()));
  // A whole number, but beyond 64-bit integers, so it must stay a double.
  EXPECT_TRUE(platform::valueFromScriptText(u"d1e+21;")->isDouble());
}

TEST(ScriptValueTextTest, RefusesMalformedText) {
  // Covers counts larger than what follows, trailing text (tt), and a number refused though all
  // its characters are digits.
  const char16_t* bad[] = {u"",
                           u"x",
                           u"s5:abc",
                           u"a2:t",
                           u"d;",
                           u"d1x;",
                           u"s99999999999999999999999:",
                           u"tt",
                           u"a1:",
                           u"s-1:a",
                           u"d12345678901234567890123456789012345678901;"};
  for (const char16_t* text : bad)
    EXPECT_FALSE(platform::valueFromScriptText(text)) << platform::toUtf8(text);
  platform::String deep;
  for (int i = 0; i < 100; ++i) deep += u"a1:";
  // Completes the innermost array, so depth alone can cause the refusal.
  deep += u"n";
  EXPECT_FALSE(platform::valueFromScriptText(deep));  // nesting is bounded
}

TEST(ScriptValueTextTest, WritesWhatScriptCanHold) {
  platform::Dictionary dictionary;
  dictionary.set(Value(platform::String(u"k")), Value(1));
  const Value value =
      Value::array({Value(7), Value(0.5), Value(platform::String(u"h\xD800i")),
                    Value(platform::kNull), Value(), Value(std::move(dictionary)), Value(true)});
  // A lone surrogate becomes U+FFFD; dictionaries have no script form here.
  EXPECT_EQ(platform::scriptValueText(value), u"a7:d7;d0.5;s3:h\uFFFDinuut");
}

}  // namespace
