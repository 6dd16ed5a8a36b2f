#pragma once
// Where the client connects: the game server's host and port, and the web server's host
// with the page prefix made from it. Set up before the launch; the game host and the web
// server also move when the server redirects the client (201).
//
// Threads: any. The redirect moves them on the network thread, so the texts are read
// everywhere as copies, each under its guard's lock (the web server's host and prefix under
// one, so a move changes both at once), held only to read or replace them; the port is
// atomic.
#include <atomic>
#include <cstdint>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"

namespace ombrix {

class Endpoints {
 public:
  // The game server's port unless set.
  static constexpr uint16_t kOmbrixPort = 1237;

  // The built-in game host, and the web server on port 80 of it.
  Endpoints();

  platform::String ombrixHost() const { return ombrixHost_.get(); }
  void setOmbrixHost(const platform::String& host) { ombrixHost_.set(host); }
  uint16_t ombrixPort() const { return port_.load(); }
  void setOmbrixPort(uint16_t port) { port_.store(port); }
  platform::String ombrixWebHost() const {
    return web_.with([](const WebServer& web) { return web.host; });
  }
  void setOmbrixWebHost(const platform::String& host) {
    web_.with([&](WebServer& web) { web.host = host; });
  }
  platform::String ombrixWebPrefix() const {
    return web_.with([](const WebServer& web) { return web.prefix; });
  }
  void setOmbrixWebPrefix(const platform::String& prefix) {
    web_.with([&](WebServer& web) { web.prefix = prefix; });
  }
  // The web server moves: its host ("host:port") and the page prefix "http://%@/" made from
  // it change together, so that pages, the session header and cached files follow it.
  void moveWebServer(const platform::String& host);

 private:
  struct WebServer {
    platform::String host;
    platform::String prefix;
  };
  platform::Guarded<platform::String> ombrixHost_;
  platform::Guarded<WebServer> web_;
  std::atomic<uint16_t> port_{kOmbrixPort};
};

}  // namespace ombrix
