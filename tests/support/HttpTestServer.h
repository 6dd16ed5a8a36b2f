#pragma once
// A loopback HTTP/1.1 server for tests. It serves from a thread of its own on 127.0.0.1,
// records every request (raw bytes and parsed) and answers from a script of replies by path:
// a status with headers and a body, a chunked body, a redirect, raw bytes (garbage, a bad
// status line or chunk), silence, or a reply cut short and then held open or closed.
//
//   HttpTestServer server;
//   server.route("/a", HttpReply::redirect(302, "/b"));
//   server.route("/b", HttpReply::ok("hello").header("Set-Cookie", "k=v"));
//   ... fetch server.url("/a") ...
//   EXPECT_EQ(server.requests()[1].target, "/b");
//
// Connections are kept alive between requests unless a reply says otherwise; a request for
// a path without a route is answered 404. Waits are bounded by real time.
// Threads: every method is safe from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HttpMessage.h"

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  platform::HttpHeaders headers;
  std::string body;
  std::string raw;     // every byte of the request
  int connection = 0;  // which accepted connection carried it (1, 2, ...)
};

struct HttpReply {
  // What the connection does once the reply (or its first `cutAfter` bytes) has been sent.
  enum class Then : uint8_t {
    kKeepAlive,  // read the next request
    kClose,      // close the connection
    kHold,       // stay open and silent until the client goes
  };

  int status = 200;
  std::string reason;  // the usual phrase of the status when empty
  platform::HttpHeaders headers;
  std::string body;                 // sent with a Content-Length
  std::vector<std::string> chunks;  // when not empty: sent chunked instead of `body`
  std::optional<std::string> raw;   // sent exactly as it is instead of a formed reply
  std::optional<size_t> cutAfter;   // only this many bytes of the reply go out
  Then then = Then::kKeepAlive;

  static HttpReply ok(std::string body, std::string_view contentType = "text/plain");
  static HttpReply withStatus(int status, std::string body = "");
  static HttpReply redirect(int status, std::string_view location);
  static HttpReply chunked(std::vector<std::string> chunks);
  static HttpReply rawBytes(std::string bytes, Then then = Then::kClose);
  // Reads the request and never answers; the connection stays open.
  static HttpReply silence();

  HttpReply& header(std::string_view name, std::string_view value);
  // Sends the first `bytes` of the reply, then holds the connection open and silent.
  HttpReply& stopAfter(size_t bytes);
  // Sends the first `bytes` of the reply, then closes the connection.
  HttpReply& closeAfter(size_t bytes);

  // The bytes of the reply to a request with this method (HEAD gets no body).
  std::string bytes(std::string_view method) const;
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path = "/") const;

  using Handler = std::function<HttpReply(const RecordedRequest&)>;
  // Every later request for the path (without query) gets the reply.
  void route(std::string path, HttpReply reply);
  // Every later request for the path gets what the handler answers (a reply that depends on
  // the request, or on how many came before). It runs on the server's thread.
  void route(std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // True once `count` requests have arrived within the time limit.
  bool waitForRequests(size_t count, double timeoutSeconds = 5) const;
  size_t connectionsAccepted() const;
  size_t openConnections() const;
  // True once no connection is open any more within the time limit.
  bool waitForNoOpenConnections(double timeoutSeconds = 5) const;
  // Connections with a request read in part or a reply not yet sent whole. A connection held
  // silent on purpose, or idle between requests, is not busy.
  size_t busyConnections() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
