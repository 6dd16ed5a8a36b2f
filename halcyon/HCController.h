#pragma once
// The Halcyon SDK's public entry points and the one controller behind them. The controller
// owns the SDK's window, the application identifier, the ad server's base URL, the store and
// the content controller; it boots the client when it is made, asks the client to show an ad,
// puts the content controller over the application's window and takes it away again, and
// passes events on to the application's HalcyonDelegate.
//
// Threads: the main thread only (entry points, timers, web view and bridge callbacks).
// Ownership: the entry points own the controller; the delegate is not owned.
#include <cstdint>
#include <memory>
#include <optional>

#include "halcyon/HCDatabase.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ombrix {

class HCContentController;
class JavascriptBridge;

// What the application hears from the SDK; every operation is optional.
class HalcyonDelegate {
 public:
  virtual ~HalcyonDelegate() = default;
  virtual void halcyonDisplayWillOpen() {}
  virtual void halcyonDisplayDidOpen() {}
  virtual void halcyonDisplayWillClose() {}
  virtual void halcyonDisplayDidClose() {}
  virtual void halcyonConnectionFailed() {}
  virtual void halcyonAdDisplayFailed() {}
  virtual void halcyonDidReceiveMemoryWarning() {}
};

// Entry points. Before HCInit with a non-zero identifier they act on no controller (and
// HCDisplayAd answers false); the delegate and rotation are kept for the controller made
// later. HCDealloc keeps identifier, server, delegate and rotation.
class HCController;
HCController* HCInit(uint64_t applicationID);
HCController* HCInitWithCustomServer(uint64_t applicationID, const char* server);
HCController* HCControllerInstance();
void HCSetDelegate(HalcyonDelegate* delegate);
void HCSetRelativeRotation(float degrees);
void HCSetTimeout(int seconds);
bool HCDisplayAd();
void HCDealloc();
// HCDealloc, and the kept identifier, server, delegate and rotation forgotten (tests).
void HCResetForTesting();

class HCController : public platform::ViewController, public HalcyonDelegate {
 public:
  static constexpr char16_t kSdkVersion[] = u"2.3.1";
  // The SDK's default ad server host (there is no real one; tests and tools point it at theirs).
  static constexpr char16_t kDefaultServerHost[] = u"halcyon.invalid";
  static constexpr double kPreRollCheckInSeconds = 10;
  // The level of alert windows, above the application's.
  static constexpr float kWindowLevelAlert = 2000;
  // The release drain gives up after this many polls of a client that keeps queueing.
  static constexpr int kMaximumReleasePolls = 100;

  // Made by the entry points: the store opens (it throws when it cannot), the client boots.
  static std::shared_ptr<HCController> create(int64_t applicationID,
                                              const std::optional<platform::String>& server);
  ~HCController() override;
  const char* className() const override { return "HCController"; }

  static HCController* sharedController();
  // The server used when HCInit names none: "http://" + host + "/AdBridgeServer". The host (an
  // authority, "name:port" allowed) is a setting; empty restores kDefaultServerHost.
  static void setDefaultServerHost(platform::String authority);
  static platform::String defaultServerURL();
  static platform::String sdkVersion() { return kSdkVersion; }
  // The installed client's version (setting "clientVersion"); absent when never set.
  std::optional<platform::String> clientVersion();
  void setClientVersion(const platform::String& version);
  // The name Halcyon's folder is served under ("ombrix-local://halcyon/").
  static constexpr platform::StringView kLocalFolderName = u"halcyon";
  // Halcyon's own folder, "halcyon" in the documents folder: every file its scripts name,
  // write, download or unpack is inside it, and it is served alone as "ombrix-local://halcyon".
  static std::filesystem::path localFileBasePath();
  static platform::String localFileBaseURL();
  // The address a page of ours loads a file of that folder by (its pages have the folder's
  // origin, none shared with other local files); absent for a file outside it.
  static std::optional<platform::URL> localFileURL(const std::filesystem::path& file);

  const platform::String& serverURL() const { return serverURL_; }
  void setServerURL(platform::String url) { serverURL_ = std::move(url); }
  int64_t applicationID() const { return applicationID_; }
  void setApplicationID(int64_t id) { applicationID_ = id; }
  const std::shared_ptr<platform::Window>& hcWindow() const { return hcWindow_; }
  platform::Window* appWindow() const { return appWindow_; }
  HalcyonDelegate* delegate() const { return delegate_; }
  void setDelegate(HalcyonDelegate* delegate) { delegate_ = delegate; }
  HCDatabase& database() const { return *database_; }
  const std::shared_ptr<HCContentController>& contentController() const {
    return contentController_;
  }

  // Properties by key for the client: "serverURL", "applicationID". An unknown key is logged;
  // its value is absent.
  platform::Value valueForKey(const platform::String& key) const;
  void setValueForKey(const platform::String& key, const platform::Value& value);

  void displayAdView();
  void makeKeyWindow();
  void resignKeyWindow();
  void presentController(const std::shared_ptr<platform::ViewController>& controller,
                         bool animated);
  void dismissController(const std::shared_ptr<platform::ViewController>& controller,
                         bool animated);
  // 0 not reachable, 1 carrier data, 2 WiFi.
  int32_t serverReachability() const;
  void didReceiveReleaseMessage();

  // HalcyonDelegate: each passed on to the application's delegate.
  void halcyonDisplayWillOpen() override;
  void halcyonDisplayDidOpen() override;
  void halcyonDisplayWillClose() override;
  void halcyonDisplayDidClose() override;
  void halcyonConnectionFailed() override;
  void halcyonAdDisplayFailed() override;
  void halcyonDidReceiveMemoryWarning() override;

  HCController();  // for make_shared; use create()

 private:
  void initWithAppID(int64_t applicationID, const std::optional<platform::String>& server);

  platform::String serverURL_;
  int64_t applicationID_ = 0;
  std::shared_ptr<platform::Window> hcWindow_;
  platform::Window* appWindow_ = nullptr;
  HalcyonDelegate* delegate_ = nullptr;
  std::unique_ptr<HCDatabase> database_;
  std::shared_ptr<HCContentController> contentController_;
};

// The reachability of the default route, as the SDK reads it: 0 none, 1 carrier data, 2 WiFi.
int32_t hcInternetConnectionStatus();

}  // namespace ombrix
