/*
 * Turns the get and post calls into one blocking request and wraps whatever comes back in a
 * VantageHTTPResponse. The shortcuts differ only in method, body and header fields and run through
 * sendMethod with the default timeout. A failure in the HTTP client becomes a response with status
 * 0 and the error set, so isSuccess() alone tells a caller that something went wrong. The two
 * string builders at the end touch neither the network nor any shared state.
 */
#include "analytics/Vantage/VantageHTTPEater.h"

#include <utility>

#include "platform/foundation/Format.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

VantageHTTPResponse::VantageHTTPResponse(int32_t statusCode, platform::Data body,
                                         platform::Dictionary headers,
                                         std::optional<platform::Error> error)
    : statusCode_(statusCode), error_(std::move(error)) {
  // Status 0 stands for no answer, so body and headers stay absent even if they were passed in.
  // With any other status they are present though possibly empty: a 204 without bytes gives an
  // empty body, not an absent one.
  if (statusCode_ != 0) {
    body_ = std::move(body);
    headers_ = std::move(headers);
  }
}

platform::String VantageHTTPResponse::description() const {
  const platform::Value error =
      error_ ? platform::Value(error_->localizedDescription()) : platform::Value();
  const platform::Value body =
      body_ ? platform::Value(platform::fromUtf8(
                  std::string_view(reinterpret_cast<const char*>(body_->data()), body_->size())))
            : platform::Value();
  const platform::Value headers = headers_ ? platform::Value(*headers_) : platform::Value();
  return platform::format("status:%d error:%@ body:%@ headers:%@", statusCode_, error, body,
                          headers);
}

VantageHTTPResponse VantageHTTPEater::get(platform::StringView url) {
  return sendMethod(u"GET", url, std::nullopt, {}, kDefaultTimeout);
}

VantageHTTPResponse VantageHTTPEater::get(platform::StringView url,
                                          const platform::Dictionary& headerFields) {
  return sendMethod(u"GET", url, std::nullopt, headerFields, kDefaultTimeout);
}

VantageHTTPResponse VantageHTTPEater::post(platform::StringView url, const platform::Data& body) {
  return sendMethod(u"POST", url, body, {}, kDefaultTimeout);
}

VantageHTTPResponse VantageHTTPEater::post(platform::StringView url, const platform::Data& body,
                                           const platform::Dictionary& headerFields) {
  return sendMethod(u"POST", url, body, headerFields, kDefaultTimeout);
}

VantageHTTPResponse VantageHTTPEater::sendMethod(platform::StringView method,
                                                 platform::StringView to,
                                                 const std::optional<platform::Data>& body,
                                                 const platform::Dictionary& headerFields,
                                                 int32_t timeoutInterval) {
  platform::HttpRequest request;
  request.url = platform::toUtf8(to);
  request.method = platform::toUtf8(method);
  for (const auto& [name, value] : headerFields) {
    // Both sides go through description(), so a value that is not a string is sent as its text
    // form.
    request.headers.set(platform::toUtf8(name.description()),
                        platform::toUtf8(value.description()));
  }
  if (body) request.body = *body;
  request.timeout = timeoutInterval;
  request.cookieJar = platform::CookieJar::kNone;  // sends none and keeps none
  request.maxBodyBytes = kMaxBodyBytes;
  platform::HttpResult result = platform::HttpClient::sendSynchronous(std::move(request));
  if (result.error) {
    return VantageHTTPResponse(0, {}, {}, result.error->toError());
  }
  platform::Dictionary headers;
  for (const auto& [name, value] : result.response.headers.fields()) {
    headers.set(platform::fromUtf8(name), platform::fromUtf8(value));
  }
  return VantageHTTPResponse(result.response.status, std::move(result.body), std::move(headers),
                             std::nullopt);
}

platform::String VantageHTTPEater::queryDictionaryToString(const platform::Dictionary& query) {
  platform::String out;
  for (const auto& [key, value] : query) {
    // Each entry adds at least an equals sign, so an empty string here means the first entry: {a:
    // 1, b: 2} gives a=1&b=2 without a leading separator.
    if (!out.empty()) out += u'&';
    out += platform::format("%@=%@", key, value);
  }
  return out;
}

platform::String VantageHTTPEater::urlWithProtocol(platform::StringView protocol,
                                                   platform::StringView host, int32_t port,
                                                   platform::StringView path,
                                                   const platform::Value& query) {
  platform::String url = platform::String(protocol.empty() ? u"http" : protocol) + u"://";
  url += host;
  // Port 80 is left out whatever the protocol, while 443 is written out even for https.
  if (port != 0 && port != 80) url += platform::format(":%d", port);
  // The slash is added here, so the path is passed without one: a/b becomes /a/b, but /a would
  // become //a.
  if (!path.empty()) url += u"/" + platform::String(path);
  // An empty dictionary or string still adds the question mark; a value of another kind adds
  // nothing.
  if (query.isDictionary()) {
    url += u"?" + queryDictionaryToString(query.dictionary());
  } else if (query.isString()) {
    url += u"?" + query.string();
  }
  return url;
}

}  // namespace ombrix
