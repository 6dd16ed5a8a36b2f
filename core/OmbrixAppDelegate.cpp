#include "core/OmbrixAppDelegate.h"

#include <utility>

#include "core/OmbrixHost.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"

namespace ombrix {

namespace {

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

platform::Mutex gOmbrixMutex;
std::unique_ptr<OmbrixAppDelegate> gOmbrix GUARDED_BY(gOmbrixMutex);
std::atomic<OmbrixAppDelegate*> gOmbrixInstance{nullptr};

}  // namespace

OmbrixAppDelegate::OmbrixAppDelegate() {
  installShellCommandHandlers();
  installOwnCommandHandlers();
}

OmbrixAppDelegate::~OmbrixAppDelegate() {
  // The threads use this object until they end.
  stopThreads();
  network_.release();
  if (launched_.load()) setOmbrixHostReader({});
}

// --- Sending

void OmbrixAppDelegate::drainSendQueue(TCPConnection& connection) {
  network_.checkNetworkThread();
  ConnectionOutlet outlet(connection);
  sendQueue_.drainInto(outlet);
}

// --- Session

void OmbrixAppDelegate::setSessionKey(const platform::String& sessionKey) {
  session_.setSessionKeyUnannounced(sessionKey);
  observers_.notify(ConnectionSelector::SessionKeyUpdated);
}

// --- Routing

void OmbrixAppDelegate::connectionDidReceiveData(TCPConnection& connection,
                                                 const platform::Value& packet) {
  network_.checkNetworkThread();
  routePacket(packet);
  // The server's commands wait: nothing more is read until the network slice goes on.
  if (serverCommandsWait_.load()) connection.setReadingPaused(true);
}

void OmbrixAppDelegate::holdServerCommandsWhileSqlFull() {
  const std::shared_ptr<WebDatabaseManager> databases = services_.webDatabaseManager();
  if (!databases || !databases->serverSqlFull() || serverCommandsWait_.exchange(true)) return;
  databases->whenServerSqlHasRoom([this] { serverCommandsWait_.store(false); });
}

void OmbrixAppDelegate::routePacket(const platform::Value& packet) {
  if (account_.loggedout()) return;
  router_.routePacket(packet);
}

// --- Connection observers

void OmbrixAppDelegate::fireConnectionResumed() {
  network_.setNetworkStatus(kNetworkUnknown);
  if (std::optional<uint32_t> flags = platform::reachabilityFlagsForHost(ombrixHost()))
    network_.setNetworkStatus((*flags & platform::kReachabilityFlagsIsWWAN) ? kNetworkCellular
                                                                            : kNetworkOther);
  observers_.notify(ConnectionSelector::ConnectionResumed);
}

void OmbrixAppDelegate::fireConnectionLost() {
  setSessionKey(platform::String());
  session_.dropWaiting();
  network_.setNetworkStatus(kNetworkUnknown);
  // The tab badges stay as they were last set: each owner changes its own (the messenger's
  // goes with its conversations, the home tab's with the next mail count), while a badge a
  // page set would be set again by nothing after the reconnection.
  observers_.notify(ConnectionSelector::ConnectionLost);
}

// --- Connection

void OmbrixAppDelegate::connectionDidOpen(TCPConnection&) {
  network_.checkNetworkThread();
  network_.setState(kConnectionOpen);
  // The splash and the welcome screen are views: look at them on the main thread.
  onMainThread(MainThreadCall::kAtOnceOnMain, [this] {
    if (services_.screens()->welcomeShowing()) hideSplash();
  });
  onMainThread(MainThreadCall::kPost, [this] { fireConnectionResumed(); });
}

void OmbrixAppDelegate::connectionDidClose(TCPConnection&) {
  network_.checkNetworkThread();
  network_.setState(kConnectionClosed);
  onMainThread(MainThreadCall::kPost, [this] { fireConnectionLost(); });
}

void OmbrixAppDelegate::connectionDidFailOpening(TCPConnection&) {
  network_.checkNetworkThread();
  network_.setState(kConnectionFailedOpening);
}

// --- The global

OmbrixAppDelegate& ombrix() {
  if (OmbrixAppDelegate* instance = gOmbrixInstance.load(std::memory_order_acquire))
    return *instance;
  platform::MutexLock lock(gOmbrixMutex);
  if (!gOmbrix) {
    gOmbrix = std::make_unique<OmbrixAppDelegate>();
    gOmbrixInstance.store(gOmbrix.get(), std::memory_order_release);
  }
  return *gOmbrix;
}

OmbrixClient& ombrixClient() {
  return ombrix();
}

ClientAccount& clientAccount() {
  return ombrix().account();
}

ClientNotices& clientNotices() {
  return ombrix();
}

ClientServices& clientServices() {
  return ombrix().services();
}

void resetOmbrixForTesting() {
  std::unique_ptr<OmbrixAppDelegate> former;
  {
    platform::MutexLock lock(gOmbrixMutex);
    gOmbrixInstance.store(nullptr, std::memory_order_release);
    former = std::move(gOmbrix);
  }
}

}  // namespace ombrix
