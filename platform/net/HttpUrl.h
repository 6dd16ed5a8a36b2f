#pragma once
// The parts of an absolute http(s) URL that HTTP decisions need (origin checks, cookie
// matching), cut by libcurl's own URL parser so that they agree with what is sent.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;  // curl's CURLU

namespace platform {

struct CurlUrlFree {
  void operator()(Curl_URL* url) const;
};
using CurlUrlHandle = std::unique_ptr<Curl_URL, CurlUrlFree>;

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the scheme's default port when not given
  std::string path;    // "/" at least; without the query

  bool isSecure() const { return scheme == "https"; }
  bool sameOrigin(const HttpUrl& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }

  // Absent for anything but an absolute http or https URL with a host.
  static std::optional<HttpUrl> parse(std::string_view url);
  // The same, also giving curl's parsed form, which a transfer can take (CURLOPT_CURLU)
  // instead of parsing the text again.
  static std::optional<HttpUrl> parse(std::string_view url, CurlUrlHandle& parsed);
};

}  // namespace platform
