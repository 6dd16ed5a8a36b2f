// The exact script texts by which a page controller answers its page.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/SJJSON.h"
#include "uikit/OmbrixWidget.h"
#include "web/pages/PageReplyScripts.h"

namespace {

using platform::String;
using platform::Value;
using ::testing::ElementsAre;
namespace pagescript = ombrix::pagescript;

// Builds the argument from JSON text through the widget's own parser, so the tests see the value
// types that parsing yields, such as numbers apart from strings.
Value replyJson(const char16_t* text) {
  return ombrix::OmbrixWidget::jsonObject(platform::StringView(text));
}

// Text with every character a script literal must not hold raw.
const String kHostile = u"it's \"x\"\\y\r\nz";

TEST(PageReplyScriptsTest, PictureChooserQuotesAndEscapesTheAddress) {
  // The address goes between double quotes: a quote in it must not end the literal.
  EXPECT_EQ(pagescript::pictureSelected(replyJson(u"{\"action\":\"picked\"}"), 3, kHostile),
            String(u"picked(3, \"it\\'s \\\"x\\\"\\\\y\\rz\")"));
  // Slashes, colons and dots need no escape, so an ordinary address arrives unchanged.
  EXPECT_EQ(pagescript::pictureSelected(replyJson(u"{\"action\":\"p\"}"), 0, u"http://h/a.png"),
            String(u"p(0, \"http://h/a.png\")"));
  // Without an action name there is no function to call, so no script is made, be it an object
  // lacking the key or a value that is no object at all.
  EXPECT_EQ(pagescript::pictureSelected(replyJson(u"{}"), 0, u"x"), std::nullopt);
  EXPECT_EQ(pagescript::pictureSelected(Value(), 0, u"x"), std::nullopt);
}

TEST(PageReplyScriptsTest, DateSelectedAssignsTextAndComponents) {
  // The order is fixed: text, year, month, day. The month goes out as it was passed, 3 for March,
  // with no shift to the zero-based months of JavaScript dates.
  EXPECT_THAT(
      pagescript::dateSelected(
          replyJson(u"{\"datetext\":\"f.d\",\"year\":\"f.y\",\"month\":\"f.m\",\"day\":\"f.dd\"}"),
          2010, 3, 7, u"Mar 7, 2010"),
      ElementsAre(u"f.d='Mar 7, 2010'", u"f.y=2010", u"f.m=3", u"f.dd=7"));
  // Missing names run nothing for them.
  EXPECT_THAT(pagescript::dateSelected(replyJson(u"{\"month\":\"m\"}"), 2010, 12, 1, u"x'y"),
              ElementsAre(u"m=12"));
}

TEST(PageReplyScriptsTest, OptionSelectedQuotesTextValuesOnly) {
  // The ids name script variables to assign, while the action names a function that is called with
  // the value, not with the text.
  const Value ctx = replyJson(u"{\"valueid\":\"v\",\"textid\":\"t\",\"action\":\"pick\"}");
  // The JSON escape in the text becomes a real line feed, which the literal drops: A, line feed, B
  // ends up as 'AB'.
  EXPECT_THAT(pagescript::optionSelected(ctx, replyJson(u"{\"value\":\"a'b\",\"text\":\"A\\nB\"}")),
              ElementsAre(u"v='a\\'b'", u"t='AB'", u"pick('a\\'b')"));
  // The number 12 stays bare, so the page receives a number and not a string. With no text given,
  // the icon's name takes its place.
  EXPECT_THAT(pagescript::optionSelected(ctx, replyJson(u"{\"value\":12,\"icon\":\"i.png\"}")),
              ElementsAre(u"v=12", u"t='i.png'", u"pick(12)"));
  EXPECT_THAT(
      pagescript::optionSelected(replyJson(u"{\"action\":\"go\"}"), replyJson(u"{\"value\":1}")),
      ElementsAre(u"go(1)"));
}

TEST(PageReplyScriptsTest, InputCountryPhoneAlbumAndCachePath) {
  // Between single quotes the double quotes stay raw and the apostrophe is escaped. The backslash
  // is doubled, the carriage return becomes a two-character escape and the line feed is dropped.
  EXPECT_EQ(pagescript::inputEnded(replyJson(u"{\"callback\":\"done\",\"id\":\"nick\"}"), kHostile),
            String(u"done('nick', 'it\\'s \"x\"\\\\y\\rz')"));
  // A missing id does not stop the call; it becomes an empty first argument so that the text keeps
  // its position.
  EXPECT_EQ(pagescript::inputEnded(replyJson(u"{\"callback\":\"done\"}"), u"a"),
            String(u"done('', 'a')"));
  EXPECT_EQ(pagescript::inputEnded(replyJson(u"{\"id\":\"x\"}"), u"a"), std::nullopt);

  EXPECT_EQ(pagescript::countrySelected(u"cc", u"Côte d'Ivoire", u"225"),
            String(u"cc('Côte d\\'Ivoire', '225')"));
  // An empty country name gives no script, even with a valid callback and code.
  EXPECT_EQ(pagescript::countrySelected(u"cc", u"", u"1"), std::nullopt);

  // Digits only, then normalised against the user's own number and split after its code.
  EXPECT_EQ(pagescript::phoneSelected(u"(415) 555-0134", u"14155550000"),
            String(u"phoneselected('1', '4155550134')"));
  // With no own number to compare against, no code can be inferred: the first argument is empty
  // and the digits pass unchanged.
  EXPECT_EQ(pagescript::phoneSelected(u"0134", u""), String(u"phoneselected('', '0134')"));
  // An international number is not taken for a national one.
  EXPECT_EQ(pagescript::phoneSelected(u" +1 (415) 555-0134", u"14155550000"),
            String(u"phoneselected('1', '4155550134')"));
  // The plus marks 91 as the code, whatever the user's own code is, and the zero in front of the
  // national part is dropped: 0987654321 becomes 987654321.
  EXPECT_EQ(pagescript::phoneSelected(u"+91 0987654321", u"14155550000"),
            String(u"phoneselected('91', '987654321')"));
  EXPECT_EQ(pagescript::phoneSelected(u"no digits", u"1415"), std::nullopt);

  EXPECT_EQ(pagescript::photoSaved(true, u"p'1"), String(u"photosaved(1, 'p\\'1')"));
  // A failed save is reported too, as 0, so the page is answered either way.
  EXPECT_EQ(pagescript::photoSaved(false, u""), String(u"photosaved(0, '')"));

  EXPECT_EQ(pagescript::cachePath(u"cb", u"ombrix_cache_file://a.png", String(u"/c/x")),
            String(u"cb('ombrix_cache_file://a.png', '/c/x')"));
  // With no cached file the callback still runs and gets an empty path.
  EXPECT_EQ(pagescript::cachePath(u"cb", u"r", std::nullopt), String(u"cb('r', '')"));
}

// Names a page gives for its answers go into script as they are: only names pass, so that
// no answer runs script the page wrote.
TEST(PageReplyScriptsTest, CallbacksMustBeNames) {
  // Each pair holds a name and whether it may enter a script. Dots may only join two names, a
  // digit may not lead, and a letter outside ASCII is refused. The escape in the fourteenth entry
  // spells an opening parenthesis, so that name is "a(".
  const std::pair<const char16_t*, bool> names[] = {
      {u"cb", true},          {u"page.on_done$2", true}, {u"_", true},    {u"", false},
      {u"alert(1)//", false}, {u"a;b", false},           {u"2go", false}, {u"a.", false},
      {u".a", false},         {u"a..b", false},          {u"a b", false}, {u"a['b']", false},
      {u"eval(name)", false}, {u"a\u0028", false},       {u"é", false},
  };
  for (const auto& [name, valid] : names) {
    SCOPED_TRACE(platform::toUtf8(name));
    EXPECT_EQ(pagescript::isScriptName(name), valid);
    EXPECT_EQ(pagescript::cachePath(name, u"r", std::nullopt).has_value(), valid);
    EXPECT_EQ(pagescript::countrySelected(name, u"n", u"1").has_value(), valid);
    platform::Dictionary json;
    // Puts the same name under each key that holds a callback or a variable, so one object serves
    // all the functions below.
    for (const char16_t* key : {u"action", u"callback", u"valueid", u"textid", u"datetext"})
      json.set(Value(key), Value(String(name)));
    const Value named(std::move(json));
    EXPECT_EQ(pagescript::pictureSelected(named, 0, u"u").has_value(), valid);
    EXPECT_EQ(pagescript::inputEnded(named, u"t").has_value(), valid);
    // An accepted name gives three scripts, for the value, the text and the action, even though
    // this option has no text. A refused one gives none, since all three slots carry it.
    EXPECT_EQ(pagescript::optionSelected(named, replyJson(u"{\"value\":1}")).size(),
              valid ? 3u : 0u);
    // Only the text's key is set here, so one script is the most that can come out; year, month
    // and day have no names.
    EXPECT_EQ(pagescript::dateSelected(named, 1, 2, 3, u"d").size(), valid ? 1u : 0u);
  }
}

}  // namespace
