/*
 * Stands in for the connection to the server: packets go into a list instead of a socket, and the
 * connection drops or resumes when the test says so. Code under test registers as a connection
 * observer and sends through it; the test reads the list back and triggers the observers'
 * callbacks.
 */
#pragma once
// A client core for the web layer's tests: records what is sent, holds a session key and
// the web prefix, and keeps its connection observers so that tests can drop and resume the
// connection.
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/OmbrixClient.h"

namespace webtest {

class RecordingClient : public ombrix::OmbrixClient {
 public:
  void send(const platform::Value& packet) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(packet);
  }
  void sendPacket(const ombrix::OmbrixPacket& packet) override { send(packet.array()); }
  // Command delegates are ignored, so no reply is ever routed through this client; tests hand
  // replies to the receiver directly.
  void addCmdDelegate(int32_t, std::shared_ptr<ombrix::OmbrixCmdDelegate>) override {}
  void removeCmdDelegate(int32_t, const ombrix::OmbrixCmdDelegate*) override {}
  void removeCmdDelegate(const ombrix::OmbrixCmdDelegate*) override {}
  // Keeps a bare pointer without owning it: an observer has to remove itself before it is
  // destroyed.
  void addConnectionDelegate(ombrix::OmbrixConnectionStateDelegate* observer) override {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
  }
  void removeConnectionDelegate(ombrix::OmbrixConnectionStateDelegate* observer) override {
    std::lock_guard lock(mutex_);
    std::erase(observers_, observer);
  }
  platform::String sessionKey() const override {
    std::lock_guard lock(mutex_);
    return sessionKey_;
  }
  platform::String ombrixHost() const override { return u"127.0.0.1"; }
  platform::String ombrixWebHost() const override { return webHost_; }
  platform::String ombrixWebPrefix() const override { return u"http://" + webHost_ + u"/"; }

  void setSessionKey(platform::String key) {
    std::lock_guard lock(mutex_);
    sessionKey_ = std::move(key);
  }
  void setWebHost(platform::String host) { webHost_ = std::move(host); }
  platform::Array sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }
  void loseConnection() {
    for (auto* o : observersCopy()) o->connectionLost();
  }
  void resumeConnection() {
    for (auto* o : observersCopy()) o->connectionResumed();
  }

 private:
  // The callbacks run on a copy, outside the lock. An observer that sends again on resumption
  // comes back into send(), which takes the same non-recursive mutex and would deadlock if it were
  // still held.
  std::vector<ombrix::OmbrixConnectionStateDelegate*> observersCopy() {
    std::lock_guard lock(mutex_);
    return observers_;
  }
  mutable std::mutex mutex_;
  platform::Array sent_;
  std::vector<ombrix::OmbrixConnectionStateDelegate*> observers_;
  platform::String sessionKey_;
  platform::String webHost_ = u"web.example.invalid";
};

}  // namespace webtest
