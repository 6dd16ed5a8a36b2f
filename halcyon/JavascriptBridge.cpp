#include "halcyon/JavascriptBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "halcyon/HCLog.h"
#include "halcyon/JSON.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;

namespace {

constexpr char16_t kHCSetFlag[] = u"setFlag:";
constexpr char16_t kHCResetFlag[] = u"resetFlag:";
constexpr char16_t kHCSetPollingInterval[] = u"setPollingInterval:";

// The bridge's page library. Texts in commands are quoted with '"' and '\' escaped, so a
// quote inside a text cannot end it early.
constexpr char kHCBridgeScript[] = R"JS(var g_commandString = "";
var g_resultString = null;
function commandList() { var s = g_commandString; g_commandString = ""; return s; }
function commandResult(a_resultString) { g_resultString = a_resultString; }
function sendCommand(a_commandString) { g_commandString += a_commandString + "\n"; }
function bridgeQuote(a_string) {
  return '"' + String(a_string).replace(/\\/g, "\\\\").replace(/"/g, '\\"') + '"';
}
var Bridge = {
  setFlag: function (a_string) { sendCommand("setFlag:" + bridgeQuote(a_string) + ";"); },
  resetFlag: function (a_string) { sendCommand("resetFlag:" + bridgeQuote(a_string) + ";"); },
  setPollingInterval: function (a_value) { sendCommand("setPollingInterval:" + a_value + ";"); }
};)JS";

bool hcIsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool hcStartsWith(StringView text, StringView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// What an unquoted argument stands for: 1 for "true" (any case) and "YES", 0 for "false"
// (any case) and "NO", else the number the text starts with (0 when none).
Value hcArgument(const String& token) {
  if (!token.empty() && token.front() == u'"')
    return Value(token.size() >= 2 ? token.substr(1, token.size() - 2) : String());
  if (platform::caseInsensitiveCompare(token, u"true") == 0 || token == u"YES") return Value(1.0);
  if (platform::caseInsensitiveCompare(token, u"false") == 0 || token == u"NO") return Value(0.0);
  const std::string utf8 = platform::toUtf8(token);
  const double value = std::strtod(utf8.c_str(), nullptr);
  return Value(std::isfinite(value) ? value : 0.0);
}

String hcTextOf(const Value& value) {
  return value.isString() ? value.string() : value.description();
}

// The text as an HTML attribute value between double quotes.
String hcAttribute(StringView text) {
  String out;
  for (const char16_t c : text) {
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'"')
      out += u"&quot;";
    else if (c == u'<')
      out += u"&lt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::shared_ptr<JavascriptBridge> JavascriptBridge::javascriptBridgeWithPollingInterval(
    double seconds, std::shared_ptr<platform::WebView> webView,
    std::shared_ptr<JavascriptCommandHandler> handler) {
  std::shared_ptr<JavascriptBridge> bridge(new JavascriptBridge(std::move(webView)));
  bridge->setPollingInterval(seconds);
  if (handler) bridge->addCommandHandler(std::move(handler));
  return bridge;
}

JavascriptBridge::JavascriptBridge(std::shared_ptr<platform::WebView> webView)
    : webView_(std::move(webView)), loop_(&platform::RunLoop::current()) {
  webViewDelegate_ = webView_->delegate();
  webView_->setDelegate(this);
  handlers_.reserve(2);
}

JavascriptBridge::~JavascriptBridge() {
  halt();
  if (webView_->delegate() == this) webView_->setDelegate(webViewDelegate_);
  for (const auto& handler : handlers_) handler->setBridge(nullptr);
}

void JavascriptBridge::addCommandHandler(std::shared_ptr<JavascriptCommandHandler> handler) {
  handler->setBridge(this);
  handlers_.push_back(std::move(handler));
}

void JavascriptBridge::removeCommandHandler(const JavascriptCommandHandler* handler) {
  std::erase_if(handlers_, [&](const auto& h) {
    if (h.get() != handler) return false;
    h->setBridge(nullptr);
    return true;
  });
}

JavascriptCommandHandler* JavascriptBridge::handlerFor(const String& selector) const {
  for (const auto& handler : handlers_)
    if (handler->respondsToCommand(selector)) return handler.get();
  return nullptr;
}

bool JavascriptBridge::respondsToCommand(const String& selector) const {
  return selector == kHCSetFlag || selector == kHCResetFlag || selector == kHCSetPollingInterval ||
         handlerFor(selector) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

// Each command of the text, in order, handed to `add` as it is found: the poll puts them
// straight into its queue, with no list of them made first.
template <typename Add>
void hcSplitCommands(StringView text, Add&& add) {
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted && c == u'\\') {
      ++i;  // the escaped character never ends anything
    } else if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && c == u';' && i + 1 < text.size() && text[i + 1] == u'\n') {
      add(text.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  add(text.substr(std::min(start, text.size())));
}

}  // namespace

std::vector<String> JavascriptBridge::splitCommands(StringView text) {
  std::vector<String> pieces;
  hcSplitCommands(text, [&](StringView piece) { pieces.emplace_back(piece); });
  return pieces;
}

std::optional<JavascriptInvocation> JavascriptBridge::scanCommand(StringView command) {
  if (command.empty()) return std::nullopt;
  if (command.back() == u';') command.remove_suffix(1);
  JavascriptInvocation invocation;
  String& selector = invocation.selector;
  // A keyword is read straight into the selector (from `keyword` on), an argument into a
  // token of its own: `into` is the one being read. Room is made once for what most
  // commands hold, rather than grown a few units at a time.
  constexpr size_t kUsualToken = 256, kUsualSelector = 64, kUsualArguments = 4;
  selector.reserve(std::min(command.size(), kUsualSelector));
  String token;
  String* into = &selector;
  size_t keyword = 0;
  const auto empty = [&] { return into->size() == (into == &selector ? keyword : 0); };
  bool quoted = false;
  bool expectKeyword = true;
  for (size_t i = 0; i < command.size(); ++i) {
    if (quoted) {
      // The text up to the next quote or backslash goes in as one run: a text of megabytes
      // is copied once, not grown a character at a time.
      size_t end = i;
      while (end < command.size() && command[end] != u'"' && command[end] != u'\\') ++end;
      into->append(command.substr(i, end - i));
      if (end == command.size()) break;
      i = end;
      if (command[i] == u'\\' && i + 1 < command.size() &&
          (command[i + 1] == u'"' || command[i + 1] == u'\\')) {
        *into += command[++i];
      } else {
        if (command[i] == u'"') quoted = false;
        *into += command[i];
      }
      continue;
    }
    const char16_t c = command[i];
    if (c == u'"') {
      quoted = true;
      *into += c;
    } else if (expectKeyword) {
      if (c == u':' && !empty()) {
        selector += u':';
        expectKeyword = false;
        into = &token;
        if (token.capacity() < kUsualToken)
          token.reserve(std::min(command.size() - i, kUsualToken));
      } else if (!(hcIsBlank(c) && empty())) {
        // The keyword's text up to its colon (or a quote) goes in as one run, blanks in it too.
        size_t end = i + 1;
        while (end < command.size() && command[end] != u':' && command[end] != u'"') ++end;
        selector.append(command.substr(i, end - i));
        i = end - 1;
      }
    } else if (hcIsBlank(c)) {
      if (!token.empty()) {
        if (invocation.arguments.empty()) invocation.arguments.reserve(kUsualArguments);
        invocation.arguments.push_back(hcArgument(token));
        token.clear();
        expectKeyword = true;
        into = &selector;
        keyword = selector.size();
      }
    } else {
      // An unquoted argument runs to a blank (or a quote).
      size_t end = i + 1;
      while (end < command.size() && command[end] != u'"' && !hcIsBlank(command[end])) ++end;
      token.append(command.substr(i, end - i));
      i = end - 1;
    }
  }
  // A keyword read to the end is in the selector already.
  if (!expectKeyword) invocation.arguments.push_back(hcArgument(token));
  return invocation;
}

std::optional<JavascriptInvocation> JavascriptBridge::invocationForString(
    const String& command) const {
  auto invocation = scanCommand(command);
  if (!invocation || !respondsToCommand(invocation->selector)) return std::nullopt;
  return invocation;
}

bool JavascriptBridge::performOwnCommand(const JavascriptInvocation& invocation) {
  // Asked of every command: the argument is not copied.
  const Value none;
  const Value& argument = invocation.arguments.empty() ? none : invocation.arguments[0];
  if (invocation.selector == kHCSetFlag) {
    setFlag(hcTextOf(argument));
  } else if (invocation.selector == kHCResetFlag) {
    resetFlag(hcTextOf(argument));
  } else if (invocation.selector == kHCSetPollingInterval) {
    setPollingInterval(argument.isString() ? hcArgument(argument.string()).doubleValue()
                                           : argument.doubleValue());
  } else {
    return false;
  }
  return true;
}

void JavascriptBridge::executeCocoaCommand(const String& command) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The bridge's own commands first, as respondsToCommand does; then the first handler that
  // answers runs it, each asked once. A command may drop the bridge or its handlers: nothing
  // is touched after one ran.
  const auto invocation = scanCommand(command);
  if (invocation && performOwnCommand(*invocation)) return;
  if (invocation) {
    for (const auto& handler : handlers_)
      if (handler->performCommandIfAnswered(invocation->selector, invocation->arguments)) return;
  }
  // Pages send many of these: the text is shortened only for a line that is logged.
  static constexpr char kUnknown[] =
      "Neither bridge nor command handlers know how to handle:\n  %@";
  if (!command.empty() && !HCLogOutsideHeldBack(kUnknown))
    HCLogOutside(kUnknown, HCLogShort(command));
}

int JavascriptBridge::poll() {
  OMBRIX_CHECK_MAIN_THREAD();
  HCLogNewTurn();
  platform::SourceAllowance& allowance = halcyonAllowance();
  if (!allowance.mayRunNow()) {
    resumeWhenTimeIsBack();
    return 0;
  }
  if (handlerHoldsCommands()) return 0;
  // The page's queue is read only once what was read before has run: the order holds, and
  // the bridge holds no more than one reading of it.
  if (waiting_.empty()) {
    auto charge = allowance.measure();
    const String queued = webView_->stringByEvaluatingJavaScriptFromString(u"commandList();");
    if (queued.empty()) return 0;
    hcSplitCommands(queued, [this](StringView piece) { waiting_.emplace_back(piece); });
  }
  const platform::WeakPtr<JavascriptBridge> alive = weakFactory_.weak();
  const platform::Clock& clock = loop_->clock();
  const double start = clock.monotonic();
  int count = 0;
  while (!waiting_.empty()) {
    const String command = std::move(waiting_.front());
    waiting_.pop_front();
    ++count;
    // One failing command must not cost the others of this poll.
    try {
      auto charge = allowance.measure();
      if (command.size() > kMaxCommandCharacters) {
        HCLogOutside("A command of %zu characters is longer than any may be; not run: %@",
                     command.size(), HCLogShort(command));
      } else {
        executeCocoaCommand(command);
      }
    } catch (const std::exception& e) {
      HCLogOutside("An exception occured: %@", HCLogShort(platform::fromUtf8(e.what())));
    }
    if (!alive || waiting_.empty()) break;
    if (clock.monotonic() - start >= kPollTimeAllowance) break;
    if (handlerHoldsCommands()) break;
    if (!allowance.mayRunNow()) {
      resumeWhenTimeIsBack();
      break;
    }
  }
  return count;
}

bool JavascriptBridge::handlerHoldsCommands() const {
  for (const auto& handler : handlers_)
    if (handler->holdsCommands()) return true;
  return false;
}

void JavascriptBridge::resumeWhenTimeIsBack() {
  if (resumeTimer_) return;
  const double wait = halcyonAllowance().secondsUntilRun();
  resumeTimer_ = loop_->addTimer(wait, platform::whileAlive(this, [this] {
                                   resumeTimer_ = 0;
                                   poll();
                                 }));
}

void JavascriptBridge::halt() {
  if (pollingTimer_) loop_->cancelTimer(pollingTimer_);
  if (resumeTimer_) loop_->cancelTimer(resumeTimer_);
  pollingTimer_ = resumeTimer_ = 0;
}

void JavascriptBridge::setPollingInterval(double seconds) {
  halt();
  if (!(seconds >= kMinimumPollingInterval)) {
    HCLog("Polling interval %f capped at %f seconds.", seconds, kMinimumPollingInterval);
    seconds = kMinimumPollingInterval;
  }
  pollingInterval_ = seconds;
  pollingTimer_ = loop_->addTimer(seconds, platform::whileAlive(this, [this] { poll(); }), seconds);
}

// ---------------------------------------------------------------------------------------------
// Statements for the page

JavascriptBridge::AnswerPlace::~AnswerPlace() {
  if (JavascriptBridge* bridge = bridge_.get()) bridge->closeAnswerPlace(id_);
}

std::shared_ptr<JavascriptBridge::AnswerPlace> JavascriptBridge::keepAnswerPlace() {
  OMBRIX_CHECK_MAIN_THREAD();
  held_.push_back(HeldAnswers{++places_, true, {}});
  return std::make_shared<AnswerPlace>(weakFactory_.weak(), places_);
}

void JavascriptBridge::answerInPlace(AnswerPlace& place, const std::function<void()>& send) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (place.bridge_.get() != this) return send();  // another bridge's place: nothing to keep
  const uint64_t outer = std::exchange(filling_, place.id_);
  send();
  filling_ = outer;
  closeAnswerPlace(place.id_);
}

size_t JavascriptBridge::heldJavascriptCommandCount() const {
  size_t count = 0;
  for (const HeldAnswers& held : held_) count += held.statements.size();
  return count;
}

bool JavascriptBridge::holdBehindPlaces(std::vector<String>& statements) {
  if (filling_) {
    // The place's own answer; one dropped with its page goes with it.
    for (HeldAnswers& held : held_)
      if (held.id == filling_)
        for (String& statement : statements) held.statements.push_back(std::move(statement));
    return true;
  }
  if (held_.empty()) return false;
  if (held_.back().id != 0) held_.push_back(HeldAnswers{});
  for (String& statement : statements) held_.back().statements.push_back(std::move(statement));
  return true;
}

void JavascriptBridge::closeAnswerPlace(uint64_t id) {
  for (HeldAnswers& held : held_)
    if (held.id == id) held.open = false;
  std::vector<String> ready;
  while (!held_.empty() && (held_.front().id == 0 || !held_.front().open)) {
    for (String& statement : held_.front().statements) ready.push_back(std::move(statement));
    held_.pop_front();
  }
  if (!ready.empty()) deliver(std::move(ready));
}

void JavascriptBridge::sendJavascriptCommand(const String& statement) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (filling_ || !held_.empty()) {
    std::vector<String> one{statement};
    if (holdBehindPlaces(one)) return;
  }
  if (webViewLoading_) {
    postJavascriptCommand(statement);
  } else if (!outbox_.empty()) {
    outbox_.push_back(statement);  // after what waits to be handed over
  } else {
    executeJavascriptCommand(statement);
  }
}

void JavascriptBridge::sendJavascriptCommandsOverTurns(std::vector<String> statements) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (holdBehindPlaces(statements)) return;
  deliver(std::move(statements));
}

void JavascriptBridge::deliver(std::vector<String> statements) {
  if (webViewLoading_) {
    for (String& statement : statements) pending_.push_back(std::move(statement));
    return;
  }
  for (String& statement : statements) outbox_.push_back(std::move(statement));
  if (!drainPosted_) drainOutbox();
}

void JavascriptBridge::drainOutbox() {
  drainPosted_ = false;
  const uint64_t page = pageSerial_;
  size_t handed = 0;
  while (!outbox_.empty() &&
         (handed == 0 || handed + outbox_.front().size() <= kCharactersPerTurn)) {
    const String statement = std::move(outbox_.front());
    outbox_.pop_front();
    handed += statement.size() + 1;
    executeJavascriptCommand(statement);
    // A statement may have loaded another page, which drops the rest (and the bridge may be
    // gone with the page's view only after this call returns).
    if (pageSerial_ != page) return;
  }
  if (outbox_.empty()) return;
  drainPosted_ = true;
  loop_->post(platform::whileAlive(this, [this] { drainOutbox(); }));
}

void JavascriptBridge::postJavascriptCommand(const String& statement) {
  pending_.push_back(statement);
}

void JavascriptBridge::executeJavascriptCommand(const String& statement) {
  // Made at its length at once: a statement may carry an answer of megabytes.
  String script;
  script.reserve(statement.size() + 32);
  script += u"try { ";
  script += statement;
  script += u"; } catch(e) {}";
  webView_->stringByEvaluatingJavaScriptFromString(script);
}

void JavascriptBridge::executePendingJavascriptCommands() {
  // A statement may queue more or load a page: run what is there now, a turn's share at once
  // and the rest in later turns.
  std::vector<String> pending;
  pending.swap(pending_);
  if (pending.empty()) return;
  for (String& statement : pending) outbox_.push_back(std::move(statement));
  if (!drainPosted_) drainOutbox();
}

String JavascriptBridge::bridgeScript() const {
  String script = platform::fromUtf8(kHCBridgeScript);
  for (const auto& handler : handlers_) script += u"\n" + handler->bridgeScript();
  return script;
}

void JavascriptBridge::loadJavascriptString(const String& script, const String& execute,
                                            const String& scriptName,
                                            const std::optional<platform::URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  const String page =
      u"<html><head><title>Advertisement</title><script type=\"text/javascript\">" +
      bridgeScript() + u"</script><script type=\"text/javascript\">" + script +
      u"</script><script type=\"text/javascript\">function HCScriptName() { return \"" +
      JSON::stringByEscapingCharacters(scriptName) +
      u"\"; }</script></head><body style=\"margin:0px;\" onload=\"" + hcAttribute(execute) +
      u"\"></body></html>";
  if (clientState_ && clientState_() == 4) {
    if (execute.size() > 10 && hcStartsWith(execute, u"clientInit(")) {
      HCLog("Preventing calling into clientInit() during pre-roll display.");
      return;
    }
    if (execute.size() > 4 && hcStartsWith(execute, u"boot(")) {
      HCLog("Preventing call into boot() during pre-roll display.");
      return;
    }
  }
  if (execute.size() > 9 && hcStartsWith(execute, u"displayAd(")) webView_->stopLoading();
  pending_.clear();
  outbox_.clear();
  held_.clear();
  ++pageSerial_;
  webView_->loadHTMLString(page, baseURL);
  webViewLoading_ = true;
}

// ---------------------------------------------------------------------------------------------
// Flags

void JavascriptBridge::setFlag(const String& flag) {
  flags_.insert(flag);
  if (auto it = flagListeners_.find(flag); it != flagListeners_.end()) {
    auto listener = it->second;
    listener->jsBridgeDidChangeStateForFlag(*this, flag);
  }
}

void JavascriptBridge::resetFlag(const String& flag) {
  flags_.erase(flag);
  if (auto it = flagListeners_.find(flag); it != flagListeners_.end()) {
    auto listener = it->second;
    listener->jsBridgeDidChangeStateForFlag(*this, flag);
  }
}

void JavascriptBridge::setFlagListener(const String& flag,
                                       std::shared_ptr<JavascriptFlagListener> listener) {
  if (listener) {
    flagListeners_[flag] = std::move(listener);
  } else {
    flagListeners_.erase(flag);
  }
}

String JavascriptBridge::stringByPrefixingScriptPathToPath(const String& path) const {
  String relative = path;
  for (size_t at = relative.find(u"./"); at != String::npos; at = relative.find(u"./"))
    relative.erase(at, 2);
  const auto request = webView_->request();
  if (!request) return relative;
  const String& current = request->url.path();
  const size_t slash = current.rfind(u'/');
  return (slash == String::npos ? String() : current.substr(0, slash + 1)) + relative;
}

// ---------------------------------------------------------------------------------------------
// The web view's events

bool JavascriptBridge::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& webView, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  // Without an earlier delegate every load goes ahead.
  return !webViewDelegate_ ||
         webViewDelegate_->webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void JavascriptBridge::webViewDidStartLoad(platform::WebView& webView) {
  webViewLoading_ = true;
  ++pageSerial_;
  outbox_.clear();  // what was sent to the page that goes
  held_.clear();
  if (webViewDelegate_) webViewDelegate_->webViewDidStartLoad(webView);
}

void JavascriptBridge::webViewDidFinishLoad(platform::WebView& webView) {
  webViewLoading_ = false;
  executePendingJavascriptCommands();
  if (webViewDelegate_) webViewDelegate_->webViewDidFinishLoad(webView);
}

void JavascriptBridge::webViewDidFailLoadWithError(platform::WebView& webView,
                                                   const std::optional<platform::Error>& error) {
  HCLog("WebView failed load.");
  if (error && error->code() == -999) {
    HCLog("Ignoring load failure as it resulted from code -999.");
    return;
  }
  executePendingJavascriptCommands();
  webViewLoading_ = false;
  if (webViewDelegate_) webViewDelegate_->webViewDidFailLoadWithError(webView, error);
}

}  // namespace ombrix
