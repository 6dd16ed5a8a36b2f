#pragma once
// The bridge between native code and the script of one web view, without navigations.
// Page script queues commands ("selector:arg more:arg;") in a page variable; the bridge polls
// it on a timer and hands each command to whoever answers its selector: the bridge itself
// (setFlag:, resetFlag:, setPollingInterval:) or the first command handler that does.
// Native code answers by evaluating statements in the page, queued while a page loads and
// run right after it has. The bridge also builds the page that carries a script, keeps
// named flags with one listener each, and passes the web view's events on to the delegate
// the view had before.
//
// Command text: a selector written as its keyword parts, each followed by its argument.
// Quoted arguments are text (inside quotes \" and \\ stand for " and \); others are numbers
// ("true" in any case and "YES" are 1, "false" and "NO" 0, else the text's value). Commands
// are separated by ";\n" outside quotes.
//
// One poll runs commands for at most kPollTimeAllowance of its loop's clock (at least one):
// the rest wait, in order, for the next poll, which runs them before it reads the page's
// queue again. So however much a page queues, a turn of the main loop stays short.
// Every command, and the reading of the page's queue, is measured and charged to Halcyon's
// allowance (halcyonAllowance()); while it is overdrawn the poll runs nothing and reads
// nothing, and polls again, in order, as soon as the time is back. While a handler's command
// goes on across turns (holdsCommands), the poll runs and reads nothing either.
//
// Threads: the main thread (checked at the entry points). Ownership: the bridge keeps its web
// view, its handlers and its flag listeners; the earlier web-view delegate is not owned.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "halcyon/HCLinkSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class JavascriptBridge;

// What Halcyon, one outside source, may spend of the client: its commands' main-thread time,
// the answers it is given while they are held, the pictures its views decode.
inline platform::SourceAllowance& halcyonAllowance() {
  return *halcyonSource();
}

// A receiver of commands: the selectors it answers, and its page library.
class JavascriptCommandHandler {
 public:
  virtual ~JavascriptCommandHandler() = default;
  virtual void setBridge(JavascriptBridge* /*bridge*/) {}
  virtual platform::String bridgeScript() const { return {}; }
  virtual bool respondsToCommand(const platform::String& selector) const = 0;
  // The arguments are texts and numbers (doubles), in order. May throw: the bridge logs it.
  virtual void performCommand(const platform::String& selector,
                              const platform::Array& arguments) = 0;
  // Runs the command when this handler answers its selector, else runs nothing and answers
  // false. The bridge calls this: a handler with a table of its commands overrides it to find
  // the selector once, not once to answer and again to run.
  virtual bool performCommandIfAnswered(const platform::String& selector,
                                        const platform::Array& arguments) {
    if (!respondsToCommand(selector)) return false;
    performCommand(selector, arguments);
    return true;
  }
  // True while a command of this handler goes on across turns (work done in slices): the
  // page's later commands wait for it, in order, as they would for a command done at once.
  virtual bool holdsCommands() const { return false; }
};

class JavascriptFlagListener {
 public:
  virtual ~JavascriptFlagListener() = default;
  virtual void jsBridgeDidChangeStateForFlag(JavascriptBridge& bridge,
                                             const platform::String& flag) = 0;
};

// One command read from its text.
struct JavascriptInvocation {
  platform::String selector;
  platform::Array arguments;
};

class JavascriptBridge final : public platform::WebViewDelegate {
 public:
  static constexpr double kMinimumPollingInterval = 1.0 / 30;
  // What one poll may spend running commands, in seconds of the loop's clock.
  static constexpr double kPollTimeAllowance = 0.010;
  // The longest command run, in characters (16 MiB of text): a longer one is not run (logged,
  // cut, once a poll), so every command's worst case is a formula of a bounded length.
  static constexpr size_t kMaxCommandCharacters = 8 * 1024 * 1024;

  // Takes the web view's delegate place; the first handler may be null.
  static std::shared_ptr<JavascriptBridge> javascriptBridgeWithPollingInterval(
      double seconds, std::shared_ptr<platform::WebView> webView,
      std::shared_ptr<JavascriptCommandHandler> handler);
  ~JavascriptBridge() override;
  JavascriptBridge(const JavascriptBridge&) = delete;
  JavascriptBridge& operator=(const JavascriptBridge&) = delete;

  void addCommandHandler(std::shared_ptr<JavascriptCommandHandler> handler);
  void removeCommandHandler(const JavascriptCommandHandler* handler);
  // Whether the bridge or a handler answers the selector.
  bool respondsToCommand(const platform::String& selector) const;

  // Runs the commands left by the last poll, or else those the page has queued since, until
  // the time allowance is spent or Halcyon's allowance is overdrawn; answers how many pieces
  // it ran (the empty piece after the page's last command counts), 0 when there was none or
  // the allowance had no time.
  int poll();
  // Commands read from the page and not run yet; dropping them (a page gone).
  size_t waitingCommandCount() const { return waiting_.size(); }
  void flushWaitingCommands() { waiting_.clear(); }
  void halt();
  void executeCocoaCommand(const platform::String& command);
  // The command read from its text; absent for an empty text or one nobody answers.
  std::optional<JavascriptInvocation> invocationForString(const platform::String& command) const;
  // The command's parts, whoever answers: absent only for an empty text.
  static std::optional<JavascriptInvocation> scanCommand(platform::StringView command);
  // The queue's text cut into commands at ";\n" outside quotes (the last piece may be empty).
  static std::vector<platform::String> splitCommands(platform::StringView text);

  // The most characters of statements the page is handed in one turn (at least one statement):
  // the page's engine reads each statement whole, so a long answer goes over several turns.
  static constexpr size_t kCharactersPerTurn = 256 * 1024;

  // A place kept, in the order of the page's commands, for an answer that comes later (a
  // statement Halcyon's SQL helper runs): statements sent while a place made before them is
  // open wait behind it, so that an answer sent at once never overtakes one that comes later
  // for a command before it. The place closes once its answer is sent (answerInPlace), or
  // unanswered when the last copy of it goes; a page that starts loading drops every place.
  class AnswerPlace {
   public:
    AnswerPlace(platform::WeakPtr<JavascriptBridge> bridge, uint64_t id)
        : bridge_(std::move(bridge)), id_(id) {}
    ~AnswerPlace();
    AnswerPlace(const AnswerPlace&) = delete;
    AnswerPlace& operator=(const AnswerPlace&) = delete;

   private:
    friend class JavascriptBridge;
    platform::WeakPtr<JavascriptBridge> bridge_;
    uint64_t id_;
  };
  std::shared_ptr<AnswerPlace> keepAnswerPlace();
  // Runs `send`; what it sends is the place's answer, handed to the page in its turn.
  void answerInPlace(AnswerPlace& place, const std::function<void()>& send);
  // Statements waiting behind an open place.
  size_t heldJavascriptCommandCount() const;

  void sendJavascriptCommand(const platform::String& statement);
  // Statements sent in order over turns, kCharactersPerTurn a turn; statements sent later
  // wait behind them. Those not yet handed over are dropped when another page starts loading.
  void sendJavascriptCommandsOverTurns(std::vector<platform::String> statements);
  void postJavascriptCommand(const platform::String& statement);
  void executeJavascriptCommand(const platform::String& statement);
  void executePendingJavascriptCommands();
  void flushJavascriptCommands() {
    pending_.clear();
    outbox_.clear();
  }
  size_t pendingJavascriptCommandCount() const { return pending_.size(); }
  // Statements sent and waiting for a later turn.
  size_t outgoingJavascriptCommandCount() const { return outbox_.size(); }

  // Builds the page carrying the script and loads it (see the content controller's states).
  void loadJavascriptString(const platform::String& script, const platform::String& execute,
                            const platform::String& scriptName,
                            const std::optional<platform::URL>& baseURL);
  // The client's state as the content controller knows it (4: a pre-roll display).
  void setClientStateProvider(std::function<int()> provider) { clientState_ = std::move(provider); }

  void setFlag(const platform::String& flag);
  void resetFlag(const platform::String& flag);
  bool hasFlag(const platform::String& flag) const { return flags_.count(flag) > 0; }
  void setFlagListener(const platform::String& flag,
                       std::shared_ptr<JavascriptFlagListener> listener);
  void setPollingInterval(double seconds);
  double pollingInterval() const { return pollingInterval_; }

  platform::String stringByPrefixingScriptPathToPath(const platform::String& path) const;
  // The bridge's own page script followed by each handler's.
  platform::String bridgeScript() const;
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  bool isWebViewLoading() const { return webViewLoading_; }
  // Which page the view holds: another number once another page starts loading (a script
  // loaded, or any load the view starts), so an answer kept for later reaches only its page.
  uint64_t pageSerial() const { return pageSerial_; }

  // WebViewDelegate
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

 private:
  JavascriptBridge(std::shared_ptr<platform::WebView> webView);
  bool performOwnCommand(const JavascriptInvocation& invocation);
  JavascriptCommandHandler* handlerFor(const platform::String& selector) const;
  // Whether a handler's command still goes on across turns.
  bool handlerHoldsCommands() const;
  // Polls again once Halcyon's allowance has time back.
  void resumeWhenTimeIsBack();
  // Hands the page this turn's share of the outbox, and asks for another turn for the rest.
  void drainOutbox();
  // The statements as sendJavascriptCommandsOverTurns hands them, no place open before them.
  void deliver(std::vector<platform::String> statements);
  // Whether the statements wait behind an open place (kept there, or in the place answered now).
  bool holdBehindPlaces(std::vector<platform::String>& statements);
  // Closes the place and hands the page what no open place holds back any more.
  void closeAnswerPlace(uint64_t id);

  std::shared_ptr<platform::WebView> webView_;
  platform::WebViewDelegate* webViewDelegate_ = nullptr;
  platform::RunLoop* loop_;
  platform::RunLoop::TimerId pollingTimer_ = 0;
  platform::RunLoop::TimerId resumeTimer_ = 0;
  double pollingInterval_ = 0;
  std::vector<platform::String> pending_;
  std::deque<platform::String> outbox_;  // sent, for later turns (see drainOutbox)
  bool drainPosted_ = false;
  std::deque<platform::String> waiting_;
  // The places kept, in order, each with the statements sent for it or behind it (id 0: no
  // place, statements sent while the one before was open).
  struct HeldAnswers {
    uint64_t id = 0;
    bool open = false;
    std::vector<platform::String> statements;
  };
  std::deque<HeldAnswers> held_;
  uint64_t places_ = 0;
  uint64_t filling_ = 0;  // the place whose answer is being sent
  bool webViewLoading_ = false;
  uint64_t pageSerial_ = 0;
  std::set<platform::String> flags_;
  std::map<platform::String, std::shared_ptr<JavascriptFlagListener>> flagListeners_;
  std::vector<std::shared_ptr<JavascriptCommandHandler>> handlers_;
  std::function<int()> clientState_;
  friend struct platform::WeakAccess;
  // Last: a command that drops the bridge ends its poll, and its timer with it.
  platform::WeakFactory<JavascriptBridge> weakFactory_{this};
};

}  // namespace ombrix
