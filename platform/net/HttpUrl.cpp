/*
 * Parses a URL with libcurl, copies out the parts and accepts only http and https with a host.
 * Scheme and host are lowered so that sameOrigin() can compare them as plain strings. The caller
 * can also take over curl's parsed handle.
 */
#include "platform/net/HttpUrl.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// curl allocates the text it returns, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

void CurlUrlFree::operator()(Curl_URL* url) const {
  curl_url_cleanup(url);
}

std::optional<HttpUrl> HttpUrl::parse(std::string_view text) {
  CurlUrlHandle parsed;
  return parse(text, parsed);
}

std::optional<HttpUrl> HttpUrl::parse(std::string_view text, CurlUrlHandle& parsed) {
  // Cleared first and filled only at the end, so after a failure the caller holds no handle.
  parsed.reset();
  // curl_url_set reads a C string: an embedded NUL would cut the URL short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  CurlUrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;

  HttpUrl result;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  // With this flag curl supplies the scheme's port when the URL names none, such as 443 for https.
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  result.scheme = *scheme;
  for (char& c : result.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (result.scheme != "http" && result.scheme != "https") return std::nullopt;
  result.host = *host;
  for (char& c : result.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  result.port = std::atoi(port->c_str());
  std::optional<std::string> path = part(url.get(), CURLUPART_PATH);
  result.path = (path && !path->empty()) ? std::move(*path) : std::string(1, '/');
  parsed = std::move(url);
  return result;
}

}  // namespace platform
