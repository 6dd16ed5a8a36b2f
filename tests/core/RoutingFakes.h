#pragma once
// Recording stand-ins for the receivers, observers and outlets of the messaging core.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/OmbrixAppDelegate.h"
#include "core/ShellServices.h"
#include "platform/foundation/RunLoop.h"

namespace routingtest {

using platform::Value;

// A thread-safe record of packets and the threads they were seen on.
class Recorder {
 public:
  void add(const Value& packet) {
    std::lock_guard lock(mutex_);
    packets_.push_back(packet);
    threads_.push_back(std::this_thread::get_id());
  }
  platform::Array packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return packets_.size();
  }
  // The command numbers seen, in order.
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const Value& p : packets()) out.push_back(p[0].intValue());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  platform::Array packets_;
  std::vector<std::thread::id> threads_;
};

// Receives on the network thread and hands the packet to the main thread without waiting,
// as the messenger, the avatar manager and the game room do.
template <class Service>
class HandingReceiver : public Service {
 public:
  void handleServerResponse(const Value& packet) override {
    onNetwork->add(packet);
    platform::postToMainThread([main = onMain, packet] { main->add(packet); });
  }
  std::shared_ptr<Recorder> onNetwork = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> onMain = std::make_shared<Recorder>();
};

// Does its work where it is called, as the caches do.
template <class Service>
class InPlaceReceiver : public Service {
 public:
  void handleServerResponse(const Value& packet) override { onNetwork->add(packet); }
  std::shared_ptr<Recorder> onNetwork = std::make_shared<Recorder>();
};

using Receiver = InPlaceReceiver<ombrix::OmbrixCmdDelegate>;

// The receivers of the built-in routes, installed on an application delegate.
struct Services {
  std::shared_ptr<HandingReceiver<ombrix::MessengerService>> im =
      std::make_shared<HandingReceiver<ombrix::MessengerService>>();
  std::shared_ptr<HandingReceiver<ombrix::AvatarService>> avatars =
      std::make_shared<HandingReceiver<ombrix::AvatarService>>();
  std::shared_ptr<HandingReceiver<ombrix::GameRoomService>> gameRoom =
      std::make_shared<HandingReceiver<ombrix::GameRoomService>>();
  std::shared_ptr<InPlaceReceiver<ombrix::GameCacheService>> gameCache =
      std::make_shared<InPlaceReceiver<ombrix::GameCacheService>>();
  std::shared_ptr<InPlaceReceiver<ombrix::WebCacheService>> webCache =
      std::make_shared<InPlaceReceiver<ombrix::WebCacheService>>();

  void install(ombrix::OmbrixAppDelegate& app) const {
    app.services().setIm(im);
    app.services().setNewgamerooms(gameRoom);
    app.services().setAvatarManagerFactory([a = avatars] { return a; });
    app.services().setGameCacheFactory([c = gameCache] { return c; });
    app.services().setWebCacheFactory([c = webCache] { return c; });
  }
};

// A connection observer that records what it is told, in order.
class Observer : public ombrix::OmbrixConnectionStateDelegate {
 public:
  void connectionResumed() override { record("connectionResumed"); }
  void connectionLost() override { record("connectionLost"); }
  void webDBUpdated() override { record("webDBUpdated"); }
  void sessionKeyUpdated() override { record("sessionKeyUpdated"); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool saw(const std::string& call) const {
    auto c = calls();
    return std::find(c.begin(), c.end(), call) != c.end();
  }

 protected:
  virtual void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Where a test drains the send queue to: records every packet handed over.
class RecordingOutlet : public ombrix::PacketOutlet {
 public:
  bool isValid() const override { return valid_ && (limit_ < 0 || taken_ < limit_); }
  bool sendOmbrixData(const Value& packet) override {
    ++taken_;
    packets.push_back(packet);
    return true;
  }
  bool sendDataInBuffer() override {
    ++flushes;
    return valid_;
  }
  // The outlet turns invalid after taking this many packets in all (negative: never).
  void invalidateAfter(int packets) { limit_ = packets; }
  void setValid(bool valid) { valid_ = valid; }

  platform::Array packets;
  int flushes = 0;

 private:
  bool valid_ = true;
  int limit_ = -1;
  int taken_ = 0;
};

inline Value packet(std::initializer_list<Value> items) {
  return Value::array(items);
}

}  // namespace routingtest
