#pragma once
// HTTP/1.1 over libcurl's multi interface, driven by a RunLoop: the client's sockets are the
// loop's descriptor sources and curl's timers the loop's timers, so one thread runs any number
// of requests without blocking. The caller picks the loop (the network thread's for the web
// cache, the caller's own for an SDK); sendSynchronous() blocks on a private loop instead.
//
// A request ends exactly once: with httpTaskDidFinish or with httpTaskDidFail, unless it is
// cancelled first (then nothing more is said). Before the end come, in order: each redirect
// (httpTaskWillRedirect, which follows or refuses it), the final response once
// (httpTaskDidReceiveResponse) and its body as it arrives (httpTaskDidReceiveData). Redirects
// are issued by the client itself, hop by hop; only http and https are ever fetched. TLS
// certificates and host names are always verified.
//
// Threads: an HttpClient and its tasks belong to the thread of the loop given to the client;
// they are made, used and destroyed there, and every delegate call happens there, outside
// libcurl. A delegate may cancel or destroy its task (or any other) and start new ones from
// inside any of its calls; it may also destroy the client.
// Ownership: the caller owns each task (destroying it cancels it) and the client; the client
// keeps its loop alive; the delegate is not owned and must outlive its task's calls (destroy
// or cancel the task first). Tasks outliving their client are cancelled by its destruction.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpMessage.h"

namespace platform {

class HttpTask;
class HttpEngine;  // the client's machinery, private to HttpClient.cpp

class HttpTaskDelegate {
 public:
  virtual ~HttpTaskDelegate() = default;
  // A redirect (301, 302, 303, 307 or 308 with a Location). `next` is the request the client
  // would send: the Location resolved against the answering URL; a 303, or a 301/302 to a
  // POST, turns into a GET without body; Authorization and Cookie fields are dropped when the
  // origin changes. The delegate may change `next`. True follows it; false stops there: the
  // redirect becomes the final response, its body the data, and the task finishes.
  virtual bool httpTaskWillRedirect(HttpTask& /*task*/, const HttpResponse& /*redirect*/,
                                    HttpRequest& /*next*/) {
    return true;
  }
  virtual void httpTaskDidReceiveResponse(HttpTask& /*task*/, const HttpResponse& /*response*/) {}
  virtual void httpTaskDidReceiveData(HttpTask& /*task*/, std::span<const uint8_t> /*bytes*/) {}
  virtual void httpTaskDidFinish(HttpTask& /*task*/) {}
  virtual void httpTaskDidFail(HttpTask& /*task*/, const HttpError& /*error*/) {}
};

// What a synchronous request brings back. On failure `error` is set; `response` then holds
// whatever arrived before it (status 0 when nothing did) and `body` is empty.
struct HttpResult {
  HttpResponse response;
  Data body;
  std::optional<HttpError> error;
  bool ok() const { return !error; }
};

class HttpClient {
 public:
  // A request's cookies are those of the process-wide jar it names (HttpRequest::cookieJar).
  explicit HttpClient(RunLoop& loop);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the request. Never calls the delegate before returning: a request that cannot
  // even start (a bad URL) fails from the loop.
  std::unique_ptr<HttpTask> start(HttpRequest request, HttpTaskDelegate& delegate);

  // Connections to `host` (any port) go to address:port instead, while the URL, the Host field
  // and the redirects keep the name: tests give each outside service a name of its own and
  // serve them all on loopback. Process-wide; any thread.
  static void setHostOverride(const std::string& host, const std::string& address, uint16_t port);
  static void clearHostOverrides();

  RunLoop& runLoop() const { return *loop_; }

  // Runs the request on a private thread and loop, following every redirect, and blocks the
  // calling thread (any thread; no other loop is run) until it has ended. A stop requested
  // through `stop` ends it at once with kCancelled, so a worker that is asked to stop never
  // waits out the time-out.
  static HttpResult sendSynchronous(HttpRequest request, std::stop_token stop = {});

  // The tasks of every client of the process that have not ended yet (any thread): a test
  // waits for none to be left before it checks that nothing more is asked for.
  static int runningTasks();

 private:
  std::shared_ptr<RunLoop> loop_;
  std::unique_ptr<HttpEngine> engine_;
  ThreadChecker threadChecker_;
};

class HttpTask {
 public:
  enum class State : uint8_t { kRunning, kFinished, kFailed, kCancelled };

  ~HttpTask();  // cancels
  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;

  // Stops the request; no delegate call follows, even when cancelled from inside one.
  void cancel();

  State state() const { return state_; }
  const HttpRequest& originalRequest() const { return originalRequest_; }
  // The request of the current hop (after the redirects followed so far).
  const HttpRequest& currentRequest() const { return currentRequest_; }
  // The final response once it has arrived (status 0 before).
  const HttpResponse& response() const { return response_; }
  int redirectCount() const { return redirectCount_; }

 private:
  friend class HttpClient;
  friend class HttpEngine;
  struct Transfer;  // the curl side of the current hop

  HttpTask(HttpEngine& engine, HttpRequest request, HttpTaskDelegate& delegate);

  std::optional<HttpError> beginHop();
  void deliver();
  void releaseHandle();
  // Ends the task: detaches it from the client, then tells the delegate (unless cancelled).
  void end(State state, const HttpError* error = nullptr);
  std::optional<HttpRequest> redirectRequest(const HttpResponse& redirect) const;

  HttpEngine* engine_;  // null once the task has ended or its client is gone
  HttpTaskDelegate* delegate_;
  HttpRequest originalRequest_;
  HttpRequest currentRequest_;
  HttpResponse response_;
  int redirectCount_ = 0;
  State state_ = State::kRunning;
  std::unique_ptr<Transfer> transfer_;
  ThreadChecker threadChecker_;
  friend struct WeakAccess;
  WeakFactory<HttpTask> weakFactory_{this};
};

}  // namespace platform
