#pragma once
// A fake Ardent ad and media server on loopback for tests: one HTTP test server that answers
// for every host name given (each name is mapped to it with an HTTP host override), with the
// browser icons, ad answers, images, strings files, click answers and pixels a test sets up.
//
//   ArdentServer server({"ads.ardent.invalid", "media.ardent.invalid"});
//   server.serveBrowserIcons();
//   server.answerAd(R"({"6":"url", ...})");
//   ... request an ad ...
//   auto query = ArdentServer::queryOf(server.requestsFor("/ad_source.php")[0]);
//
// Threads: as HttpTestServer.
#include <map>
#include <string>
#include <vector>

#include "tests/support/HttpTestServer.h"

namespace testsupport {

class ArdentServer {
 public:
  explicit ArdentServer(std::vector<std::string> hostNames);
  ~ArdentServer();  // drops the host overrides

  HttpTestServer& http() { return http_; }

  // A small valid PNG.
  static const std::string& pngBytes();
  // The four icons of the landing browser under "/static/iphone/browser/".
  void serveBrowserIcons();
  // "/static/iphone/img/<name>.png"
  void serveActionIcon(const std::string& name);
  void serveImage(const std::string& path) {
    http_.route(path, HttpReply::ok(pngBytes(), "image/png"));
  }
  void answerAd(std::string json);

  // Requests for the path, oldest first.
  std::vector<RecordedRequest> requestsFor(const std::string& path) const;
  // The query of a request as a map, percent-escapes decoded.
  static std::map<std::string, std::string> queryOf(const RecordedRequest& request);
  static std::string percentDecode(std::string_view text);

 private:
  HttpTestServer http_;
};

}  // namespace testsupport
