#pragma once
// The application delegate: the one object of the client's shell, reached from everywhere
// through ombrix(). It holds
//  - the messaging core: the send queue that every thread fills and the network thread
//    drains, the packets that wait for sign-in, the routing of incoming packets to their
//    receivers, and the observers of the connection's state (OmbrixAppDelegate.cpp);
//  - the start-up in its fixed order, the network thread with its reconnection policy, the
//    game thread, deactivation, memory warnings and termination (OmbrixAppDelegate+Launch);
//  - sign-in, the account fields and their storage files, and logout (+Login);
//  - the splash and the application's alerts, reached through ShellServices (+Notices).
//
// The network and game threads are each one loop around a step that tests call directly:
// networkSlice() (one run-loop slice of at most 0.1 s, then drain or reconnect) and
// gameFrame() (one script frame, or one idle round). On the device both loops ran for the
// life of the process; here they also stop, for tests and for a clean exit (stopThreads,
// called by applicationWillTerminate and the destructor). Waits inside them use the shell's
// clock (setClock): a manual clock makes every wait move it forward instead of blocking.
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
//  - The account fields, the installed services and the thread handles each have a lock of
//    their own, held only to read or swap a value; flags and counters read by several
//    threads are atomic. A routed command may take any of them under the routing lock.
// Ownership: the routing table keeps its receivers alive; observers are not kept alive and
// remove themselves before they go away.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "core/AppServices.h"
#include "core/CmdDelegate.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/OmbrixHost.h"
#include "core/OmbrixPacket.h"
#include "core/PIntNSObjectMap.h"
#include "core/PWeakReferenceArray.h"
#include "core/ShellServices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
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
  static constexpr uint16_t kOmbrixPort = 1237;
  // The tip shown by pages until the stored or the server's tip replaces it.
  static constexpr const char16_t* kDefaultFunnyFact =
      u"Tip: You can also visit the Ombrix website, www.ombrix.net, from your personal "
      u"computer!";

  // Start-up.
  static constexpr double kLaunchPartTwoDelay = 0.01;
  static constexpr const char16_t* kVantageApplicationKey = u"QK3TZ8W2MPL5XN7RV4BD";
  static constexpr const char16_t* kOrbisApplicationKey = u"e3b1c90d5a7f4e2268d0bc4f1a93e7d5";
  static constexpr const char16_t* kOrbisApplicationSecret = u"0d9c4e7a1b5f3286ac0e9d71b4f2c635";
  static constexpr const char16_t* kStarPointsApplicationHash = u"kwmtbnvex.520847193614";
  // The theme colour of the splash's message box.
  static constexpr int32_t kSplashMessageBoxColorId = 7;

  // Network thread: a slice lasts at most this long; after a failure or close it pauses
  // before reconnecting; every third failure or close makes it wait for the user.
  static constexpr double kNetworkSliceSeconds = 0.1;
  static constexpr double kReconnectPause = 0.5;
  static constexpr int32_t kRetriesBeforeWait = 3;

  // Game thread: frame periods while active and inactive, the cache housekeeping period in
  // frames, the frame count after which the game pool is drained, and the idle round.
  static constexpr double kGameFramePeriod = 0.05;
  static constexpr double kGameFramePeriodInactive = 0.5;
  static constexpr int32_t kGameHousekeepingFrames = 120;
  static constexpr int32_t kGamePoolFrames = 1200;
  static constexpr double kGameIdleRound = 1;
  // How long the cache clearing keeps its splash up.
  static constexpr double kClearCachePause = 3;

  // Sign-in.
  static constexpr int32_t kClientVersion = 139;
  static constexpr const char16_t* kDeviceSalt = u"device-salt-orchard-x";
  // The fixed last field of the Orbis sign-in (10001).
  static constexpr const char16_t* kOrbisLoginClient = u"iphone";
  // Storage files of the account.
  static constexpr const char16_t* kAccountFile = u"ombrixaccount";
  static constexpr const char16_t* kLatticeFile = u"ombrixlattice";
  // What logout deletes ("ombrixgameaudioenable" and "ombrixgameversion" stay).
  static const std::vector<platform::String>& logoutFiles();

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

  // --- Shell set-up (before the launch)

  // Installs the neighbours; an empty slot gets one that does nothing.
  void setShellServices(ShellServices services);
  // The clock of the threads' waits and frame timing (the shared clock unless set).
  void setClock(std::shared_ptr<platform::Clock> clock);
  platform::Clock& clock() const;
  // The game-server port, 1237 unless set.
  uint16_t ombrixPort() const { return port_.load(); }
  void setOmbrixPort(uint16_t port) { port_.store(port); }
  platform::String ombrixWebHost() const;
  void setOmbrixWebHost(const platform::String& host);
  platform::String ombrixWebPrefix() const;
  void setOmbrixWebPrefix(const platform::String& prefix);

  // --- Application-delegate operations (main thread)

  void applicationDidFinishLaunching();
  // Part one of the launch: handler, analytics, crash reporter, resources, window, screens,
  // tab bar; schedules part two 0.01 s later on the main run loop.
  void applicationDidFinishLaunchingInternal(const platform::Value& launchOptions);
  // Part two: storage, the page-store request (the run's first packet), the Orbis session,
  // the sign-in or the welcome screen, both threads, keyboard observation.
  void applicationDidFinishLaunchingLater(const platform::Value& launchOptions);
  void applicationWillResignActive() { locked_.store(true); }
  void applicationDidBecomeActive() { locked_.store(false); }
  // YES while the application is inactive. Any thread.
  bool locked() const { return locked_.load(); }
  // The game's "quit", the Orbis logout of a page sign-in, savestorage, the page databases;
  // then the threads stop.
  void applicationWillTerminate();
  void applicationDidReceiveMemoryWarning();
  // Seconds since 1970 at the launch, by the shell's clock; 0 before it.
  double ombrixStartTime() const { return startTime_.load(); }

  // --- Threads

  // Starts the network thread and the game thread (the launch does); once.
  void startThreads();
  // Stops both and waits for them (and for a running cache clearing). Not on either thread.
  void stopThreads();
  bool threadsRunning() const;
  // The network thread's body: connect, then slices until the stop is requested.
  void mainloop(std::stop_token stop);
  // A new connection to the game host and port, this object its delegate; connected() 0.
  // A connection that cannot even be created counts as failed before opening.
  void openConnection();
  // One slice: the run loop for at most 0.1 s, the web cache's waiting requests, the voice
  // pump, then drain (open) or the reconnection policy (failed or closed).
  void networkSlice();
  // Lets go of the connection without hearing from it again.
  void releaseConnection();
  // The current connection (network thread only).
  std::shared_ptr<TCPConnection> con() const { return con_; }
  // Failures and closes over the run, modulo 3.
  int32_t retryTimes() const { return retryTimes_.load(); }
  // While set, a failure shows the retry alert and nothing reconnects.
  bool retryWait() const { return retryWait_.load(); }
  // The game thread's body: rounds until the stop is requested.
  void gameloop(std::stop_token stop);
  // One round: a script frame at the game's cadence while a game plays, else one idle
  // round of 1 s.
  void gameFrame();
  // Frames of the playing game since the pool was last drained.
  int32_t gameFrameCount() const { return gameFrames_.load(); }

  // --- Services made on first use and other operations

  // The application's banner ad view, made with type 0 on first use.
  std::shared_ptr<AdWrapperView> adView();
  void setAdView(std::shared_ptr<AdWrapperView> view);
  // Shows the "clearCache" splash and clears the three caches on a background thread,
  // which hides the splash 3 s later.
  void clearCache();
  // A new StarPoints offer list for this user, owned by the caller.
  std::unique_ptr<SPTableViewController> newSPController();
  // Hands voice data to the voice client when it is ready to send; drops it otherwise.
  void sendVoip(const platform::Data& data);
  std::shared_ptr<VoiceClient> ombrixVoip() const;
  std::shared_ptr<OrbisSession> orbisSession() const;

  // --- Splash and alerts

  // Sets the splash's title and message and shows or refreshes it; nothing after logout.
  // Any thread.
  void showSplash(const platform::String& title, const platform::String& message);
  void hideSplash();
  bool splashVisible() const;
  // The message box with icon 0 info, 1 alert, 2 help, -1 none; the titles are not used.
  // Any thread: the box is shown on the main thread.
  void showInfo(const platform::String& title, const platform::String& text);
  void showAlert(const platform::String& title, const platform::String& text);
  void showHelp(const platform::String& title, const platform::String& text);
  void showEmptyIconInfo(const platform::String& title, const platform::String& text);
  // The retry alert, "connectFailed" with the one button "Reconnect" (main thread).
  void showRetryAlertInMainThread();
  // A button of one of the application's alerts: "Reconnect" of the retry alert clears
  // the wait, so the next slice reconnects; "Yes" of the Lattice share question sends
  // [10008].
  void buttonClickedFromAlert(ShellAlert alert, const platform::String& buttonTitle,
                              int32_t buttonIndex);
  // The main screens (main thread).
  void increaseTabbarInMainThread(const platform::Value& packet);
  void presentWelcomeController();

  // --- Sign-in

  // Phone sign-in with the digest: idle timer off, the "loggingsplash" splash unless one is
  // visible, out 0. Does not store the arguments. Any thread.
  void trylogin(const platform::String& phone, const platform::Data& pass);
  // Lattice sign-in: the splash unless visible, keeps the two, out 10007.
  void latticetrylogin(const platform::String& ltid, const platform::String& ltpwd);
  // The Orbis session signed in (its delegate operation session:didLogin:).
  void sessionDidLogin(OrbisSession& session, uint64_t uid);
  // In 0, on the main thread: failure (element 1 a number) or success.
  void handleLoginResult(const platform::Value& packet);
  // In 10001 and 10007, on the network thread.
  void handleOrbisLoginReply(const platform::Value& packet);
  void handleLatticeLoginReply(const platform::Value& packet);
  // The country picker's choice: sends 10002 and synchronises the contacts when a code
  // was chosen.
  void didSelectCountry(const platform::String& name, const platform::String& code);
  // Out 77.
  void sendDeviceInfo();
  // A hook: NO after a successful sign-in, YES at logout; does nothing.
  void sendNotificationToken(bool loggingOut) { (void)loggingOut; }

  // --- Account storage

  // Reads the stored account and settings; a file that cannot be read stops the loading
  // with "failed to load storage %@, %@" and keeps what was loaded before it.
  void loadstorage();
  // Writes "ombrixaccount", or "ombrixlattice" for a Lattice or Orbis account.
  void savelogin();
  // Unless logged out: savelogin and the messenger's files.
  void savestorage();
  // Signs in with a stored Lattice account; NO when there is none.
  bool latticeResume();
  // Deletes the account's files, logs Orbis out, clears the web data, shows the logout
  // notice; from then on packets are ignored and nothing is saved.
  void logout();

  // --- Account fields. Any thread.

  platform::String phone() const;
  void setPhone(const platform::String& phone);
  platform::Data pass() const;
  void setPass(const platform::Data& pass);
  platform::String ltid() const;
  platform::String ltpwd() const;
  // 0 phone number, 1 Orbis, 2 Lattice.
  int32_t loginType() const { return loginType_.load(); }
  void setLoginType(int32_t type) { loginType_.store(type); }
  // 1 when a page started the Orbis sign-in.
  int32_t obLoginType() const { return obLoginType_.load(); }
  void setObLoginType(int32_t type) { obLoginType_.store(type); }
  bool obCountry() const { return obCountry_.load(); }
  bool haslogin() const { return haslogin_.load(); }
  bool firstSignin() const { return firstSignin_.load(); }
  void setFirstSignin(bool first) { firstSignin_.store(first); }
  int32_t userId() const { return userId_.load(); }
  platform::Value protocol() const;
  platform::String dispname() const;
  platform::String status() const;
  int32_t gameAudioEnable() const { return gameAudioEnable_.load(); }
  platform::String funnyfact() const;
  void setFunnyfact(const platform::String& fact);
  // Dictionaries, or absent.
  platform::Value gameIcons() const;
  platform::Value displayGuide() const;
  platform::Value chatRoomRuleLogs() const;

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

  // The installed neighbours (the do-nothing ones until set).
  std::shared_ptr<SplashView> splash() const;
  std::shared_ptr<ShellAlerts> alerts() const;
  std::shared_ptr<MainScreens> screens() const;
  std::shared_ptr<CrashReporter> crashReporter() const;
  std::shared_ptr<WebPageManager> webPageManager() const;
  std::shared_ptr<WebDatabaseManager> webDatabaseManager() const;
  std::shared_ptr<OfferWalls> offerWalls() const;
  std::shared_ptr<AdViews> adViews() const;
  DeviceDescription device() const;
  // The web cache when it exists; never makes it.
  std::shared_ptr<WebCacheService> existingWebCache() const;
  // Runs the task on the main thread, at once when called there, else without waiting;
  // nothing when this object is gone by then.
  void onMainThread(std::function<void()> task);
  void postToMain(std::function<void()> task);
  // The shell's commands: sign-in replies.
  void installShellCommandHandlers();
  // The reconnection policy after a failure (2) or a close (3).
  void reconnectAfter(int32_t state);
  // Asks the main thread once per wait for the retry alert.
  void requestRetryAlert();
  void pumpVoice();
  // Waits on the shell's clock; a stop of the threads cuts a real wait short.
  void pause(double seconds);
  void clearCacheInBack();
  // The messenger's friend ids as out 403.
  void sendUserOptions();
  // Takes the account that an Orbis or Lattice reply hands over and signs in with it.
  void acceptServerAccount(const platform::Value& packet, int32_t loginType);
  bool pausesStopped() const;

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
  platform::String ombrixWebHost_;
  platform::String ombrixWebPrefix_;
  ShellServices shell_;
  std::shared_ptr<OrbisSession> orbisSession_;
  std::shared_ptr<AdWrapperView> adView_;
  std::shared_ptr<platform::Clock> clock_;
  std::atomic<uint16_t> port_{kOmbrixPort};

  // Account fields, under accountMutex_ (flags and numbers are atomic).
  mutable std::mutex accountMutex_;
  platform::String phone_;
  platform::Data pass_;
  platform::String ltid_;
  platform::String ltpwd_;
  platform::Value protocol_;
  platform::String dispname_;
  platform::String status_;
  platform::String funnyfact_ = kDefaultFunnyFact;
  platform::Value gameIcons_;
  platform::Value displayGuide_;
  platform::Value chatRoomRuleLogs_;
  std::atomic<int32_t> loginType_{0};
  std::atomic<int32_t> obLoginType_{0};
  std::atomic<bool> obCountry_{false};
  std::atomic<bool> haslogin_{false};
  std::atomic<bool> firstSignin_{false};
  std::atomic<int32_t> userId_{0};
  std::atomic<int32_t> gameAudioEnable_{0};

  // The network thread's connection and policy. con_ belongs to the network thread.
  std::shared_ptr<TCPConnection> con_;
  std::atomic<int32_t> retryTimes_{0};
  std::atomic<bool> retryWait_{false};
  // Set when the retry alert was asked for in the current wait.
  std::atomic<bool> retryAlertRequested_{false};

  // The game thread's frame count and pool.
  std::atomic<int32_t> gameFrames_{0};
  bool gamePool_ = false;

  std::atomic<bool> locked_{false};
  std::atomic<double> startTime_{0};
  std::atomic<bool> launched_{false};

  // The threads, under threadsMutex_; stopping_ (under pauseMutex_) cuts their waits short.
  mutable std::mutex threadsMutex_;
  std::unique_ptr<platform::Thread> networkThread_;
  std::unique_ptr<platform::Thread> gameThread_;
  std::unique_ptr<platform::Thread> clearCacheThread_;
  mutable std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  bool stopping_ = false;

  std::atomic<int32_t> networkStatus_{0};
  std::atomic<int32_t> connected_{0};
  std::atomic<bool> logout_{false};
  // Tasks posted to the main thread hold a weak reference to this token.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// The process's uncaught-exception handler from the launch until the crash reporter installs
// its own: reports the exception to analytics ("Uncaught", "Crash") and writes its name,
// reason, user information and the return addresses of the call stack to the console.
void uncaughtExceptionHandler(const platform::Exception& exception);

// The one application delegate, made on first use. Any thread.
OmbrixAppDelegate& ombrix();
// Destroys it, so that the next ombrix() makes a fresh one. Tests only, with no other
// thread using it.
void resetOmbrixForTesting();

}  // namespace ombrix
