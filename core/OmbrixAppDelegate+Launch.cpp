// The application delegate's start-up, its two threads, deactivation, memory warnings and
// termination, and the services it makes on first use.
#include <execinfo.h>

#include <utility>

#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixHost.h"
#include "core/Tracer.h"
#include "core/VantageAPI.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UncaughtException.h"

namespace ombrix {

namespace {

template <class T>
std::shared_ptr<T> orNothing(const std::shared_ptr<T>& service) {
  return service ? service : std::make_shared<T>();
}

}  // namespace

void uncaughtExceptionHandler(const platform::Exception& exception) {
  VantageAPI::shared()->logError(u"Uncaught", u"Crash", &exception);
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

void OmbrixAppDelegate::setShellServices(ShellServices services) {
  // Empty slots get an object that does nothing, so callers never test for absence.
  services.splash = orNothing(services.splash);
  services.alerts = orNothing(services.alerts);
  services.screens = orNothing(services.screens);
  services.crashReporter = orNothing(services.crashReporter);
  services.voip = orNothing(services.voip);
  services.webPageManager = orNothing(services.webPageManager);
  services.webDatabaseManager = orNothing(services.webDatabaseManager);
  services.offerWalls = orNothing(services.offerWalls);
  services.adViews = orNothing(services.adViews);
  std::lock_guard lock(servicesMutex_);
  shell_ = std::move(services);
}

#define OMX_SHELL_GETTER(Type, name)                      \
  std::shared_ptr<Type> OmbrixAppDelegate::name() const { \
    std::lock_guard lock(servicesMutex_);                 \
    return shell_.name;                                   \
  }
OMX_SHELL_GETTER(SplashView, splash)
OMX_SHELL_GETTER(ShellAlerts, alerts)
OMX_SHELL_GETTER(MainScreens, screens)
OMX_SHELL_GETTER(CrashReporter, crashReporter)
OMX_SHELL_GETTER(WebPageManager, webPageManager)
OMX_SHELL_GETTER(WebDatabaseManager, webDatabaseManager)
OMX_SHELL_GETTER(OfferWalls, offerWalls)
OMX_SHELL_GETTER(AdViews, adViews)
#undef OMX_SHELL_GETTER

std::shared_ptr<VoiceClient> OmbrixAppDelegate::ombrixVoip() const {
  std::lock_guard lock(servicesMutex_);
  return shell_.voip;
}

DeviceDescription OmbrixAppDelegate::device() const {
  return platform::DeviceIdentity::current();
}

std::shared_ptr<OrbisSession> OmbrixAppDelegate::orbisSession() const {
  std::lock_guard lock(servicesMutex_);
  return orbisSession_;
}

void OmbrixAppDelegate::setClock(std::shared_ptr<platform::Clock> clock) {
  std::lock_guard lock(servicesMutex_);
  clock_ = std::move(clock);
}

platform::Clock& OmbrixAppDelegate::clock() const {
  std::lock_guard lock(servicesMutex_);
  return clock_ ? *clock_ : platform::Clock::shared();
}

platform::String OmbrixAppDelegate::ombrixWebHost() const {
  std::lock_guard lock(servicesMutex_);
  return ombrixWebHost_;
}

void OmbrixAppDelegate::setOmbrixWebHost(const platform::String& host) {
  std::lock_guard lock(servicesMutex_);
  ombrixWebHost_ = host;
}

platform::String OmbrixAppDelegate::ombrixWebPrefix() const {
  std::lock_guard lock(servicesMutex_);
  return ombrixWebPrefix_;
}

void OmbrixAppDelegate::setOmbrixWebPrefix(const platform::String& prefix) {
  std::lock_guard lock(servicesMutex_);
  ombrixWebPrefix_ = prefix;
}

void OmbrixAppDelegate::onMainThread(std::function<void()> task) {
  if (platform::RunLoop::isMainThread()) {
    task();
    return;
  }
  postToMain(std::move(task));
}

void OmbrixAppDelegate::postToMain(std::function<void()> task) {
  std::weak_ptr<int> alive = lifetime_;
  platform::performOnMainThread(
      [alive, task = std::move(task)] {
        if (std::shared_ptr<int> held = alive.lock()) task();
      },
      false);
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
  startTime_.store(clock().now());
  platform::setUncaughtExceptionHandler(&uncaughtExceptionHandler);
  VantageAPI::shared()->startSession(kVantageApplicationKey);
  crashReporter()->injectCrashReport();

  // 4-7: resources, the window, the screens in their order, the tab bar with all five tabs.
  std::shared_ptr<MainScreens> mainScreens = screens();
  mainScreens->initResources();
  splash()->setMessageBoxColorId(kSplashMessageBoxColorId);
  mainScreens->createWindow();
  LaunchScreens made = mainScreens->createScreens();
  if (made.im) setIm(made.im);
  if (made.gameRoom) setNewgamerooms(made.gameRoom);
  mainScreens->setNetworkActivityIndicatorVisible(true);
  increaseTabbarInMainThread(
      platform::Value::array({platform::Value(1), platform::Value(1), platform::Value(1),
                              platform::Value(1), platform::Value(1)}));

  // 8: part two on the next turns of the main loop.
  std::weak_ptr<int> alive = lifetime_;
  platform::RunLoop::current().addTimer(kLaunchPartTwoDelay, [this, alive, launchOptions] {
    if (std::shared_ptr<int> held = alive.lock()) applicationDidFinishLaunchingLater(launchOptions);
  });
}

void OmbrixAppDelegate::applicationDidFinishLaunchingLater(const platform::Value&) {
  // The caches make the storage folder when they start; the account must be storable even
  // when none of them could.
  platform::createDirectories(storagePath(kAccountFile).parent_path());
  loadstorage();
  webPageManager()->sendUpdateRequest();

  OrbisSessionFactory makeSession;
  {
    std::lock_guard lock(servicesMutex_);
    makeSession = shell_.orbisSessionFactory;
  }
  std::shared_ptr<OrbisSession> session =
      makeSession ? makeSession(kOrbisApplicationKey, kOrbisApplicationSecret) : nullptr;
  if (!session) session = std::make_shared<OrbisSession>();
  {
    std::lock_guard lock(servicesMutex_);
    orbisSession_ = session;
  }

  if (session->resume() || latticeResume()) {
    showSplash(PLS(u"loggingsplash"), u"");
  } else {
    const platform::String storedPhone = phone();
    const platform::Data storedPass = pass();
    if (!storedPhone.empty() && !storedPass.empty()) {
      trylogin(storedPhone, storedPass);
      showSplash(PLS(u"loggingsplash"), u"");
    } else {
      presentWelcomeController();
    }
  }

  startThreads();
  screens()->observeKeyboard();
}

// --- Application states

void OmbrixAppDelegate::applicationWillTerminate() {
  if (std::shared_ptr<GameRoomService> room = newgamerooms())
    if (std::shared_ptr<PlayingGame> game = room->playingGame())
      game->call(u"quit", platform::Value());
  if (std::shared_ptr<OrbisSession> session = orbisSession())
    if (session->isConnected() && obLoginType() == 1) session->logout();
  savestorage();
  webDatabaseManager()->releaseAllDBs();
  // The device ended the process here; the threads stop first so that it exits cleanly.
  stopThreads();
}

void OmbrixAppDelegate::applicationDidReceiveMemoryWarning() {
  OMX_LOG_WARN("applicationDidReceiveMemoryWarning");
  std::shared_ptr<MainScreens> mainScreens = screens();
  mainScreens->freeWidgetCaches();
  if (std::shared_ptr<AvatarService> avatars = avatarManager()) avatars->freeCache();
  mainScreens->freeWebViews();
  if (std::shared_ptr<GameRoomService> room = newgamerooms()) room->gc(-1);
}

// --- Threads

void OmbrixAppDelegate::startThreads() {
  std::lock_guard lock(threadsMutex_);
  if (networkThread_) return;
  {
    std::lock_guard pauseLock(pauseMutex_);
    stopping_ = false;
  }
  networkThread_ = std::make_unique<platform::Thread>(
      "network", [this](std::stop_token stop) { mainloop(std::move(stop)); });
  gameThread_ = std::make_unique<platform::Thread>(
      "game", [this](std::stop_token stop) { gameloop(std::move(stop)); });
}

void OmbrixAppDelegate::stopThreads() {
  std::unique_ptr<platform::Thread> network, game, clearing;
  {
    std::lock_guard lock(threadsMutex_);
    network = std::move(networkThread_);
    game = std::move(gameThread_);
    clearing = std::move(clearCacheThread_);
  }
  {
    std::lock_guard pauseLock(pauseMutex_);
    stopping_ = true;
  }
  pauseChanged_.notify_all();
  for (platform::Thread* thread : {network.get(), game.get(), clearing.get()})
    if (thread) thread->stop();
  // Destruction joins.
}

bool OmbrixAppDelegate::threadsRunning() const {
  std::lock_guard lock(threadsMutex_);
  return networkThread_ != nullptr;
}

bool OmbrixAppDelegate::pausesStopped() const {
  std::lock_guard lock(pauseMutex_);
  return stopping_;
}

void OmbrixAppDelegate::pause(double seconds) {
  if (seconds <= 0) return;
  platform::Clock& shellClock = clock();
  if (shellClock.isManual()) {
    shellClock.sleepFor(seconds);
    return;
  }
  std::unique_lock lock(pauseMutex_);
  pauseChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                         [this] { return stopping_; });
}

// --- Network thread

void OmbrixAppDelegate::mainloop(std::stop_token stop) {
  openConnection();
  while (!stop.stop_requested()) networkSlice();
  releaseConnection();
}

void OmbrixAppDelegate::openConnection() {
  const platform::String host = ombrixHost();
  const uint16_t port = ombrixPort();
  std::shared_ptr<TCPConnection> connection = TCPConnection::create(host, port);
  if (!connection) {
    // Nothing would ever report on a connection that does not exist, and the thread
    // would wait in "connecting" for good: count it as failed, so the policy retries.
    OMX_LOG_WARN("cannot create the connection to %@:%d", host, static_cast<int32_t>(port));
    connected_.store(2);
    return;
  }
  connection->setDelegate(this);
  con_ = std::move(connection);
  connected_.store(0);
}

void OmbrixAppDelegate::releaseConnection() {
  if (!con_) return;
  con_->setDelegate(nullptr);
  con_.reset();
}

void OmbrixAppDelegate::networkSlice() {
  platform::RunLoop::current().runFor(kNetworkSliceSeconds);
  if (std::shared_ptr<WebCacheService> cache = existingWebCache())
    cache->startNewCacheConnectionIfPossible();
  pumpVoice();
  switch (const int32_t state = connected()) {
    case 1:
      if (con_) drainSendQueue(*con_);
      break;
    case 2:
    case 3:
      reconnectAfter(state);
      break;
    default:
      break;
  }
}

void OmbrixAppDelegate::pumpVoice() {
  std::shared_ptr<VoiceClient> voice = ombrixVoip();
  if (voice->startNewConnection()) {
    voice->connect();
    voice->startVOIP();
  } else if (voice->conStatus() == 1) {
    voice->sendBufferedData();
  }
  if (voice->shouldStop()) voice->stopVOIP();
}

void OmbrixAppDelegate::reconnectAfter(int32_t state) {
  releaseConnection();
  if (retryWait_.load()) {
    requestRetryAlert();
    return;
  }
  if (retryTimes_.fetch_add(1) + 1 >= kRetriesBeforeWait) {
    retryTimes_.store(0);
    retryWait_.store(true);  // this reconnection still happens
  }
  showSplash(PLS(u"reconnecting"), u"");
  pause(kReconnectPause);
  const bool closed = state == 3;
  if (closed) clearSendQueue();
  openConnection();
  if (closed && haslogin()) trylogin(phone(), pass());
}

void OmbrixAppDelegate::requestRetryAlert() {
  // One request per wait, and the alert only while the wait lasts: requests that were
  // still queued when "Reconnect" was pressed must not bring it back.
  if (retryAlertRequested_.exchange(true)) return;
  postToMain([this] {
    if (retryWait_.load()) showRetryAlertInMainThread();
  });
}

// --- Game thread

void OmbrixAppDelegate::gameloop(std::stop_token stop) {
  while (!stop.stop_requested() && !pausesStopped()) gameFrame();
}

void OmbrixAppDelegate::gameFrame() {
  std::shared_ptr<GameRoomService> room = newgamerooms();
  std::shared_ptr<PlayingGame> game = room ? room->playingGame() : nullptr;
  std::shared_ptr<MainScreens> mainScreens = screens();
  if (!game) {
    gamePool_ = false;
    if (mainScreens->isIdleTimerDisabled()) mainScreens->setIdleTimerDisabled(false);
    if (std::shared_ptr<GameCacheService> cache = gameCache()) {
      cache->expireRequested();
      cache->clearRequest();
    }
    if (room) room->gc(1);
    pause(kGameIdleRound);
    return;
  }

  gamePool_ = true;
  mainScreens->setIdleTimerDisabled(true);  // the screen stays on while a game plays
  const double period = locked() ? kGameFramePeriodInactive : kGameFramePeriod;
  platform::Clock& shellClock = clock();
  const double start = shellClock.now();
  room->executeScript();
  const double took = shellClock.now() - start;
  if (took < period) pause(period - took);

  const int32_t frames = gameFrames_.load() + 1;
  gameFrames_.store(frames);
  if (frames % kGameHousekeepingFrames == 0)
    if (std::shared_ptr<GameCacheService> cache = gameCache()) cache->expireRequested();
  if (frames > kGamePoolFrames - 1) {
    gameFrames_.store(0);
    gamePool_ = false;  // drained; a new one opens with the next frame
  }
  room->gc(1);
}

// --- Services and other operations

std::shared_ptr<WebCacheService> OmbrixAppDelegate::existingWebCache() const {
  std::lock_guard lock(servicesMutex_);
  return ombrixWebCache_;
}

std::shared_ptr<AdWrapperView> OmbrixAppDelegate::adView() {
  {
    std::lock_guard lock(servicesMutex_);
    if (adView_) return adView_;
  }
  std::shared_ptr<AdWrapperView> made = adViews()->newAdViewWithType(0);
  std::lock_guard lock(servicesMutex_);
  if (!adView_) adView_ = std::move(made);
  return adView_;
}

void OmbrixAppDelegate::setAdView(std::shared_ptr<AdWrapperView> view) {
  std::lock_guard lock(servicesMutex_);
  adView_ = std::move(view);
}

void OmbrixAppDelegate::clearCache() {
  showSplash(PLS(u"clearCache"), u"");
  std::lock_guard lock(threadsMutex_);
  // A clearing that still runs finishes before the next one starts.
  std::shared_ptr<platform::Thread> previous(std::move(clearCacheThread_));
  clearCacheThread_ =
      std::make_unique<platform::Thread>("clearcache", [this, previous](std::stop_token) mutable {
        previous.reset();
        clearCacheInBack();
      });
}

void OmbrixAppDelegate::clearCacheInBack() {
  if (std::shared_ptr<WebCacheService> cache = ombrixWebCache()) cache->clearCache();
  if (std::shared_ptr<AvatarService> avatars = avatarManager()) avatars->clearCache();
  if (std::shared_ptr<GameCacheService> cache = gameCache()) cache->clearCache();
  pause(kClearCachePause);
  hideSplash();
}

std::unique_ptr<SPTableViewController> OmbrixAppDelegate::newSPController() {
  return offerWalls()->newSPTableViewController(kStarPointsApplicationHash,
                                                platform::format("%d", userId()), 0, 15);
}

void OmbrixAppDelegate::sendVoip(const platform::Data& data) {
  std::shared_ptr<VoiceClient> voice = ombrixVoip();
  if (voice->readyToSendVoice()) voice->sendData(data);
}

}  // namespace ombrix
