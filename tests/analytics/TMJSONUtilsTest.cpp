/*
 * Compares the text that TMJSONUtils writes with exact strings, so spacing counts as much as
 * escaping. A table of values goes through jsonStringForValue, and two direct calls cover the
 * dictionary and array entry points.
 */
#include "tests/support/TestPrelude.h"

#include "analytics/TallyMedia/TMJSONUtils.h"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

TEST(TMJSONUtilsTest, WritesEachKindWithItsSpacingAndEscapes) {
  struct Case {
    const char* name;
    Value value;
    const char16_t* text;
  };
  // The spacing differs by container: a filled dictionary opens with a brace and a space and puts
  // " : " after a key, yet closes without a space, while an array has spaces only after its
  // commas. Empty containers have none.
  const Case cases[] = {
      {"backslash then n stays two characters", Value(String(u"\\n")), u"\"\\\\n\""},
      {"quote", Value(String(u"say \"hi\"")), u"\"say \\\"hi\\\"\""},
      {"the five named controls", Value(String(u"\b\t\n\f\r")), u"\"\\b\\t\\n\\f\\r\""},
      {"other controls as \\u00XX", Value(String(u"a\x01\x1f")), u"\"a\\u0001\\u001f\""},
      {"non-ASCII as it is", Value(String(u"\u00e9\u4e2d")), u"\"\u00e9\u4e2d\""},
      {"empty dictionary", Value(Dictionary{}), u"{}"},
      {"empty array", Value(Array{}), u"[]"},
      {"dictionary", Value(Dictionary{{u"k", Value(String(u"v"))}, {u"n", Value(7)}}),
       u"{ \"k\" : \"v\", \"n\" : 7}"},
      {"array", Value::array({Value(1), Value(2.5), Value(platform::kNull)}), u"[1, 2.5, null]"},
      {"booleans", Value::array({Value(true), Value(false)}), u"[true, false]"},
      {"nested", Value::array({Value(Dictionary{{u"sb", Value::array({Value(Dictionary{})})}})}),
       u"[{ \"sb\" : [{}]}]"},
      {"no JSON form", Value(platform::Data{1}), u"(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TMJSONUtils::jsonStringForValue(c.value, 0), String(c.text));
  }
  EXPECT_EQ(TMJSONUtils::NSDictionaryToJSONString(Dictionary{{u"a", Value(String())}}),
            u"{ \"a\" : \"\"}");
  // The second argument leaves a flat array as it is: 3 adds no indentation or line break.
  EXPECT_EQ(TMJSONUtils::jsonStringForArray(Array{Value(String(u"x"))}, 3), u"[\"x\"]");
}

}  // namespace
}  // namespace ombrix
