/*
 * Runs page loads for a web view without an engine. Given text reaches commitPage from a posted
 * step, while requests go through startFetch and the HTTP callbacks, which gather the body first.
 * stopLoading raises a generation number, and a posted step that captured an older one does
 * nothing. commitPage updates page, history and answers before it reports the finish, so delegate
 * code sees the new page. Script evaluation reads that state, and the calls that act as the page
 * go through navigate. Page answers and the user agent are shared by all hosts behind a mutex.
 */
#include "platform/ui/ScriptedWebHost.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

namespace {

constexpr const char16_t* kScriptedHostErrorDomain = u"ScriptedWebHostErrorDomain";
constexpr int32_t kScriptedHostUnsupportedURL = 1;
constexpr int32_t kScriptedHostLoadFailed = 2;

// State shared by every host in the process. The pages are a vector, not a map, because
// takePageAnswers depends on registration order.
struct ScriptedPageAnswers {
  Mutex mutex;
  std::vector<std::pair<String, std::map<String, String>>> pages GUARDED_BY(mutex);
  std::string userAgent GUARDED_BY(mutex) = ScriptedWebHost::kDefaultUserAgent;
};

ScriptedPageAnswers& scriptedPageAnswers() {
  static ScriptedPageAnswers answers;
  return answers;
}

// "applewebdata://<id>/": a fresh address for each page loaded as text without a base.
URL scriptedHostPageAddress() {
  static std::atomic<uint64_t> counter{0};
  char text[80];
  // The counter is raised before use and printed as 12 hex digits, so the first address ends in
  // 000000000001 and the tenth in 00000000000A.
  std::snprintf(text, sizeof text, "applewebdata://00000000-0000-4000-8000-%012llX/",
                static_cast<unsigned long long>(++counter));
  return *URL::parse(fromAscii(text));
}

// Folds ASCII letters only, which is enough for matching tag names; other characters compare
// exactly.
char16_t scriptedHostLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

size_t scriptedHostFindNoCase(StringView text, StringView needle, size_t from) {
  // Capping the start at the text's length keeps the iterator in range when the search begins past
  // the end.
  const auto it = std::search(text.begin() + static_cast<ptrdiff_t>(std::min(from, text.size())),
                              text.end(), needle.begin(), needle.end(), [](char16_t a, char16_t b) {
                                return scriptedHostLower(a) == scriptedHostLower(b);
                              });
  return it == text.end() ? StringView::npos : static_cast<size_t>(it - text.begin());
}

// The text of the page's first <title> element, "" without one.
String scriptedHostTitle(StringView html) {
  // For "<title>Hi</title>" open is 0, start is 6 and end is 9, so the result is the 2 characters
  // from 7. Looking for '>' separately lets the tag carry attributes.
  const size_t open = scriptedHostFindNoCase(html, u"<title", 0);
  if (open == StringView::npos) return {};
  const size_t start = html.find(u'>', open);
  if (start == StringView::npos) return {};
  const size_t end = scriptedHostFindNoCase(html, u"</title>", start + 1);
  if (end == StringView::npos) return {};
  return String(html.substr(start + 1, end - start - 1));
}

}  // namespace

ScriptedWebHost::ScriptedWebHost(WebView& view) : WebViewBackend(view) {}

ScriptedWebHost::~ScriptedWebHost() {
  // A running task has this host as its delegate, so it is cancelled before the host goes.
  cancelFetch();
}

ScriptedWebHost* ScriptedWebHost::of(const WebView& view) {
  return dynamic_cast<ScriptedWebHost*>(&view.backend());
}

// ---------------------------------------------------------------------------------------------
// Loading

void ScriptedWebHost::loadHTMLString(const String& html, const std::optional<URL>& baseURL) {
  loadPage({RecordKind::kLoadHTMLString, html, baseURL, "text/html"});
}

void ScriptedWebHost::loadData(const Data& data, const std::string& mimeType,
                               const std::string& textEncodingName,
                               const std::optional<URL>& baseURL) {
  // A type such as application/xhtml+xml counts as text; image/png does not, and its page text
  // stays empty.
  const bool text = mimeType.starts_with("text/") || mimeType.ends_with("+xml");
  loadPage({RecordKind::kLoadData, text ? WebView::decodeText(data, textEncodingName) : String(),
            baseURL, mimeType});
}

void ScriptedWebHost::loadPage(Record record) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Must come before the generation is captured below: it raises the number, which retires older
  // steps and leaves this load as the newest.
  stopLoading();
  records_.push_back(record);
  const uint64_t generation = generation_;
  RunLoop::current().post(whileAlive(this, [this, generation, record] {
    if (generation != generation_) return;
    WebRequest request(record.baseURL ? *record.baseURL : *URL::parse(u"about:blank"));
    // The generation is compared again after the delegate has been asked, because its answer may
    // come with a new load or a stop. The check after beginLoad is there for the same reason.
    if (!shouldStartLoad(request, WebViewNavigationType::Other) || generation != generation_) {
      return;
    }
    request_ = request;
    beginLoad();
    if (generation != generation_) return;
    commitPage(record.text, record.baseURL ? *record.baseURL : scriptedHostPageAddress(),
               record.mimeType);
  }));
}

// Follows the same posted steps as loadPage, but ends in a fetch, so the page is committed only
// once the response is complete.
void ScriptedWebHost::loadRequest(const WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  stopLoading();
  records_.push_back({RecordKind::kLoadRequest, request.url.absoluteString(), std::nullopt});
  const uint64_t generation = generation_;
  RunLoop::current().post(whileAlive(this, [this, generation, given = request] {
    if (generation != generation_) return;
    WebRequest request = given;
    if (!shouldStartLoad(request, WebViewNavigationType::Other) || generation != generation_) {
      return;
    }
    request_ = request;
    beginLoad();
    if (generation == generation_) startFetch(request);
  }));
}

void ScriptedWebHost::stopLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Steps already posted cannot be taken back from the run loop; raising the number makes them
  // return without acting.
  ++generation_;
  cancelFetch();
  loading_ = false;
  pendingHistoryEntry_.reset();
}

void ScriptedWebHost::goBack() {
  // Only the target index is passed on. historyIndex_ itself moves in commitPage, so a refused or
  // failed step back leaves the position as it was.
  if (canGoBack())
    navigate(history_[historyIndex_ - 1], WebViewNavigationType::BackForward, historyIndex_ - 1);
}

void ScriptedWebHost::goForward() {
  if (canGoForward())
    navigate(history_[historyIndex_ + 1], WebViewNavigationType::BackForward, historyIndex_ + 1);
}

bool ScriptedWebHost::navigate(WebRequest request, WebViewNavigationType type,
                               std::optional<size_t> historyEntry) {
  OMBRIX_CHECK_MAIN_THREAD();
  // As on the engine: only a view that sends its forms itself is told a form's body; any other
  // has the body posted as the page built it.
  const bool form = type == WebViewNavigationType::FormSubmitted ||
                    type == WebViewNavigationType::FormResubmitted;
  Data body;
  if (form && !webView().sendsFormsItself()) body = std::exchange(request.body, {});
  // Asked before stopLoading, so a refusal leaves a load already under way untouched. Unlike
  // loadRequest, this asks within the call, which is how the caller gets its answer.
  if (!shouldStartLoad(request, type)) return false;
  if (!body.empty()) request.body = std::move(body);
  stopLoading();
  // Set after stopLoading, which clears it. Without a value, commitPage adds a new history entry.
  pendingHistoryEntry_ = historyEntry;
  records_.push_back({RecordKind::kLoadRequest, request.url.absoluteString(), std::nullopt});
  request_ = request;
  beginLoad();
  startFetch(request);
  return true;
}

void ScriptedWebHost::beginLoad() {
  loading_ = true;
  didStartLoad();
}

void ScriptedWebHost::startFetch(const WebRequest& request) {
  const String& scheme = request.url.scheme();
  // The blank page needs no network. Its commit is still posted, so the finish is reported after
  // the caller has returned, as with a real fetch.
  if (request.url.absoluteString() == u"about:blank") {
    const uint64_t generation = generation_;
    RunLoop::current().post(whileAlive(this, [this, generation, request] {
      if (generation == generation_) commitPage({}, request.url);
    }));
    return;
  }
  // Other schemes fail from a posted step too, so didFailLoad does not arrive inside the call that
  // started the load.
  if (scheme != u"http" && scheme != u"https") {
    const uint64_t generation = generation_;
    RunLoop::current().post(whileAlive(this, [this, generation, request] {
      if (generation != generation_) return;
      failLoad(Error(kScriptedHostErrorDomain, kScriptedHostUnsupportedURL,
                     u"unsupported URL: " + request.url.absoluteString()));
    }));
    return;
  }
  // Created at the first HTTP load and kept for later ones.
  if (!http_) http_ = std::make_unique<HttpClient>(RunLoop::current());
  body_ = {};
  // The page's cookies are its view's session's, as on the engine, and its source's.
  const CookieJar jar =
      webView().session() == WebViewSession::kClient ? CookieJar::kClient : CookieJar::kSdk;
  HttpRequest fetch = request.httpRequest(jar);
  fetch.source = webView().sourceAllowance();
  task_ = http_->start(std::move(fetch), *this);
}

void ScriptedWebHost::cancelFetch() {
  if (task_) task_->cancel();
  task_.reset();
  body_ = {};
}

void ScriptedWebHost::httpTaskDidReceiveData(HttpTask& /*task*/, std::span<const uint8_t> bytes) {
  // The body may arrive in several pieces; it is decoded as UTF-8 only in httpTaskDidFinish, so a
  // character split between two pieces stays whole.
  body_.insert(body_.end(), bytes.begin(), bytes.end());
}

void ScriptedWebHost::httpTaskDidFinish(HttpTask& task) {
  // The response's own address comes first; the requested one stands in when it does not parse or
  // is not absolute.
  std::optional<URL> address = URL::parse(fromUtf8(task.response().url));
  if ((!address || !address->isAbsolute()) && request_) address = request_->url;
  const String text =
      fromUtf8(std::string_view(reinterpret_cast<const char*>(body_.data()), body_.size()));
  // The body and task are released before commitPage, because the finish callback may start
  // another load that uses both members.
  body_ = {};
  // Copied out first, as task_ owns the task that holds the response.
  std::string mimeType = task.response().mimeType;
  task_.reset();  // the task is done; the client lets go of it after this call
  commitPage(text, address, std::move(mimeType));
}

void ScriptedWebHost::httpTaskDidFail(HttpTask& /*task*/, const HttpError& error) {
  body_ = {};
  // Cleared before the failure is reported, so a delegate that retries at once does not have its
  // new task dropped here.
  task_.reset();
  failLoad(error.toError());
}

void ScriptedWebHost::commitPage(String text, std::optional<URL> address, std::string mimeType) {
  pageText_ = std::move(text);
  pageMIMEType_ = std::move(mimeType);
  phoneLinks_ = webView().detectsPhoneNumbers() ? WebView::phoneNumberLinks(pageText_)
                                                : std::vector<String>();
  pageURL_ = std::move(address);
  // A back or forward load only moves the index and keeps the entries on both sides.
  if (pendingHistoryEntry_) {
    historyIndex_ = *pendingHistoryEntry_;
    pendingHistoryEntry_.reset();
  } else if (request_) {
    // Drops the entries after the one shown: with A, B, C and index 1, loading D gives A, B, D and
    // index 2. The empty check matters because resize(0 + 1) would otherwise add a blank entry
    // before the first page.
    if (!history_.empty()) history_.resize(historyIndex_ + 1);
    history_.push_back(*request_);
    historyIndex_ = history_.size() - 1;
  }
  // Answers are taken and loading_ is cleared before the callback, so a script evaluated in
  // didFinishLoad is answered for the new page.
  takePageAnswers();
  loading_ = false;
  didFinishLoad();
}

bool ScriptedWebHost::failLoadUnderWay(const String& localizedDescription) {
  // loading_ is set in beginLoad, so a load still waiting for its should-start step does not count
  // and false is returned.
  if (!loading_) return false;
  cancelFetch();
  ++generation_;  // steps of the failed load still posted act no more
  // One text only: it is the description, and no failure reason repeats it.
  failLoad(Error(kScriptedHostErrorDomain, kScriptedHostLoadFailed, localizedDescription));
  return true;
}

void ScriptedWebHost::failLoad(const Error& error) {
  loading_ = false;
  didFailLoad(error);
}

void ScriptedWebHost::takePageAnswers() {
  answers_.clear();
  auto& registry = scriptedPageAnswers();
  MutexLock lock(registry.mutex);
  for (const auto& [page, answers] : registry.pages) {
    // The key is compared with the whole address, or searched for anywhere in the text. An empty
    // key is kept out of the text search, as it would be found in every page.
    const bool matches = (pageURL_ && pageURL_->absoluteString() == page) ||
                         (!page.empty() && pageText_.find(page) != String::npos);
    if (matches) {
      // The table is copied, so later changes to the registry reach this host only at its next
      // commit.
      answers_.insert(answers.begin(), answers.end());
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Script

String ScriptedWebHost::evaluateScript(const String& script) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Recorded before any answer is sought, so scripts that nobody answers appear in the records
  // too.
  records_.push_back({RecordKind::kEvaluate, script, std::nullopt});
  if (hook_) {
    // An empty string from the hook is an answer and ends the search; only nullopt passes the
    // script on to the tables.
    if (std::optional<String> answer = hook_(script)) return *answer;
  }
  if (const auto it = answers_.find(script); it != answers_.end()) return it->second;
  if (script == u"document.title") return scriptedHostTitle(pageText_);
  return {};
}

std::vector<String> ScriptedWebHost::evaluatedScripts() const {
  std::vector<String> out;
  for (const Record& r : records_) {
    if (r.kind == RecordKind::kEvaluate) out.push_back(r.text);
  }
  return out;
}

std::vector<String> ScriptedWebHost::loadedTexts() const {
  std::vector<String> out;
  for (const Record& r : records_) {
    // Everything but evaluations counts as a load, including loadData, whose text is empty for
    // types that are not text.
    if (r.kind != RecordKind::kEvaluate) out.push_back(r.text);
  }
  return out;
}

void ScriptedWebHost::setPageAnswers(const String& page, std::map<String, String> answers) {
  auto& registry = scriptedPageAnswers();
  MutexLock lock(registry.mutex);
  for (auto& [known, table] : registry.pages) {
    if (known == page) {
      // Registering a page again replaces its whole table, without merging, and keeps its place in
      // the matching order.
      table = std::move(answers);
      return;
    }
  }
  registry.pages.emplace_back(page, std::move(answers));
}

void ScriptedWebHost::resetForTesting() {
  auto& registry = scriptedPageAnswers();
  MutexLock lock(registry.mutex);
  // Hosts keep the answers they have already taken; only later commits see the emptied registry.
  registry.pages.clear();
  registry.userAgent = kDefaultUserAgent;
}

std::string ScriptedWebHost::userAgent() const {
  auto& registry = scriptedPageAnswers();
  MutexLock lock(registry.mutex);
  // Returned as a copy made under the lock, so the caller's string is unaffected by a later
  // setUserAgent.
  return registry.userAgent;
}

void ScriptedWebHost::setUserAgent(std::string agent) {
  auto& registry = scriptedPageAnswers();
  MutexLock lock(registry.mutex);
  registry.userAgent = std::move(agent);
}

// ---------------------------------------------------------------------------------------------
// Acting as the page

bool ScriptedWebHost::clickLink(StringView href) {
  // Before the first page there is no address, so about:blank serves as the base.
  const URL base = pageURL_ ? *pageURL_ : *URL::parse(u"about:blank");
  const std::optional<URL> url = URL::resolve(href, base);
  if (!url) return false;
  WebRequest request(*url);
  request.userGesture = true;  // a person's tap
  return navigate(std::move(request), WebViewNavigationType::LinkClicked);
}

bool ScriptedWebHost::submitForm(StringView action, std::string method, Data body,
                                 std::string contentType) {
  const URL base = pageURL_ ? *pageURL_ : *URL::parse(u"about:blank");
  const std::optional<URL> url = URL::resolve(action, base);
  if (!url) return false;
  WebRequest request(*url);
  request.method = std::move(method);
  request.body = std::move(body);
  // Set on the request itself, so it is there when the delegate is asked, even if the body is held
  // back.
  request.headers.set("Content-Type", contentType);
  return navigate(std::move(request), WebViewNavigationType::FormSubmitted);
}

bool ScriptedWebHost::navigateByScript(StringView href) {
  const URL base = pageURL_ ? *pageURL_ : *URL::parse(u"about:blank");
  const std::optional<URL> url = URL::resolve(href, base);
  // Sent as Other and without the user gesture mark, which sets it apart from a tapped link.
  return url && navigate(WebRequest(*url), WebViewNavigationType::Other);
}

Value ScriptedWebHost::callScriptObject(StringView object, StringView method,
                                        platform::Array arguments) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Shared with the callback, so the slot stays valid for as long as the responder holds it. The
  // inner optional tells "no answer yet" from an answer that is an empty Value.
  auto answer = std::make_shared<std::optional<Value>>();
  callScriptObjectLater(object, method, std::move(arguments),
                        [answer](Value value) { *answer = std::move(value); });
  // Turns the loop in slices of 0.01 until the answer arrives; an answer given at once skips the
  // loop. Other work on this loop can run meanwhile, so host state may have changed on return.
  RunLoop& loop = RunLoop::current();
  while (!*answer) loop.runFor(0.01);
  return std::move(**answer);
}

void ScriptedWebHost::callScriptObjectLater(StringView object, StringView method,
                                            platform::Array arguments,
                                            std::function<void(Value)> answered) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<ScriptObject> target = webView().windowScriptObject(object);
  // An unknown object is answered before this call returns, with an empty Value.
  if (!target) return answered(Value());
  // The arguments live with the call, as the page's message does until it is answered.
  const auto held = std::make_shared<const platform::Array>(std::move(arguments));
  target->answerScriptMethod(method, *held,
                             ScriptResponder([held, answered = std::move(answered)](Value value) {
                               answered(std::move(value));
                             }));
}

Value ScriptedWebHost::scriptObjectProperty(StringView object, StringView property) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<ScriptObject> target = webView().windowScriptObject(object);
  // An unknown object reads as an empty Value, the same result callScriptObjectLater gives for
  // one.
  return target ? target->scriptProperty(property) : Value();
}

}  // namespace platform
