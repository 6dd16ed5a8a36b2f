#pragma once
// The Vantage SDK's small blocking HTTP utility: the report sender's only way to the network.
//
// Every request blocks its caller until it has finished or failed. It runs on a private
// thread of the platform's HTTP client, never on the caller's or the main run loop, so the
// main thread may call it (report on close) and a background thread may call it while the main
// thread runs on (start-up report) without either driving the other's loop. Redirects are
// followed, nothing is cached, no cookie is sent or stored. Nothing is retried or logged.
// Threads: any thread.
#include <cstdint>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class VantageHTTPResponse {
 public:
  // No response: body and headers absent, status 0.
  VantageHTTPResponse() = default;
  VantageHTTPResponse(int32_t statusCode, platform::Data body, platform::Dictionary headers,
                      std::optional<platform::Error> error);

  bool isSuccess() const { return statusCode_ >= 200 && statusCode_ <= 399; }
  bool isError() const { return !isSuccess(); }
  // "status:%d error:%@ body:%@ headers:%@"
  platform::String description() const;

  int32_t statusCode() const { return statusCode_; }
  // Absent when no response arrived.
  const std::optional<platform::Data>& body() const { return body_; }
  const std::optional<platform::Dictionary>& headers() const { return headers_; }
  const std::optional<platform::Error>& error() const { return error_; }

 private:
  int32_t statusCode_ = 0;
  std::optional<platform::Data> body_;
  std::optional<platform::Dictionary> headers_;
  std::optional<platform::Error> error_;
};

class VantageHTTPEater {
 public:
  // The largest answer body taken: the ad file of a start-up report is far smaller.
  static constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
  static constexpr int32_t kDefaultTimeout = 20;

  static VantageHTTPResponse get(platform::StringView url);
  static VantageHTTPResponse get(platform::StringView url,
                                 const platform::Dictionary& headerFields);
  static VantageHTTPResponse post(platform::StringView url, const platform::Data& body);
  static VantageHTTPResponse post(platform::StringView url, const platform::Data& body,
                                  const platform::Dictionary& headerFields);
  // body and headerFields may be absent; timeoutInterval in seconds.
  static VantageHTTPResponse sendMethod(platform::StringView method, platform::StringView to,
                                        const std::optional<platform::Data>& body,
                                        const platform::Dictionary& headerFields,
                                        int32_t timeoutInterval);

  // "k=v&k2=v2" in the dictionary's order, unescaped.
  static platform::String queryDictionaryToString(const platform::Dictionary& query);
  // "<protocol or http>://<host>[:<port> unless 0 or 80][/<path>][?<query>]"; the query is a
  // string or a dictionary (absent for none).
  static platform::String urlWithProtocol(platform::StringView protocol, platform::StringView host,
                                          int32_t port, platform::StringView path,
                                          const platform::Value& query);
};

}  // namespace ombrix
