#pragma once
// The neighbours that the application shell drives at start-up, sign-in, reconnection and
// shutdown, each reached through a narrow interface: the splash, the application's alerts,
// the main screens, the crash reporter, the Orbis session, the voice client and the page
// store and page databases. The application (app/) installs the real objects before the
// launch (OmbrixAppDelegate::setShellServices); a slot left empty gets an object that does
// nothing, so the shell never checks for absence.
//
// Threads: each operation says where it is called. Those marked "any thread" may be called
// from the network thread; their implementations hand view work to the main thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/AdViews.h"
#include "core/AppServices.h"
#include "core/OfferWalls.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The one splash overlay (PSplashView) that covers the screen while the client signs in,
// reconnects or clears its caches. Any thread: show, refresh and hide hand their view work
// to the main thread without waiting (the network thread calls them, and must never wait for
// the main thread, which stops it at termination).
class SplashView {
 public:
  virtual ~SplashView() = default;
  virtual void setTitle(const platform::String& title) { (void)title; }
  virtual void setContent(const platform::String& content) { (void)content; }
  virtual bool visible() const { return false; }
  virtual void show() {}
  virtual void refresh() {}
  virtual void hide() {}
  // The background colour of the message box, a theme colour id (launch).
  virtual void setMessageBoxColorId(int32_t colorId) { (void)colorId; }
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
  virtual void showMessageBox(int32_t icon, const platform::String& text) {
    (void)icon;
    (void)text;
  }
  // The retry alert (icon 1, alert) with the text and one button; made on first use and
  // shown over the window unless it is on screen already.
  virtual void showRetryAlert(const platform::String& text, const platform::String& button) {
    (void)text;
    (void)button;
  }
};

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
  // Home, messenger, circle, more, the container, the game room and the games
  // navigation controller, made visible in the window.
  virtual LaunchScreens createScreens() { return {}; }
  // Builds the tab bar from the flags [1, home, messenger, circle, more], only once.
  virtual void increaseTabbar(const platform::Value& flags) { (void)flags; }
  // Starts observing the keyboard and text-editing notifications.
  virtual void observeKeyboard() {}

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
  virtual void welcomeShowError(const platform::String& text) { (void)text; }
  // Dismisses it within the window flip named "firstSignin" and releases it.
  virtual void dismissWelcome() {}

  // --- Other screens and notices
  // The country calling-code picker, modally, with the application delegate as its
  // delegate (didSelectCountry).
  virtual void presentCountryPicker() {}
  // Dismisses the picker without animation.
  virtual void dismissCountryPicker() {}
  // A small splash notice over the window that stays (PSimpleSplashView).
  virtual void showSimpleSplashNotice(const platform::String& text) { (void)text; }

  // --- Memory warning
  // Frees the widget image caches.
  virtual void freeWidgetCaches() {}
  // Frees the page controllers' web views (forced, none spared) and the web-view pool.
  virtual void freeWebViews() {}

  // --- The device's application object. Any thread.
  virtual bool isIdleTimerDisabled() const { return false; }
  virtual void setIdleTimerDisabled(bool disabled) { (void)disabled; }
  virtual void setNetworkActivityIndicatorVisible(bool visible) { (void)visible; }
};

// The crash reporter (OMXCrashReport).
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  // Enables the reporter; on success its own uncaught-exception handler replaces the
  // start-up's.
  virtual void injectCrashReport() {}
  // Sends the pending crash log (405) through sendPacket, if there is one.
  virtual void sendCrashReport() {}
};

// The Orbis session (OBSession), created at launch with the application's key and secret.
class OrbisSession {
 public:
  virtual ~OrbisSession() = default;
  // Restores the stored session; true when there was one.
  virtual bool resume() { return false; }
  virtual bool isConnected() const { return false; }
  virtual void logout() {}
  virtual platform::String sessionKey() const { return {}; }
};
// Makes the session with the key and secret; the application delegate is its delegate: the
// session calls OmbrixAppDelegate::sessionDidLogin when it has signed in.
using OrbisSessionFactory = std::function<std::shared_ptr<OrbisSession>(
    const platform::String& applicationKey, const platform::String& secret)>;

// The voice-call client (OmbrixVoip), pumped by the network thread every slice.
class VoiceClient {
 public:
  virtual ~VoiceClient() = default;
  // True when a new voice connection should be made now.
  virtual bool startNewConnection() { return false; }
  virtual void connect() {}
  virtual void startVOIP() {}
  // 1 while the voice connection is open.
  virtual int32_t conStatus() const { return 0; }
  virtual void sendBufferedData() {}
  virtual bool shouldStop() { return false; }
  virtual void stopVOIP() {}
  virtual bool readyToSendVoice() const { return false; }
  virtual void sendData(const platform::Data& data) { (void)data; }
};

// The page store (OMXWebPageManager).
class WebPageManager {
 public:
  virtual ~WebPageManager() = default;
  // Sends [106, bundle identifier, 139, page-store version].
  virtual void sendUpdateRequest() {}
};

// The page databases (OMXWebDatabaseManager).
class WebDatabaseManager {
 public:
  virtual ~WebDatabaseManager() = default;
  // Closes every page database (termination).
  virtual void releaseAllDBs() {}
};

// What the device says about itself, sent with command 77: the platform's one identity.
using DeviceDescription = platform::DeviceIdentity;

// Everything the application installs on the shell before the launch.
struct ShellServices {
  std::shared_ptr<SplashView> splash;
  std::shared_ptr<ShellAlerts> alerts;
  std::shared_ptr<MainScreens> screens;
  std::shared_ptr<CrashReporter> crashReporter;
  OrbisSessionFactory orbisSessionFactory;
  std::shared_ptr<VoiceClient> voip;
  std::shared_ptr<WebPageManager> webPageManager;
  std::shared_ptr<WebDatabaseManager> webDatabaseManager;
  std::shared_ptr<OfferWalls> offerWalls;
  std::shared_ptr<AdViews> adViews;
};

}  // namespace ombrix
