#pragma once
// The scriptable web host: the web view back-end of the headless client and of the tests. It
// runs no page script; it loads pages (text as given, requests through the platform's HTTP
// client on the current run loop), reports every load to the view's delegate as an engine
// would, records what was loaded and every script evaluated, in order, and answers
// evaluations from tables that tests fill. Tests act as the page: follow a link, post a
// form, navigate from script, and call a window script object's method as page script would.
//
// Loads are asynchronous, like an engine's: loadHTMLString and loadRequest record at once;
// should-start, did-start and did-finish (or did-fail) follow on the current run loop. A
// newer load or stopLoading cancels what an older one has not reported yet.
//
// Addresses: a page loaded as text without a base URL resolves its relative references
// against "applewebdata://<id>/", a fresh id per load, as the device's engine does.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/WeakFactory.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/WebView.h"

namespace platform {

class ScriptedWebHost final : public WebViewBackend, private HttpTaskDelegate {
 public:
  enum class RecordKind : uint8_t {
    kLoadHTMLString,  // text: the HTML; baseURL: as given
    kLoadData,        // text: the bytes decoded (empty unless a text type); mimeType; baseURL
    kLoadRequest,     // text: the request's address (also each followed link or form)
    kEvaluate,        // text: the script
  };
  struct Record {
    RecordKind kind;
    String text;
    std::optional<URL> baseURL;
    std::string mimeType = {};
  };
  // What evaluating a script gives: an answer, or nothing (the next table is asked).
  using EvaluationHook = std::function<std::optional<String>(const String& script)>;

  explicit ScriptedWebHost(WebView& view);
  ~ScriptedWebHost() override;

  // The host behind a view, or null when the view runs another back-end.
  static ScriptedWebHost* of(const WebView& view);

  // --- WebViewBackend
  void loadHTMLString(const String& html, const std::optional<URL>& baseURL) override;
  void loadData(const Data& data, const std::string& mimeType, const std::string& textEncodingName,
                const std::optional<URL>& baseURL) override;
  void loadRequest(const WebRequest& request) override;
  void stopLoading() override;
  bool isLoading() const override { return loading_; }
  std::optional<WebRequest> request() const override { return request_; }
  // The process-wide agent of every scripted view (tests set their own).
  std::string userAgent() const override;
  static void setUserAgent(std::string agent);
  static constexpr const char* kDefaultUserAgent = "Ombrix/1.0 (Linux; headless) ScriptedWebHost";
  // Answers, in order: the hook, this page's answers, the page answers registered for the
  // process, "document.title" from the page's <title>, else "".
  String evaluateScript(const String& script) override;
  // The pages committed, in order; a new page drops those after the one shown. Going back
  // or forward loads the neighbouring page's request as a back-forward navigation.
  bool canGoBack() const override { return historyIndex_ > 0; }
  bool canGoForward() const override { return historyIndex_ + 1 < history_.size(); }
  void goBack() override;
  void goForward() override;

  // --- What happened
  const std::vector<Record>& records() const { return records_; }
  std::vector<String> evaluatedScripts() const;
  // The HTML texts loaded and the addresses of the requests loaded, in order.
  std::vector<String> loadedTexts() const;
  void clearRecords() { records_.clear(); }

  // The page shown: its text, and the address its relative references resolve against
  // (absent before the first page).
  const String& pageText() const { return pageText_; }
  // The page's MIME type: "text/html" for text loads, the answer's or the bytes' type else.
  const std::string& pageMIMEType() const { return pageMIMEType_; }
  // The call links the page's telephone numbers became (none while the view detects none).
  const std::vector<String>& phoneLinks() const { return phoneLinks_; }
  const std::optional<URL>& pageURL() const { return pageURL_; }

  // --- Answers
  // For the page shown; forgotten when another page loads.
  void setAnswer(const String& script, const String& answer) { answers_[script] = answer; }
  void setEvaluationHook(EvaluationHook hook) { hook_ = std::move(hook); }
  // For every page, in any view, whose address is `page` or whose text contains it; taken
  // when such a page loads (the first registration that matches wins).
  static void setPageAnswers(const String& page, std::map<String, String> answers);
  static void resetForTesting();

  // --- Acting as the page
  // A link a person taps, a form post or a script's navigation to `href`, resolved against
  // the page's address. Asks the delegate (link clicked, form submitted, other) and loads the
  // request when it agrees; answers whether it did. False also for an href that is no URL.
  bool clickLink(StringView href);
  bool submitForm(StringView action, std::string method, Data body,
                  std::string contentType = "application/x-www-form-urlencoded");
  bool navigateByScript(StringView href);
  // window.<object>.<method>(arguments...) as page script calls it; absent (undefined) when
  // the window has no such object. Script waits for its answer: a call its object answers
  // later is waited for turning the current run loop, as this thread goes on while a page's
  // process waits.
  Value callScriptObject(StringView object, StringView method, platform::Array arguments = {});
  // The same call, its answer told to `answered` (at once, or later on this thread's loop).
  void callScriptObjectLater(StringView object, StringView method, platform::Array arguments,
                             std::function<void(Value)> answered);
  Value scriptObjectProperty(StringView object, StringView property);
  // The load under way fails now with an error of that localized description (as an engine
  // reports a lost connection); false when nothing is loading.
  bool failLoadUnderWay(const String& localizedDescription);

 private:
  bool navigate(WebRequest request, WebViewNavigationType type,
                std::optional<size_t> historyEntry = std::nullopt);
  void beginLoad();
  void startFetch(const WebRequest& request);
  void commitPage(String text, std::optional<URL> address, std::string mimeType = "text/html");
  void loadPage(Record record);
  void takePageAnswers();
  void failLoad(const Error& error);
  void cancelFetch();

  void httpTaskDidReceiveData(HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(HttpTask& task) override;
  void httpTaskDidFail(HttpTask& task, const HttpError& error) override;

  std::vector<Record> records_;
  String pageText_;
  std::string pageMIMEType_;
  std::vector<String> phoneLinks_;
  std::optional<URL> pageURL_;
  std::optional<WebRequest> request_;
  std::map<String, String, std::less<>> answers_;
  EvaluationHook hook_;
  bool loading_ = false;
  std::vector<WebRequest> history_;
  size_t historyIndex_ = 0;
  // The history entry the load under way goes back or forward to.
  std::optional<size_t> pendingHistoryEntry_;
  uint64_t generation_ = 0;  // a load's posted steps act only while it is the newest
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpTask> task_;
  Data body_;
  friend struct WeakAccess;
  WeakFactory<ScriptedWebHost> weakFactory_{this};
};

}  // namespace platform
