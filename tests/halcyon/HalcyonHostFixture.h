#pragma once
// A Halcyon host on the script page host in a sandbox: a manual clock, a device identity of
// our own, the application's key window, the network answer the test sets, and scripts of
// our own in the store before the controller boots (a quiet boot script that records its
// arguments, a client that records what it is asked) unless a test wants the built-in ones.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "halcyon/Base64.h"
#include "halcyon/HCAnswers.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCDownloadQueue.h"
#include "halcyon/HCFileCommands.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {

// The tests' way past the content controller's public surface: the narrow interfaces its
// command set and parts reach it by, two of its parts, and the few internals a test sets up
// or looks at.
struct HCContentControllerTestAccess {
  static JavascriptBridgeDelegate::Owner& commandsOwner(HCContentController& c) { return c; }
  static HCBrowserBar::Owner& barOwner(HCContentController& c) { return c; }
  static HCMenuButton::Owner& menuOwner(HCContentController& c) { return c; }
  static HCAnimationCommands::Owner& animationOwner(HCContentController& c) { return c; }
  static HCMenuButton& menuButton(HCContentController& c) { return c.menuButton_; }
  static HCBrowserBar& browserBar(HCContentController& c) { return c.browserBar_; }
  static const std::shared_ptr<HCMessageBox>& loadingScreen(const HCContentController& c) {
    return c.loadingScreen_;
  }
  static bool hasClientPreRollCheckInTimer(const HCContentController& c) {
    return c.checkInTimer_ != 0;
  }
  static bool isLoading(const HCContentController& c) { return c.isLoading_; }
  static uint32_t markedVisibilityFlags(const HCContentController& c) {
    return c.markedVisibilityFlags_;
  }
  static void mark(HCContentController& c, uint32_t bits, bool visible) { c.mark(bits, visible); }
  static void cancelAdDisplay(HCContentController& c) { c.cancelAdDisplay(); }
};

}  // namespace ombrix

namespace ombrix::testing_halcyon {

using ContentAccess = HCContentControllerTestAccess;

constexpr char16_t kRecordingBoot[] =
    u"var bootArgs = null; function boot() { bootArgs = Array.prototype.join.call(arguments, '|'); "
    u"}";
constexpr char16_t kRecordingClient[] =
    u"var asked = []; function displayAd(r, i) { asked.push('displayAd ' + r + ',' + i); }"
    u" function prefetchAd() { asked.push('prefetchAd'); }"
    u" function shutdown() { asked.push('shutdown'); }";

struct RecordingHalcyonDelegate : HalcyonDelegate {
  void halcyonDisplayWillOpen() override { events.push_back("willOpen"); }
  void halcyonDisplayWillClose() override { events.push_back("willClose"); }
  void halcyonConnectionFailed() override { events.push_back("connectionFailed"); }
  void halcyonAdDisplayFailed() override { events.push_back("adDisplayFailed"); }
  size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
  std::vector<std::string> events;
};

class HalcyonHostTest : public ::testing::Test {
 protected:
  HalcyonHostTest() {
    // Halcyon's allowance is the process's: each test starts with its whole time.
    platform::OutsideSource::resetAllForTesting();
    platform::DeviceIdentity identity;
    identity.uniqueIdentifier = u"UID-1";
    identity.model = u"Phone";
    identity.systemVersion = u"3.1.2";
    platform::DeviceIdentity::setCurrent(identity);
    // Halcyon's allowance measures and waits on the test's clock, fresh for each test.
    platform::Clock::setShared(env.clock);
    platform::OutsideSource::resetAllForTesting();
    platform::Application::shared().setStatusBarHidden(true);
    appWindow->makeKeyAndVisible();
    setNetwork(2);
  }
  ~HalcyonHostTest() override {
    HCResetForTesting();
    env.runUntilIdle();
    platform::setReachabilityQuery({});
    platform::DeviceIdentity::resetForTesting();
    platform::OutsideSource::resetAllForTesting();
    platform::Clock::setShared(nullptr);
  }

  // 0: no network; 1: carrier data; 2: WiFi.
  void setNetwork(int kind) {
    platform::setReachabilityQuery([kind](const platform::String&) -> std::optional<uint32_t> {
      if (kind == 0) return 0u;
      return platform::kReachabilityFlagsReachable |
             (kind == 1 ? platform::kReachabilityFlagsTransientConnection |
                              platform::kReachabilityFlagsIsWWAN
                        : 0u);
    });
  }
  void storeScripts(const platform::String& boot, const platform::String& client) {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    store->setScript(u"boot.js", Base64::base64StringWithString(boot));
    store->setScript(u"client.js", Base64::base64StringWithString(client));
  }
  // A controller on the recording scripts, its boot page loaded.
  HCController* start(uint64_t id = 7) {
    storeScripts(kRecordingBoot, kRecordingClient);
    HCController* controller = HCInit(id);
    HCSetDelegate(&delegate);
    env.runUntilIdle();
    return controller;
  }
  HCContentController& content() { return *HCControllerInstance()->contentController(); }
  // The content controller as the command set reaches it: as the page drives it.
  JavascriptBridgeDelegate::Owner& contentHost() { return ContentAccess::commandsOwner(content()); }
  platform::String eval(const platform::String& script) {
    return content().webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  void loadClient() {
    content().loadScript(HCController::localFileBasePath() / "client.js", u"");
    env.runUntilIdle();
  }
  // Runs what the page queued.
  void poll() {
    content().jsBridge()->poll();
    env.runUntilIdle();
  }

  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::Window> appWindow =
      std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  RecordingHalcyonDelegate delegate;
};

}  // namespace ombrix::testing_halcyon
