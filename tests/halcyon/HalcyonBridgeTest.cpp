// The Halcyon bridge on the script page host: the command scanner, the page it builds,
// polls, statements around loads, flags, and the boot script driven through a recording
// command set, all on a manual clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "halcyon/HCResources.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/scripthost/ScriptPageHost.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// A page library of the command set the boot script needs, each call a queued command, and
// a handler that records the commands and answers them as the test says.
constexpr char kFakeBridgeLib[] = R"JS(
var BridgeLib = {
  getServerURL: function () { return "http://hc.invalid"; },
  log: function (t) { sendCommand("log:" + bridgeQuote(t) + ";"); },
  getContentControllerPropertyWithCallback: function (k, c) {
    sendCommand("getContentControllerProperty:" + bridgeQuote(k) + " callback:" + bridgeQuote(c) + ";");
  },
  setContentControllerProperty: function (k, v) {
    sendCommand("setContentControllerProperty:" + bridgeQuote(k) + " value:" + bridgeQuote(v) + ";");
  },
  getNetworkReachabilityWithCallback: function (u, c) {
    sendCommand("getNetworkReachabilityForURL:" + bridgeQuote(u) + " callback:" + bridgeQuote(c) + ";");
  },
  installScriptFromURL: function (n, u, c, t, tc) {
    sendCommand("installScript:" + bridgeQuote(n) + " fromURL:" + bridgeQuote(u) + " callback:" +
                bridgeQuote(c) + " timeout:" + t + " timeoutCallback:" + bridgeQuote(tc) + ";");
  },
  displayContent: function (f) { sendCommand("displayContent:" + f + ";"); },
  notifyDelegateConnectionFailed: function () { sendCommand("notifyDelegateConnectionFailed;"); },
  loadScript: function (n, code) {
    sendCommand("loadScript:" + bridgeQuote(n) + " execute:" + bridgeQuote(code) + ";");
  },
  setClientVersionString: function (v) { sendCommand("setClientVersionString:" + bridgeQuote(v) + ";"); }
};)JS";

// One recorded call to performCommand: the selector and its arguments as the handler received
// them, copied so that a test can look at them after the poll.
struct Command {
  String selector;
  platform::Array arguments;
};

// The callback with its first placeholder ("%s" or "%d") replaced by the value.
String fillIn(const String& callback, const String& value) {
  String out = callback;
  // npos is the largest size_t, so min picks whichever placeholder is present, or the earlier of
  // two. In "reqJSCallback(%d, %s);" the "%d" is replaced first, and a second call then finds the
  // "%s". With neither present the text is returned unchanged.
  const size_t at = std::min(out.find(u"%s"), out.find(u"%d"));
  return at == String::npos ? out : out.replace(at, 2, value);
}

// Stands in for the native side of the bridge. Each command is recorded first; then property reads
// and writes, reachability and installs are acted on, with answers sent back as statements for the
// page. Other selectors are only recorded, apart from "explode", which throws.
class RecordingCommands : public JavascriptCommandHandler {
 public:
  // The pointer is not owned, and performCommand uses it without a check, so it must be set before
  // a command that needs an answer arrives.
  void setBridge(JavascriptBridge* bridge) override { bridge_ = bridge; }
  String bridgeScript() const override { return platform::fromUtf8(kFakeBridgeLib); }
  // Refuses a single selector, colon included, so that a test can see what the bridge does with a
  // command no one handles.
  bool respondsToCommand(const String& selector) const override {
    return selector != u"unknownCommand:";
  }
  void performCommand(const String& selector, const platform::Array& arguments) override {
    // Recorded before anything can throw, so "explode" still shows up in selectors().
    commands.push_back({selector, arguments});
    if (selector == u"explode") throw std::runtime_error("boom");
    // A missing argument or one that is not text reads as an empty string, so a short argument
    // list is never indexed past its end.
    auto text = [&](size_t i) {
      return i < arguments.size() && arguments[i].isString() ? arguments[i].string() : String();
    };
    if (selector == u"getContentControllerProperty:callback:") {
      // The property name is not looked at: any key reads clientState. It goes back as a quoted
      // literal, so state 4 reaches the callback as "4" and not as a number.
      bridge_->sendJavascriptCommand(
          fillIn(text(1), u"\"" + platform::fromAscii(std::to_string(clientState)) + u"\""));
    } else if (selector == u"setContentControllerProperty:value:") {
      // Any key writes clientState too. The page library quotes the value, so it arrives as text;
      // std::stoi throws if that text does not begin with a number.
      clientState = std::stoi(platform::toUtf8(text(1)));
    } else if (selector == u"getNetworkReachabilityForURL:callback:") {
      // Sent without quotes, so the callback gets a number here, unlike the property answer above.
      bridge_->sendJavascriptCommand(
          fillIn(text(1), platform::fromAscii(std::to_string(networkType))));
    } else if (selector == u"installScript:fromURL:callback:timeout:timeoutCallback:") {
      // The arguments follow the selector's keywords: 0 name, 1 URL, 2 callback, 3 timeout, 4
      // timeout callback. The timeout is answered at once, without waiting for the seconds in
      // argument 3.
      if (install == Install::kTimeOut) {
        bridge_->sendJavascriptCommand(text(4));
      } else {
        // Filled in two passes, status and then version, so the callback must name them in that
        // order: "reqJSCallback(%d, %s);" becomes "reqJSCallback(1, "1.2");". A failure sends 0
        // but still carries the version.
        String answer = fillIn(text(2), install == Install::kSuccess ? u"1" : u"0");
        bridge_->sendJavascriptCommand(fillIn(answer, u"\"1.2\""));
      }
    }
  }
  std::vector<String> selectors() const {
    std::vector<String> out;
    for (const auto& c : commands) out.push_back(c.selector);
    return out;
  }
  size_t count(const String& selector) const {
    size_t n = 0;
    for (const auto& c : commands) n += c.selector == selector;
    return n;
  }
  // Searches from the newest command back and gives null if there is none. The pointer leads into
  // the commands vector, so it holds only until another command is recorded.
  const Command* last(const String& selector) const {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
      if (it->selector == selector) return &*it;
    return nullptr;
  }

  enum class Install { kSuccess, kFailure, kTimeOut };
  std::vector<Command> commands;
  // Shared between test and script: a test may set it beforehand, and the script's own property
  // writes change it.
  int clientState = 0;
  int networkType = 2;
  Install install = Install::kSuccess;

 private:
  JavascriptBridge* bridge_ = nullptr;
};

// Writes the view's load events down as text, in order: "finish", or "fail" with the error's code,
// 0 when no error is given.
struct RecordingWebEvents : platform::WebViewDelegate {
  void webViewDidFinishLoad(platform::WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(platform::WebView&,
                                   const std::optional<platform::Error>& e) override {
    events.push_back("fail " + std::to_string(e ? e->code() : 0));
  }
  std::vector<std::string> events;
};

struct RecordingFlagListener : JavascriptFlagListener {
  void jsBridgeDidChangeStateForFlag(JavascriptBridge& bridge, const String& flag) override {
    // The state is read back from the bridge during the call, so the entry shows what a listener
    // sees at the moment it is told.
    changes.push_back(platform::toUtf8(flag) + (bridge.hasFlag(flag) ? " set" : " reset"));
  }
  std::vector<std::string> changes;
};

// Joins a real bridge and a script page to the recording handler. The clock moves only when a test
// advances it, so commands stay queued until a test calls poll() or moves time on.
class HalcyonBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view->setDelegate(&events);
    bridge = JavascriptBridge::javascriptBridgeWithPollingInterval(1.0 / 30, view, commands);
  }
  // Lets go of the fixture's bridge while the view, the handler and the clock are still there.
  void TearDown() override { bridge.reset(); }

  // Moves the clock a poll at a time.
  void run(double seconds) {
    // Small steps let an answer sent in one poll lead to commands that a later poll reads; one big
    // jump would not show that exchange. The sum of thirtieths is rounded, so a step more than
    // expected is possible, and tests should leave a margin.
    for (double t = 0; t < seconds; t += 1.0 / 30) env.advance(1.0 / 30);
  }
  void load(const String& script, const String& execute, const String& name = u"boot.js") {
    // Once the loop is idle the page has finished loading and its execute statement has run, but
    // the clock has not moved, so what the page queued is still unread.
    bridge->loadJavascriptString(script, execute, name, std::nullopt);
    env.runUntilIdle();
  }
  String eval(const String& script) { return view->stringByEvaluatingJavaScriptFromString(script); }

  // Declared first, so the clock and loop exist before the view and bridge are built and outlive
  // them.
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::WebView> view = std::make_shared<platform::WebView>(
      platform::Rect(0, 0, 320, 480), platform::ScriptPageHost::factory());
  RecordingWebEvents events;
  std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
  std::shared_ptr<JavascriptBridge> bridge;
};

TEST(HalcyonCommandScannerTest, ReadsSelectorsAndArguments) {
  struct Case {
    const char16_t* text;
    const char16_t* selector;
    platform::Array arguments;
  };
  // Bare values become numbers: TRUE, true and YES give 1, while NO, no and lower-case yes give 0,
  // as does a missing value. A value that starts with a quote loses its first and last characters,
  // whatever the last one is: "unterminated without its closing quote gives unterminate, and "x"y
  // gives x". A last keyword without a colon joins the selector but adds no argument, as in a:1 b.
  const Case cases[] = {
      {u"getSetting:\"a b:c\" callback:\"f(%s);\"", u"getSetting:callback:", {u"a b:c", u"f(%s);"}},
      {u"displayContent:TRUE", u"displayContent:", {1.0}},
      {u"displayContent:YES", u"displayContent:", {1.0}},
      {u"displayContent:1", u"displayContent:", {1.0}},
      {u"displayContent:true;", u"displayContent:", {1.0}},
      {u"displayContent:no", u"displayContent:", {0.0}},
      {u"displayContent:NO", u"displayContent:", {0.0}},
      {u"displayContent:yes", u"displayContent:", {0.0}},
      {u"setPollingInterval:0.2", u"setPollingInterval:", {0.2}},
      {u"hideMenuButton", u"hideMenuButton", {}},
      {u"  hideMenuButton;", u"hideMenuButton", {}},
      {u"log:\"say \\\"hi\\\" \\\\ ok\"", u"log:", {u"say \"hi\" \\ ok"}},
      {u"a\"b:c\"d:1", u"a\"b:c\"d:", {1.0}},  // a quote inside a keyword
      {u":x", u":x", {}},                      // a colon that starts a keyword
      {u"a :b", u"a :", {0.0}},
      {u"  get Setting:\"x\"  more:2 ", u"get Setting:more:", {u"x", 2.0}},
      {u"a:1 b", u"a:b", {1.0}},
      {u"a:\"x\"y z:", u"a:z:", {u"x\"", 0.0}},  // text after a closing quote
      {u"a:\"unterminated", u"a:", {u"unterminate"}},
      {u"a:\"x\\", u"a:", {u"x"}},        // a backslash at the end
      {u"a:\"q\\n\"", u"a:", {u"q\\n"}},  // only a quote or a backslash is escaped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.text));
    const auto invocation = JavascriptBridge::scanCommand(c.text);
    // Must stop the test here, since the lines below read through the optional.
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->selector, c.selector);
    EXPECT_EQ(invocation->arguments, c.arguments);
  }
  EXPECT_FALSE(JavascriptBridge::scanCommand(u""));
  // Commands split at ";\n" outside quotes only.
  EXPECT_EQ(JavascriptBridge::splitCommands(u"a:\"x;\ny \\\";\n\";\nb;\n"),
            (std::vector<String>{u"a:\"x;\ny \\\";\n\"", u"b", u""}));
}

// The script records that sendCommand already exists, then throws; the execute statement still
// runs afterwards and sees the script's name. That gives "function,boot.js".
TEST_F(HalcyonBridgeTest, TheCarrierPageRunsItsScriptsInOrderThenOnload) {
  auto listener = std::make_shared<RecordingFlagListener>();
  bridge->setFlagListener(u"prefetch", listener);
  load(u"var order = [typeof sendCommand]; throw new Error('a throwing script');",
       u"order.push(HCScriptName()); Bridge.setFlag(\"prefetch\"); sendCommand('noted:1;');");
  EXPECT_EQ(events.events, std::vector<std::string>{"finish"});
  EXPECT_FALSE(bridge->isWebViewLoading());
  EXPECT_EQ(eval(u"document.title"), u"Advertisement");
  EXPECT_EQ(eval(u"order.join(',')"), u"function,boot.js");
  // Two commands were queued; the third counted is the empty piece after the last separator, as in
  // splitCommands above.
  EXPECT_EQ(bridge->poll(), 3);
  EXPECT_EQ(listener->changes, std::vector<std::string>{"prefetch set"});
  // The flag command is missing here because the bridge deals with it itself and does not hand it
  // to the handler.
  EXPECT_EQ(commands->selectors(), std::vector<String>{u"noted:"});
  EXPECT_EQ(bridge->poll(), 0);
}

TEST_F(HalcyonBridgeTest, PollsRunEveryCommandInOrderWhateverOneOfThemDoes) {
  load(u"", u"");
  testsupport::ConsoleCapture console;
  eval(
      u"sendCommand('first;'); sendCommand('unknownCommand:1;'); sendCommand('explode;');"
      u"sendCommand('last;');");
  // Four commands and the empty last piece. The one that throws does not keep "last" from running.
  EXPECT_EQ(bridge->poll(), 5);
  EXPECT_EQ(commands->selectors(), (std::vector<String>{u"first", u"explode", u"last"}));
  size_t unknown = 0, exceptions = 0;
  for (const auto& line : console.lines()) {
    unknown +=
        line.find("Neither bridge nor command handlers know how to handle:") != std::string::npos;
    exceptions += line.find("An exception occured: boom") != std::string::npos;
  }
  EXPECT_EQ(unknown, 1u);
  EXPECT_EQ(exceptions, 1u);

  // The polling timer drives the same, at its interval; the page may change it.
  bridge->setPollingInterval(0.01);
  // The 0.01 asked for is shorter than a thirtieth of a second and leaves the interval as it was.
  EXPECT_DOUBLE_EQ(bridge->pollingInterval(), 1.0 / 30);
  // The change is itself a queued command, so it takes effect only when the next poll, still at
  // the old interval, reads it.
  eval(u"Bridge.setPollingInterval(0.2); sendCommand('timed;');");
  env.advance(1.0 / 30);
  EXPECT_DOUBLE_EQ(bridge->pollingInterval(), 0.2);
  EXPECT_EQ(commands->count(u"timed"), 1u);
  eval(u"sendCommand('later;');");
  // Half of the new 0.2 second interval: no poll is due until the second half has passed.
  env.advance(0.1);
  EXPECT_EQ(commands->count(u"later"), 0u);
  env.advance(0.1);
  EXPECT_EQ(commands->count(u"later"), 1u);
}

TEST_F(HalcyonBridgeTest, StatementsWaitForTheLoadSurviveACancelAndGoWithANewPage) {
  load(u"var seen = [];", u"");
  // Nothing is loading, so the statement runs at once and needs no turn of the loop.
  bridge->sendJavascriptCommand(u"seen.push('now')");
  EXPECT_EQ(eval(u"seen.join()"), u"now");

  bridge->loadJavascriptString(u"var seen = ['page'];", u"", u"page.js", std::nullopt);
  // The loop has not turned since the load began, so both statements are held. They run in order
  // after the page's own script, which has just made a new seen array.
  bridge->sendJavascriptCommand(u"seen.push('after')");
  bridge->sendJavascriptCommand(u"seen.push('again')");
  EXPECT_EQ(bridge->pendingJavascriptCommandCount(), 2u);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"seen.join()"), u"page,after,again");

  // A load that is cancelled keeps the statements for the next page's end...
  events.events.clear();
  bridge->loadJavascriptString(u"var seen = ['one'];", u"", u"page.js", std::nullopt);
  bridge->sendJavascriptCommand(u"seen.push('waits')");
  view->stopLoading();
  env.runUntilIdle();
  EXPECT_EQ(events.events, std::vector<std::string>{});  // -999 is not passed on
  EXPECT_EQ(bridge->pendingJavascriptCommandCount(), 1u);
  // Loaded straight into the view, not through the bridge, so the held statement is kept and runs
  // when this page finishes.
  view->loadHTMLString(u"<script>var seen = ['two'];</script>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(eval(u"seen.join()"), u"two,waits");

  // ...but a new page of the bridge's drops them.
  bridge->loadJavascriptString(u"var seen = ['three'];", u"", u"page.js", std::nullopt);
  bridge->sendJavascriptCommand(u"seen.push('dropped')");
  // This load goes through the bridge while the one before is still under way, and clears what was
  // held for it.
  load(u"var seen = ['new'];", u"");
  EXPECT_EQ(eval(u"seen.join()"), u"new");
}

TEST_F(HalcyonBridgeTest, APreRollDisplayRefusesBootAndClientInitButNotDisplayAd) {
  // State 4 is the one the bridge treats as a pre-roll display. It is set before the first load,
  // which still goes through because its execute statement is empty.
  commands->clientState = 4;
  bridge->setClientStateProvider([this] { return commands->clientState; });
  load(u"var page = 'first';", u"");
  testsupport::ConsoleCapture console;
  load(u"var page = 'boot';", u"boot(1,'a','b','c','d');");
  load(u"var page = 'client';", u"clientInit(1,'a','b','c','d');");
  // The whole load was refused, not just the call: neither script replaced the page's variable.
  EXPECT_EQ(eval(u"page"), u"first");
  const auto lines = console.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Preventing call into boot() during pre-roll display."),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Preventing calling into clientInit() during pre-roll display."),
            lines.end());
  load(u"var page = 'ad'; function displayAd() {}", u"displayAd(2, 1);");
  EXPECT_EQ(eval(u"page"), u"ad");
}

// Runs the real boot script against the recording handler, so its dealings with the native side
// can be read from the list of commands.
class HalcyonBootTest : public HalcyonBridgeTest {
 protected:
  void boot() { load(HCResources::bootJS(), u"boot(7,'Phone-3.1.2','UID-1','2.3.1','0.0');"); }
};

TEST_F(HalcyonBootTest, WithoutNetworkTenAttemptsThenTheHostIsToldOnce) {
  commands->networkType = 0;
  boot();
  // Long enough for all ten attempts and the giving up that follows; the further five seconds
  // below show that neither starts again.
  run(3);
  EXPECT_EQ(commands->count(u"getNetworkReachabilityForURL:callback:"), 10u);
  EXPECT_EQ(commands->last(u"getNetworkReachabilityForURL:callback:")->arguments[0],
            Value(u"http://hc.invalid/test.htm"));
  EXPECT_EQ(commands->count(u"installScript:fromURL:callback:timeout:timeoutCallback:"), 0u);
  EXPECT_EQ(commands->count(u"notifyDelegateConnectionFailed"), 1u);
  // Written by the boot script through setContentControllerProperty; the test itself left it at 0.
  EXPECT_EQ(commands->clientState, 1);
  EXPECT_EQ(commands->last(u"displayContent:")->arguments, platform::Array{0.0});
  run(5);
  EXPECT_EQ(commands->count(u"notifyDelegateConnectionFailed"), 1u);
}

// The fetched client's version is for this run only: nothing stores it.
TEST_F(HalcyonBootTest, AFetchedClientTakesOverWithItsVersionForTheRunOnly) {
  boot();
  run(1);
  const Command* install =
      commands->last(u"installScript:fromURL:callback:timeout:timeoutCallback:");
  ASSERT_TRUE(install);
  // The values given to boot() come back in the query, "0.0" as the client version among them. The
  // 10.0 is the timeout, a bare number in the command, and the last two texts are the statements
  // the handler answers with.
  EXPECT_EQ(install->arguments,
            (platform::Array{u"client.js",
                             u"http://hc.invalid/req_js.htm?pubappid=7&deviceid=Phone-3.1.2"
                             u"&userid=UID-1&hostversion=2.3.1&clientversion=0.0",
                             u"reqJSCallback(%d, %s);", 10.0, u"onReqJSTimeout();"}));
  EXPECT_EQ(commands->count(u"setClientVersionString:"), 0u);
  const Command* handOver = commands->last(u"loadScript:execute:");
  ASSERT_TRUE(handOver);
  // The last value is the "1.2" the handler answered the install with, in place of the "0.0"
  // passed to boot().
  EXPECT_EQ(handOver->arguments,
            (platform::Array{u"client.js", u"clientInit(7,'Phone-3.1.2','UID-1','2.3.1','1.2');"}));
  EXPECT_EQ(commands->count(u"loadScript:execute:"), 1u);
}

TEST_F(HalcyonBootTest, ATimedOutFetchHandsOver) {
  commands->install = RecordingCommands::Install::kTimeOut;
  boot();
  // A short run is enough because the handler reports the timeout immediately, not after ten
  // seconds.
  run(0.3);
  bool handedOver = false;
  for (const auto& c : commands->commands) {
    // Looks for the property read whose callback is the hand-over. It may be followed by more
    // reads as the script tries again, so the whole list is searched and not just the last entry.
    handedOver |= c.selector == u"getContentControllerProperty:callback:" &&
                  c.arguments[1] == Value(u"transferExecutionToClient(%s);");
  }
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(commands->count(u"loadScript:execute:"), 0u);  // no client yet: it tries again
  EXPECT_GE(commands->count(u"installScript:fromURL:callback:timeout:timeoutCallback:"), 2u);
}

}  // namespace
}  // namespace ombrix
