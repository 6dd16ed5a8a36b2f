#include "app/Shell.h"

#include <optional>
#include <set>
#include <string>

#include "app/AdMediation.h"
#include "app/LogText.h"
#include "app/OfferWallsAdapter.h"
#include "app/RezizaServices.h"
#include "app/ShellWebServices.h"
#include "app/WebCacheKitFetcher.h"
#include "core/ArrayCategories.h"
#include "core/CrashReporter/OMXCrashReport.h"
#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixCmd.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "core/orbis/OrbisConnectSession.h"
#include "game/audio/OMXAudioPlayer.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "messaging/IMController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/OmbrixVoip.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewRenderer.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebUIHelper.h"
#include "web/OMXWebViewManager.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/pages/PAdvancedWebViewController.h"

namespace ombrixapp {

using platform::String;
using platform::Value;

namespace {

// The games tab: the game room answers its page with scripts and pages (logged too), through
// the games tab's page controller; packets, alerts and the application's state are the
// shell's own. A game's screen covers the window while it runs.
std::shared_ptr<ombrix::GameRoomWebController> makeGameRoom(
    const std::shared_ptr<ombrix::PAdvancedWebViewController>& gamesPage, ShellWindow& window,
    ShellScreens& screens) {
  std::weak_ptr<ombrix::PAdvancedWebViewController> page = gamesPage;
  ombrix::GameRoomHost host;
  host.send = [](const Value& packet) { ombrix::ombrix().send(packet); };
  // The scripts and addresses are logged short, their secrets masked: an Orbis sign-in's
  // answer carries its session key. Every script of the game room runs in the games page,
  // whichever page started what it answers (an Orbis sign-in from the More page included).
  host.callJS = [page](const String& script) {
    auto games = page.lock();
    OMX_LOG_WARN("%s: %@", games ? "script run in the games page" : "script dropped, no games page",
                 scriptForLog(script));
    if (games) games->callJS(script);
  };
  host.openUrl = [page](const String& address) {
    OMX_LOG_WARN("games page opened: %@", addressForLog(address));
    if (auto games = page.lock()) games->openUrl(address);
  };
  host.showLoading = [page] {
    if (auto games = page.lock()) games->showLoading();
  };
  host.hideLoading = [page] {
    if (auto games = page.lock()) games->hideLoading();
  };
  host.showInfo = [&window](const String& text, const String& title) {
    OMX_LOG_WARN("game info: %@", text);
    ombrix::ombrix().showInfo(title, text);
    window.screenshotSoon();
  };
  host.showAlert = [&window](const ombrix::GameAlert& alert) {
    OMX_LOG_WARN("game alert: %@", alert.text);
    window.screenshotSoon();
  };
  host.webHost = [] { return ombrix::ombrix().ombrixWebHost(); };
  // The table the user sits at lives in the connection's page database, as "tid".
  host.tid = []() -> std::optional<int32_t> {
    const auto databases = ombrix::OMXWebDatabaseManager::sharedInstance();
    const auto db = databases ? databases->connectionDB() : nullptr;
    const std::optional<String> tid = db ? db->newKV(u"tid") : std::nullopt;
    if (!tid || tid->empty()) return std::nullopt;  // cleared: saved as null
    return ombrix::intValueOf(Value(*tid));
  };
  host.setTid = [](std::optional<int32_t> tid) {
    const auto databases = ombrix::OMXWebDatabaseManager::sharedInstance();
    const auto db = databases ? databases->connectionDB() : nullptr;
    if (!db) return;
    // Queued in the server's SQL helper, which writes this file too (command 108): the main
    // thread never waits on its lock, and the read above answers the save until it is written.
    ombrix::OMXOutsideDatabase(db, databases->serverSql())
        .kvSave(u"tid", tid ? Value(platform::format("%d", *tid)) : Value(platform::kNull), -1, {},
                ombrix::OMXOutsideDatabase::Queue::kKept);
  };
  host.displayGuide = [] {
    std::set<int32_t> shown;
    const Value guide = ombrix::ombrix().account().table(ombrix::AccountTable::DisplayGuide);
    if (guide.isDictionary())
      for (const auto& [game, flag] : guide.dictionary()) shown.insert(ombrix::intValueOf(game));
    return shown;
  };
  host.saveDisplayGuide = [](const std::set<int32_t>& shown) {
    platform::Dictionary guide;
    for (const int32_t game : shown) guide.set(Value(game), Value(1));
    ombrix::ombrix().account().setTable(ombrix::AccountTable::DisplayGuide, Value(guide));
    ombrix::writefile(u"ombrix_game_displayguide", Value(std::move(guide)));
  };
  // The games tab's view: the create-table strip, the notices and the download bar.
  host.pageView = [page]() -> platform::View* {
    const std::shared_ptr<ombrix::PAdvancedWebViewController> games = page.lock();
    return games ? games->view().get() : nullptr;
  };
  // The tab bar the games page sits in; none while the games navigation shows alone.
  host.selectGamesTab = [page] {
    const std::shared_ptr<ombrix::PAdvancedWebViewController> games = page.lock();
    if (platform::TabBarController* tabs = games ? games->tabBarController() : nullptr)
      tabs->setSelectedIndex(ombrix::kTabGames);
  };
  host.screen.send = host.send;
  host.screen.locked = [] { return ombrix::ombrix().locked(); };
  host.screen.switchScreen = [&screens](const std::shared_ptr<platform::View>& view,
                                        bool fullScreen, bool landscape) {
    OMX_LOG_WARN("game screen %s%s", fullScreen ? "full screen" : "closed",
                 fullScreen && landscape ? " (landscape)" : "");
    screens.switchGameScreen(view, fullScreen, landscape);
  };
  host.screen.tabBarView = [page]() -> platform::View* {
    const std::shared_ptr<ombrix::PAdvancedWebViewController> games = page.lock();
    platform::TabBarController* tabs = games ? games->tabBarController() : nullptr;
    return tabs ? tabs->view().get() : nullptr;
  };
  host.screen.pageFactory = []() -> ombrix::PageControllerPtr {
    return std::make_shared<GameDialogPage>();
  };
  auto room = std::make_shared<ombrix::GameRoomWebController>(std::move(host));
  // The game room lives as long as the process, like the application delegate.
  ombrix::ombrix().addConnectionDelegate(room.get());
  ombrix::GameRoomWebController::configurePage(*gamesPage);
  gamesPage->setExtension(room.get());
  return room;
}

// The calling-code picker of a first sign-in without a country: the choice, or the
// cancellation, goes to the application delegate, which dismisses it.
class ShellCountryPicker final : public ombrix::CountryCodeController,
                                 private ombrix::CountryCodeControllerDelegate {
 public:
  ShellCountryPicker() { setCountryCodeDelegate(this); }

 private:
  void didSelectCountry(const std::optional<String>& country, const std::optional<String>& code,
                        ombrix::CountryCodeController&) override {
    ombrix::ombrix().didSelectCountry(country.value_or(String()), code.value_or(String()));
  }
};

}  // namespace

// --- Window

void ShellWindow::create() {
  OMBRIX_CHECK_MAIN_THREAD();
  window_ = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window_->setTag(0x10000000);
  window_->setBackgroundColor(ombrix::OmbrixStyle::sharedInstance().viewBackgroundColor());
  navigationTintColor_ = ombrix::OmbrixStyle::sharedInstance().navigationBarTintColor();
  window_->makeKeyAndVisible();
  platform::Application::shared().setMainWindow(window_.get());
}

ShellWindow::~ShellWindow() {
  if (watchTimer_ != 0 && platform::RunLoop::hasMain())
    platform::RunLoop::main().cancelTimer(watchTimer_);
}

void ShellWindow::screenshotSoon() {
  if (folder_.empty()) return;
  platform::postToMainThread([this] {
    writeScreenshotIfChanged();
    if (watchTimer_ == 0)
      watchTimer_ = platform::RunLoop::main().addTimer(
          1, [this] { writeScreenshotIfChanged(); }, 1);
  });
}

void ShellWindow::writeScreenshotIfChanged() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!window_) return;
  const std::shared_ptr<platform::Image> picture = platform::renderViewToImage(*window_);
  std::optional<platform::Data> png = picture ? picture->pngData() : std::nullopt;
  if (!png || png == lastPicture_) return;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (!platform::writeFileAtomically(folder_ / "window.png", *png)) {
    // Said once, not at every change: the folder is tried again each time.
    if (!writeFailed_)
      OMX_LOG_WARN("--screens: cannot write %@%s%s",
                   platform::stringFromPath(folder_ / "window.png"), ec ? ": " : "",
                   ec ? ec.message().c_str() : "");
    writeFailed_ = true;
    return;
  }
  if (writeFailed_) OMX_LOG_WARN("--screens: window.png written again");
  writeFailed_ = false;
  lastPicture_ = std::move(png);
}

// --- Splash

void ShellSplash::logShown(const char* verb) {
  const String title = view()->title(), content = view()->content();
  if (content.empty())
    OMX_LOG_WARN("splash %s: %@", verb, title);
  else
    OMX_LOG_WARN("splash %s: %@ %@", verb, title, content);
  window_.screenshotSoon();
}

void ShellSplash::show() {
  ombrix::ShellSplashView::show();
  logShown("shown");
}

void ShellSplash::refresh() {
  ombrix::ShellSplashView::refresh();
  logShown("refreshed");
}

void ShellSplash::hide() {
  if (!visible()) return;
  ombrix::ShellSplashView::hide();
  OMX_LOG_WARN("splash hidden");
  window_.screenshotSoon();
}

// --- Alerts

void ShellAlerts::showMessageBox(int32_t icon, const String& text) {
  ombrix::ShellAlertBoxes::showMessageBox(icon, text);
  if (text.empty()) return;
  OMX_LOG_WARN("message box (icon %d): %@", icon, text);
  window_.screenshotSoon();
}

void ShellAlerts::showRetryAlert(const String& text, const String& button) {
  const bool onScreen = retryAlert() && retryAlert()->superview();
  ombrix::ShellAlertBoxes::showRetryAlert(text, button);
  if (onScreen) return;
  OMX_LOG_WARN("retry alert: %@ [%@] (press Enter to reconnect)", text, button);
  window_.screenshotSoon();
}

void ShellAlerts::showPostLatticeAlert(const String& text, const String& no, const String& yes) {
  ombrix::ShellAlertBoxes::showPostLatticeAlert(text, no, yes);
  OMX_LOG_WARN("share question: %@ [%@] [%@]", text, no, yes);
  window_.screenshotSoon();
}

void ShellAlerts::pressReconnect() {
  OMBRIX_CHECK_MAIN_THREAD();
  ombrix::PSimpleAlertView* alert = retryAlert();
  if (!alert || !alert->superview() || alert->buttons().empty()) return;
  OMX_LOG_WARN("Reconnect pressed");
  // The button's own action: the alert leaves the screen, then the shell hears of it.
  alert->buttons()[0]->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  window_.screenshotSoon();
}

// --- Screens

void ShellScreens::initResources() {
  ombrix::OmbrixWidget::initResources();
  OMX_LOG_WARN("widget resources loaded");
}

void ShellScreens::freeWidgetCaches() {
  ombrix::OmbrixWidget::freeCaches();
}

void ShellScreens::createWindow() {
  window_.create();
  OMX_LOG_WARN("window created");
}

ShellScreens::~ShellScreens() {
  if (auto im = messenger_.lock()) im->setTabs(nullptr);
  if (gamesPage_) gamesPage_->setExtension(nullptr);
}

void ShellScreens::observeKeyboard() {
  keyboardObservers_.clear();
  const auto onMain =
      [this](void (*step)(ombrix::MainScreenController&, const platform::Notification&)) {
        return [this, step](const platform::Notification& notification) {
          if (main_) step(*main_, notification);
        };
      };
  using Main = ombrix::MainScreenController;
  using Note = platform::Notification;
  keyboardObservers_.add(platform::kKeyboardDidShowNotification,
                         onMain([](Main& main, const Note&) { main.keyboardDidShow(); }));
  keyboardObservers_.add(platform::kKeyboardDidHideNotification,
                         onMain([](Main& main, const Note&) { main.keyboardDidHide(); }));
  // Text fields and views post themselves.
  for (const char16_t* began : {platform::kTextFieldTextDidBeginEditingNotification,
                                platform::kTextViewTextDidBeginEditingNotification}) {
    keyboardObservers_.add(
        began, onMain([](Main& main, const Note& note) {
          main.keyboardOwnerBegin(std::static_pointer_cast<platform::View>(note.object));
        }));
  }
  for (const char16_t* ended : {platform::kTextFieldTextDidEndEditingNotification,
                                platform::kTextViewTextDidEndEditingNotification}) {
    keyboardObservers_.add(ended, onMain([](Main& main, const Note&) { main.keyboardOwnerEnd(); }));
  }
}

ombrix::LaunchScreens ShellScreens::createScreens() {
  using ombrix::PAdvancedWebViewController;
  homePage_ = std::make_shared<PAdvancedWebViewController>();
  home_ = std::make_unique<ShellHomeController>(homePage_, homeShown_);
  // The messenger listens to the avatar manager, made here on first use.
  auto im = std::make_shared<ombrix::IMController>(made_->avatars());
  made_->keptMessenger.keep(im);
  messenger_ = im;
  im->setTabs(this);
  circlePage_ = std::make_shared<PAdvancedWebViewController>();
  circle_ = std::make_unique<ombrix::OMXCircleWebViewController>(circlePage_);
  morePage_ = std::make_shared<PAdvancedWebViewController>();
  more_ = std::make_unique<ombrix::MoreController>(morePage_);
  auto container = std::make_shared<ombrix::PViewController>();
  gamesPage_ = std::make_shared<PAdvancedWebViewController>();
  std::shared_ptr<ombrix::GameRoomWebController> room = makeGameRoom(gamesPage_, window_, *this);
  made_->keptGameRooms.keep(room);
  gameRoom_ = room;

  main_ = std::make_unique<ombrix::MainScreenController>(
      container, ombrix::MainScreenController::Screens{gamesPage_, homePage_, im, circlePage_,
                                                       morePage_, &im->navigation()});
  // The games navigation goes into the container before the container goes into the window.
  main_->showGamesNavigation();
  if (platform::Window* window = window_.window()) window->setRootViewController(container);
  // The home page opens at sign-in, before its tab is first shown.
  (void)homePage_->view();
  window_.screenshotSoon();
  OMX_LOG_WARN("screens created: home, messenger, circle, more, container, games");
  return {im, room};
}

void ShellScreens::switchTab(int32_t tab) {
  if (main_) main_->switchTab(tab, true);
}

void ShellScreens::openHome(const String& url) {
  if (homePage_) homePage_->openUrl(url);
}

platform::ViewControllerPtr ShellScreens::newPageController(const String& url) {
  return std::make_shared<ombrix::PAdvancedWebViewController>(url);
}

void ShellScreens::switchGameScreen(const std::shared_ptr<platform::View>& view, bool fullScreen,
                                    bool landscape) {
  OMBRIX_CHECK_MAIN_THREAD();
  using platform::InterfaceOrientation;
  if (!main_ || !view) return;
  const std::shared_ptr<platform::View> container = main_->contentController()->view();
  if (fullScreen) {
    main_->switchToFullScreen(view, landscape);
    if (!landscape && platform::isLandscape(platform::Application::shared().statusBarOrientation()))
      ombrix::MainScreenController::setOrientation(InterfaceOrientation::Portrait);
  } else if (view->superview() != container.get()) {
    return;  // gone already
  } else if (container->subviews().back() != view) {
    view->removeFromSuperview();
  } else {
    main_->switchToNormalScreen(landscape ? 1 : 0);
  }
  window_.screenshotSoon();
}

std::shared_ptr<ombrix::PAdvancedWebViewController> ShellScreens::tabPage(int32_t tab) const {
  switch (tab) {
    case ombrix::kTabGames:
      return gamesPage_;
    case ombrix::kTabHome:
      return homePage_;
    case ombrix::kTabCircle:
      return circlePage_;
    case ombrix::kTabMore:
      return morePage_;
    default:
      return nullptr;
  }
}

void ShellHomeController::pageLoaded(bool loadWeb) {
  ombrix::OmbrixHomeController::pageLoaded(loadWeb);
  const std::shared_ptr<ombrix::PAdvancedWebViewController> controller = controller_.lock();
  ombrix::OmbrixWebView* page = controller ? controller->webView() : nullptr;
  if (page == nullptr) return;
  OMX_LOG_WARN("home page shown: %@ (%@)",
               page->stringByEvaluatingJavaScriptFromString(u"document.title"),
               page->ombrixURL() ? page->ombrixURL()->absoluteString() : String(u"(null)"));
  if (shown_) shown_();
}

void ShellScreens::increaseTabbar(const Value& flags) {
  if (!main_ || main_->tabBarController()) return;
  main_->increaseTabbar(flags);
  window_.screenshotSoon();
  OMX_LOG_WARN("tab bar built with %d tabs",
               static_cast<int32_t>(main_->tabBarController()->viewControllers().size()));
}

void ShellScreens::presentWelcomeController() {
  welcome_.store(true);
  platform::runOnMainThread([this] {
    if (main_) {
      const bool made = !main_->welcomeExists();
      main_->presentWelcomeController([this]() -> std::shared_ptr<platform::ViewController> {
        welcomePage_ = std::make_shared<ombrix::PAdvancedWebViewController>();
        welcomeScreen_ = std::make_unique<ombrix::WelcomeController>(welcomePage_);
        return welcomePage_;
      });
      // Its own view steps, once it sits in its navigation.
      if (made && welcomeScreen_) welcomeScreen_->loadView();
      window_.screenshotSoon();
    }
    OMX_LOG_WARN("welcome screen shown");
    if (!credentials_.given() || credentialsUsed_) return;
    credentialsUsed_ = true;
    // What the welcome page does with the phone number and password the user typed.
    OMX_LOG_WARN("welcome screen: signing in as %@", credentials_.phone);
    const platform::Data digest = ombrix::md5(credentials_.password);
    savePhoneCredentials(credentials_.phone, digest);
    signInByPhone(credentials_.phone, digest);
  });
}

void ShellScreens::welcomeStopwait() {
  platform::postToMainThread([this] {
    if (welcomeScreen_) welcomeScreen_->stopwait();
  });
}

void ShellScreens::welcomeShowError(const String& text) {
  OMX_LOG_WARN("welcome screen: %@", text);
  platform::postToMainThread([this, text] {
    if (welcomeScreen_) welcomeScreen_->showerror(text);
  });
}

void ShellScreens::dismissWelcome() {
  if (!welcome_.exchange(false)) return;
  platform::postToMainThread([this] {
    if (main_) main_->dismissWelcome();
    welcomeScreen_.reset();
    welcomePage_.reset();
    window_.screenshotSoon();
    OMX_LOG_WARN("welcome screen dismissed");
  });
}

void ShellScreens::presentCountryPicker() {
  // Posted even on the main thread: the sign-in reply dismisses the welcome screen the same
  // way just before, and the container presents one screen at a time.
  platform::postToMainThread([this] {
    if (!main_ || countryPicker_) return;
    countryPicker_ = std::make_shared<ShellCountryPicker>();
    main_->contentController()->presentModalViewController(countryPicker_, true);
    window_.screenshotSoon();
    OMX_LOG_WARN("country picker shown");
  });
}

void ShellScreens::dismissCountryPicker() {
  platform::runOnMainThread([this] {
    if (!countryPicker_) return;
    std::shared_ptr<ombrix::CountryCodeController> picker = std::move(countryPicker_);
    if (main_ && main_->contentController()->modalViewController() == picker)
      main_->contentController()->dismissModalViewControllerAnimated(false);
    // The picker is usually the caller (its choice): it is released on the next turn of the
    // loop, once its call has returned.
    platform::postToMainThread([picker = std::move(picker)] {});
    window_.screenshotSoon();
    OMX_LOG_WARN("country picker dismissed");
  });
}

void ShellScreens::showSimpleSplashNotice(const String& text) {
  platform::runOnMainThread([this, text] {
    if (!notice_) notice_ = std::make_shared<ombrix::PSimpleSplashView>();
    notice_->label().setText(text);
    if (platform::Window* window = window_.window()) {
      notice_->showInView(window);
      // Above whatever came later too (a modal screen, an alert).
      window->bringSubviewToFront(notice_.get());
    }
    window_.screenshotSoon();
    OMX_LOG_WARN("notice: %@", text);
  });
}

void ShellScreens::showEmailBinding(const String& address) {
  OMX_LOG_WARN("web dialog %@ shown", addressForLog(address));
  showPageWebDialog(address, nullptr);
  window_.screenshotSoon();
}

void ShellScreens::freeWebViews() {
  ombrix::PAdvancedWebViewController::freeWebViews(-1, nullptr, true);
  ombrix::OMXWebViewManager::sharedInstance().freeWebViews();
}

void ShellScreens::setNetworkActivityIndicatorVisible(bool visible) {
  const auto show = [visible] {
    platform::Application::shared().setNetworkActivityIndicatorVisible(visible);
  };
  platform::runOnMainThread(show);
}

void ShellScreens::setApplicationIconBadgeNumber(int32_t number) {
  platform::Application::shared().setApplicationIconBadgeNumber(number);
}

void ShellAlerts::showSystemAlert(const String& title, const String& message) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The window holds it while shown; without a button it is never dismissed.
  auto alert = std::make_shared<platform::AlertView>(title, message, nullptr, String());
  alert->show();
  OMX_LOG_WARN("server alert %@: %@ (no button; it stays)", title, message);
  window_.screenshotSoon();
}

// --- Connection observer

void ConnectionLogger::connectionResumed() {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  OMX_LOG_WARN("connected to %@:%d", app.ombrixHost(),
               static_cast<int32_t>(app.endpoints().ombrixPort()));
}

void ConnectionLogger::connectionLost() {
  OMX_LOG_WARN("connection lost");
}

void ConnectionLogger::sessionKeyUpdated() {
  const String key = ombrix::ombrix().sessionKey();
  if (key.empty()) return;
  // The sign-in reply sets the key before the account fields: read them once it is done.
  platform::postToMainThread([key] {
    const ombrix::AccountState& account = ombrix::ombrix().account();
    OMX_LOG_WARN("signed in as %@ (%@, user %d)", account.phone(), account.dispname(),
                 account.userId());
  });
}

// --- Wiring

void Shell::install() {
  // A full disk is said once a run: from then on the account, the messages and the pages'
  // data are not kept, which a person should know of while the client still runs. Set first:
  // the page store, made below, may already find no room.
  // The writer may hold its own locks: the notice is only posted from there.
  platform::setDiskFullHandler([] {
    platform::postToMainThread([] {
      OMX_LOG_ERROR("the disk is full: nothing will be kept");
      ombrix::ombrix().showAlert(String(), ombrix::PLS(u"diskFull"));
    });
  });
  ombrix::ShellServices services;
  services.splash = splash;
  services.alerts = alerts;
  services.screens = screens;
  services.crashReporter = ombrix::OMXCrashReport::sharedInstance();
  voip = std::make_shared<ombrix::OmbrixVoip>();
  services.voip = voip;
  services.orbisSessionFactory = [made = made](const String& key, const String& secret) {
    auto session = std::make_shared<ombrix::OrbisConnectSession>(key, secret);
    made->keptOrbisSession.keep(session);
    return session;
  };
  services.adViews = adViews;
  services.offerWalls = offerWalls;
  pageControllers = std::make_shared<ShellPageControllers>(screens);
  services.pageControllers = pageControllers;
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  tabBadges = std::make_shared<ShellTabBadges>(
      [weak = std::weak_ptr<ShellScreens>(screens)]() -> platform::TabBarController* {
        const std::shared_ptr<ShellScreens> shown = weak.lock();
        ombrix::MainScreenController* main = shown ? shown->mainScreen() : nullptr;
        return main ? main->tabBarController().get() : nullptr;
      });
  app.services().setTabBadges(tabBadges);
  installWebLayer(app, services);
  installRezizaServices();
  installAdMediation();
  ombrix::KitFetcher::setShared(std::make_shared<WebCacheKitFetcher>(made));
  app.services().setShellServices(std::move(services));
  app.services().setAvatarManagerFactory([made = made]() -> std::shared_ptr<ombrix::AvatarService> {
    auto avatars = std::make_shared<ombrix::OmbrixAvatarManager>(
        ombrix::ombrix(), ombrix::storagePath(u"avatar_cache"));
    if (!avatars->initCache()) return nullptr;
    // Pages show the pictures by the address of this folder.
    platform::LocalFolders::serve(String(ombrix::OmbrixWebCache::kAvatarFolderName),
                                  avatars->cachePath(), [](const platform::URL& document) {
                                    return ombrix::isAtWebOrigin(
                                        document, ombrix::ombrix().ombrixWebPrefix());
                                  });
    made->keptAvatars.keep(avatars);
    ombrix::ombrix().addConnectionDelegate(avatars.get());
    ombrix::OmbrixWidget::setAvatarImageSource(avatars);
    return avatars;
  });
  app.services().setGameCacheFactory([made = made]() -> std::shared_ptr<ombrix::GameCacheService> {
    std::shared_ptr<ombrix::OmbrixGameCache> cache =
        ombrix::OmbrixGameCache::create(ombrix::ombrixClient());
    made->keptGameCache.keep(cache);
    return cache;
  });
  app.services().setMsgPlayerFactory([]() -> std::shared_ptr<ombrix::AudioPlayerService> {
    return ombrix::OMXAudioPlayer::createWithFilestr(
        platform::stringFromPath(ombrix::OmbrixWidget::resourceDirectory() /
                                 ombrix::InstalledServices::kMessageSoundResource));
  });
  app.addConnectionDelegate(&connectionLogger);
}

void Shell::installWebLayer(ombrix::OmbrixAppDelegate& app, ombrix::ShellServices& services) {
  webDatabases = std::make_shared<ombrix::OMXWebDatabaseManager>(
      app, [] { return ombrix::ombrix().account().userId(); });
  ombrix::OMXWebDatabaseManager::setSharedInstance(webDatabases);
  const String resources = platform::stringFromPath(ombrix::OmbrixWidget::resourceDirectory());
  std::shared_ptr<ombrix::OMXWebDatabaseManager> databases = webDatabases;
  app.services().setWebCacheFactory(
      [made = made, databases, resources]() -> std::shared_ptr<ombrix::WebCacheService> {
        ombrix::OmbrixWebCache::Options options;
        options.storageFolder = ombrix::OMXDatabase::pathForFile(u"");
        options.resourceDirectory = resources;
        options.databases = databases;
        auto cache = std::make_shared<ombrix::OmbrixWebCache>(ombrix::ombrix(), std::move(options));
        if (!cache->initCache()) return nullptr;
        made->keptWebCache.keep(cache);
        return cache;
      });
  ombrix::OMXWebPageManager::Options pageOptions;
  pageOptions.resourceDirectory = resources;
  pageOptions.cache = [made = made] { return made->webCache(); };
  pageOptions.webDBUpdated = [] {
    ombrix::ombrix().notifiyConnectionDelegates(ombrix::ConnectionSelector::WebDBUpdated);
  };
  // Told once the shell's alert boxes are installed: the store is opened before them.
  pageOptions.alert = [](const String& text) {
    platform::postToMainThread([text] { ombrix::ombrix().showAlert(String(), text); });
  };
  webPages = std::make_shared<ombrix::OMXWebPageManager>(app, std::move(pageOptions));
  services.webPageManager = webPages;
  services.webDatabaseManager = webDatabases;
  // What the web views reach: the cache, the page store and the page databases.
  std::weak_ptr<ombrix::OMXWebPageManager> store = webPages;
  ombrix::WebLayer::install({[made = made] { return made->webCache(); },
                             [store] { return store.lock(); }, [databases] { return databases; }});
  // The page controllers and the page bridge reach the shell, the screens and the messenger.
  webServices = std::make_shared<ShellWebServices>(screens, adViews, offerWalls, made);
  ombrix::PAdvancedWebViewController::setEnvironment({&app, webServices});
  ombrix::BridgeServices::install(webServices);
  app.services().setUiHelperFactory([] { return ombrix::OMXWebUIHelper::sharedApplication(); });
}

void Shell::uninstall() {
  platform::setDiskFullHandler(nullptr);
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  app.removeConnectionDelegate(&connectionLogger);
  ombrix::BridgeServices::install(nullptr);
  ombrix::PAdvancedWebViewController::setEnvironment({});
  ombrix::WebLayer::install({});
  // The connection observers leave while the application delegate still lives.
  app.services().setIm(nullptr);
  app.services().setTabBadges(nullptr);
  if (const std::shared_ptr<ombrix::OmbrixAvatarManager> avatars = made->keptAvatars.existing())
    app.removeConnectionDelegate(avatars.get());
  ombrix::OMXWebDatabaseManager::setSharedInstance(nullptr);
  webServices.reset();
  webPages.reset();
  webDatabases.reset();
  // The screens (page controllers among them) go now, not with the application delegate at
  // static destruction, when the registries and pools they leave are already gone.
  app.services().setShellServices({});
  voip.reset();
  pageControllers.reset();
  tabBadges.reset();
  // So do the offer-wall SDKs, the offer SDK and the ad networks, with their threads.
  OfferWallsAdapter::endOfferWalls();
  endRezizaServices();
  endAdNetworks();
}

}  // namespace ombrixapp
