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
// called by applicationWillTerminate and the destructor). Waits inside them are measured on
// the shell's clock (threads().setClock), in monotonic time: a manual clock makes every wait move
// it forward instead of blocking, and a change of wall time moves no wait.
//
// Its state lives in small internal classes (core/delegate/), each with its own lock:
//  SendQueue (the queue and its keep-alive count), SessionGate (the session key and the
//  packets waiting for it), CommandRouter (the routing table, the own-command handlers and
//  the built-in routes), ConnectionObservers, AccountState, NetworkPolicy (the connection
//  and the reconnection counters, bound to the network thread), Endpoints (the game and web
//  servers' addresses), InstalledServices (what the application wires in: neighbours,
//  receivers and factories) and ShellThreads (the threads' handles, their stop and the clock
//  of their waits). account(), network(), router(), sendQueue(), sessionGate(), endpoints(),
//  services() and threads() hand them out; only the interfaces this class implements
//  (OmbrixClient's sending, routes, observers, network kind and hosts) and
//  notifiyConnectionDelegates still reach them on a caller's behalf.
// Later subsystems include core/OmbrixClient.h, the narrow facade of the messaging core, and
// core/ClientShell.h (the account, the notices, the installed services) instead of this
// header: clientAccount() is account(), clientServices() is services(), and clientNotices()
// is this class.
//
// Lock order, outermost first; a lock may be taken while only locks above it are held:
//  1. a connection's own lock (TCPConnection, held during each stream event), or the
//     connection observers' lock (held while observers are notified: an observer may send
//     and register routes, so a receiver must not add or remove observers);
//  2. the routing lock (CommandRouter, recursive: a receiver may change routes from inside
//     its handler; the own-command handlers run under it too);
//  3. a receiver's own lock (the caches work under theirs);
//  4. the leaf locks, held only to read or replace a value: the sign-in gate (SessionGate,
//     taken before the send queue's), the send queue, the account (AccountState), each
//     service slot, the endpoints, the installed neighbours (InstalledServices), the clock
//     and the thread handles (ShellThreads; the handles' lock is taken before the pause
//     lock).
// Threads: send() from any thread, drained by the network thread; incoming packets are
// routed on the network thread; observers are told of resumed and lost on the main thread,
// of the session key on the caller's thread. The network-thread parts (networkSlice, the
// drain, the connection and its callbacks) check their thread in Debug builds.
// Ownership: the routing table keeps its receivers alive; observers are not kept alive and
// remove themselves before they go away.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/ClientShell.h"
#include "core/CmdDelegate.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/OmbrixClient.h"
#include "core/OmbrixHost.h"
#include "core/OmbrixPacket.h"
#include "core/ShellServices.h"
#include "core/delegate/AccountState.h"
#include "core/delegate/CommandRouter.h"
#include "core/delegate/ConnectionObservers.h"
#include "core/delegate/Endpoints.h"
#include "core/delegate/InstalledServices.h"
#include "core/delegate/NetworkPolicy.h"
#include "core/delegate/SendQueue.h"
#include "core/delegate/ServiceSlot.h"
#include "core/delegate/SessionGate.h"
#include "core/delegate/ShellThreads.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class OmbrixAppDelegate : public OmbrixClient, public ClientNotices, public TCPConnectionDelegate {
 public:
  // Network thread: a slice lasts at most this long; after a failure or close it pauses
  // before reconnecting; every third failure or close makes it wait for the user
  // (NetworkPolicy::kRetriesBeforeWait).
  static constexpr double kNetworkSliceSeconds = 0.1;
  static constexpr double kReconnectPause = 0.5;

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
  static constexpr const char16_t* kDeviceSalt = u"device-salt-orchard-x";
  // The fixed last field of the Orbis sign-in (10001).
  static constexpr const char16_t* kOrbisLoginClient = u"iphone";
  // Storage files of the account.
  static constexpr const char16_t* kAccountFile = u"ombrixaccount";
  static constexpr const char16_t* kLatticeFile = u"ombrixlattice";
  static constexpr const char16_t* kGameAudioFile = u"ombrixgameaudioenable";
  // What logout deletes ("ombrixgameaudioenable" and "ombrixgameversion" stay).
  static const std::vector<platform::String>& logoutFiles();

  OmbrixAppDelegate();
  ~OmbrixAppDelegate() override;
  OmbrixAppDelegate(const OmbrixAppDelegate&) = delete;
  OmbrixAppDelegate& operator=(const OmbrixAppDelegate&) = delete;

  // --- The parts it holds, handed out as they are: callers go through them. The account's
  // fields (any thread); the connection and its reconnection counters (the connection
  // itself on the network thread only); the routing table, with the receivers, the
  // own-command handlers and the built-in routes; the send queue (any thread; its drain is
  // the network thread's); the sign-in gate, with the packets waiting for the session key
  // (any thread; the key itself is set here, with setSessionKey, which tells observers).
  AccountState& account() { return account_; }
  const AccountState& account() const { return account_; }
  NetworkPolicy& network() { return network_; }
  const NetworkPolicy& network() const { return network_; }
  CommandRouter& router() { return router_; }
  SendQueue& sendQueue() { return sendQueue_; }
  const SendQueue& sendQueue() const { return sendQueue_; }
  SessionGate& sessionGate() { return session_; }
  const SessionGate& sessionGate() const { return session_; }
  // Where it connects: the game host and port, the web host and page prefix (any thread;
  // set up before the launch, moved by the server's redirect).
  Endpoints& endpoints() { return endpoints_; }
  const Endpoints& endpoints() const { return endpoints_; }
  // What the application wires in before the launch: the neighbours (setShellServices),
  // the receivers it installs and the factories of the services made on first use; the
  // services themselves (im(), gameCache(), adView(), ...), as clientServices() too.
  InstalledServices& services() { return services_; }
  const InstalledServices& services() const { return services_; }
  // The network, game and cache-clearing threads, their stop and the clock of their waits
  // and frame timing (the shared clock unless set before the launch). Any thread.
  ShellThreads& threads() { return threads_; }

  // --- Sending

  // Appends the packet array to the send queue and returns at once; it leaves on the
  // network thread's next slice. Any thread; sign-in and connection state are not checked.
  // An absent value is ignored.
  void send(const platform::Value& packet) override { sendQueue_.send(packet); }
  // While there is no session key, a packet that requires sign-in waits in the list of
  // packets after login (sessionGate(); the successful sign-in flushes them before it sets
  // the key); otherwise send() of its array.
  void sendPacket(const OmbrixPacket& packet) override { session_.sendPacket(packet); }

  // One step of each network-thread slice while the connection is open: counts empty
  // slices (the 600th in a row queues [9999]), hands every queued packet to the
  // connection while it stays open, then lets the connection write leftover bytes.
  // Tests and benchmarks drain into a recorder with sendQueue().drainInto.
  void drainSendQueue(TCPConnection& connection);

  // --- Session

  // Empty while signed out.
  platform::String sessionKey() const override { return session_.sessionKey(); }
  // Replaces the key and notifies sessionKeyUpdated. A non-empty key also sends, in order,
  // any packet that joined the waiting list after the sign-in flushed it.
  void setSessionKey(const platform::String& sessionKey);

  // --- Routing

  // Registers the receiver for the number; a number that has a receiver keeps it, with
  // "delegate exists for key %d" at WARN. The table keeps the receiver alive.
  void addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate) override {
    router_.addCmdDelegate(cmd, std::move(delegate));
  }
  // Removes the number's route when this very receiver holds it; otherwise "delegate is
  // not the same for key %d" at WARN.
  void removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate) override {
    router_.removeCmdDelegate(cmd, delegate);
  }
  // Removes every route of this receiver.
  void removeCmdDelegate(const OmbrixCmdDelegate* delegate) override {
    router_.removeCmdDelegate(delegate);
  }

  // Routes one incoming packet (what connectionDidReceiveData does), on the network thread;
  // nothing after logout (router().routePacket routes regardless).
  void routePacket(const platform::Value& packet);
  // Main thread, after the server's statements were handed over (108, 109): while the server's
  // SQL helper holds its queue's share, the server's commands wait, the connection reading
  // nothing more (the socket holds the rest) until the helper has room again.
  void holdServerCommandsWhileSqlFull();
  // Whether the server's commands wait (read on the network thread, which pauses its reading).
  bool serverCommandsWait() const { return serverCommandsWait_.load(); }

  // --- Connection observers

  // Appends the observer unless it is listed ("duplicate delegate %@" at WARN).
  void addConnectionDelegate(OmbrixConnectionStateDelegate* observer) override {
    observers_.add(observer);
  }
  void removeConnectionDelegate(OmbrixConnectionStateDelegate* observer) override {
    observers_.remove(observer);
  }
  // Calls the operation on every observer in list order; an exception from one is logged
  // and the next observer is served. The application delegate's own operation: the shell
  // tells observers webDBUpdated through it.
  void notifiyConnectionDelegates(ConnectionSelector selector) { observers_.notify(selector); }
  // Main thread: finds the network kind (networkStatus) by a reachability query on the game
  // host, then notifies connectionResumed.
  void fireConnectionResumed();
  // Main thread: clears the session key and the waiting list, forgets the network kind, then
  // notifies connectionLost (the tab badges stay as last set).
  void fireConnectionLost();
  // Kind of network at the last resume (kept by network()).
  NetworkStatus networkStatus() const override { return network_.networkStatus(); }

  // --- Connection

  // The game and web servers, from endpoints().
  platform::String ombrixHost() const override { return endpoints_.ombrixHost(); }
  platform::String ombrixWebHost() const override { return endpoints_.ombrixWebHost(); }
  platform::String ombrixWebPrefix() const override { return endpoints_.ombrixWebPrefix(); }

  // TCPConnectionDelegate, on the network thread.
  void connectionDidReceiveData(TCPConnection& connection, const platform::Value& packet) override;
  void connectionDidOpen(TCPConnection& connection) override;
  void connectionDidClose(TCPConnection& connection) override;
  void connectionDidFailOpening(TCPConnection& connection) override;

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
  // Seconds since 1970 at the launch, by the shell's clock (wall time: it is shown); 0
  // before it.
  double ombrixStartTime() const { return startTime_.load(); }

  // --- Threads

  // Starts the network thread and the game thread (the launch does); once.
  void startThreads();
  // Stops both and waits for them (and for a running cache clearing). Not on either thread.
  void stopThreads();
  // The network thread's body: connect, then slices until the stop is requested.
  void mainloop(std::stop_token stop);
  // A new connection to the game host and port, this object its delegate, the state 0
  // (connecting). A connection that cannot even be created counts as failed before opening.
  void openConnection();
  // One slice: the run loop for at most 0.1 s, the web cache's waiting requests, the voice
  // pump, then drain (open) or the reconnection policy (failed or closed).
  void networkSlice();
  // The game thread's body: rounds until the stop is requested.
  void gameloop(std::stop_token stop);
  // One round: a script frame at the game's cadence while a game plays, else one idle
  // round of 1 s.
  void gameFrame();
  // Frames of the playing game since the pool was last drained.
  int32_t gameFrameCount() const { return gameFrames_.load(); }

  // --- Other operations

  // Shows the "clearCache" splash and clears the three caches on a background thread,
  // which hides the splash 3 s later.
  void clearCache();
  // A new StarPoints offer list for this user, owned by the caller.
  std::unique_ptr<OfferListScreen> newSPController();
  // Hands voice data to the voice client (services().voip()) when it is ready to send;
  // drops it otherwise.
  void sendVoip(const platform::Data& data);

  // --- Splash and alerts

  // Sets the splash's title and message and shows or refreshes it; nothing after logout.
  // Any thread.
  void showSplash(const platform::String& title, const platform::String& message);
  void hideSplash();
  bool splashVisible() const;
  // The message box with icon 0 info, 1 alert, 2 help, -1 none; the titles are not used.
  // Any thread: the box is shown on the main thread.
  void showInfo(const platform::String& title, const platform::String& text) override;
  void showAlert(const platform::String& title, const platform::String& text) override;
  void showHelp(const platform::String& title, const platform::String& text);
  void showEmptyIconInfo(const platform::String& title, const platform::String& text);
  // Takes the message box off the screen. Any thread: hidden on the main thread.
  void hideInfo() override;
  // The retry alert, "connectFailed" with the one button "Reconnect" (main thread).
  void showRetryAlertInMainThread();
  // A button of one of the application's alerts: "Reconnect" of the retry alert clears
  // the wait, so the next slice reconnects; "Yes" of the Lattice share question sends
  // [10008].
  void buttonClickedFromAlert(ShellAlert alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  // The Lattice share question with the text (main thread).
  void showPostLTAlertInMainThread(const platform::String& text);
  // The alert of an incoming voice call, set by the voice-call handler.
  void setVoipAlertView(std::shared_ptr<VoipCallAlert> alert) override {
    voipAlertView_.set(std::move(alert));
  }
  std::shared_ptr<VoipCallAlert> voipAlertView() const override { return voipAlertView_.get(); }
  // A button of a platform alert box (main thread). Only the voice call's alert is
  // answered: 1 accepts, 0 rejects ([10, ImTargetId, caller, 1 or 2] and a system message
  // in the caller's chat); then the alert is forgotten. Other alerts are ignored.
  void alertViewClickedButtonAtIndex(const VoipCallAlert& alert, int32_t buttonIndex) override;
  // The main screens (main thread).
  void increaseTabbarInMainThread(const platform::Value& packet);
  // Starts the ad networks and offer walls that command 87 names (main thread).
  void turnOnAdsInMainThread(const platform::Value& packet);
  // An uploaded picture for the target: a number goes to the home controller, a text
  // "<unique id>-<number>" to every page controller with that unique id (main thread).
  void handleImageUploadOMT(const platform::Value& target, int32_t photoId);
  // The web dialog of the address, or of "dlgbindemail" when empty (main thread).
  void showEmailBinding(const platform::String& address);
  // The Orbis feed dialog, on the main thread; nothing unless the session is connected.
  void showOBFeedDialog(int64_t templateBundleId, const platform::Value& templateData);
  // The icon badge becomes the unread mail count; the session database forgets the mail
  // rows ("k_mail_0%"). Main thread.
  void updateApplicationBadge();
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
  void sendNotificationToken(bool /*loggingOut*/) {}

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

  // --- Account settings that are more than a field. Any thread.

  // The game sound switch, written at once to "ombrixgameaudioenable" (logout keeps it).
  void setGameAudioEnable(int32_t enable);

 private:
  // How a task reaches the main thread: always posted to its loop, or run at once when the
  // caller is on it.
  enum class MainThreadCall { kPost, kAtOnceOnMain };
  // Hands the task to the main thread and never waits for it; the task does nothing when
  // this object is gone by then.
  void onMainThread(MainThreadCall call, std::function<void()> task);
  // The shell's commands: sign-in replies and the application delegate's own cases.
  void installShellCommandHandlers();
  void installOwnCommandHandlers();
  void handleServerRedirect(const platform::Value& packet);
  void handleFunnyFact(const platform::Value& packet);
  void handleGameIcons(const platform::Value& packet);
  void handleGameIconList(const platform::Value& packet);
  void handleUnreadMail(const platform::Value& packet);
  void handlePhotoUploadResult(const platform::Value& packet);
  void handleShareDialog(const platform::Value& packet);
  // The reconnection policy after a failure or a close.
  void reconnectAfter(ConnectionState state);
  // Asks the main thread once per wait for the retry alert.
  void requestRetryAlert();
  void pumpVoice();
  void clearCacheInBack();
  // The messenger's friend ids as out 403.
  void sendUserOptions();
  // Takes the account that an Orbis or Lattice reply hands over and signs in with it.
  void acceptServerAccount(const platform::Value& packet, LoginType loginType);

  // The messaging core: the send queue, the sign-in gate in front of it, the routing and
  // the observers (each with its own lock; the order is at the top of this file). The
  // routing table reaches the installed receivers' built-in routes through services_,
  // declared after it and used only once both exist.
  SendQueue sendQueue_;
  SessionGate session_{sendQueue_};
  // The observer list outlives the routing table: receivers the table keeps alive (the web
  // cache) remove themselves from the list when they are destroyed with it.
  ConnectionObservers observers_;
  CommandRouter router_{[this] { return services_.builtInRoutes(); }};
  AccountState account_;
  NetworkPolicy network_;
  Endpoints endpoints_;

  // What the application installed, and the services made on first use.
  InstalledServices services_{router_};
  ServiceSlot<VoipCallAlert> voipAlertView_;

  // The game thread's frame count and pool.
  std::atomic<int32_t> gameFrames_{0};
  bool gamePool_ = false;

  // Set on the main thread while the server's SQL helper holds its queue's share.
  std::atomic<bool> serverCommandsWait_{false};
  std::atomic<bool> locked_{false};
  std::atomic<double> startTime_{0};
  std::atomic<bool> launched_{false};

  // The threads, their stop and their clock; declared after the state the threads use, so
  // they are joined before any of it goes.
  ShellThreads threads_;

  friend struct platform::WeakAccess;
  // Last: tasks posted to the main thread are bound through it and do nothing once this
  // object is gone.
  platform::WeakFactory<OmbrixAppDelegate> weakFactory_{this};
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
