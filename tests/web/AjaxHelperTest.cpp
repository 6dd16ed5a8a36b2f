// A page's ajax requests: the database instruction added to the URL, one request per id
// (a restart cancels the first), the callback with status 1 or 0, the body taken once.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/web/WebViewLayerSupport.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXAjaxHelper.h"

namespace {

using ombrix::OMXAjaxHelper;
using platform::String;
using platform::Value;

// The instruction is joined with "&" when the address already has a query, as in "/a?x=1", and
// with "?" when it has none.
TEST(AjaxUrlTest, DatabaseInstruction) {
  const struct {
    const char16_t* url;
    std::optional<String> name, key;
    const char16_t* want;
  } cases[] = {
      {u"/a?x=1", u"db", u"k", u"/a?x=1&__db_cache="},
      {u"/a", u"db", u"k", u"/a?__db_cache="},
      {u"/a", u"db", std::nullopt, u"/a"},
      {u"/a", std::nullopt, u"k", u"/a"},
  };
  for (const auto& c : cases) {
    const String got = OMXAjaxHelper::urlWithDatabaseCache(c.url, c.name, 2, c.key, 60);
    // Only the front is compared, since what follows "__db_cache=" is escaped JSON, which is taken
    // apart further down.
    EXPECT_TRUE(got.starts_with(c.want)) << platform::toUtf8(got);
  }
  // Everything outside the unreserved set is escaped: "&", "#", "=" and "+" reach the cache.
  const String got = OMXAjaxHelper::urlWithDatabaseCache(u"/a", u"d&b#1", 1, u"k=1+2 \u4f60", -1);
  const String escaped = got.substr(String(u"/a?__db_cache=").size());
  for (char16_t c : escaped) {
    EXPECT_TRUE(std::u16string_view(u"%-._~").find(c) != std::u16string_view::npos ||
                (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        << platform::toUtf8(got);
  }
  const auto decoded = platform::URL::parse(u"http://h/" + got);
  ASSERT_TRUE(decoded);
  std::string raw = platform::toUtf8(escaped), json;
  // Undoes the escapes by hand: "%26" gives stoi("26", 16) = 38, the byte for "&", and i moves on
  // by 2 here and by 1 in the loop header. The bytes are gathered first and read as UTF-8
  // afterwards, because the Chinese character is spread over three escapes.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      json += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      json += raw[i];
    }
  }
  const Value object = ombrix::OmbrixWidget::newJsonObject(platform::fromUtf8(json));
  EXPECT_EQ(object[Value(u"name")], Value(u"d&b#1"));
  EXPECT_EQ(object[Value(u"key")], Value(u"k=1+2 \u4f60"));
  // Scope and life come back as JSON numbers, not text, and a negative life is passed on as it is.
  EXPECT_EQ(object[Value(u"scope")], Value(1));
  EXPECT_EQ(object[Value(u"life")], Value(-1));
}

// Each test gets a fresh view whose page lies in the folder "iphone", so a relative address such
// as "two" is fetched from that folder.
class AjaxHelperTest : public webtest::WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    view = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 416));
    controller.configWebView(*view);
    view->setOmbrixURL(platform::URL::parse(u"http://h/iphone/page.html"));
  }
  void TearDown() override {
    view.reset();
    WebViewLayerFixture::TearDown();
  }
  // Goes through the view's script object by method name; the names used here carry one underscore
  // for each argument the method takes.
  Value call(const char16_t* name, platform::Array args) {
    return view->ombrixScript()->invokeScriptMethod(name, args);
  }
  // The host keeps the scripts of the whole test, so counts in later steps include callbacks from
  // earlier ones.
  std::vector<String> callbacks() {
    std::vector<String> found;
    for (const String& s : host(*view).evaluatedScripts())
      if (s.starts_with(u"omx_onAjaxFinished")) found.push_back(s);
    return found;
  }

  webtest::FakePageController controller;
  std::shared_ptr<ombrix::OmbrixWebView> view;
};

TEST_F(AjaxHelperTest, RestartCancelsTheFirstAndTheBodyIsTakenOnce) {
  call(u"ajaxStart_url_callback_", {Value(u"a"), Value(u"one?q='x'"), Value(true)});
  call(u"ajaxStart_url_callback_", {Value(u"a"), Value(u"two"), Value(true)});
  EXPECT_EQ(OMXAjaxHelper::of(*view->ombrixScript()).requestCount(), 1u);

  // The replaced request is answered too, and first, to show that its late answer neither calls
  // back nor becomes the body of "a".
  answerTunnel(u"http://h/iphone/one?q='x'", "first");
  answerTunnel(u"http://h/iphone/two", "second");
  EXPECT_TRUE(callbacks().empty());  // 0.01 s later
  env.advance(0.01);
  // The page is told the address as it wrote it, "two", not the resolved one.
  EXPECT_EQ(callbacks(), std::vector<String>{u"omx_onAjaxFinished('a', 1, 'two')"});

  EXPECT_EQ(call(u"ajaxGet_convert_", {Value(u"a"), Value(false)}), Value(u"second"));
  EXPECT_TRUE(call(u"ajaxGet_convert_", {Value(u"a"), Value(false)}).isAbsent());
}

TEST_F(AjaxHelperTest, AConvertedBodyPointsAtTheCacheWithOrWithoutThePagesAddress) {
  const std::string body =
      "<img src=\"ombrix_cache_file://img/a.png\"><img src=\"ombrix_cache_file://http://h/b.png\">";
  for (const bool withAddress : {true, false}) {
    if (!withAddress) view->setOmbrixURL(std::nullopt);
    // This address is absolute, so the request can start even in the pass where the page has none.
    call(u"ajaxStart_url_callback_", {Value(u"c"), Value(u"http://h/iphone/body"), Value(false)});
    answerTunnel(u"http://h/iphone/body", body);
    env.advance(0.01);
    const Value got = call(u"ajaxGet_convert_", {Value(u"c"), Value(true)});
    ASSERT_TRUE(got.isString()) << withAddress;
    const std::string text = platform::toUtf8(got.string());
    EXPECT_EQ(text.find("ombrix_cache"), std::string::npos) << text;
    EXPECT_NE(text.find("\"http://h/b.png\""), std::string::npos) << text;
    // Only the page's address resolves a relative reference.
    EXPECT_EQ(text.find("\"http://h/iphone/img/a.png\"") != std::string::npos, withAddress) << text;
  }
}

TEST_F(AjaxHelperTest, FailureGivesStatusZeroAndNoBody) {
  call(u"ajaxStart_url_callback_", {Value(u"b"), Value(u"it's"), Value(1)});
  answerTunnel(u"http://h/iphone/it's", "", 404);
  env.advance(0.01);
  // The quote in "it's" is escaped, or it would end the script's string early.
  EXPECT_EQ(callbacks(), std::vector<String>{u"omx_onAjaxFinished('b', 0, 'it\\'s')"});
  EXPECT_TRUE(call(u"ajaxGet_convert_", {Value(u"b"), Value(false)}).isAbsent());

  // Without the callback flag the page is not told; a cancelled request never is.
  call(u"ajaxStart_url_callback_", {Value(u"c"), Value(u"quiet"), Value(false)});
  call(u"ajaxStart_url_callback_", {Value(u"d"), Value(u"gone"), Value(true)});
  call(u"ajaxCancel_", {Value(u"d")});
  answerTunnel(u"http://h/iphone/quiet", "q");
  env.advance(0.01);
  // The one callback is still that of "b"; neither "c" nor "d" added any.
  EXPECT_EQ(callbacks().size(), 1u);
  // The flag governs only the telling: the body is kept for the page to take either way.
  EXPECT_EQ(call(u"ajaxGet_convert_", {Value(u"c"), Value(false)}), Value(u"q"));

  // The page's id is escaped like the address.
  call(u"ajaxStart_url_callback_", {Value(u"b');x('"), Value(u"idq"), Value(true)});
  answerTunnel(u"http://h/iphone/idq", "", 404);
  env.advance(0.01);
  // Unescaped, this id would close the string and the call and begin another call, x(; escaped, it
  // stays one argument.
  EXPECT_EQ(callbacks().back(), u"omx_onAjaxFinished('b\\');x(\\'', 0, 'idq')");
}

TEST_F(AjaxHelperTest, BadInputIsRefused) {
  testsupport::ConsoleCapture console;
  call(u"ajaxStart_url_callback_", {Value(u"e"), Value(u"a b"), Value(true)});
  EXPECT_TRUE(console.contains("invalid format of url: a b"));
  // Missing or wrong-kind arguments do nothing.
  call(u"ajaxStart_url_callback_db_scope_key_life_", {});
  call(u"ajaxStart_url_callback_", {Value(platform::kNull), Value(7)});
  // The zero covers all three calls above, the malformed address included.
  EXPECT_EQ(OMXAjaxHelper::of(*view->ombrixScript()).requestCount(), 0u);

  // A page load drops requests and bodies.
  call(u"ajaxStart_url_callback_", {Value(u"f"), Value(u"f"), Value(true)});
  // Request "f" has not been answered at this point, so it is a pending one that gets dropped.
  view->ombrixScript()->clearSessionState();
  EXPECT_EQ(OMXAjaxHelper::of(*view->ombrixScript()).requestCount(), 0u);
}

}  // namespace
