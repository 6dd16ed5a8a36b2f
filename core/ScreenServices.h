#pragma once
// What the application shell needs of the screens: the splash, the application's alerts,
// the main screens with the welcome screen, and the tab bar's badges. The UI kit and the
// screens that app/ assembles from every subsystem implement them.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include <cstdint>
#include <memory>

#include "core/MainTab.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"

namespace platform {
class TabBarController;
}  // namespace platform

namespace ombrix {

// The one splash overlay (PSplashView) that covers the screen while the client signs in,
// reconnects or clears its caches. Any thread: show, refresh and hide hand their view work
// to the main thread without waiting (the network thread calls them, and must never wait for
// the main thread, which stops it at termination).
class SplashView {
 public:
  virtual ~SplashView() = default;
  virtual void setTitle(const platform::String& /*title*/) {}
  virtual void setContent(const platform::String& /*content*/) {}
  virtual bool visible() const { return false; }
  virtual void show() {}
  virtual void refresh() {}
  virtual void hide() {}
  // The background colour of the message box, a theme colour id (launch).
  virtual void setMessageBoxColorId(int32_t /*colorId*/) {}
};

// Which of the application's alert boxes a button was pressed in.
enum class ShellAlert { Info, Retry, PostLattice };

// The application's alert boxes (PSimpleAlertView). Main thread only; the application
// delegate's entry points hand the work over from other threads. A box reports a pressed
// button to OmbrixAppDelegate::buttonClickedFromAlert.
class ShellAlerts {
 public:
  virtual ~ShellAlerts() = default;
  // The shared message box: icon 0 info, 1 alert, 2 help, -1 none. An empty text only
  // changes the icon.
  virtual void showMessageBox(int32_t /*icon*/, const platform::String& /*text*/) {}
  // Takes the shared message box off the screen when it is there.
  virtual void hideMessageBox() {}
  // The retry alert (icon 1, alert) with the text and one button; made on first use and
  // shown over the window unless it is on screen already.
  virtual void showRetryAlert(const platform::String& /*text*/,
                              const platform::String& /*button*/) {}
  // The Lattice share question (icon 1) with the buttons "No" (0) and "Yes" (1); made on
  // first use, given the text every time, and shown over the window unless on screen.
  virtual void showPostLatticeAlert(const platform::String& /*text*/,
                                    const platform::String& /*no*/,
                                    const platform::String& /*yes*/) {}
  // A system alert with the title and message, the application delegate as its delegate,
  // and no button: nothing dismisses it (the server's stop switch, command 99).
  virtual void showSystemAlert(const platform::String& /*title*/,
                               const platform::String& /*message*/) {}
};

class MessengerService;
class GameRoomService;

// What the launch made of the main screens, for the application delegate to keep.
struct LaunchScreens {
  std::shared_ptr<MessengerService> im;
  std::shared_ptr<GameRoomService> gameRoom;
};

// The window, the tab screens, the welcome screen and the other views of the application,
// and the device's application object. Main thread unless said.
class MainScreens {
 public:
  virtual ~MainScreens() = default;

  // --- Launch, in this order
  // Loads the widget resources (images, fonts).
  virtual void initResources() {}
  // The window (tag 0x10000000) with the theme's background; keeps the navigation tint.
  virtual void createWindow() {}
  // The theme's navigation-bar tint as the window's creation kept it.
  virtual platform::Color navigationTintColor() const { return {}; }
  // Home, messenger, circle, more, the container, the game room and the games
  // navigation controller, made visible in the window.
  virtual LaunchScreens createScreens() { return {}; }
  // Builds the tab bar from the flags [1, home, messenger, circle, more], only once.
  virtual void increaseTabbar(const platform::Value& /*flags*/) {}
  // Starts observing the keyboard and text-editing notifications.
  virtual void observeKeyboard() {}
  // The application's tab bar controller, once the tab bar is built; null before.
  virtual std::shared_ptr<platform::TabBarController> tabBarController() const { return nullptr; }

  // --- The welcome (sign-in and registration) screen
  // Presents it modally, creating it when it does not exist.
  virtual void presentWelcomeController() {}
  // Any thread.
  virtual bool welcomeExists() const { return false; }
  // Any thread: the welcome screen exists and is on screen.
  virtual bool welcomeShowing() const { return false; }
  // Ends its wait for the sign-in.
  virtual void welcomeStopwait() {}
  // Shows a sign-in error on it.
  virtual void welcomeShowError(const platform::String& /*text*/) {}
  // Dismisses it within the window flip named "firstSignin" and releases it.
  virtual void dismissWelcome() {}
  // The welcome screen's replies (100, 101, 102, 104, 105), on the network thread; nothing
  // when there is no welcome screen.
  virtual void welcomeHandleServerResponse(const platform::Value& /*packet*/) {}

  // --- Dialogs of the commands
  // The web dialog of the address (a page key or an address), shown animated over the
  // window (command 10005).
  virtual void showEmailBinding(const platform::String& /*address*/) {}
  // The application icon's badge number.
  virtual void setApplicationIconBadgeNumber(int32_t /*number*/) {}

  // --- Other screens and notices
  // The country calling-code picker, modally, with the application delegate as its
  // delegate (didSelectCountry).
  virtual void presentCountryPicker() {}
  // Dismisses the picker without animation.
  virtual void dismissCountryPicker() {}
  // A small splash notice over the window that stays (PSimpleSplashView).
  virtual void showSimpleSplashNotice(const platform::String& /*text*/) {}

  // --- Memory warning
  // Frees the widget image caches.
  virtual void freeWidgetCaches() {}
  // Frees the page controllers' web views (forced, none spared) and the web-view pool.
  virtual void freeWebViews() {}

  // --- The device's application object. Any thread.
  virtual bool isIdleTimerDisabled() const { return false; }
  virtual void setIdleTimerDisabled(bool /*disabled*/) {}
  virtual void setNetworkActivityIndicatorVisible(bool /*visible*/) {}
};

// The main tab bar's badges.
class TabBarBadges {
 public:
  virtual ~TabBarBadges() = default;
  // Removes the badge of every tab bar item (main thread).
  virtual void clearAllBadges() = 0;
  // The badge of the item of a tab (a MainTab position); an empty text removes it (main
  // thread).
  virtual void setBadgeValue(int32_t /*tab*/, const platform::String& /*value*/) {}
};

}  // namespace ombrix
