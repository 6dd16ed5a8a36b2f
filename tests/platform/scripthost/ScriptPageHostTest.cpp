// The script page host: the order of a load's reports, scripts from files, evaluation
// results, timers and Date on the run loop's manual clock, and cancelled loads.
#include "tests/support/TestPrelude.h"

#include "platform/scripthost/ScriptPageHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/scripthost/ScriptPage.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace platform {
namespace {

struct LoadEvents : WebViewDelegate {
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, WebRequest& request,
                                                       WebViewNavigationType type) override {
    events.push_back("should " + toUtf8(request.url.absoluteString()) + " " +
                     std::to_string(static_cast<int>(type)));
    return true;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView& view) override {
    events.push_back("finish " +
                     toUtf8(view.stringByEvaluatingJavaScriptFromString(u"log.join()")));
  }
  void webViewDidFailLoadWithError(WebView&, const std::optional<Error>& error) override {
    events.push_back("fail " + std::to_string(error ? error->code() : 0));
  }
  std::vector<std::string> events;
};

class ScriptPageHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view->setServedFolders({u"pages", u"other"});
    view->setDelegate(&delegate);
  }
  String eval(const String& script) { return view->stringByEvaluatingJavaScriptFromString(script); }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<WebView> view =
      std::make_shared<WebView>(Rect(0, 0, 320, 480), ScriptPageHost::factory());
  LoadEvents delegate;
};

TEST_F(ScriptPageHostTest, APageRunsItsScriptsThenOnloadOnLaterTurns) {
  testsupport::TempDir dir;
  writeFileAtomically(dir.path() / "lib.js",
                      Data{'l', 'o', 'g', '.', 'p', 'u', 's', 'h', '(', '2', ')', ';'});
  LocalFolders::serve(u"pages", dir.path());
  const auto base = URL::parse(u"ombrix-local://pages/page.html");
  testsupport::ConsoleCapture console;
  view->loadHTMLString(
      u"<html><head><title>T</title><script>var log = [1];</script><script src='lib.js'></script>"
      u"<script src='missing.js'></script><script>throw 'x';</script><script>log.push(3)</script>"
      u"</head><body onload=\"log.push(document.title, typeof window.setTimeout)\"></body></html>",
      base);
  EXPECT_TRUE(view->isLoading());
  EXPECT_TRUE(delegate.events.empty());
  env.loop().runFor(0);
  env.runUntilIdle();
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"should " + toUtf8(base->absoluteString()) + " 5", "start",
                                      "finish 1,2,3,T,function"}));
  EXPECT_FALSE(view->isLoading());
  EXPECT_NE(console.lines().size(), 0u);  // the missing file and the throw are logged
}

TEST_F(ScriptPageHostTest, ScriptsComeOnlyFromServedFolders) {
  testsupport::TempDir pages, elsewhere;
  const Data evil{'l', 'o', 'g', '.', 'p', 'u', 's', 'h', '(', '9', ')', ';'};
  writeFileAtomically(elsewhere.path() / "evil.js", evil);
  createDirectories(pages.path() / "sub");
  writeFileAtomically(pages.path() / "sub" / "own.js",
                      Data{'l', 'o', 'g', '.', 'p', 'u', 's', 'h', '(', '2', ')', ';'});
  const std::string outside = (elsewhere.path() / "evil.js").string();
  LocalFolders::serve(u"pages", pages.path());
  const auto base = URL::parse(u"ombrix-local://pages/page.html");
  // Neither a path nor a way out of the served folder reaches a file.
  view->loadHTMLString(fromUtf8("<script>var log = [1];</script><script src='sub/own.js'></script>"
                                "<script src='file://" +
                                outside +
                                "'></script>"
                                "<script src='%2e%2e/" +
                                elsewhere.path().filename().string() +
                                "/evil.js'></script>"
                                "<script src='ombrix-local://elsewhere/evil.js'></script>"),
                       base);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"log.join()"), u"1,2");
  // Nor does a page the folder does not belong to: another folder's, another host's, or text
  // without an address.
  LocalFolders::serve(u"other", elsewhere.path());
  for (const std::optional<URL>& foreign :
       {URL::parse(u"ombrix-local://other/page.html"), URL::parse(u"http://127.0.0.1:9/page"),
        std::optional<URL>()}) {
    view->loadHTMLString(
        u"<script>var log = [1];</script><script src='ombrix-local://pages/sub/own.js'></script>",
        foreign);
    env.runUntilIdle();
    EXPECT_EQ(eval(u"log.join()"), u"1") << (foreign ? toUtf8(foreign->absoluteString()) : "");
  }

  // A folder that answers the page's address still gives nothing to a view it was not given.
  LocalFolders::serve(u"owned", elsewhere.path(), [](const URL& page) {
    return page.scheme() == u"http" && page.host() == u"127.0.0.1" && page.port() == 9;
  });
  for (const bool given : {false, true}) {
    if (given) view->setServedFolders({u"pages", u"other", u"owned"});
    view->loadHTMLString(
        u"<script>var log = [1];</script><script src='ombrix-local://owned/evil.js'></script>",
        URL::parse(u"http://127.0.0.1:9/page"));
    env.runUntilIdle();
    EXPECT_EQ(eval(u"log.join()"), given ? u"1,9" : u"1") << given;
  }
  LocalFolders::serve(u"owned", {});

  // A page of a served folder loads by its address; a file: address loads nothing.
  writeFileAtomically(pages.path() / "page.html", dataFromBytes("<script>var x = 7;</script>"));
  view->loadRequest(WebRequest(*base));
  env.runUntilIdle();
  EXPECT_EQ(eval(u"x"), u"7");
  delegate.events.clear();
  view->loadRequest(
      WebRequest(*URL::parse(fromUtf8("file://" + (pages.path() / "page.html").string()))));
  env.runUntilIdle();
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ(delegate.events.back().rfind("fail", 0), 0u) << delegate.events.back();
}

TEST_F(ScriptPageHostTest, EvaluationAnswersText) {
  EXPECT_EQ(eval(u"1 + 1"), u"");  // no page yet
  view->loadHTMLString(u"<script>var log = [];</script>", std::nullopt);
  env.runUntilIdle();
  struct Case {
    const char16_t* script;
    const char16_t* answer;
  };
  const Case cases[] = {{u"undefined", u""},  {u"null", u""},       {u"throw 1", u""},
                        {u"1 == 1", u"true"}, {u"false", u"false"}, {u"0.5 * 3", u"1.5"},
                        {u"'é' + 2", u"é2"},  {u"[1, 2]", u"1,2"},  {u"syntax error(", u""}};
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.answer) << toUtf8(c.script);
}

// Answers call a page's function inside a try whose catch does nothing. A call to a name the
// page lacks is not run at all; whatever else such a script could do still happens: a
// function, getter or error hook the page has is called, and text that only looks like
// one call (a quote escaped or not, a catch of its own) runs as written.
TEST_F(ScriptPageHostTest, CallsOfMissingFunctionsAnswerAsTheyWouldRun) {
  view->loadHTMLString(
      u"<script>var got = [], hits = 0;"
      u"function cb(a, b) { got.push(a + b); return 1; }"
      u"Object.defineProperty(window, 'viaGetter', {get: function () {"
      u"  ++hits; return cb; }});</script>",
      std::nullopt);
  env.runUntilIdle();
  struct Case {
    const char16_t* script;
    const char16_t* answer;
    const char16_t* got;  // `got` after it, joined
    int hits;             // the getter's calls and caught errors after it
  };
  const Case cases[] = {
      {u"try { missing(\"x\", 1); } catch(e) {}", u"", u"", 0},
      {u"try { cb(\"x\", 1); } catch(e) {}", u"1", u"x1", 0},
      {u"try { viaGetter(\"y\", 2); } catch(e) {}", u"1", u"y2", 1},
      // One literal: the catch is inside it.
      {u"try { missing(\"a\\\"); } catch(e) { ++hits; } try { (\"\"); } catch(e) {}", u"", u"", 0},
      {u"try { missing(\"\\\\\"); } catch(e) { ++hits; } try { (\"\\\\\"); } catch(e) {}", u"\\",
       u"", 1},
      {u"try { missing(1); } catch(e) { ++hits; } try { cb(2, 3); } catch(e) {}", u"1", u"5", 1},
      {u"try { while(++hits - 2); } catch(e) {}", u"", u"", 2},  // a statement, not a call
      {u"try { missing(hits = 5); } catch(e) {}", u"", u"", 0},
      {u"try { missing(%s, é); } catch(e) {}", u"", u"", 0},  // does not compile
      // A double quote inside single quotes starts no literal.
      {u"try { missing('\"'); } catch(e) { ++hits; } try { cb('\"', 2); } catch(e) {}", u"1",
       u"\"2", 1},
  };
  for (const Case& c : cases) {
    eval(u"got = []; hits = 0;");
    EXPECT_EQ(eval(c.script), c.answer) << toUtf8(c.script);
    EXPECT_EQ(eval(u"got.join()"), c.got) << toUtf8(c.script);
    EXPECT_EQ(eval(u"hits"), fromUtf8(std::to_string(c.hits))) << toUtf8(c.script);
  }
  // A page that hooks the interpreter's errors sees the one a missing function makes.
  eval(
      u"Duktape.errCreate = function (e) { ++hits; return e; };"
      u"var kept = Duktape; Duktape = undefined; hits = 0;");
  eval(u"try { missing(\"x\"); } catch(e) {}");
  EXPECT_EQ(eval(u"hits"), u"1");
}

// The text as a script's literal: quotes, backslashes and control characters escaped, every
// other unit as it is.
String literalOf(StringView text) {
  String out = u"\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') out += u'\\';
    if (c < 0x20) {
      out += u"\\u00";
      out += static_cast<char16_t>(u"0123456789abcdef"[c >> 4]);
      out += static_cast<char16_t>(u"0123456789abcdef"[c & 15]);
      continue;
    }
    out += c;
  }
  return out + u"\"";
}

// A global set to a text holds the same units as one assigned a literal of it.
TEST_F(ScriptPageHostTest, AGlobalSetToATextHoldsWhatALiteralWould) {
  ScriptPageHost* host = ScriptPageHost::of(*view);
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->setGlobalText("early", u"x"));  // no page yet
  view->loadHTMLString(
      u"<script>var fixed = 1; Object.defineProperty(window, 'locked', {"
      u"set: function () { throw 1; }});</script>",
      std::nullopt);
  env.runUntilIdle();
  const String texts[] = {
      u"",
      u"plain \"quoted\" \\ and\nlines",
      String(1, u'\0') + u"é\U0001F600 " + String(1, char16_t(0xD800)) + u"x" +
          String(1, char16_t(0xDC00)),
      String(5000, u'a'),
  };
  const String units =
      u"(function (s) { var u = []; for (var i = 0; i < s.length; ++i) u.push(s.charCodeAt(i));"
      u" return u.join(); })";
  for (const String& text : texts) {
    ASSERT_TRUE(host->setGlobalText("given", text));
    EXPECT_EQ(
        eval(u"fixed = " + literalOf(text) + u"; " + units + u"(given) === " + units + u"(fixed)"),
        u"true")
        << toUtf8(text);
    EXPECT_EQ(eval(u"given.length"), fromUtf8(std::to_string(text.size())));
  }
  EXPECT_FALSE(host->setGlobalText("locked", u"x"));
  EXPECT_EQ(eval(u"typeof given"), u"string");

  // A setter that never returns runs on the page's budget and ends with it.
  ScriptBudget budget;
  budget.checks = 3;
  ScriptPageHost::setDefaultBudget(budget);
  view->loadHTMLString(
      u"<script>var log = ['a'];"
      u"Object.defineProperty(window, 'trap', {set: function () { for (;;) {} }});</script>",
      std::nullopt);
  env.runUntilIdle();
  EXPECT_FALSE(host->setGlobalText("trap", u"x"));
  EXPECT_EQ(eval(u"log.join()"), u"a");
  ScriptPageHost::setDefaultBudget({});
}

TEST_F(ScriptPageHostTest, KeptScriptsAnswerAsNewOnesDoWhileOthersTakeTheirPlaces) {
  view->loadHTMLString(u"<script>var n = 0, k = {};</script>", std::nullopt);
  env.runUntilIdle();
  // Script i counts its own evaluations: one run for another (a slot read after it was
  // given to another script, a hash taken for the text) answers another i or count. "++n"
  // comes between every two and stays kept while 96 others pass through the slots.
  auto script = [](int i) {
    const String id = fromUtf8(std::to_string(i));
    return u"k[" + id + u"] = (k[" + id + u"] || 0) + 1, k[" + id + u"] * 1000 + " + id;
  };
  std::vector<int> counts(96, 0);
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 96; ++i) {
      // Each script twice in a row (kept from its second evaluation), the later half of the
      // scripts in the reverse order, so slots are taken back in an order of their own.
      const int which = i < 48 ? i : 143 - i;
      for (int twice = 0; twice < 2; ++twice) {
        ++counts[which];
        EXPECT_EQ(eval(script(which)), fromUtf8(std::to_string(counts[which] * 1000 + which)))
            << "round " << round << ", script " << which;
        EXPECT_EQ(eval(u"++n"), fromUtf8(std::to_string(++n)));
      }
    }
  }
  // A new page starts with none kept.
  view->loadHTMLString(u"<script>var n = 40, k = {};</script>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"++n"), u"41");
  EXPECT_EQ(eval(script(7)), u"1007");
}

TEST_F(ScriptPageHostTest, APageKeepsABoundedNumberOfCompiledScripts) {
  // Thousands of scripts evaluated twice each (so each is kept), each with a literal of over
  // 400 characters: kept without a bound, their functions would fill this heap many times over
  // and later evaluations would fail as out of memory.
  ScriptBudget budget;
  budget.heapBytes = 1024 * 1024;
  ScriptPageHost::setDefaultBudget(budget);
  view->loadHTMLString(u"<script>var n = 0;</script>", std::nullopt);
  env.runUntilIdle();
  const String padding(400, u'x');
  bool allAnswered = true;
  for (int i = 0; i < 4000 && allAnswered; ++i) {
    const String id = fromUtf8(std::to_string(i));
    // A literal of its own each, so that no two share their text in the heap.
    const String script = u"'" + id + padding + u"'.length";
    for (int twice = 0; twice < 2; ++twice)
      allAnswered = allAnswered && eval(script) == fromUtf8(std::to_string(400 + id.size()));
    EXPECT_TRUE(allAnswered) << "script " << i;
  }
  ScriptPageHost::setDefaultBudget({});
}

TEST_F(ScriptPageHostTest, TimersAndDateFollowTheRunLoopsClock) {
  env.clock->set(1000);  // seconds since 1970
  view->loadHTMLString(
      u"<script>var log = []; var t0 = Date.now();"
      u"setTimeout(function () { log.push('late ' + (Date.now() - t0)); }, 1500);"
      u"var gone = setTimeout('log.push(\"never\")', 10); clearTimeout(gone);"
      u"setTimeout('log.push(\"text\")', 0);</script>",
      std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"t0"), u"1000000");
  EXPECT_EQ(eval(u"new Date().getTime()"), u"1000000");
  EXPECT_EQ(eval(u"new Date(0).getTime()"), u"0");
  EXPECT_EQ(eval(u"log.join()"), u"text");
  env.advance(1.4);
  EXPECT_EQ(eval(u"log.join()"), u"text");
  env.advance(0.1);
  EXPECT_EQ(eval(u"log.join()"), u"text,late 1500");
  EXPECT_EQ(ScriptPageHost::of(*view)->pendingTimerCount(), 0u);

  // A new page ends the old page's timers.
  eval(u"setTimeout(function () { log.push('old'); }, 100)");
  view->loadHTMLString(u"<script>var log = ['new'];</script>", std::nullopt);
  env.runUntilIdle();
  env.advance(1);
  EXPECT_EQ(eval(u"log.join()"), u"new");
}

TEST_F(ScriptPageHostTest, EndlessAndGreedyScriptsEndWithAnErrorAndTheHostGoesOn) {
  // The clock stands still here: the step budget is what ends them.
  ScriptBudget budget;
  budget.checks = 3;
  budget.heapBytes = 4 * 1024 * 1024;
  ScriptPageHost::setDefaultBudget(budget);
  view->loadHTMLString(
      u"<script>var log = ['a'];</script><script>for (;;) {}</script>"
      u"<script>log.push('never');</script>",
      std::nullopt);
  env.runUntilIdle();
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ(delegate.events.back(), "fail " + std::to_string(kScriptTimedOut));

  view->loadHTMLString(u"<script>var log = ['b'];</script>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(delegate.events.back(), "finish b");
  struct Case {
    const char16_t* script;
    const char16_t* answer;
  };
  const Case cases[] = {
      // An endless loop, even one that catches what ends it.
      {u"for (;;) {}", u""},
      {u"for (;;) { try { for (;;) {} } catch (e) {} }", u""},
      // Memory past the heap's budget fails inside the script, which may catch it.
      {u"var s = 'x', a = []; try { for (;;) { s = s + s; a.push(s + a.length); } } "
       u"catch (e) { a = null; 'caught'; }",
       u"caught"},
      {u"log.join()", u"b"},  // the page is still there and answers
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.answer) << toUtf8(c.script);
  // A timer that loops ends as well, and the page's later timers still run.
  eval(u"setTimeout('for (;;) {}', 10); setTimeout(function () { log.push('later'); }, 20);");
  env.advance(0.05);
  EXPECT_EQ(eval(u"log.join()"), u"b,later");

  // With steps to spare, the clock's budget ends it (here: none at all).
  budget.checks = 1'000'000;
  budget.seconds = 0;
  ScriptPageHost::setDefaultBudget(budget);
  view->loadHTMLString(u"<script>var log = ['c'];</script>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"for (;;) {}"), u"");
  ScriptPageHost::setDefaultBudget({});
}

TEST_F(ScriptPageHostTest, LoopsInsideNativeCallsEndWithinTheBudgetToo) {
  // The clock stands still here: the step budget is what ends them.
  ScriptBudget budget;
  budget.checks = 3;
  ScriptPageHost::setDefaultBudget(budget);
  view->loadHTMLString(u"<script>var log = ['a'], sparse = []; sparse.length = 4e9;</script>",
                       std::nullopt);
  env.runUntilIdle();
  ASSERT_EQ(delegate.events.back(), "finish a");
  struct Case {
    const char16_t* script;
    const char16_t* answer;
  };
  const Case cases[] = {
      // Array methods over a length no page comes near are refused before they walk it.
      {u"try { [].join.call({length: 4e9}, '') } catch (e) { e.name }", u"RangeError"},
      {u"try { sparse.sort() } catch (e) { e.name }", u"RangeError"},
      {u"try { String(sparse) } catch (e) { e.name }", u"RangeError"},
      {u"try { [1].concat([2], sparse) } catch (e) { e.name }", u"RangeError"},
      {u"try { [].indexOf.call({length: 4e9}, 1) } catch (e) { e.name }", u"RangeError"},
      // Within it they work as ever.
      {u"[].join.call({length: 3, 0: 'x', 2: 'z'}, '-')", u"x--z"},
      {u"[3, 1, 2].sort().concat([4], 5).map(String).join('')", u"12345"},
      {u"Array.prototype.slice.call('abc').reverse().join('')", u"cba"},
      {u"[1, 2, 3].reduce(function (a, b) { return a + b; })", u"6"},
      // A native that calls a native four million times, and a regular expression that
      // backtracks past any end: no bytecode runs inside either.
      {u"[].forEach.call({length: 4e6}, Math.abs); 'done'", u""},
      {u"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')", u""},
      {u"log.join()", u"a"},  // the page is still there and answers
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.answer) << toUtf8(c.script);
  ScriptPageHost::setDefaultBudget({});
}

TEST_F(ScriptPageHostTest, ReplacedAndStoppedLoadsReportCancelledAndOddAddressesFail) {
  view->loadHTMLString(u"<script>var log = ['a'];</script>", std::nullopt);
  view->loadHTMLString(u"<script>var log = ['b'];</script>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"fail -999", "should about:blank 5", "start", "finish b"}));
  delegate.events.clear();
  view->loadRequest(WebRequest(*URL::parse(u"about:blank")));
  view->stopLoading();
  env.runUntilIdle();
  EXPECT_EQ(delegate.events, std::vector<std::string>{"fail -999"});
  delegate.events.clear();
  view->loadRequest(WebRequest(*URL::parse(u"http://127.0.0.1:1/")));
  env.runUntilIdle();
  EXPECT_EQ(delegate.events.back(), "fail " + std::to_string(kUnsupportedAddress));
}

TEST(ScriptPageTest, ExtractsTitleScriptsAndOnloadFromAnyMarkup) {
  const ScriptPage page = extractScriptPage(
      "<HTML><title>A &amp; B</title><SCRIPT type='text/javascript'>if (a < b) f();</SCRIPT>"
      "<body ONLOAD='go()'><div><script src=\"x.js\"></script></div>");
  EXPECT_EQ(page.title, "A & B");
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[0].text, "if (a < b) f();");
  EXPECT_EQ(page.scripts[1].src, "x.js");
  EXPECT_EQ(page.onload, "go()");
  EXPECT_TRUE(extractScriptPage("").scripts.empty());
  EXPECT_TRUE(extractScriptPage(std::string(5000, '<')).scripts.empty());
}

TEST(ScriptPageTest, MarkupPastTheCapsOfOutsideMarkupIsNotRead) {
  std::string names;
  for (int i = 0; i < 5000; ++i) names += " a" + std::to_string(i);
  std::string values;
  for (int i = 0; i < 700; ++i) values += " v" + std::to_string(i) + "=\"x\"";
  std::string elements;
  for (int i = 0; i < 200'001; ++i) elements += "<p>";
  const std::string refused[] = {
      "<body onload='go()'" + names + "><script>f()</script>",
      "<div" + values + values + "></div><script>f()</script>",
      elements + "<script>f()</script>",
      // The parser reads the tags inside a title or a text area.
      "<title><b" + values + values + "></title><script>f()</script>",
      "<textarea><b" + values + values + "></textarea><script>f()</script>",
  };
  for (const std::string& html : refused) {
    const ScriptPage page = extractScriptPage(html);
    EXPECT_FALSE(page.withinLimits) << html.substr(0, 40);
    EXPECT_TRUE(page.scripts.empty() && page.onload.empty()) << html.substr(0, 40);
  }
  // A script's text is no markup, however many "<" it holds; quoted values are one each.
  const std::string kept[] = {
      "<script>if (a <b" + names + ") f();</SCRIPT ><body onload='go()'>",
      "<div title=\"a > b" + names + "\"" + values + "></div><script>f()</script>",
  };
  for (const std::string& html : kept) {
    const ScriptPage page = extractScriptPage(html);
    EXPECT_TRUE(page.withinLimits) << html.substr(0, 40);
    EXPECT_EQ(page.scripts.size(), 1u) << html.substr(0, 40);
  }
}

}  // namespace
}  // namespace platform
