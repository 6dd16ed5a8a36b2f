#include "core/OmbrixAppDelegate.h"

#include <exception>
#include <utility>

#include "core/ArrayCategories.h"
#include "core/DataCategories.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixCmd.h"
#include "core/OmbrixHost.h"
#include "core/Tracer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"

namespace ombrix {

namespace {

// The compression type of command 1000 that the client understands: a zlib stream.
constexpr int32_t kCompressZlib = 1;

// Drains into the server connection.
class ConnectionOutlet final : public PacketOutlet {
 public:
  explicit ConnectionOutlet(TCPConnection& connection) : connection_(connection) {}
  bool isValid() const override { return connection_.isValid(); }
  bool sendOmbrixData(const platform::Value& packet) override {
    return connection_.sendOmbrixData(packet);
  }
  bool sendDataInBuffer() override { return connection_.sendDataInBuffer(); }

 private:
  TCPConnection& connection_;
};

std::mutex gOmbrixMutex;
std::unique_ptr<OmbrixAppDelegate> gOmbrix;
std::atomic<OmbrixAppDelegate*> gOmbrixInstance{nullptr};

}  // namespace

const char* connectionSelectorName(ConnectionSelector selector) {
  switch (selector) {
    case ConnectionSelector::ConnectionResumed:
      return "connectionResumed";
    case ConnectionSelector::ConnectionLost:
      return "connectionLost";
    case ConnectionSelector::WebDBUpdated:
      return "webDBUpdated";
    case ConnectionSelector::SessionKeyUpdated:
      return "sessionKeyUpdated";
  }
  return "";
}

const std::vector<int32_t>& OmbrixAppDelegate::messengerCommands() {
  static const std::vector<int32_t> commands{
      1,  2,  3,  5,  6,  7,  8,  11, 13, 14,  15,  16,  25,  26,  27,  28,  29,  34,
      37, 56, 58, 59, 72, 80, 90, 91, 92, 300, 303, 307, 309, 312, 313, 314, 317, 403};
  return commands;
}

const std::vector<int32_t>& OmbrixAppDelegate::avatarCommands() {
  static const std::vector<int32_t> commands{17, 24};
  return commands;
}

const std::vector<int32_t>& OmbrixAppDelegate::gameRoomCommands() {
  static const std::vector<int32_t> commands{21, 22, 38, 39, 40, 41, 43, 44, 46, 51, 52,
                                             53, 55, 64, 65, 69, 74, 78, 79, 81, 82, 83};
  return commands;
}

const std::vector<int32_t>& OmbrixAppDelegate::gameCacheCommands() {
  static const std::vector<int32_t> commands{23};
  return commands;
}

const std::vector<int32_t>& OmbrixAppDelegate::webCacheCommands() {
  static const std::vector<int32_t> commands{400};
  return commands;
}

OmbrixAppDelegate::OmbrixAppDelegate()
    : ombrixWebHost_(platform::String(kDefaultOmbrixHost) + u":80"),
      ombrixWebPrefix_(platform::format("http://%@/", ombrixWebHost_)) {
  setShellServices(ShellServices());
  installShellCommandHandlers();
}

OmbrixAppDelegate::~OmbrixAppDelegate() {
  // The threads use this object until they end.
  stopThreads();
  releaseConnection();
  if (launched_.load()) setOmbrixHostReader({});
  lifetime_.reset();
}

// --- Sending

void OmbrixAppDelegate::send(const platform::Value& packet) {
  if (packet.isAbsent()) return;
  std::lock_guard lock(sendbufMutex_);
  sendbuf_.push_back(packet);
}

void OmbrixAppDelegate::sendPacket(const OmbrixPacket& packet) {
  // The key is read and the packet queued under one lock, so a packet cannot join the
  // waiting list just after the sign-in has flushed it.
  std::lock_guard lock(loginMutex_);
  if (sessionKey_.empty() && packet.requireLogin()) {
    packetsAfterLogin_.push_back(packet);
    return;
  }
  send(packet.array());
}

void OmbrixAppDelegate::flushPacketsAfterLogin() {
  std::lock_guard lock(loginMutex_);
  for (const OmbrixPacket& packet : packetsAfterLogin_) send(packet.array());
  packetsAfterLogin_.clear();
}

int32_t OmbrixAppDelegate::packetsAfterLoginCount() const {
  std::lock_guard lock(loginMutex_);
  return static_cast<int32_t>(packetsAfterLogin_.size());
}

int32_t OmbrixAppDelegate::sendQueueCount() const {
  std::lock_guard lock(sendbufMutex_);
  return static_cast<int32_t>(sendbuf_.size());
}

void OmbrixAppDelegate::clearSendQueue() {
  std::deque<platform::Value> dropped;
  std::lock_guard lock(sendbufMutex_);
  dropped.swap(sendbuf_);
}

void OmbrixAppDelegate::drainSendQueue(TCPConnection& connection) {
  ConnectionOutlet outlet(connection);
  drainSendQueueInto(outlet);
}

void OmbrixAppDelegate::drainSendQueueInto(PacketOutlet& outlet) {
  // The packets are taken out under the lock and encoded outside it, so that senders on
  // other threads never wait for the encoder or the socket.
  std::deque<platform::Value> packets;
  {
    std::lock_guard lock(sendbufMutex_);
    if (!sendbuf_.empty()) {
      idleCount_ = 0;
    } else if (++idleCount_ >= kKeepAliveIdleSlices) {
      sendbuf_.push_back(platform::Value::array({platform::Value(ClientCmd::kCmdKeepAlive)}));
      idleCount_ = 0;
    }
    packets.swap(sendbuf_);
  }
  while (!packets.empty() && outlet.isValid()) {
    outlet.sendOmbrixData(packets.front());
    packets.pop_front();
  }
  if (!packets.empty()) {
    // The connection ended: what it did not take stays first in the queue, in order.
    std::lock_guard lock(sendbufMutex_);
    sendbuf_.insert(sendbuf_.begin(), std::make_move_iterator(packets.begin()),
                    std::make_move_iterator(packets.end()));
  }
  outlet.sendDataInBuffer();
}

// --- Session

platform::String OmbrixAppDelegate::sessionKey() const {
  std::lock_guard lock(loginMutex_);
  return sessionKey_;
}

void OmbrixAppDelegate::setSessionKey(const platform::String& sessionKey) {
  {
    std::lock_guard lock(loginMutex_);
    sessionKey_ = sessionKey;
    // The sign-in flushes the list before it sets the key; a packet queued in between
    // would otherwise wait until the next sign-in.
    if (!sessionKey_.empty()) {
      for (const OmbrixPacket& packet : packetsAfterLogin_) send(packet.array());
      packetsAfterLogin_.clear();
    }
  }
  notifiyConnectionDelegates(ConnectionSelector::SessionKeyUpdated);
}

// --- Routing

PIntObjectMap<OmbrixCmdDelegate>& OmbrixAppDelegate::cmdMap() {
  // Made by whichever comes first, a registration or a routed packet, so an early
  // registration is neither lost nor able to shadow a built-in route unnoticed.
  if (!cmdMap_) {
    cmdMap_ = std::make_unique<PIntObjectMap<OmbrixCmdDelegate>>();
    installBuiltInRoutes();
  }
  return *cmdMap_;
}

void OmbrixAppDelegate::installBuiltInRoutes() {
  auto route = [this](const std::vector<int32_t>& commands,
                      std::shared_ptr<OmbrixCmdDelegate> receiver) {
    if (!receiver) return;
    for (int32_t cmd : commands)
      if (!cmdMap_->containsKey(cmd)) cmdMap_->setObject(receiver, cmd);
  };
  route(messengerCommands(), im());
  route(avatarCommands(), avatarManager());
  route(gameRoomCommands(), newgamerooms());
  route(gameCacheCommands(), gameCache());
  route(webCacheCommands(), ombrixWebCache());
}

void OmbrixAppDelegate::addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate) {
  std::lock_guard lock(cmdMapMutex_);
  PIntObjectMap<OmbrixCmdDelegate>& map = cmdMap();
  if (map.containsKey(cmd)) {
    OMX_LOG_WARN("delegate exists for key %d", cmd);
    return;
  }
  map.setObject(std::move(delegate), cmd);
}

void OmbrixAppDelegate::removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate) {
  std::lock_guard lock(cmdMapMutex_);
  PIntObjectMap<OmbrixCmdDelegate>& map = cmdMap();
  std::shared_ptr<OmbrixCmdDelegate> current = map.objectForKey(cmd);
  if (!current || current.get() != delegate) {
    OMX_LOG_WARN("delegate is not the same for key %d", cmd);
    return;
  }
  map.removeObjectForKey(cmd);
}

void OmbrixAppDelegate::removeCmdDelegate(const OmbrixCmdDelegate* delegate) {
  std::lock_guard lock(cmdMapMutex_);
  cmdMap().removeObjectForValue(delegate);
}

std::shared_ptr<OmbrixCmdDelegate> OmbrixAppDelegate::cmdDelegate(int32_t cmd) {
  std::lock_guard lock(cmdMapMutex_);
  return cmdMap().objectForKey(cmd);
}

void OmbrixAppDelegate::setCommandHandler(int32_t cmd, CommandHandler handler) {
  std::lock_guard lock(cmdMapMutex_);
  if (handler)
    commandHandlers_[cmd] = std::move(handler);
  else
    commandHandlers_.erase(cmd);
}

void OmbrixAppDelegate::connectionDidReceiveData(TCPConnection&, const platform::Value& packet) {
  routePacket(packet);
}

void OmbrixAppDelegate::routePacket(const platform::Value& packet) {
  routePacket(packet, 0);
}

void OmbrixAppDelegate::routePacket(const platform::Value& packet, int nesting) {
  if (!packet.isArray() || packet.count() == 0) return;
  if (loggedout()) return;
  // A command number that is not a number cannot be routed anywhere sensible.
  if (!packet[0].isNumber()) return;
  const int32_t cmd = packet[0].intValue();
  if (cmd == ServerCmd::kCmdCompressed) {
    routeCompressed(packet, nesting);
    return;
  }
  dispatch(cmd, packet);
}

void OmbrixAppDelegate::routeCompressed(const platform::Value& packet, int nesting) {
  const int32_t type = intValueOf(packet[1]);
  if (type != kCompressZlib) {
    OMX_LOG_WARN("unsupported compress type %d", type);
    return;
  }
  // Each level inflates anew, so both the depth and the size of each level are bounded.
  if (nesting >= kMaxCompressedNesting) {
    OMX_LOG_WARN("compressed packet nested deeper than %d levels, dropped", kMaxCompressedNesting);
    return;
  }
  const platform::Value& compressed = packet[2];
  std::optional<platform::Data> inflated;
  if (compressed.isData()) inflated = newZlibInflate(compressed.data(), kMaxInflatedPacketSize);
  if (!inflated) {
    OMX_LOG_WARN("compressed packet could not be inflated (%d bytes), dropped",
                 static_cast<int32_t>(compressed.data().size()));
    return;
  }
  routePacket(loads(*inflated), nesting + 1);
}

void OmbrixAppDelegate::dispatch(int32_t cmd, const platform::Value& packet) {
  const platform::Value retained = packet;
  std::lock_guard lock(cmdMapMutex_);
  // Held for the call, so a receiver that unregisters itself inside it stays alive.
  std::shared_ptr<OmbrixCmdDelegate> receiver = cmdMap().objectForKey(cmd);
  if (receiver) {
    receiver->handleServerResponse(retained);
    return;
  }
  if (handleOwnCommand(cmd, retained)) return;
  OMX_LOG_WARN("undefined cmd: %@", retained);
}

bool OmbrixAppDelegate::handleOwnCommand(int32_t cmd, const platform::Value& packet) {
  auto it = commandHandlers_.find(cmd);
  if (it != commandHandlers_.end()) {
    const CommandHandler handler = it->second;  // the handler may replace itself
    handler(packet);
    return true;
  }
  switch (cmd) {
    case ServerCmd::kCmdBrowserData:  // the client has no use for browser data
    case 20:
    case 50:
    case 60:
    case 63:
    case 66:
    case 200:
    case ServerCmd::kCmdKeepAlive:
      return true;
    default:
      return false;
  }
}

// --- Connection observers

void OmbrixAppDelegate::addConnectionDelegate(OmbrixConnectionStateDelegate* observer) {
  if (!observer) return;
  std::lock_guard lock(connectionDelegatesMutex_);
  if (connectionDelegates_.containsObject(observer)) {
    OMX_LOG_WARN("duplicate delegate %@", static_cast<const void*>(observer));
    return;
  }
  connectionDelegates_.addObject(observer);
}

void OmbrixAppDelegate::removeConnectionDelegate(OmbrixConnectionStateDelegate* observer) {
  std::lock_guard lock(connectionDelegatesMutex_);
  connectionDelegates_.removeObject(observer);
}

int32_t OmbrixAppDelegate::connectionDelegateCount() const {
  std::lock_guard lock(connectionDelegatesMutex_);
  return connectionDelegates_.count();
}

void OmbrixAppDelegate::notifiyConnectionDelegates(ConnectionSelector selector) {
  std::lock_guard lock(connectionDelegatesMutex_);
  for (OmbrixConnectionStateDelegate* observer : connectionDelegates_.snapshot()) {
    // An observer that an earlier one removed (on this thread) may be gone already.
    if (!connectionDelegates_.containsObject(observer)) continue;
    const platform::String detail =
        platform::format("SEL:%@", platform::fromAscii(connectionSelectorName(selector)));
    try {
      switch (selector) {
        case ConnectionSelector::ConnectionResumed:
          observer->connectionResumed();
          break;
        case ConnectionSelector::ConnectionLost:
          observer->connectionLost();
          break;
        case ConnectionSelector::WebDBUpdated:
          observer->webDBUpdated();
          break;
        case ConnectionSelector::SessionKeyUpdated:
          observer->sessionKeyUpdated();
          break;
      }
    } catch (const platform::Exception& e) {
      Tracer::logError(u"notifiyConnectionDelegates", detail, &e);
    } catch (const std::exception& e) {
      const platform::Exception wrapped(u"NSGenericException", platform::fromUtf8(e.what()));
      Tracer::logError(u"notifiyConnectionDelegates", detail, &wrapped);
    } catch (...) {
      Tracer::logError(u"notifiyConnectionDelegates", detail, nullptr);
    }
  }
}

void OmbrixAppDelegate::fireConnectionResumed() {
  networkStatus_.store(0);
  if (std::optional<uint32_t> flags = platform::reachabilityFlagsForHost(ombrixHost()))
    networkStatus_.store((*flags & platform::kReachabilityFlagsIsWWAN) ? 1 : 2);
  notifiyConnectionDelegates(ConnectionSelector::ConnectionResumed);
}

void OmbrixAppDelegate::fireConnectionLost() {
  setSessionKey(platform::String());
  {
    std::lock_guard lock(loginMutex_);
    packetsAfterLogin_.clear();
  }
  networkStatus_.store(0);
  if (std::shared_ptr<TabBarBadges> badges = tabBadges()) badges->clearAllBadges();
  notifiyConnectionDelegates(ConnectionSelector::ConnectionLost);
}

// --- Connection

platform::String OmbrixAppDelegate::ombrixHost() const {
  std::lock_guard lock(servicesMutex_);
  return ombrixHost_;
}

void OmbrixAppDelegate::setOmbrixHost(const platform::String& host) {
  std::lock_guard lock(servicesMutex_);
  ombrixHost_ = host;
}

void OmbrixAppDelegate::connectionDidOpen(TCPConnection&) {
  connected_.store(1);
  // The splash and the welcome screen are views: look at them on the main thread.
  onMainThread([this] {
    if (screens()->welcomeShowing()) hideSplash();
  });
  postToMainThread(&OmbrixAppDelegate::fireConnectionResumed);
}

void OmbrixAppDelegate::connectionDidClose(TCPConnection&) {
  connected_.store(3);
  postToMainThread(&OmbrixAppDelegate::fireConnectionLost);
}

void OmbrixAppDelegate::connectionDidFailOpening(TCPConnection&) {
  connected_.store(2);
}

void OmbrixAppDelegate::postToMainThread(void (OmbrixAppDelegate::*operation)()) {
  std::weak_ptr<int> alive = lifetime_;
  platform::performOnMainThread(
      [this, alive, operation] {
        if (alive.lock()) (this->*operation)();
      },
      false);
}

// --- Services

std::shared_ptr<MessengerService> OmbrixAppDelegate::im() const {
  std::lock_guard lock(servicesMutex_);
  return im_;
}

std::shared_ptr<GameRoomService> OmbrixAppDelegate::newgamerooms() const {
  std::lock_guard lock(servicesMutex_);
  return newgamerooms_;
}

std::shared_ptr<TabBarBadges> OmbrixAppDelegate::tabBadges() const {
  std::lock_guard lock(servicesMutex_);
  return tabBadges_;
}

void OmbrixAppDelegate::setTabBadges(std::shared_ptr<TabBarBadges> badges) {
  std::lock_guard lock(servicesMutex_);
  tabBadges_ = std::move(badges);
}

template <class T>
void OmbrixAppDelegate::replaceRouted(std::shared_ptr<T>& slot, std::shared_ptr<T> service) {
  std::lock_guard routing(cmdMapMutex_);
  std::shared_ptr<T> previous;
  {
    std::lock_guard lock(servicesMutex_);
    previous = std::exchange(slot, std::move(service));
  }
  if (!cmdMap_) return;
  if (previous) cmdMap_->removeObjectForValue(previous.get());
  installBuiltInRoutes();
}

void OmbrixAppDelegate::setIm(std::shared_ptr<MessengerService> im) {
  replaceRouted(im_, std::move(im));
}

void OmbrixAppDelegate::setNewgamerooms(std::shared_ptr<GameRoomService> gameRoom) {
  replaceRouted(newgamerooms_, std::move(gameRoom));
}

template <class T>
std::shared_ptr<T> OmbrixAppDelegate::cachedService(std::shared_ptr<T>& slot,
                                                    const Factory<T>& factory,
                                                    const char* failureText) {
  Factory<T> make;
  {
    std::lock_guard lock(servicesMutex_);
    if (slot) return slot;
    make = factory;
  }
  if (!make) return nullptr;
  // Made outside the lock: a cache that starts may itself call back into this object.
  std::shared_ptr<T> made = make();
  if (!made) {
    OMX_LOG_ERROR("%s", failureText);
    return nullptr;
  }
  std::lock_guard lock(servicesMutex_);
  if (!slot) slot = std::move(made);  // a racing first use keeps the first one stored
  return slot;
}

std::shared_ptr<WebCacheService> OmbrixAppDelegate::ombrixWebCache() {
  return cachedService(ombrixWebCache_, webCacheFactory_, "web cache init failed");
}

std::shared_ptr<AvatarService> OmbrixAppDelegate::avatarManager() {
  return cachedService(avatarManager_, avatarManagerFactory_, "avatar cache init failed");
}

std::shared_ptr<GameCacheService> OmbrixAppDelegate::gameCache() {
  return cachedService(gameCache_, gameCacheFactory_, "game cache init failed");
}

void OmbrixAppDelegate::setWebCacheFactory(Factory<WebCacheService> factory) {
  {
    std::lock_guard lock(servicesMutex_);
    webCacheFactory_ = std::move(factory);
  }
  std::lock_guard routing(cmdMapMutex_);
  if (cmdMap_) installBuiltInRoutes();
}

void OmbrixAppDelegate::setAvatarManagerFactory(Factory<AvatarService> factory) {
  {
    std::lock_guard lock(servicesMutex_);
    avatarManagerFactory_ = std::move(factory);
  }
  std::lock_guard routing(cmdMapMutex_);
  if (cmdMap_) installBuiltInRoutes();
}

void OmbrixAppDelegate::setGameCacheFactory(Factory<GameCacheService> factory) {
  {
    std::lock_guard lock(servicesMutex_);
    gameCacheFactory_ = std::move(factory);
  }
  std::lock_guard routing(cmdMapMutex_);
  if (cmdMap_) installBuiltInRoutes();
}

// --- The global

OmbrixAppDelegate& ombrix() {
  if (OmbrixAppDelegate* instance = gOmbrixInstance.load(std::memory_order_acquire))
    return *instance;
  std::lock_guard lock(gOmbrixMutex);
  if (!gOmbrix) {
    gOmbrix = std::make_unique<OmbrixAppDelegate>();
    gOmbrixInstance.store(gOmbrix.get(), std::memory_order_release);
  }
  return *gOmbrix;
}

void resetOmbrixForTesting() {
  std::unique_ptr<OmbrixAppDelegate> former;
  {
    std::lock_guard lock(gOmbrixMutex);
    gOmbrixInstance.store(nullptr, std::memory_order_release);
    former = std::move(gOmbrix);
  }
}

}  // namespace ombrix
