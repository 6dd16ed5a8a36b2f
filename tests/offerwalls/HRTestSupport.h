#pragma once
// What the HappyRewards tests share: the offer-wall base (a main thread on a manual clock, the
// loopback server, a window), a fresh sandbox and bundle, a fixed device and locale, the API
// host pointed at the server, every target reachable, the window made key for the SDK's windows
// and alerts, and the SDK reset around each test.
#include "tests/support/TestPrelude.h"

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
#include "tests/offerwalls/OfferWallFixture.h"
#include "tests/support/TempDir.h"

namespace ombrix {

class HRTest : public OfferWallTest {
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
    HappyRewards::setApiHost(loopbackHost());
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

  std::string apiPrefix() const { return "http://" + loopbackHost(); }

  // The alerts on screen, as "title|message".
  static std::vector<std::string> alerts() {
    std::vector<std::string> shown;
    for (const auto& alert : platform::AlertView::visibleAlerts()) {
      shown.push_back(platform::toUtf8(alert->title()) + "|" + platform::toUtf8(alert->message()));
    }
    return shown;
  }

  testsupport::SandboxHome home;
};

}  // namespace ombrix
