#pragma once
// The application delegate: the one object of the client's shell, reached from everywhere
// through ombrix(). This part of it is the messaging core: the send queue that every thread
// fills and the network thread drains, the packets that wait for sign-in, the routing of
// incoming packets to their receivers, and the observers of the connection's state.
//
// Threads and locks:
//  - send() from any thread; the queue is drained by the network thread (drainSendQueue),
//    both under the send-queue lock.
//  - The waiting list and the session key share one lock (the sign-in lock), so a packet
//    never slips between the check of the key and the list. Lock order: sign-in lock, then
//    send-queue lock.
//  - Incoming packets are routed on the network thread inside the connection's own lock;
//    the routing-table lock (recursive: a receiver may register or unregister from inside
//    its handler) is held while a receiver runs, then a receiver takes its own lock.
//  - Observers are notified under the observer-list lock (recursive), on the main thread
//    for resumed and lost, on the caller's thread for the session key. An observer may
//    send and register routes; a receiver should not add or remove observers from inside
//    its handler (the two locks would then be taken in both orders).
// Ownership: the routing table keeps its receivers alive; observers are not kept alive and
// remove themselves before they go away.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/AppServices.h"
#include "core/CmdDelegate.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/OmbrixPacket.h"
#include "core/PIntNSObjectMap.h"
#include "core/PWeakReferenceArray.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// Where the send queue drains to: the server connection, or a recorder in tests and
// benchmarks. The operations are those of TCPConnection.
class PacketOutlet {
 public:
  virtual ~PacketOutlet() = default;
  virtual bool isValid() const = 0;
  virtual bool sendOmbrixData(const platform::Value& packet) = 0;
  virtual bool sendDataInBuffer() = 0;
};

// The operations of the connection observers, for notifiyConnectionDelegates.
enum class ConnectionSelector {
  ConnectionResumed,
  ConnectionLost,
  WebDBUpdated,
  SessionKeyUpdated
};
// The selector's name as the log shows it ("connectionLost", ...).
const char* connectionSelectorName(ConnectionSelector selector);

class OmbrixAppDelegate : public TCPConnectionDelegate {
 public:
  // Empty sends after this many slices in a row queue a keep-alive [9999].
  static constexpr int32_t kKeepAliveIdleSlices = 600;
  // A compressed packet may carry a compressed packet, at most this many levels in all.
  static constexpr int kMaxCompressedNesting = 4;
  // The most that one compressed packet inflates to: the largest frame the client accepts.
  static constexpr size_t kMaxInflatedPacketSize = FrameReader::kMaxFrameLength;
  // The game host until the server redirects the client elsewhere.
  static constexpr const char16_t* kDefaultOmbrixHost = u"game.ombrix.net";

  // Built-in routes: the commands each installed service receives.
  static const std::vector<int32_t>& messengerCommands();
  static const std::vector<int32_t>& avatarCommands();
  static const std::vector<int32_t>& gameRoomCommands();
  static const std::vector<int32_t>& gameCacheCommands();
  static const std::vector<int32_t>& webCacheCommands();

  OmbrixAppDelegate();
  ~OmbrixAppDelegate() override;
  OmbrixAppDelegate(const OmbrixAppDelegate&) = delete;
  OmbrixAppDelegate& operator=(const OmbrixAppDelegate&) = delete;

  // --- Sending

  // Appends the packet array to the send queue and returns at once; it leaves on the
  // network thread's next slice. Any thread; sign-in and connection state are not checked.
  // An absent value is ignored.
  void send(const platform::Value& packet);
  // While there is no session key, a packet that requires sign-in waits in the list of
  // packets after login; otherwise send() of its array.
  void sendPacket(const OmbrixPacket& packet);
  // Sends every packet waiting for sign-in, oldest first, and empties the list (the
  // successful sign-in does this before it sets the key).
  void flushPacketsAfterLogin();
  int32_t packetsAfterLoginCount() const;
  // Packets queued and not yet handed to the connection.
  int32_t sendQueueCount() const;
  // Drops every queued packet (the reconnection after a close does this).
  void clearSendQueue();

  // One step of each network-thread slice while the connection is open: counts empty
  // slices (the 600th in a row queues [9999]), hands every queued packet to the
  // connection while it stays open, then lets the connection write leftover bytes.
  void drainSendQueue(TCPConnection& connection);
  void drainSendQueueInto(PacketOutlet& outlet);

  // --- Session

  // Empty while signed out.
  platform::String sessionKey() const;
  // Replaces the key and notifies sessionKeyUpdated. A non-empty key also sends, in order,
  // any packet that joined the waiting list after the sign-in flushed it.
  void setSessionKey(const platform::String& sessionKey);
  // After logout every incoming packet is ignored.
  bool loggedout() const { return logout_.load(); }
  void setLoggedout(bool loggedout) { logout_.store(loggedout); }

  // --- Routing

  // Registers the receiver for the number; a number that has a receiver keeps it, with
  // "delegate exists for key %d" at WARN. The table keeps the receiver alive.
  void addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate);
  // Removes the number's route when this very receiver holds it; otherwise "delegate is
  // not the same for key %d" at WARN.
  void removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate);
  // Removes every route of this receiver.
  void removeCmdDelegate(const OmbrixCmdDelegate* delegate);
  // The receiver of a number, or nullptr.
  std::shared_ptr<OmbrixCmdDelegate> cmdDelegate(int32_t cmd);

  // Routes one incoming packet (what connectionDidReceiveData does), on the network thread.
  void routePacket(const platform::Value& packet);

  // The application delegate's own cases: numbers with no receiver in the routing table
  // reach the handler installed for them, under the routing-table lock. The numbers it
  // drops need none; any number without a handler logs "undefined cmd: %@".
  using CommandHandler = std::function<void(const platform::Value& packet)>;
  void setCommandHandler(int32_t cmd, CommandHandler handler);

  // --- Connection observers

  // Appends the observer unless it is listed ("duplicate delegate %@" at WARN).
  void addConnectionDelegate(OmbrixConnectionStateDelegate* observer);
  void removeConnectionDelegate(OmbrixConnectionStateDelegate* observer);
  int32_t connectionDelegateCount() const;
  // Calls the operation on every observer in list order; an exception from one is logged
  // and the next observer is served.
  void notifiyConnectionDelegates(ConnectionSelector selector);
  // Main thread: finds the network kind (networkStatus) by a reachability query on the game
  // host, then notifies connectionResumed.
  void fireConnectionResumed();
  // Main thread: clears the session key and the waiting list, forgets the network kind,
  // clears the tab badges, then notifies connectionLost.
  void fireConnectionLost();
  // Kind of network at the last resume: 0 unknown, 1 cellular, 2 other.
  int32_t networkStatus() const { return networkStatus_.load(); }

  // --- Connection

  // 0 connecting, 1 open, 2 failed before opening, 3 closed after being open.
  int32_t connected() const { return connected_.load(); }
  void setConnected(int32_t connected) { connected_.store(connected); }
  platform::String ombrixHost() const;
  void setOmbrixHost(const platform::String& host);

  // TCPConnectionDelegate, on the network thread.
  void connectionDidReceiveData(TCPConnection& connection, const platform::Value& packet) override;
  void connectionDidOpen(TCPConnection& connection) override;
  void connectionDidClose(TCPConnection& connection) override;
  void connectionDidFailOpening(TCPConnection& connection) override;

  // --- Services

  // Installed by the application at launch. Installing a receiver after the routing table
  // exists gives it its built-in routes (and takes them from the one it replaces).
  std::shared_ptr<MessengerService> im() const;
  void setIm(std::shared_ptr<MessengerService> im);
  std::shared_ptr<GameRoomService> newgamerooms() const;
  void setNewgamerooms(std::shared_ptr<GameRoomService> gameRoom);
  std::shared_ptr<TabBarBadges> tabBadges() const;
  void setTabBadges(std::shared_ptr<TabBarBadges> badges);

  // The caches are made on first use by the installed factory; a factory answers nullptr
  // when the cache cannot start, and the getter then logs at ERROR and answers nullptr
  // (the next call tries again).
  template <class T>
  using Factory = std::function<std::shared_ptr<T>()>;
  std::shared_ptr<WebCacheService> ombrixWebCache();
  void setWebCacheFactory(Factory<WebCacheService> factory);
  std::shared_ptr<AvatarService> avatarManager();
  void setAvatarManagerFactory(Factory<AvatarService> factory);
  std::shared_ptr<GameCacheService> gameCache();
  void setGameCacheFactory(Factory<GameCacheService> factory);

 private:
  void routePacket(const platform::Value& packet, int nesting);
  void routeCompressed(const platform::Value& packet, int nesting);
  void dispatch(int32_t cmd, const platform::Value& packet);
  bool handleOwnCommand(int32_t cmd, const platform::Value& packet);
  // Creates the routing table on first use; the routing lock is held.
  PIntObjectMap<OmbrixCmdDelegate>& cmdMap();
  // Routes each built-in number that has no receiver to its installed service; the
  // routing lock is held and the table exists.
  void installBuiltInRoutes();
  template <class T>
  std::shared_ptr<T> cachedService(std::shared_ptr<T>& slot, const Factory<T>& factory,
                                   const char* failureText);
  template <class T>
  void replaceRouted(std::shared_ptr<T>& slot, std::shared_ptr<T> service);
  // Posts a call of the member to the main thread without waiting; it does nothing when
  // this object is gone by then.
  void postToMainThread(void (OmbrixAppDelegate::*operation)());

  // Send queue (sendbuf) and the empty-slice count, under sendbufMutex_.
  mutable std::mutex sendbufMutex_;
  std::deque<platform::Value> sendbuf_;
  int32_t idleCount_ = 0;

  // Waiting packets and the session key, under loginMutex_.
  mutable std::mutex loginMutex_;
  std::vector<OmbrixPacket> packetsAfterLogin_;
  platform::String sessionKey_;

  // Routing table and the own-case handlers, under cmdMapMutex_.
  std::recursive_mutex cmdMapMutex_;
  std::unique_ptr<PIntObjectMap<OmbrixCmdDelegate>> cmdMap_;
  std::unordered_map<int32_t, CommandHandler> commandHandlers_;

  // Connection observers, under connectionDelegatesMutex_.
  mutable std::recursive_mutex connectionDelegatesMutex_;
  PWeakReferenceArray<OmbrixConnectionStateDelegate> connectionDelegates_;

  // Services, under servicesMutex_ (held only to read or swap a pointer).
  mutable std::mutex servicesMutex_;
  std::shared_ptr<MessengerService> im_;
  std::shared_ptr<GameRoomService> newgamerooms_;
  std::shared_ptr<TabBarBadges> tabBadges_;
  std::shared_ptr<WebCacheService> ombrixWebCache_;
  std::shared_ptr<AvatarService> avatarManager_;
  std::shared_ptr<GameCacheService> gameCache_;
  Factory<WebCacheService> webCacheFactory_;
  Factory<AvatarService> avatarManagerFactory_;
  Factory<GameCacheService> gameCacheFactory_;
  platform::String ombrixHost_ = kDefaultOmbrixHost;

  std::atomic<int32_t> networkStatus_{0};
  std::atomic<int32_t> connected_{0};
  std::atomic<bool> logout_{false};
  // Tasks posted to the main thread hold a weak reference to this token.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// The one application delegate, made on first use. Any thread.
OmbrixAppDelegate& ombrix();
// Destroys it, so that the next ombrix() makes a fresh one. Tests only, with no other
// thread using it.
void resetOmbrixForTesting();

}  // namespace ombrix
