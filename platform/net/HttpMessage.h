#pragma once
// The values of an HTTP exchange: headers, a request, a response and an error. Plain values,
// copied freely between threads. Text here is bytes (UTF-8 for URLs): HTTP is the byte-level
// edge where callers convert their strings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SourceAllowance.h"

namespace platform {

// Header fields in the order they were given or received; names compare without case.
class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}
  explicit HttpHeaders(std::vector<Field> fields) : fields_(std::move(fields)) {}

  // The first value of the field, or absent.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of the field (Set-Cookie comes several times).
  std::vector<std::string_view> getAll(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name with one field.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// Whose cookies a request sends and keeps. Every request that carries cookies names its jar
// where it is made, and a request that names none carries none, so an SDK's request never
// takes the client's by default. The client's jar is one with its pages' web session (and so
// the Orbis dialogs'); the SDKs' jar is one with the session of their web views, which shares
// nothing with the client's (CookieStore, platform/webkit/CookieJarMirror).
enum class CookieJar : uint8_t {
  kNone,    // sends no cookie and keeps none
  kClient,  // the client's own requests: core, the web layer and what builds on it
  kSdk,     // every request an SDK makes, and the pages of the SDKs' views
};

struct HttpRequest {
  // The most a body may hold unless a request says otherwise: far above any page, image or
  // report the client fetches, far below what would hurt the process.
  static constexpr size_t kDefaultMaxBodyBytes = 32 * 1024 * 1024;
  static constexpr int kDefaultMaxRedirects = 16;
  static constexpr double kDefaultTimeout = 60;

  std::string url;  // absolute http or https URL
  std::string method = "GET";
  HttpHeaders headers;
  Data body;
  // Seconds without any byte from the server (connecting included) after which the request
  // fails with kTimedOut, measured on the run loop's monotonic clock; 0 means no limit.
  double timeout = kDefaultTimeout;
  // Asks for a gzip-encoded reply ("Accept-Encoding: gzip") and hands over the decoded body.
  bool acceptGzip = false;
  // A body (decoded) longer than this fails the request with kBodyTooLarge.
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  // The jar whose cookies the request sends and into which it takes those the server sets.
  CookieJar cookieJar = CookieJar::kNone;
  // The outside source (its allowance: each SDK its own) whose share of the jar the cookies the
  // server sets are kept in and charged to; none for the jar's own (CookieStore).
  std::shared_ptr<SourceAllowance> source;
  // Redirects followed before the request fails with kTooManyRedirects.
  int maxRedirects = kDefaultMaxRedirects;
};

struct HttpResponse {
  int status = 0;  // 0 until a response has arrived
  HttpHeaders headers;
  // From Content-Type: the media type in lower case ("text/html") and the charset parameter
  // in lower case ("utf-8"); empty when not given.
  std::string mimeType;
  std::string textEncoding;
  std::string url;                     // the URL that answered (after the redirects followed)
  int64_t expectedContentLength = -1;  // Content-Length, -1 when not given

  // Fills mimeType and textEncoding from a Content-Type value.
  void setContentType(std::string_view contentType);
  bool isRedirect() const {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }
};

// Why a request failed. Never thrown: delivered to the delegate or returned.
struct HttpError {
  enum class Code : int32_t {
    kBadURL = 1,              // not an absolute http(s) URL
    kBadRequest,              // a method or header field that cannot be sent
    kCannotFindHost,          // the name did not resolve
    kCannotConnect,           // refused or unreachable
    kTimedOut,                // no byte from the server within the request's time-out
    kConnectionLost,          // the connection broke or closed before the reply was whole
    kBadServerResponse,       // not HTTP: a bad status line, header or chunk
    kSecureConnectionFailed,  // TLS handshake or certificate verification failed
    kBodyTooLarge,            // the body passed the request's cap
    kTooManyRedirects,        // more redirects than the request allows
    kUnknown,
    kCancelled,     // the caller stopped it (a synchronous request's stop token)
    kNotConnected,  // no host could be reached: no network is reachable (see below)
  };
  static constexpr const char16_t* kDomain = u"OmbrixHttpErrorDomain";

  Code code = Code::kUnknown;
  std::string message;  // what went wrong, for logs

  // The platform's error object: kDomain, the code as a number, the message as its
  // description, and as its failure reason the kind of failure in words for the user (never
  // the description again: a box shows both).
  Error toError() const;
  // The failure of a load made while no network is reachable (platform/net/Reachability: the
  // default route is not), as the device reports it: -1009, "no Internet connection".
  static HttpError notConnected();
  static bool networkIsReachable();
  // Whether reaching `host` (a name, or an address with an IPv6 one in brackets) takes a
  // network: a loopback or link-local address, or "localhost", is reached without one, so a
  // failure to reach it is its own even while no network is.
  static bool needsNetwork(std::string_view host);
  // The device's URL-loading error code for a failure (-1001 timed out, -1003 no such host,
  // -1004 cannot connect, -1005 connection lost, ...; -1 when it has none).
  static int32_t urlErrorCode(Code code);
  // The same for an error object: its own code unless it is one of this client's.
  static int32_t urlErrorCode(const Error& error);
};

}  // namespace platform
