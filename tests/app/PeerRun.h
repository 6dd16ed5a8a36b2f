#pragma once
// The set-up the client's process tests share: the scripted game server, the client's own home
// and a loopback web host for its pages' resources (404 for each unless a test routes one),
// with the client's command line that ties them together.
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/sql/Database.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tools/gamepeer/GamePeer.h"

namespace apptest {

// The server's answer to the n-th sign-in: session "sess-<n>" for the demo user.
inline platform::Value signInReply(int n) {
  using platform::Value;
  return Value::array({Value(0), Value(platform::format("sess-%d", n)), Value(platform::Array()),
                       Value(u"Demo"), Value(u""), Value(platform::kNull), Value(platform::kNull),
                       Value(platform::kNull), Value(platform::kNull), Value(10001)});
}

// The page store is current (106 answers the client's own version): the shipped pages stand.
inline void answerPageStoreIsCurrent(ombrix::gamepeer::GamePeer& peer) {
  using platform::Value;
  peer.onCommand(106, [](ombrix::gamepeer::GamePeer& p, const Value& request) {
    p.sendPacket(Value::array({Value(106), request[3], Value(platform::kNull)}));
  });
}

// One run's servers and home. The test says how the server answers, then starts the client
// with args() or signInArgs().
struct PeerRun {
  ombrix::gamepeer::GamePeer peer;
  testsupport::TempDir home;
  testsupport::HttpTestServer web;

  std::string server() const { return "127.0.0.1:" + std::to_string(peer.port()); }
  std::string webHost() const { return "127.0.0.1:" + std::to_string(web.port()); }
  // The client's line: this server, this web host and this home, then `more`.
  std::vector<std::string> args(std::initializer_list<std::string> more = {}) const {
    std::vector<std::string> line{"--server", server(), "--web-host",
                                  webHost(),  "--home", home.path().string()};
    line.insert(line.end(), more);
    return line;
  }
  // The same for a client that signs in as the demo account by itself.
  std::vector<std::string> signInArgs(std::initializer_list<std::string> more = {}) const {
    std::vector<std::string> line = args({"--phone", "15550100001", "--password", "demo"});
    line.insert(line.end(), more);
    return line;
  }
  // The client's line with every SDK host at `sdk`.
  std::vector<std::string> sdkArgs(const testsupport::HttpTestServer& sdk,
                                   std::initializer_list<std::string> more = {}) const {
    std::vector<std::string> line =
        args({"--sdk-server", "127.0.0.1:" + std::to_string(sdk.port())});
    line.insert(line.end(), more);
    return line;
  }
  // What the client says once the shipped home page shows.
  std::string homePageShown() const {
    return "home page shown: Ombrix (http://" + webHost() +
           "/iphone/static_home?__m=iphone&__v=139)";
  }
  // Where the client keeps its account and databases.
  std::filesystem::path storage() const { return home.path() / "Documents" / "com.ombrix.client"; }
  // The query's first column in the session database the client keeps (scope 4, "4.*.db" in
  // the page databases' folder), read only; empty while there is none.
  std::vector<std::string> sessionRows(std::string_view query) const {
    namespace sql = platform::sql;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(storage() / "PageDatabases", ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("4.") || !name.ends_with(".db")) continue;
      auto db = sql::Database::open(entry.path(), sql::Database::kReadOnly);
      auto statement = db ? db->prepare(query) : nullptr;
      if (!statement) continue;
      std::vector<std::string> rows;
      while (statement->step() == sql::Statement::Step::Row)
        rows.push_back(platform::toUtf8(statement->columnText(0)));
      return rows;
    }
    return {};
  }
};

// Looks again and again at what the client writes until `done` holds; false after `seconds`.
inline bool eventually(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace apptest
