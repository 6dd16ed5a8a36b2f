// The application delegate's start-up, its two threads, deactivation, memory warnings and
// termination.
#include <execinfo.h>

#include <utility>

#include "core/AnalyticsReporter.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixHost.h"
#include "core/Tracer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UncaughtException.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {
namespace {

// Start-up: the SDKs' and Orbis's keys for this application, and the splash's look.
constexpr double kLaunchPartTwoDelay = 0.01;
constexpr const char16_t* kVantageApplicationKey = u"QK3TZ8W2MPL5XN7RV4BD";
constexpr const char16_t* kOrbisApplicationKey = u"e3b1c90d5a7f4e2268d0bc4f1a93e7d5";
constexpr const char16_t* kOrbisApplicationSecret = u"0d9c4e7a1b5f3286ac0e9d71b4f2c635";
constexpr const char16_t* kStarPointsApplicationHash = u"kwmtbnvex.520847193614";
// The theme colour of the splash's message box.
constexpr int32_t kSplashMessageBoxColorId = 7;

}  // namespace

void uncaughtExceptionHandler(const platform::Exception& exception) {
  AnalyticsReporter::shared()->logError(u"Uncaught", u"Crash", &exception);
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  platform::Array callstack;
  for (int i = 0; i < depth; ++i)
    callstack.emplace_back(static_cast<int64_t>(reinterpret_cast<uintptr_t>(frames[i])));
  platform::consoleLog(platform::format(
      "Uncaught exception name %@, reason %@, info %@, callstack %@", exception.name(),
      exception.reason(), exception.userInfo(), platform::Value(callstack)));
}

// --- Set-up

void OmbrixAppDelegate::onMainThread(MainThreadCall call, std::function<void()> task) {
  if (call == MainThreadCall::kAtOnceOnMain)
    platform::runOnMainThread(platform::whileAlive(this, std::move(task)));
  else
    platform::postToMainThread(platform::whileAlive(this, std::move(task)));
}

// --- Launch

void OmbrixAppDelegate::applicationDidFinishLaunching() {
  applicationDidFinishLaunchingInternal(platform::Value());
}

void OmbrixAppDelegate::applicationDidFinishLaunchingInternal(
    const platform::Value& launchOptions) {
  launched_.store(true);
  setOmbrixHostReader([this] { return ombrixHost(); });

  // 1-3: the start time and the exception handler, analytics, then the crash reporter,
  // which replaces the handler when it can be enabled.
  startTime_.store(threads_.clock().now());  // wall time: shown, not waited on
  platform::setUncaughtExceptionHandler(&uncaughtExceptionHandler);
  AnalyticsReporter::shared()->startSession(kVantageApplicationKey);
  services_.crashReporter()->injectCrashReport();

  // 4-7: resources, the window, the screens in their order, the tab bar with all five tabs.
  std::shared_ptr<MainScreens> mainScreens = services_.screens();
  mainScreens->initResources();
  services_.splash()->setMessageBoxColorId(kSplashMessageBoxColorId);
  mainScreens->createWindow();
  LaunchScreens made = mainScreens->createScreens();
  if (made.im) services_.setIm(made.im);
  if (made.gameRoom) services_.setNewgamerooms(made.gameRoom);
  mainScreens->setNetworkActivityIndicatorVisible(true);
  increaseTabbarInMainThread(
      platform::Value::array({platform::Value(1), platform::Value(1), platform::Value(1),
                              platform::Value(1), platform::Value(1)}));

  // 8: part two on the next turns of the main loop.
  platform::RunLoop::current().addTimer(kLaunchPartTwoDelay,
                                        platform::whileAlive(this, [this, launchOptions] {
                                          applicationDidFinishLaunchingLater(launchOptions);
                                        }));
}

void OmbrixAppDelegate::applicationDidFinishLaunchingLater(const platform::Value&) {
  // The caches make the storage folder when they start; the account must be storable even
  // when none of them could.
  platform::createDirectories(storagePath(kAccountFile).parent_path());
  loadstorage();
  services_.webPageManager()->sendUpdateRequest();

  const OrbisSessionFactory makeSession = services_.orbisSessionFactory();
  std::shared_ptr<OrbisSession> session =
      makeSession ? makeSession(kOrbisApplicationKey, kOrbisApplicationSecret) : nullptr;
  if (!session) session = std::make_shared<OrbisSession>();
  services_.setOrbisSession(session);

  if (session->resume() || latticeResume()) {
    showSplash(PLS(u"loggingsplash"), u"");
  } else {
    const platform::String storedPhone = account_.phone();
    const platform::Data storedPass = account_.pass();
    if (!storedPhone.empty() && !storedPass.empty()) {
      trylogin(storedPhone, storedPass);
      showSplash(PLS(u"loggingsplash"), u"");
    } else {
      presentWelcomeController();
    }
  }

  startThreads();
  services_.screens()->observeKeyboard();
}

// --- Application states

void OmbrixAppDelegate::applicationWillTerminate() {
  if (std::shared_ptr<GameRoomService> room = services_.newgamerooms())
    if (std::shared_ptr<PlayingGame> game = room->playingGame())
      game->call(u"quit", platform::Value());
  if (std::shared_ptr<OrbisSession> session = services_.orbisSession())
    if (session->isConnected() && account_.obLoginType() == kObLoginByPage) session->logout();
  savestorage();
  services_.webDatabaseManager()->releaseAllDBs();
  // The device ended the process here; the threads stop first so that it exits cleanly.
  stopThreads();
}

void OmbrixAppDelegate::applicationDidReceiveMemoryWarning() {
  OMX_LOG_WARN("applicationDidReceiveMemoryWarning");
  std::shared_ptr<MainScreens> mainScreens = services_.screens();
  mainScreens->freeWidgetCaches();
  if (std::shared_ptr<AvatarService> avatars = services_.avatarManager()) avatars->freeCache();
  mainScreens->freeWebViews();
  if (std::shared_ptr<GameRoomService> room = services_.newgamerooms()) room->gc(-1);
}

// --- Threads

void OmbrixAppDelegate::startThreads() {
  threads_.start([this](std::stop_token stop) { mainloop(std::move(stop)); },
                 [this](std::stop_token stop) { gameloop(std::move(stop)); });
}

void OmbrixAppDelegate::stopThreads() {
  threads_.stop();
  // The network thread has ended: whichever thread steps the network part next owns it.
  network_.unbind();
}

// --- Network thread

void OmbrixAppDelegate::mainloop(std::stop_token stop) {
  network_.bindToCurrentThread();
  openConnection();
  while (!stop.stop_requested()) networkSlice();
  network_.release();
  if (std::shared_ptr<WebCacheService> cache = services_.existingWebCache())
    cache->networkThreadWillEnd();
}

void OmbrixAppDelegate::openConnection() {
  network_.open(ombrixHost(), endpoints_.ombrixPort(), this);
}

void OmbrixAppDelegate::networkSlice() {
  network_.checkNetworkThread();
  platform::RunLoop::current().runFor(kNetworkSliceSeconds);
  if (std::shared_ptr<WebCacheService> cache = services_.existingWebCache())
    cache->startNewCacheConnectionIfPossible();
  pumpVoice();
  switch (const ConnectionState state = network_.state()) {
    case kConnectionOpen:
      if (network_.signInTimedOut(threads_.clock().monotonic())) {
        // A server that took the connection and never answers the sign-in is as good as
        // gone: drop the connection and let the retry policy take over.
        OMX_LOG_WARN("no answer to the sign-in in %d s: the connection is dropped",
                     static_cast<int32_t>(NetworkPolicy::kSignInTimeout));
        network_.setState(kConnectionClosed);
        onMainThread(MainThreadCall::kPost, [this] { fireConnectionLost(); });
        reconnectAfter(kConnectionClosed);
        break;
      }
      if (std::shared_ptr<TCPConnection> connection = network_.connection()) {
        // Reading goes on once the server's commands need not wait (holdServerCommands...).
        if (connection->readingPaused() && !serverCommandsWait_.load())
          connection->setReadingPaused(false);
        drainSendQueue(*connection);
      }
      break;
    case kConnectionFailedOpening:
    case kConnectionClosed:
      reconnectAfter(state);
      break;
    case kConnecting:
      break;
  }
}

void OmbrixAppDelegate::pumpVoice() {
  std::shared_ptr<VoiceClient> voice = services_.voip();
  if (voice->startNewConnection()) {
    voice->connect();
    voice->startVOIP();
  } else if (voice->conStatus() == VoiceClient::kConnectionOpen) {
    voice->sendBufferedData();
  }
  if (voice->shouldStop()) voice->stopVOIP();
}

void OmbrixAppDelegate::reconnectAfter(ConnectionState state) {
  network_.release();
  if (network_.retryWait()) {
    requestRetryAlert();
    return;
  }
  network_.countLoss();  // the third sets the wait; this reconnection still happens
  showSplash(PLS(u"reconnecting"), u"");
  threads_.pause(kReconnectPause);
  const bool closed = state == kConnectionClosed;
  if (closed) sendQueue_.clear();
  openConnection();
  if (!closed) return;
  // After a close, sign in again: after a sign-in that succeeded in this run, and after one
  // that was sent and never answered (else the new connection would wait for nothing).
  const PendingSignIn pending = network_.pendingSignIn();
  if (pending == PendingSignIn::kLattice)
    latticetrylogin(account_.ltid(), account_.ltpwd());
  else if (account_.haslogin() || (pending == PendingSignIn::kPhone && !account_.phone().empty()))
    trylogin(account_.phone(), account_.pass());
}

void OmbrixAppDelegate::requestRetryAlert() {
  // One request per wait, and the alert only while the wait lasts: requests that were
  // still queued when "Reconnect" was pressed must not bring it back.
  if (!network_.takeRetryAlertRequest()) return;
  onMainThread(MainThreadCall::kPost, [this] {
    if (!network_.retryWait()) return;
    // Nothing is tried until "Reconnect": the "reconnecting" splash goes with the alert, and
    // the next reconnection shows it again.
    hideSplash();
    showRetryAlertInMainThread();
  });
}

// --- Game thread

void OmbrixAppDelegate::gameloop(std::stop_token stop) {
  while (!stop.stop_requested() && !threads_.stopped()) gameFrame();
}

void OmbrixAppDelegate::gameFrame() {
  std::shared_ptr<GameRoomService> room = services_.newgamerooms();
  std::shared_ptr<PlayingGame> game = room ? room->playingGame() : nullptr;
  std::shared_ptr<MainScreens> mainScreens = services_.screens();
  if (!game) {
    gamePool_ = false;
    if (mainScreens->isIdleTimerDisabled()) mainScreens->setIdleTimerDisabled(false);
    if (std::shared_ptr<GameCacheService> cache = services_.gameCache()) {
      cache->expireRequested();
      cache->clearRequest();
    }
    if (room) room->gc(1);
    threads_.pause(kGameIdleRound);
    return;
  }

  gamePool_ = true;
  mainScreens->setIdleTimerDisabled(true);  // the screen stays on while a game plays
  const double period = locked() ? kGameFramePeriodInactive : kGameFramePeriod;
  // Measured in monotonic time, so a change of wall time in the frame changes no period.
  platform::Clock& shellClock = threads_.clock();
  const double start = shellClock.monotonic();
  room->executeScript();
  const double took = shellClock.monotonic() - start;
  if (took < period) threads_.pause(period - took);

  const int32_t frames = gameFrames_.load() + 1;
  gameFrames_.store(frames);
  if (frames % kGameHousekeepingFrames == 0)
    if (std::shared_ptr<GameCacheService> cache = services_.gameCache()) cache->expireRequested();
  if (frames > kGamePoolFrames - 1) {
    gameFrames_.store(0);
    gamePool_ = false;  // drained; a new one opens with the next frame
  }
  room->gc(1);
}

// --- Services and other operations

void OmbrixAppDelegate::clearCache() {
  showSplash(PLS(u"clearCache"), u"");
  threads_.startClearing([this] { clearCacheInBack(); });
}

void OmbrixAppDelegate::clearCacheInBack() {
  if (std::shared_ptr<WebCacheService> cache = services_.ombrixWebCache()) cache->clearCache();
  if (std::shared_ptr<AvatarService> avatars = services_.avatarManager()) avatars->clearCache();
  if (std::shared_ptr<GameCacheService> cache = services_.gameCache()) cache->clearCache();
  threads_.pause(kClearCachePause);
  hideSplash();
}

std::unique_ptr<OfferListScreen> OmbrixAppDelegate::newSPController() {
  return services_.offerWalls()->newOfferListScreen(
      kStarPointsApplicationHash, platform::format("%d", account_.userId()), 0, 15);
}

void OmbrixAppDelegate::sendVoip(const platform::Data& data) {
  std::shared_ptr<VoiceClient> voice = services_.voip();
  if (voice->readyToSendVoice()) voice->sendData(data);
}

}  // namespace ombrix
