#pragma once
// A fresh Ardent SDK for one test: its own sandbox (documents, user defaults), a known device,
// a manual wall clock, a temporary bundle, every Ardent host served by one fake server on
// loopback, log lines captured, and new shared objects. `restart()` forgets the shared objects
// as a new run of the process does, keeping the sandbox.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "ardent/ArdentAd.h"
#include "ardent/ArdentAppData.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentLocationManager.h"
#include "ardent/ArdentSettings.h"
#include "ardent/ArdentURLDownload.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocationManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "tests/support/ArdentServer.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace ardenttest {

inline constexpr double kNow = 1262304000;  // 2010-01-01
inline const platform::String kDeviceId = u"0123456789abcdef0123456789abcdef01234567";

inline std::vector<std::string> ardentHostNames() {
  std::vector<std::string> names = {platform::toUtf8(ombrix::ArdentSettings::adRequestHost()),
                                    platform::toUtf8(ombrix::ArdentSettings::mediaHost()),
                                    platform::toUtf8(ombrix::ArdentSettings::affiliateHost())};
  for (const platform::String& store : ombrix::ArdentSettings::storeHosts())
    names.push_back(platform::toUtf8(store));
  return names;
}

class ArdentTest : public ::testing::Test {
 protected:
  ArdentTest() {
    platform::RunLoop::setMainThisThread();
    ombrix::ArdentSettings::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = kDeviceId;
    device.model = u"iPhone";
    device.systemName = u"iPhone OS";
    device.systemVersion = u"3.1.3";
    device.machine = u"iPhone2,1";
    platform::DeviceIdentity::setCurrent(device);
    platform::Clock::setShared(clock);
    platform::Bundle::setResourceDirectory(bundle.path());
    platform::UserDefaults::standardUserDefaults().setObject(
        platform::Value::array({platform::Value(u"en")}), u"AppleLanguages");
    platform::UserDefaults::standardUserDefaults().setObject(platform::Value(u"en_US"),
                                                             u"AppleLocale");
    platform::LocationManager::setLocationServicesEnabled(true);
    platform::LocationManager::setCachedLocation(std::nullopt);
    platform::Application::resetForTesting();
    restart();
  }
  ~ArdentTest() override {
    // Answers still being parsed are handed over on this loop before the next test's.
    EXPECT_TRUE(pumpUntil([] { return ombrix::ArdentAd::parsesInFlight() == 0; }, 10))
        << "a parse never handed its answer over";
    platform::RunLoop::current().runFor(0);
    ombrix::ArdentAd::setParseHookForTesting(nullptr);
    restart();
    ombrix::ArdentAd::endParsing();
    platform::Application::resetForTesting();
    platform::Clock::setShared(nullptr);
    platform::DeviceIdentity::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    platform::Bundle::setResourceDirectory({});
    ombrix::ArdentSettings::resetForTesting();
    platform::RunLoop::resetMainForTesting();
  }

  // A new run of the process: the shared objects go, the files stay.
  static void restart() {
    ombrix::ArdentLocalizer::resetForTesting();
    ombrix::ArdentLocationManager::resetForTesting();
    ombrix::ArdentAppData::resetForTesting();
    ombrix::ArdentURLDownload::resetUserAgentForTesting();
  }

  bool pumpUntil(const std::function<bool()>& condition, double capSeconds = 30) {
    return testsupport::pumpUntil(platform::RunLoop::current(), condition, capSeconds, 0.01);
  }
  // Lets what is under way end, so that a test can then check that nothing more happens:
  // every parse handed over, every request answered, and what they handed the loop run, until
  // nothing is left. Timers wait for the manual clock.
  void settle() {
    const auto idle = [] {
      return ombrix::ArdentAd::parsesInFlight() == 0 && platform::HttpClient::runningTasks() == 0;
    };
    for (;;) {
      ASSERT_TRUE(pumpUntil(idle)) << "a parse or a request never ended";
      platform::RunLoop::current().runFor(0);
      if (idle()) return;
    }
  }

  void writeInfoPlist(const std::string& body) {
    std::ofstream(bundle.path() / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << body
        << "</dict></plist>\n";
    platform::Bundle::setResourceDirectory(bundle.path());
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  testsupport::SandboxHome home;
  testsupport::TempDir bundle;
  testsupport::ConsoleCapture console;
  testsupport::ArdentServer server{ardentHostNames()};
};

}  // namespace ardenttest
