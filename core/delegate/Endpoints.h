#pragma once
// Where the client connects: the game server's host and port, and the web server's host
// with the page prefix made from it. Set up before the launch; the game host and the web
// server also move when the server redirects the client (201).
//
// Threads: any. The redirect moves them on the network thread, so the texts are read
// everywhere as copies under one lock, held only to read or replace them; the port is atomic.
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

  platform::String ombrixHost() const EXCLUDES(mutex_);
  void setOmbrixHost(const platform::String& host) EXCLUDES(mutex_);
  uint16_t ombrixPort() const { return port_.load(); }
  void setOmbrixPort(uint16_t port) { port_.store(port); }
  platform::String ombrixWebHost() const EXCLUDES(mutex_);
  void setOmbrixWebHost(const platform::String& host) EXCLUDES(mutex_);
  platform::String ombrixWebPrefix() const EXCLUDES(mutex_);
  void setOmbrixWebPrefix(const platform::String& prefix) EXCLUDES(mutex_);
  // The web server moves: its host ("host:port") and the page prefix "http://%@/" made from
  // it change together, so that pages, the session header and cached files follow it.
  void moveWebServer(const platform::String& host) EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  platform::String ombrixHost_ GUARDED_BY(mutex_);
  platform::String ombrixWebHost_ GUARDED_BY(mutex_);
  platform::String ombrixWebPrefix_ GUARDED_BY(mutex_);
  std::atomic<uint16_t> port_{kOmbrixPort};
};

}  // namespace ombrix
