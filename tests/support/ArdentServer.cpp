/*
 * Points the given host names at one loopback HTTP server, so that code asking for those hosts
 * gets the answers set up here. The serve and answer methods register routes on that server, and
 * requestsFor and queryOf then pick out its recorded requests and what they carried. The overrides
 * live in HttpClient, not in the object, so they last until the destructor clears them.
 */
#include "tests/support/ArdentServer.h"

#include <cctype>

#include "platform/net/HttpClient.h"

namespace testsupport {

ArdentServer::ArdentServer(std::vector<std::string> hostNames) {
  for (const std::string& name : hostNames)
    platform::HttpClient::setHostOverride(name, "127.0.0.1", http_.port());
}

ArdentServer::~ArdentServer() {
  platform::HttpClient::clearHostOverrides();
}

// The length is passed explicitly because the literal holds zero bytes, at which construction from
// a plain C string would stop.
const std::string& ArdentServer::pngBytes() {
  // A 1 x 1 opaque red pixel.
  static const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
      "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
      "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
      "\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e"
      "\x44\xae\x42\x60\x82",
      69);
  return png;
}

void ArdentServer::serveBrowserIcons() {
  for (const char* name : {"back", "back_disable", "forward", "forward_disable"})
    serveImage(std::string("/static/iphone/browser/") + name + ".png");
}

void ArdentServer::serveActionIcon(const std::string& name) {
  serveImage("/static/iphone/img/" + name + ".png");
}

void ArdentServer::answerAd(std::string json) {
  http_.route("/ad_source.php", HttpReply::ok(std::move(json), "application/json"));
}

std::vector<RecordedRequest> ArdentServer::requestsFor(const std::string& path) const {
  std::vector<RecordedRequest> found;
  for (RecordedRequest& request : http_.requests())
    if (request.path == path) found.push_back(std::move(request));
  return found;
}

std::string ArdentServer::percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be there: "%41" gives "A", while "%zz" or a trailing "%4" is copied as
    // it stands. A "+" stays a plus.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex(text.substr(i + 1, 2));
      if (hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
          std::isxdigit(static_cast<unsigned char>(hex[1]))) {
        out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::map<std::string, std::string> ArdentServer::queryOf(const RecordedRequest& request) {
  std::map<std::string, std::string> query;
  const size_t mark = request.target.find('?');
  if (mark == std::string::npos) return query;
  std::string_view rest = std::string_view(request.target).substr(mark + 1);
  // Pairs are split before decoding, so an escaped "&" or "=" stays inside its value: "a=1%262&b"
  // gives "1&2" for a and an empty string for b. A repeated name keeps its last value.
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (!pair.empty())
      query[percentDecode(pair.substr(0, eq))] =
          eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

}  // namespace testsupport
