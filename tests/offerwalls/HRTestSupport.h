#pragma once
// What the HappyRewards tests share: a main thread on a manual clock, a fresh sandbox and
// bundle, a fixed device and locale, the API host pointed at a loopback server, every target
// reachable, a key window for the SDK's windows and alerts, and the SDK reset around each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "offerwalls/HappyRewards/HRAdvertising.h"
#include "offerwalls/HappyRewards/HRDataSource.h"
#include "offerwalls/HappyRewards/HRThreads.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "platform/net/Reachability.h"
#include "platform/store/StoreKit.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {

class HRTest : public testing::Test {
 protected:
  void SetUp() override {
    resetSdk();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"dev-1";
    device.model = u"iPhone";
    device.systemName = u"iPhone OS";
    device.systemVersion = u"3.1.3";
    platform::DeviceIdentity::setCurrent(device);
    platform::Locale::setCurrentIdentifier(u"de_CH");
    const auto app = home.path() / "Ombrix.app";
    platform::createDirectories(app / "images");
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleVersion</key><string>1.0-b</string>"
        "<key>CFBundleIdentifier</key><string>com.ombrix.client</string></dict></plist>\n";
    platform::writeFileAtomically(app / "Info.plist", platform::Data(plist.begin(), plist.end()));
    platform::Bundle::setResourceDirectory(app);
    platform::UserDefaults::resetStandardUserDefaults();
    reachable(true);
    HappyRewards::setApiHost("127.0.0.1:" + std::to_string(server.port()));
    window->makeKeyAndVisible();
  }

  void TearDown() override {
    resetSdk();
    window.reset();
    platform::setReachabilityQuery(nullptr);
    platform::Bundle::setResourceDirectory({});
    platform::Locale::setCurrentIdentifier(std::nullopt);
    platform::DeviceIdentity::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    HappyRewards::setApiHost("api.happyrewards.invalid");
  }

  static void resetSdk() {
    HRThreads::joinAll();
    HappyRewards::resetForTesting();
    HRAdvertising::resetForTesting();
    HRDataSource::setPageFetcher(nullptr);
    HRImageDownload::setLoader(nullptr);
    HRImageDownload::setDelay(0);
    HRImageCache::sharedCache().removeAllForTesting();
    platform::PaymentQueue::resetForTesting();
  }

  // Every target reachable (or none), announced to the started monitors.
  static void reachable(bool on) {
    platform::setReachabilityQuery([on](const platform::String&) -> std::optional<uint32_t> {
      return on ? platform::kReachabilityFlagsReachable : 0u;
    });
    platform::notifyReachabilityChanged();
  }

  bool pumpUntil(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition);
  }

  std::string apiPrefix() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

  // The alerts on screen, as "title|message".
  static std::vector<std::string> alerts() {
    std::vector<std::string> shown;
    for (const auto& alert : platform::AlertView::visibleAlerts()) {
      shown.push_back(platform::toUtf8(alert->title()) + "|" + platform::toUtf8(alert->message()));
    }
    return shown;
  }

  testsupport::UiTestEnvironment ui;
  testsupport::SandboxHome home;
  testsupport::HttpTestServer server;
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
};

}  // namespace ombrix
