#pragma once
// The client's shell over its window. The splash, the alert boxes and the main screens are
// the real views over a real window (logged too, and pictured on request): the container
// with the games navigation, then the tab bar over the page controllers of the games, home,
// circle and more tabs and the messenger; the welcome screen is the page controller of the
// registration page, presented over them.
//
// With credentials on the command line, the welcome screen signs in with them, as its page
// does when the user types them; the retry alert's "Reconnect" is a line on standard input.
// The crash reporter is the real one (OMXCrashReport), installed in install().
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/AppAdViews.h"
#include "app/MadeServices.h"
#include "app/OfferWallsAdapter.h"
#include "app/ShellOptions.h"
#include "app/ShellWebServices.h"
#include "core/CmdDelegate.h"
#include "core/OmbrixAppDelegate.h"
#include "core/ShellServices.h"
#include "messaging/MessengerTabs.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/ui/Window.h"
#include "uikit/CountryCodeController.h"
#include "uikit/PSimpleSplashView.h"
#include "uikit/ShellNotices.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OMXWebPageManager.h"
#include "web/pages/MainScreenController.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/TabPageControllers.h"

namespace ombrix {
class IMController;
class OmbrixVoip;
}  // namespace ombrix

namespace ombrixapp {

// The window that the notices are shown over, and, when asked, its picture (<folder>/window.png)
// written again after each change the shell logs (the splash, alert boxes and notices, the
// screens it presents or takes away) and, looked at once a second, whenever it shows something
// else (a page that loaded, a tap's answer), so that a person can see what the client shows.
class ShellWindow {
 public:
  ShellWindow() = default;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  ~ShellWindow();
  // Main thread.
  void create();
  platform::Window* window() const { return window_.get(); }
  // The theme's navigation-bar tint, kept by create().
  platform::Color navigationTintColor() const { return navigationTintColor_; }
  void setScreenshotFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  // Any thread: renders the window on the main thread once the views have been laid out.
  void screenshotSoon();

 private:
  std::shared_ptr<platform::Window> window_;  // main thread
  platform::Color navigationTintColor_;       // main thread
  // Renders the window and writes the picture when it differs from the last one written.
  void writeScreenshotIfChanged();

  std::filesystem::path folder_;               // set before the launch
  std::optional<platform::Data> lastPicture_;  // main thread: the PNG last written
  bool writeFailed_ = false;                   // main thread: the failure was said
  uint64_t watchTimer_ = 0;                    // main thread: the once-a-second look
};

// The splash on the real view, with a log line of what it shows.
class ShellSplash : public ombrix::ShellSplashView {
 public:
  explicit ShellSplash(ShellWindow& window) : window_(window) {}
  void show() override;
  void refresh() override;
  void hide() override;

 private:
  void logShown(const char* verb);
  ShellWindow& window_;
};

// The alert boxes on the real views, with a log line of what they show.
class ShellAlerts : public ombrix::ShellAlertBoxes {
 public:
  explicit ShellAlerts(ShellWindow& window) : window_(window) {}
  void showMessageBox(int32_t icon, const platform::String& text) override;
  void showRetryAlert(const platform::String& text, const platform::String& button) override;
  void showPostLatticeAlert(const platform::String& text, const platform::String& no,
                            const platform::String& yes) override;
  // The server's alert: a system alert without buttons, so it stays for good (main thread).
  void showSystemAlert(const platform::String& title, const platform::String& message) override;
  // "Reconnect" of the retry alert when it is on screen (main thread).
  void pressReconnect();

 private:
  ShellWindow& window_;
};

// The home tab, with a log line for each page it shows.
class ShellHomeController final : public ombrix::OmbrixHomeController {
 public:
  ShellHomeController(std::shared_ptr<ombrix::PAdvancedWebViewController> page,
                      std::function<void()> shown)
      : ombrix::OmbrixHomeController(page),
        controller_(std::move(page)),
        shown_(std::move(shown)) {}
  void pageLoaded(bool loadWeb) override;

 private:
  std::weak_ptr<ombrix::PAdvancedWebViewController> controller_;
  std::function<void()> shown_;  // after each page shown, when set
};

class ShellScreens : public ombrix::MainScreens, private ombrix::MessengerTabs {
 public:
  ShellScreens(Credentials credentials, ShellWindow& window,
               std::shared_ptr<MadeServices> made = std::make_shared<MadeServices>())
      : credentials_(std::move(credentials)), window_(window), made_(std::move(made)) {}

  void initResources() override;
  void freeWidgetCaches() override;
  void createWindow() override;
  platform::Color navigationTintColor() const override { return window_.navigationTintColor(); }
  ombrix::LaunchScreens createScreens() override;
  void increaseTabbar(const platform::Value& flags) override;
  // The keyboard's state and the text field or view that edits, for the main screen.
  void observeKeyboard() override;

  void presentWelcomeController() override;
  bool welcomeExists() const override { return welcome_.load(); }
  // Main thread: while the welcome page is on screen.
  bool welcomeShowing() const override { return welcomeScreen_ && welcomeScreen_->showed(); }
  void welcomeStopwait() override;
  void welcomeShowError(const platform::String& text) override;
  void dismissWelcome() override;

  // The calling-code picker over the main screen, queued behind the welcome screen's
  // dismissal; its choice goes to the application delegate (command 10002).
  void presentCountryPicker() override;
  void dismissCountryPicker() override;
  // The small notice over the window (logout); it stays.
  void showSimpleSplashNotice(const platform::String& text) override;
  void showEmailBinding(const platform::String& address) override;
  void setApplicationIconBadgeNumber(int32_t number) override;

  // Main thread: a game's screen enters full-screen mode in the main screen's container or
  // leaves it (normal mode). A finished game closed late, under the next game's screen, only
  // takes its own view away: the next one stays full screen. A portrait game that follows a
  // landscape one asks the device for portrait.
  void switchGameScreen(const std::shared_ptr<platform::View>& view, bool fullScreen,
                        bool landscape);

  // The page controllers' web views (forced, none spared) and the web-view pool.
  void freeWebViews() override;
  void setNetworkActivityIndicatorVisible(bool visible) override;
  bool isIdleTimerDisabled() const override { return idleTimerDisabled_.load(); }
  void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled_.store(disabled); }

  // Main thread: the main screen once made, and the page controllers of the games, home,
  // circle and more tabs (none for the messenger's or another position).
  ombrix::MainScreenController* mainScreen() const { return main_.get(); }
  std::shared_ptr<platform::TabBarController> tabBarController() const override {
    return main_ ? main_->tabBarController() : nullptr;
  }
  // Main thread: the country picker while presented, the notice once shown.
  ombrix::CountryCodeController* countryPicker() const { return countryPicker_.get(); }
  ombrix::PSimpleSplashView* notice() const { return notice_.get(); }
  std::shared_ptr<ombrix::PAdvancedWebViewController> tabPage(int32_t tab) const;
  // Called on the main thread after each page the home tab shows; set before the launch.
  void setHomeShownHandler(std::function<void()> handler) { homeShown_ = std::move(handler); }
  ~ShellScreens() override;

 private:
  // The messenger's way to the other tabs: the main screen's switch, a user's home in the
  // home tab's page, other pages (a group's profile) in a page controller of their own.
  void switchTab(int32_t tab) override;
  void openHome(const platform::String& url) override;
  platform::ViewControllerPtr newPageController(const platform::String& url) override;

  Credentials credentials_;
  ShellWindow& window_;
  std::shared_ptr<MadeServices> made_;  // the avatar manager's, the messenger's
  std::atomic<bool> welcome_{false};
  std::atomic<bool> idleTimerDisabled_{false};
  // Main thread: the container with the games navigation, then the tab bar.
  std::unique_ptr<ombrix::MainScreenController> main_;
  std::shared_ptr<ombrix::PAdvancedWebViewController> gamesPage_, homePage_, circlePage_, morePage_,
      welcomePage_;
  std::unique_ptr<ombrix::TabPageController> home_, circle_, more_;
  std::unique_ptr<ombrix::WelcomeController> welcomeScreen_;
  std::weak_ptr<ombrix::PageControllerExtension> gameRoom_;
  std::weak_ptr<ombrix::IMController> messenger_;                 // its tabs are these screens
  std::shared_ptr<ombrix::CountryCodeController> countryPicker_;  // main thread
  std::shared_ptr<ombrix::PSimpleSplashView> notice_;             // main thread
  bool credentialsUsed_ = false;                                  // main thread
  std::function<void()> homeShown_;
  // Last, so that it drops before main_, which its callbacks reach.
  platform::ObserverGroup keyboardObservers_;
};

// Logs what the connection observers hear.
class ConnectionLogger : public ombrix::OmbrixConnectionStateDelegate {
 public:
  void connectionResumed() override;
  void connectionLost() override;
  void sessionKeyUpdated() override;
};

// What this folder builds for the client, owned here: the objects made with the shell, the
// rest by install(), which hands them to the application delegate and the web layer;
// uninstall() takes them back. What the delegate makes on first use (the avatar manager,
// the caches) comes from the factories install() sets.
struct Shell {
  ShellWindow window;
  std::shared_ptr<ShellSplash> splash = std::make_shared<ShellSplash>(window);
  std::shared_ptr<ShellAlerts> alerts = std::make_shared<ShellAlerts>(window);
  std::shared_ptr<MadeServices> made = std::make_shared<MadeServices>();
  std::shared_ptr<ShellScreens> screens;
  ConnectionLogger connectionLogger;
  std::shared_ptr<ombrix::OmbrixVoip> voip;
  // The application's ad views (banners, the offer SDK's start-up and offer wall) and the
  // offer walls.
  std::shared_ptr<AppAdViews> adViews = std::make_shared<AppAdViews>();
  std::shared_ptr<OfferWallsAdapter> offerWalls = std::make_shared<OfferWallsAdapter>();
  std::shared_ptr<ShellPageControllers> pageControllers;
  std::shared_ptr<ShellTabBadges> tabBadges;
  // The web layer: page databases, the page store and what pages reach outside it (made at
  // install); the web cache is made by the application delegate on first use.
  std::shared_ptr<ombrix::OMXWebDatabaseManager> webDatabases;
  std::shared_ptr<ombrix::OMXWebPageManager> webPages;
  std::shared_ptr<ShellWebServices> webServices;

  explicit Shell(Credentials credentials)
      : screens(std::make_shared<ShellScreens>(std::move(credentials), window, made)) {}
  // Installs everything on ombrix(); the web layer's storage goes in the storage folder.
  void install();
  void uninstall();

 private:
  void installWebLayer(ombrix::OmbrixAppDelegate& app, ombrix::ShellServices& services);
};

}  // namespace ombrixapp
