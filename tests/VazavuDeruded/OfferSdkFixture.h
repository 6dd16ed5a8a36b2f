#pragma once
// A fresh offer SDK for one test: its own sandbox (user defaults), a known device, the wall
// clock fixed at 1262304000 (2010-01-01), log lines captured at every level, and new core and
// model cache singletons. `restart()` reloads the user defaults from their file, as a new run.
#include <gtest/gtest.h>

#include <memory>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <thread>

#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"

namespace offersdktest {

inline constexpr double kFixedNow = 1262304000;
inline const platform::String kDeviceTag = u"0123456789abcdef0123456789abcdef01234567";

class OfferSdkTest : public ::testing::Test {
 protected:
  OfferSdkTest() {
    platform::RunLoop::setMainThisThread();  // the SDK's state belongs to the main thread
    platform::UserDefaults::resetStandardUserDefaults();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = kDeviceTag;
    device.model = u"iPhone";
    device.systemVersion = u"3.1.3";
    platform::DeviceIdentity::setCurrent(device);
    platform::Clock::setShared(clock);
    ombrix::RUVLog::setLogThreshold(5);
    resetSingletons();
  }
  ~OfferSdkTest() override {
    // Fetches still under way hold themselves until they end; their server is gone by now,
    // so they fail within a few turns of the loop and let go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      if (!platform::RunLoop::current().runFor(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ombrix::VDGWebServiceFetcher::runningCount() == 0) break;
    }
    resetSingletons();
    resetServices();
    ombrix::RUVLog::setLogThreshold(ombrix::RUVLog::kDefaultThreshold);
    platform::Clock::setShared(nullptr);
    platform::DeviceIdentity::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
    platform::NotificationCenter::resetDefaultCenterForTesting();
    platform::RunLoop::resetMainForTesting();
  }

  static void resetSingletons() {
    ombrix::VazavuDeruded::resetForTesting();
    ombrix::RUVShadow::resetSharedInstanceForTesting();
    ombrix::LocalPurchasedItems::resetSharedInstanceForTesting();
    ombrix::SqliteController::resetSharedInstanceForTesting();
    ombrix::RUVWebServiceInterface::resetSharedInstanceForTesting();
    ombrix::RUVPagingCounters::resetForTesting();
    ombrix::RUVModelController::resetSharedInstanceForTesting();
    ombrix::RUVUtil::resetForTesting();
  }
  // The services the core reaches: back to the defaults.
  static void resetServices() {
    ombrix::RUVScreenServices::install(nullptr);
    ombrix::RUVAdMediation::install(nullptr);
    ombrix::RUVBeaconService::install(nullptr);
    ombrix::RUV_WSCentralObj::setServiceHost(ombrix::RUV_WSCentralObj::kDefaultServiceHost);
  }
  // A new run: the defaults come back from their file, the singletons start again.
  static void restart() {
    platform::UserDefaults::standardUserDefaults().synchronize();
    platform::UserDefaults::resetStandardUserDefaults();
    resetSingletons();
  }
  static platform::UserDefaults& defaults() {
    return platform::UserDefaults::standardUserDefaults();
  }

  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kFixedNow);
  testsupport::ConsoleCapture console;
};

}  // namespace offersdktest
