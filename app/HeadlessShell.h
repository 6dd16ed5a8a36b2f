#pragma once
// Stand-ins for the screens and services that later subsystems provide, so that the client's
// own start-up runs headless: each one keeps the state the shell asks about and logs, through
// Tracer, what a person would have seen (the welcome screen, the splash, alerts).
//
// The welcome stand-in signs in with the credentials given on the command line, as the
// welcome page does when the user types them; the retry alert's "Reconnect" is a line on
// standard input. The crash reporter is the real one (OMXCrashReport), installed in
// install().
#include <atomic>
#include <memory>
#include <mutex>

#include "core/CmdDelegate.h"
#include "core/OmbrixAppDelegate.h"
#include "core/ShellServices.h"
#include "platform/foundation/String.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OMXWebPageManager.h"

namespace ombrixapp {

struct Credentials {
  platform::String phone;
  platform::String password;
  bool given() const { return !phone.empty() && !password.empty(); }
};

class HeadlessSplash : public ombrix::SplashView {
 public:
  void setTitle(const platform::String& title) override;
  void setContent(const platform::String& content) override;
  bool visible() const override { return visible_.load(); }
  void show() override;
  void refresh() override;
  void hide() override;

 private:
  // Logs what the splash shows; a refresh that changes nothing stays quiet.
  void logShown(const char* verb, bool onlyWhenChanged);
  mutable std::mutex mutex_;
  platform::String title_;
  platform::String content_;
  platform::String logged_;
  std::atomic<bool> visible_{false};
};

class HeadlessAlerts : public ombrix::ShellAlerts {
 public:
  void showMessageBox(int32_t icon, const platform::String& text) override;
  void showRetryAlert(const platform::String& text, const platform::String& button) override;
  // "Reconnect" of the retry alert when it is on screen (main thread).
  void pressReconnect();

 private:
  bool retryOnScreen_ = false;  // main thread
};

class HeadlessScreens : public ombrix::MainScreens {
 public:
  explicit HeadlessScreens(Credentials credentials) : credentials_(std::move(credentials)) {}

  void initResources() override;
  void freeWidgetCaches() override;
  void createWindow() override;
  ombrix::LaunchScreens createScreens() override;
  void increaseTabbar(const platform::Value& flags) override;
  void observeKeyboard() override {}

  void presentWelcomeController() override;
  bool welcomeExists() const override { return welcome_.load(); }
  bool welcomeShowing() const override { return welcome_.load(); }
  void welcomeStopwait() override;
  void welcomeShowError(const platform::String& text) override;
  void dismissWelcome() override;

  void presentCountryPicker() override;
  void dismissCountryPicker() override;
  void showSimpleSplashNotice(const platform::String& text) override;

  bool isIdleTimerDisabled() const override { return idleTimerDisabled_.load(); }
  void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled_.store(disabled); }

 private:
  Credentials credentials_;
  std::atomic<bool> welcome_{false};
  std::atomic<bool> idleTimerDisabled_{false};
  bool tabBarBuilt_ = false;      // main thread
  bool credentialsUsed_ = false;  // main thread
};

// Logs what the connection observers hear.
class ConnectionLogger : public ombrix::OmbrixConnectionStateDelegate {
 public:
  void connectionResumed() override;
  void connectionLost() override;
  void sessionKeyUpdated() override;
};

// The services of the shell, wired for a headless run.
struct HeadlessShell {
  std::shared_ptr<HeadlessSplash> splash = std::make_shared<HeadlessSplash>();
  std::shared_ptr<HeadlessAlerts> alerts = std::make_shared<HeadlessAlerts>();
  std::shared_ptr<HeadlessScreens> screens;
  ConnectionLogger connectionLogger;
  // The web layer: page databases, the page store (made at install) and the web cache (made
  // by the application delegate on first use).
  std::shared_ptr<ombrix::OMXWebDatabaseManager> webDatabases;
  std::shared_ptr<ombrix::OMXWebPageManager> webPages;

  explicit HeadlessShell(Credentials credentials)
      : screens(std::make_shared<HeadlessScreens>(std::move(credentials))) {}
  // Installs everything on ombrix(); the web layer's storage goes in the storage folder.
  void install();
  void uninstall();

 private:
  void installWebLayer(ombrix::OmbrixAppDelegate& app, ombrix::ShellServices& services);
};

}  // namespace ombrixapp
