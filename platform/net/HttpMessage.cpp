/*
 * Looks up and edits header fields by linear scans that ignore ASCII case, cuts a Content-Type
 * value into media type and charset, and turns failures into error objects and numeric codes. A
 * failure keeps one Code throughout: toError() stores its number under kDomain, and urlErrorCode()
 * reads that number back from such an Error before mapping it to a negative code. needsNetwork()
 * judges a host by its text alone, without resolving it, while networkIsReachable() asks afresh on
 * each call.
 */
#include "platform/net/HttpMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/net/HttpText.h"
#include "platform/net/Reachability.h"

namespace platform {

namespace {

// The kind of failure in words for the user; the message says what exactly went wrong.
const char16_t* failureReason(HttpError::Code code) {
  using Code = HttpError::Code;
  // Without a default case, a compiler that checks switches over enums can point out a Code added
  // without words; kUnknown leaves the switch for the general phrase.
  switch (code) {
    case Code::kBadURL:
      return u"The address is not one that can be loaded.";
    case Code::kBadRequest:
      return u"The request could not be sent.";
    case Code::kCannotFindHost:
      return u"A server with the specified host name could not be found.";
    case Code::kCannotConnect:
      return u"Could not connect to the server.";
    case Code::kTimedOut:
      return u"The request timed out.";
    case Code::kConnectionLost:
      return u"The network connection was lost.";
    case Code::kBadServerResponse:
      return u"The server sent a reply that could not be read.";
    case Code::kSecureConnectionFailed:
      return u"A secure connection to the server could not be made.";
    case Code::kBodyTooLarge:
      return u"The reply is larger than allowed.";
    case Code::kTooManyRedirects:
      return u"The server redirected too many times.";
    case Code::kCancelled:
      return u"The request was cancelled.";
    case Code::kNotConnected:
      return u"The Internet connection appears to be offline.";
    case Code::kUnknown:
      break;
  }
  return u"The request failed.";
}

}  // namespace

// The view points into the stored field, so it must not be kept past a change to these headers. A
// field with an empty value gives an empty view, not an absent one.
std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
  for (const auto& [key, value] : fields_)
    if (equalsIgnoringAsciiCase(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::vector<std::string_view> HttpHeaders::getAll(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : fields_)
    if (equalsIgnoringAsciiCase(key, name)) values.emplace_back(value);
  return values;
}

// The replacement goes to the end of the list, not to the old field's place. Neither argument may
// be a view into these headers, because remove() runs before add() copies them.
void HttpHeaders::set(std::string_view name, std::string_view value) {
  remove(name);
  add(name, value);
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(fields_,
                [name](const Field& field) { return equalsIgnoringAsciiCase(field.first, name); });
}

// The value 'Text/HTML; Charset="UTF-8"' gives "text/html" and "utf-8". The first charset
// parameter wins, and both fields are cleared first so that nothing of an earlier value stays.
void HttpResponse::setContentType(std::string_view contentType) {
  mimeType.clear();
  textEncoding.clear();
  const size_t semicolon = contentType.find(';');
  mimeType = asciiLowered(trimFieldSpace(contentType.substr(0, semicolon)));
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : contentType.substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    std::string_view parameter = trimFieldSpace(rest.substr(0, end));
    // The rest moves on before the parameter is judged, so that the continue below cannot meet the
    // same parameter again.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !equalsIgnoringAsciiCase(trimFieldSpace(parameter.substr(0, equals)), "charset"))
      continue;
    std::string_view value = trimFieldSpace(parameter.substr(equals + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    textEncoding = asciiLowered(value);
    return;
  }
}

HttpError HttpError::notConnected() {
  return HttpError{Code::kNotConnected, "no Internet connection"};
}

bool HttpError::needsNetwork(std::string_view host) {
  // inet_pton takes an IPv6 address only without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string name = asciiLowered(host);
  if (name == "localhost" || name.ends_with(".localhost")) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    const uint32_t address = ntohl(v4.s_addr);
    return (address >> 24) != 127 && (address >> 16) != 0xA9FE;  // 127/8, 169.254/16
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
      return v6.s6_addr[12] != 127 && !(v6.s6_addr[12] == 169 && v6.s6_addr[13] == 254);
  }
  return true;
}

bool HttpError::networkIsReachable() {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // The all-zero address asks about the default route. An absent answer counts as reachable, so
  // only a definite one reports the device as offline.
  const std::optional<uint32_t> flags = reachabilityFlags(ReachabilityTarget::ipv4(any));
  return !flags || (*flags & kReachabilityFlagsReachable) != 0;
}

Error HttpError::toError() const {
  Error error(kDomain, static_cast<int32_t>(code), fromUtf8(message));
  error.setLocalizedFailureReason(String(failureReason(code)));
  return error;
}

int32_t HttpError::urlErrorCode(Code code) {
  switch (code) {
    case Code::kBadURL:
    case Code::kBadRequest:
      return -1000;
    case Code::kTimedOut:
      return -1001;
    case Code::kCannotFindHost:
      return -1003;
    case Code::kCannotConnect:
      return -1004;
    case Code::kConnectionLost:
      return -1005;
    case Code::kTooManyRedirects:
      return -1007;
    case Code::kBadServerResponse:
      return -1011;
    case Code::kBodyTooLarge:
      return -1103;
    case Code::kSecureConnectionFailed:
      return -1200;
    case Code::kCancelled:
      return -999;
    case Code::kNotConnected:
      return -1009;
    case Code::kUnknown:
      break;
  }
  return -1;
}

int32_t HttpError::urlErrorCode(const Error& error) {
  if (error.domain() != kDomain) return error.code();
  const int32_t n = error.code();
  // The bounds rely on kBadURL being the first Code and kNotConnected the last: 5 (kTimedOut)
  // becomes -1001, while 0 or 14 gives -1. A Code added after kNotConnected needs the upper bound
  // moved.
  if (n < static_cast<int32_t>(Code::kBadURL) || n > static_cast<int32_t>(Code::kNotConnected))
    return -1;
  return urlErrorCode(static_cast<Code>(n));
}

}  // namespace platform
