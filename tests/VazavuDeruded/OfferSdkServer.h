#pragma once
// The offer SDK against a loopback service: the service host points at a test server, and a
// recorder notes every notification name posted on the main thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/support/Drain.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

namespace offersdktest {

// Every notification posted while it lives: names, and a check run at each post.
class NameRecorder {
 public:
  NameRecorder() {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, u"", [this](const platform::Notification& n) {
          names.push_back(platform::toUtf8(n.name));
          objects.push_back(n.object);
          if (onPost) onPost(n);
        });
  }
  ~NameRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
  NameRecorder(const NameRecorder&) = delete;
  NameRecorder& operator=(const NameRecorder&) = delete;

  void clear() {
    names.clear();
    objects.clear();
  }
  bool saw(const std::string& name) const {
    for (const auto& n : names)
      if (n == name) return true;
    return false;
  }

  std::vector<std::string> names;
  std::vector<std::shared_ptr<void>> objects;
  std::function<void(const platform::Notification&)> onPost;
};

class OfferSdkServerTest : public OfferSdkTest {
 protected:
  OfferSdkServerTest() { pointServiceAt(server.port()); }
  static std::string xml(const std::string& inner) {
    return "<?xml version=\"1.0\"?><VazavuDerudedReturnObject>" + inner +
           "</VazavuDerudedReturnObject>";
  }
  static testsupport::HttpReply ok(const std::string& inner) {
    return testsupport::HttpReply::ok(xml(inner), "text/xml");
  }
  // Runs the loop until `count` notifications arrived (or the cap).
  bool waitForNames(size_t count) {
    return testsupport::pumpUntil(loop, [&] { return names.names.size() >= count; });
  }
  // Runs the loop until the server has `count` requests (or the cap).
  // Runs the loop until nothing is under way anywhere (or the cap), so that a test can show
  // that nothing more is asked for.
  bool drain() { return testsupport::drain(loop, server); }
  bool waitForRequests(size_t count) {
    return testsupport::pumpUntil(loop, [&] { return server.requestCount() >= count; });
  }
  // The first line of the nth request: "GET /path?query HTTP/1.1".
  std::string requestLine(size_t index) const {
    const auto requests = server.requests();
    if (index >= requests.size()) return "";
    const std::string& raw = requests[index].raw;
    return raw.substr(0, raw.find("\r\n"));
  }

  platform::RunLoop& loop = platform::RunLoop::current();
  testsupport::HttpTestServer server;
  NameRecorder names;
};

}  // namespace offersdktest
