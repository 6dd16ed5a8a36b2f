#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/net/HttpText.h"

namespace platform {

namespace {

// Headers beyond this are not a web server's answer; refusing them bounds memory.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
// Easy handles kept for reuse; more than a few idle ones would only hold memory.
constexpr size_t kMaxSpareHandles = 8;
// Below a millisecond of time left, the idle timer counts as expired: scheduling a timer for
// less would only spin the loop over rounding.
constexpr double kTimerSlack = 1e-3;

void initCurlOnce() {
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialized;
}

bool isTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// A field value may hold anything but line breaks and NUL (which would end or split the line).
bool isFieldValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// `host` is the one the transfer connects to (after any override).
HttpError errorFor(CURLcode code, const char* detail, std::string_view host) {
  using Code = HttpError::Code;
  std::string message = (detail && *detail) ? detail : curl_easy_strerror(code);
  Code kind = Code::kUnknown;
  switch (code) {
    case CURLE_URL_MALFORMAT:
      kind = Code::kBadURL;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      kind = Code::kCannotFindHost;
      break;
    case CURLE_COULDNT_CONNECT:
      kind = Code::kCannotConnect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      kind = Code::kTimedOut;
      break;
    // The scheme was checked before sending, so curl's "unsupported protocol" can only be a
    // reply that is not HTTP/1.x (HTTP/0.9 is refused).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      kind = Code::kBadServerResponse;
      break;
    case CURLE_RECV_ERROR:
      // libcurl reports a malformed chunk as a receive error; its text tells them apart.
      kind = message.find("chunked-encoding") != std::string::npos ? Code::kBadServerResponse
                                                                   : Code::kConnectionLost;
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
      kind = Code::kConnectionLost;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      kind = Code::kSecureConnectionFailed;
      break;
    default:
      break;
  }
  // A host that could not be found or reached while no network is: the device's own failure.
  // One on this machine or its link (a loopback server refusing) keeps its own.
  if ((kind == Code::kCannotFindHost || kind == Code::kCannotConnect) &&
      HttpError::needsNetwork(host) && !HttpError::networkIsReachable())
    return HttpError::notConnected();
  return HttpError{kind, std::move(message)};
}

std::mutex& hostOverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::pair<std::string, uint16_t>>& hostOverrides() {
  static std::map<std::string, std::pair<std::string, uint16_t>> overrides;
  return overrides;
}
// The host a transfer to `host` connects to: the override's address when it has one.
std::string connectHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(hostOverrideMutex());
  const auto found = hostOverrides().find(host);
  return found == hostOverrides().end() ? host : found->second.first;
}
// curl's "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" lines, any port of the name.
std::vector<std::string> hostOverrideEntries() {
  std::lock_guard<std::mutex> lock(hostOverrideMutex());
  std::vector<std::string> entries;
  for (const auto& [host, target] : hostOverrides())
    entries.push_back(host + "::" + target.first + ":" + std::to_string(target.second));
  return entries;
}

}  // namespace

// --- HttpEngine: one curl multi handle on one run loop

class HttpEngine {
 public:
  explicit HttpEngine(RunLoop& loop);
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  RunLoop& loop;
  // Running tasks by id; delivery looks tasks up here, so one destroyed by another task's
  // delegate is simply not found.
  std::unordered_map<uint64_t, HttpTask*> running;
  uint64_t nextTaskId = 1;

  // curl's multi handle, made for the first transfer that goes out: making one opens a
  // socket pair, and a client whose requests all fail before that (a URL curl refuses, a
  // client made and dropped unused) then costs no system call.
  CURLM* multiHandle();
  CURLM* multi() const { return multi_; }  // null before the first transfer
  // A handle with the options every transfer shares already set.
  CURL* acquireHandle();
  // Keeps a handle whose transfer has ended for the next one. Reusing a handle without
  // resetting it is what curl recommends, and a reset costs about as much as our own
  // bookkeeping of a request: only a handle whose transfer had a method or body of its own
  // (`plain` false) is reset; the options of a plain GET are all set again by the next one.
  void recycleHandle(CURL* easy, bool plain);
  // Notes that curl's callbacks left something for the task's delegate.
  void touch(HttpTask& task);
  double now() const { return loop.clock().monotonic(); }
  // The time taken just before the current call into curl: what its callbacks note as the
  // moment bytes came (a clock read per callback cost more than the callback's own work).
  double callTime() const { return callTime_; }
  // "Expect:" and "Accept:", the header list of a request without fields or cookies.
  curl_slist* plainHeaders() const { return plainHeaders_; }
  // Makes sure the idle limits are checked by `deadline`. One timer watches every task's
  // limit: a timer of each task's own, added and cancelled per request, cost more than the
  // rest of our bookkeeping of a kept-alive GET.
  void watchIdle(double deadline);

 private:
  // The options every transfer of the engine shares.
  static void setSharedOptions(CURL* easy);
  static int onSocket(CURL* easy, curl_socket_t fd, int what, void* engine, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* engine);
  void socketReady(curl_socket_t fd, uint32_t events);
  void timerFired();
  // Fails the tasks idle for their limit and watches for the next one.
  void checkIdle();
  // After each call into curl: collects the finished transfers, then talks to the delegates
  // (never from inside curl, which forbids being called back into).
  void afterCurl();

  // Loop sources by socket. A socket curl stops watching keeps its source, disarmed: a kept
  // connection is dropped from the watch after each transfer and taken up by the next, and
  // a new source for each cost more than the transfer's own bookkeeping. A later socket
  // with the same number re-arms it.
  std::unordered_map<curl_socket_t, RunLoop::SourceId> sources_;
  CURLM* multi_ = nullptr;
  double callTime_ = 0;
  curl_slist* plainHeaders_ = nullptr;
  RunLoop::TimerId curlTimer_ = 0;
  RunLoop::TimerId idleTimer_ = 0;
  double idleCheckAt_ = 0;  // when idleTimer_ fires
  std::vector<uint64_t> touched_;
  std::vector<CURL*> spareHandles_;
  friend struct WeakAccess;
  WeakFactory<HttpEngine> weakFactory_{this};
};

struct HttpTask::Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpUrl url;
  CurlUrlHandle curlUrl;  // the hop's URL as curl parsed it; the handle reads it
  // Filled by curl's callbacks during the hop, read by deliver() afterwards.
  int status = 0;
  std::vector<HttpHeaders::Field> fields;
  size_t headerBytes = 0;
  bool headersDone = false;
  Data pending;
  size_t bodyBytes = 0;
  std::optional<HttpError> abortError;  // why a callback stopped the transfer
  bool done = false;
  CURLcode result = CURLE_OK;
  bool touched = false;
  bool plain = true;  // a GET without body: see recycleHandle
  // Delivery.
  bool responseHandled = false;
  double lastActivity = 0;
  double idleLimit = 0;  // seconds without a byte that end the hop; 0: none

  void resetHop() {
    errorBuffer[0] = '\0';
    status = 0;
    fields.clear();
    headerBytes = 0;
    headersDone = false;
    pending.clear();
    bodyBytes = 0;
    abortError.reset();
    done = false;
    result = CURLE_OK;
    responseHandled = false;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* task);
  static size_t onBody(char* data, size_t size, size_t count, void* task);
};

HttpEngine::HttpEngine(RunLoop& runLoop) : loop(runLoop) {
  initCurlOnce();
  plainHeaders_ = curl_slist_append(nullptr, "Expect:");
  if (plainHeaders_) {
    if (curl_slist* both = curl_slist_append(plainHeaders_, "Accept:")) {
      plainHeaders_ = both;
    } else {
      curl_slist_free_all(plainHeaders_);
      plainHeaders_ = nullptr;
    }
  }
}

HttpEngine::~HttpEngine() {
  // Running tasks outlive the client as cancelled tasks.
  while (!running.empty()) running.begin()->second->end(HttpTask::State::kCancelled);
  for (CURL* easy : spareHandles_) curl_easy_cleanup(easy);
  if (multi_) curl_multi_cleanup(multi_);  // closes the cached connections, through onSocket
  for (const auto& [fd, source] : sources_) loop.removeSource(source);
  if (curlTimer_) loop.cancelTimer(curlTimer_);
  if (idleTimer_) loop.cancelTimer(idleTimer_);
  curl_slist_free_all(plainHeaders_);
}

CURLM* HttpEngine::multiHandle() {
  if (multi_) return multi_;
  multi_ = curl_multi_init();
  if (multi_) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpEngine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpEngine::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }
  return multi_;
}

void HttpEngine::setSharedOptions(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTask::Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTask::Transfer::onBody);
}

CURL* HttpEngine::acquireHandle() {
  if (!spareHandles_.empty()) {
    CURL* easy = spareHandles_.back();
    spareHandles_.pop_back();
    return easy;
  }
  CURL* easy = curl_easy_init();
  if (easy) setSharedOptions(easy);
  return easy;
}

void HttpEngine::recycleHandle(CURL* easy, bool plain) {
  if (spareHandles_.size() >= kMaxSpareHandles) {
    curl_easy_cleanup(easy);
    return;
  }
  if (plain) {
    // Nothing kept may point into the transfer that ended.
    curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  } else {
    curl_easy_reset(easy);
    setSharedOptions(easy);
  }
  spareHandles_.push_back(easy);
}

void HttpEngine::touch(HttpTask& task) {
  if (task.transfer_->touched) return;
  task.transfer_->touched = true;
  touched_.push_back(task.transfer_->id);
}

int HttpEngine::onSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto* engine = static_cast<HttpEngine*>(self);
  auto it = engine->sources_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it != engine->sources_.end()) engine->loop.setSourceEvents(it->second, 0);
    return 0;
  }
  uint32_t events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= RunLoop::kReadable;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= RunLoop::kWritable;
  if (it != engine->sources_.end()) {
    engine->loop.setSourceEvents(it->second, events);
  } else {
    engine->sources_.emplace(fd, engine->loop.addSource(fd, events, [engine, fd](uint32_t ready) {
      engine->socketReady(fd, ready);
    }));
  }
  return 0;
}

int HttpEngine::onTimer(CURLM*, long timeoutMs, void* self) {
  auto* engine = static_cast<HttpEngine*>(self);
  if (engine->curlTimer_) engine->loop.cancelTimer(engine->curlTimer_);
  engine->curlTimer_ = 0;
  if (timeoutMs >= 0)
    engine->curlTimer_ = engine->loop.addTimer(static_cast<double>(timeoutMs) / 1000.0,
                                               [engine] { engine->timerFired(); });
  return 0;
}

void HttpEngine::socketReady(curl_socket_t fd, uint32_t events) {
  callTime_ = now();
  int mask = 0;
  if (events & (RunLoop::kReadable | RunLoop::kHangUp)) mask |= CURL_CSELECT_IN;
  if (events & RunLoop::kWritable) mask |= CURL_CSELECT_OUT;
  if (events & RunLoop::kError) mask |= CURL_CSELECT_ERR;
  int stillRunning = 0;
  curl_multi_socket_action(multi_, fd, mask, &stillRunning);
  afterCurl();
}

void HttpEngine::timerFired() {
  curlTimer_ = 0;
  callTime_ = now();
  int stillRunning = 0;
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &stillRunning);
  afterCurl();
}

void HttpEngine::afterCurl() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpTask* task = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &task);
    if (!task) continue;
    task->transfer_->done = true;
    task->transfer_->result = message->data.result;
    touch(*task);
  }
  if (touched_.empty()) return;
  std::vector<uint64_t> batch;
  batch.swap(touched_);
  const WeakPtr<HttpEngine> alive = weakFactory_.weak();
  for (uint64_t id : batch) {
    if (!alive) return;  // a delegate destroyed the client
    auto it = running.find(id);
    if (it != running.end()) it->second->deliver();
  }
}

// --- curl's callbacks: they only record; deliver() tells the delegate afterwards.

size_t HttpTask::Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* task = static_cast<HttpTask*>(self);
  Transfer& x = *task->transfer_;
  const size_t length = size * count;
  x.lastActivity = task->engine_->callTime();
  if (x.headersDone) return length;  // trailers of a chunked body: not kept
  x.headerBytes += length;
  if (x.headerBytes > kMaxHeaderBytes) {
    x.abortError =
        HttpError{HttpError::Code::kBadServerResponse, "The response headers are too large"};
    return 0;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {  // a status line: a new response (after a 1xx) begins
    x.fields.clear();
    x.status = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4)
      std::from_chars(line.data() + space + 1, line.data() + space + 4, x.status);
    return length;
  }
  if (line.empty()) {
    if (x.status >= 200) {
      x.headersDone = true;
      task->engine_->touch(*task);
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !x.fields.empty()) {
    // An obsolete folded line continues the previous field.
    x.fields.back().second += ' ';
    x.fields.back().second += trimFieldSpace(line);
    return length;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    x.fields.emplace_back(trimFieldSpace(line.substr(0, colon)),
                          trimFieldSpace(line.substr(colon + 1)));
  return length;
}

size_t HttpTask::Transfer::onBody(char* data, size_t size, size_t count, void* self) {
  auto* task = static_cast<HttpTask*>(self);
  Transfer& x = *task->transfer_;
  const size_t length = size * count;
  x.lastActivity = task->engine_->callTime();
  if (length > task->currentRequest_.maxBodyBytes -
                   std::min(x.bodyBytes, task->currentRequest_.maxBodyBytes)) {
    x.abortError = HttpError{
        HttpError::Code::kBodyTooLarge,
        "The body is larger than " + std::to_string(task->currentRequest_.maxBodyBytes) + " bytes"};
    return 0;  // anything but `length` makes curl stop the transfer
  }
  x.bodyBytes += length;
  // As bytes: inserting a range of char into the byte vector went element by element.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  x.pending.insert(x.pending.end(), bytes, bytes + length);
  task->engine_->touch(*task);
  return length;
}

// --- HttpClient

HttpClient::HttpClient(RunLoop& loop)
    : loop_(loop.shared_from_this()), engine_(std::make_unique<HttpEngine>(loop)) {}

HttpClient::~HttpClient() {
  OMBRIX_CHECK_THREAD(threadChecker_);
}

std::unique_ptr<HttpTask> HttpClient::start(HttpRequest request, HttpTaskDelegate& delegate) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  std::unique_ptr<HttpTask> task(new HttpTask(*engine_, std::move(request), delegate));
  if (std::optional<HttpError> error = task->beginHop()) {
    // The delegate hears of it from the loop, once the caller holds the task.
    loop_->post(whileAlive(task.get(), [task = task.get(), error = std::move(*error)] {
      task->end(HttpTask::State::kFailed, &error);
    }));
  }
  return task;
}

HttpResult HttpClient::sendSynchronous(HttpRequest request, std::stop_token stop) {
  struct Collector final : HttpTaskDelegate {
    HttpResult& result;
    RunLoop& loop;
    Collector(HttpResult& r, RunLoop& l) : result(r), loop(l) {}
    void httpTaskDidReceiveResponse(HttpTask&, const HttpResponse& response) override {
      result.response = response;
    }
    void httpTaskDidReceiveData(HttpTask&, std::span<const uint8_t> bytes) override {
      result.body.insert(result.body.end(), bytes.begin(), bytes.end());
    }
    void httpTaskDidFinish(HttpTask&) override { loop.stop(); }
    void httpTaskDidFail(HttpTask&, const HttpError& error) override {
      result.error = error;
      result.body.clear();
      loop.stop();
    }
  };

  HttpResult result;
  Thread worker("http-sync", [&] {
    RunLoop& loop = RunLoop::current();
    Collector collector(result, loop);
    HttpClient client(loop);
    std::unique_ptr<HttpTask> task = client.start(std::move(request), collector);
    {
      const std::stop_callback onStop(stop, [&loop] { loop.stop(); });
      loop.run();
    }
    if (task->state() == HttpTask::State::kRunning) {
      result.error = HttpError{HttpError::Code::kCancelled, "cancelled"};
      result.body.clear();
    }
  });
  worker.join();
  return result;
}

// --- HttpTask

namespace {
std::atomic<int> runningTaskCount{0};
}  // namespace

int HttpClient::runningTasks() {
  return runningTaskCount.load();
}

HttpTask::HttpTask(HttpEngine& engine, HttpRequest request, HttpTaskDelegate& delegate)
    : engine_(&engine),
      delegate_(&delegate),
      originalRequest_(request),
      currentRequest_(std::move(request)),
      transfer_(std::make_unique<Transfer>()) {
  transfer_->id = engine.nextTaskId++;
  engine.running.emplace(transfer_->id, this);
  ++runningTaskCount;
}

HttpTask::~HttpTask() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  cancel();
}

void HttpTask::cancel() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (state_ == State::kRunning) end(State::kCancelled);
}

std::optional<HttpError> HttpTask::beginHop() {
  using Code = HttpError::Code;
  const HttpRequest& request = currentRequest_;
  CurlUrlHandle parsed;
  std::optional<HttpUrl> url = HttpUrl::parse(request.url, parsed);
  if (!url) return HttpError{Code::kBadURL, "Not an http or https URL: " + request.url};
  if (!isToken(request.method))
    return HttpError{Code::kBadRequest, "Not a method: " + request.method};
  for (const auto& [name, value] : request.headers.fields())
    if (!isToken(name) || !isFieldValue(value))
      return HttpError{Code::kBadRequest, "Not a header field: " + name};

  Transfer& x = *transfer_;
  x.resetHop();
  x.url = std::move(*url);
  x.easy = engine_->acquireHandle();
  if (!x.easy) return HttpError{Code::kUnknown, "No curl handle"};
  CURL* easy = x.easy;

  // The URL as already parsed: curl would parse the text once more.
  x.curlUrl = std::move(parsed);
  // Every option a plain GET sets is set here each time, as the handle may be reused.
  curl_easy_setopt(easy, CURLOPT_CURLU, x.curlUrl.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, x.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, request.acceptGzip ? "gzip" : nullptr);
  x.plain = request.method == "GET" && request.body.empty();

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(
        easy, CURLOPT_POSTFIELDS,
        request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // No "Expect: 100-continue" wait before a body: servers that ignore it cost a second. No
  // "Accept: */*" of curl's own either: a request carries only the fields its caller set.
  // A request without fields or cookies shares the engine's list of just those two.
  std::string cookie;
  if (const std::shared_ptr<CookieStore> jar = CookieStore::shared(request.cookieJar))
    cookie = jar->cookieHeader(x.url);
  if (cookie.empty() && request.headers.fields().empty() && engine_->plainHeaders()) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, engine_->plainHeaders());
  } else {
    for (const auto& [name, value] : request.headers.fields()) {
      if (!cookie.empty() && equalsIgnoringAsciiCase(name, "Cookie")) {
        cookie = value + "; " + cookie;  // one Cookie field: the caller's, then the store's
        continue;
      }
      // "Name;" is curl's way to send a field with an empty value ("Name:" would drop it).
      x.headerList = curl_slist_append(x.headerList,
                                       (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    if (!cookie.empty())
      x.headerList = curl_slist_append(x.headerList, ("Cookie: " + cookie).c_str());
    x.headerList = curl_slist_append(x.headerList, "Expect:");
    if (!request.headers.has("Accept")) x.headerList = curl_slist_append(x.headerList, "Accept:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, x.headerList);
  }
  for (const std::string& entry : hostOverrideEntries())
    x.connectTo = curl_slist_append(x.connectTo, entry.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, x.connectTo);

  x.lastActivity = engine_->now();
  x.idleLimit = request.timeout > 0 ? request.timeout : 0;  // each hop has its own limit
  if (x.idleLimit > 0) engine_->watchIdle(x.lastActivity + x.idleLimit);
  CURLM* multi = engine_->multiHandle();
  if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK) {
    releaseHandle();
    return HttpError{Code::kUnknown, "The transfer could not be started"};
  }
  return std::nullopt;
}

void HttpTask::releaseHandle() {
  Transfer& x = *transfer_;
  if (x.easy) {
    if (CURLM* multi = engine_->multi()) curl_multi_remove_handle(multi, x.easy);
    engine_->recycleHandle(x.easy, x.plain);
    x.easy = nullptr;
  }
  x.curlUrl.reset();  // after the handle that read it let go of it
  if (x.headerList) {
    curl_slist_free_all(x.headerList);
    x.headerList = nullptr;
  }
  if (x.connectTo) {
    curl_slist_free_all(x.connectTo);
    x.connectTo = nullptr;
  }
}

void HttpEngine::watchIdle(double deadline) {
  if (idleTimer_ && idleCheckAt_ <= deadline) return;
  if (idleTimer_) loop.cancelTimer(idleTimer_);
  idleCheckAt_ = deadline;
  idleTimer_ =
      loop.addTimer(std::max(0.0, deadline - now()), whileAlive(this, [this] { checkIdle(); }));
}

void HttpEngine::checkIdle() {
  idleTimer_ = 0;
  const double time = now();
  std::vector<uint64_t> expired;
  double next = 0;
  for (const auto& [id, task] : running) {
    const HttpTask::Transfer& x = *task->transfer_;
    if (x.idleLimit <= 0) continue;
    if (time - x.lastActivity + kTimerSlack >= x.idleLimit) {
      expired.push_back(id);
    } else if (next == 0 || x.lastActivity + x.idleLimit < next) {
      next = x.lastActivity + x.idleLimit;
    }
  }
  if (next > 0) watchIdle(next);
  const WeakPtr<HttpEngine> alive = weakFactory_.weak();
  for (uint64_t id : expired) {
    if (!alive) return;  // a delegate destroyed the client
    auto it = running.find(id);
    if (it == running.end()) continue;
    HttpTask& task = *it->second;
    const HttpError error{
        HttpError::Code::kTimedOut,
        toUtf8(format(u"No answer from the server for %g seconds", task.transfer_->idleLimit))};
    task.end(HttpTask::State::kFailed, &error);
  }
}

std::optional<HttpRequest> HttpTask::redirectRequest(const HttpResponse& redirect) const {
  char* location = nullptr;
  if (curl_easy_getinfo(transfer_->easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
    return std::nullopt;
  HttpRequest next = currentRequest_;
  next.url = location;
  const bool becomesGet =
      (redirect.status == 303 && next.method != "HEAD") ||
      ((redirect.status == 301 || redirect.status == 302) && next.method == "POST");
  if (becomesGet) {
    next.method = "GET";
    next.body.clear();
    next.headers.remove("Content-Type");
    next.headers.remove("Content-Length");
  }
  std::optional<HttpUrl> target = HttpUrl::parse(next.url);
  if (!target || !target->sameOrigin(transfer_->url)) {
    next.headers.remove("Authorization");
    next.headers.remove("Cookie");
  }
  return next;
}

void HttpTask::deliver() {
  Transfer& x = *transfer_;
  x.touched = false;
  const WeakPtr<HttpTask> alive = weakFactory_.weak();
  auto stillRunning = [&] { return alive && state_ == State::kRunning; };

  if (x.headersDone && !x.responseHandled) {
    x.responseHandled = true;
    HttpResponse response;
    response.status = x.status;
    response.headers = HttpHeaders(std::move(x.fields));
    response.url = currentRequest_.url;
    if (auto type = response.headers.get("Content-Type")) response.setContentType(*type);
    if (auto length = response.headers.get("Content-Length")) {
      int64_t value = -1;
      auto [ptr, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
      if (ec == std::errc() && ptr == length->data() + length->size() && value >= 0)
        response.expectedContentLength = value;
    }
    if (const std::shared_ptr<CookieStore> jar = CookieStore::shared(currentRequest_.cookieJar))
      jar->setCookiesFromResponse(x.url, response.headers.getAll("Set-Cookie"),
                                  currentRequest_.source);

    std::optional<HttpRequest> next;
    if (response.isRedirect()) next = redirectRequest(response);
    if (next) {
      if (redirectCount_ >= currentRequest_.maxRedirects) {
        const HttpError error{
            HttpError::Code::kTooManyRedirects,
            "More than " + std::to_string(currentRequest_.maxRedirects) + " redirects"};
        end(State::kFailed, &error);
        return;
      }
      const bool follow = delegate_->httpTaskWillRedirect(*this, response, *next);
      if (!stillRunning()) return;
      if (follow) {
        releaseHandle();  // the redirect's own body is of no use
        ++redirectCount_;
        currentRequest_ = std::move(*next);
        if (std::optional<HttpError> error = beginHop()) end(State::kFailed, &*error);
        return;
      }
    }
    response_ = std::move(response);
    delegate_->httpTaskDidReceiveResponse(*this, response_);
    if (!stillRunning()) return;
  }

  if (!x.pending.empty() && x.responseHandled) {
    Data chunk;
    chunk.swap(x.pending);
    delegate_->httpTaskDidReceiveData(*this, chunk);
    if (!stillRunning()) return;
    chunk.clear();
    if (x.pending.empty()) x.pending.swap(chunk);  // keeps the buffer for the next piece
  }

  if (!x.done) return;
  if (x.abortError) {
    const HttpError error = *x.abortError;
    end(State::kFailed, &error);
  } else if (x.result != CURLE_OK) {
    const HttpError error = errorFor(x.result, x.errorBuffer, connectHost(x.url.host));
    end(State::kFailed, &error);
  } else if (!x.responseHandled) {
    const HttpError error{HttpError::Code::kBadServerResponse, "The server sent no response"};
    end(State::kFailed, &error);
  } else {
    end(State::kFinished);
  }
}

void HttpTask::end(State state, const HttpError* error) {
  if (state_ != State::kRunning) return;
  state_ = state;
  --runningTaskCount;
  Transfer& x = *transfer_;
  if (engine_) {
    releaseHandle();
    engine_->running.erase(x.id);
    engine_ = nullptr;
  }
  x.pending = Data();
  if (state == State::kFinished) delegate_->httpTaskDidFinish(*this);
  if (state == State::kFailed) delegate_->httpTaskDidFail(*this, *error);
}

void HttpClient::setHostOverride(const std::string& host, const std::string& address,
                                 uint16_t port) {
  std::lock_guard<std::mutex> lock(hostOverrideMutex());
  hostOverrides()[host] = {address, port};
}

void HttpClient::clearHostOverrides() {
  std::lock_guard<std::mutex> lock(hostOverrideMutex());
  hostOverrides().clear();
}

}  // namespace platform
