#pragma once
// The one base of the offer SDK's tests, `OfferSdkFixture<MainThread>`: a known device, log
// lines at every level, the SDK's singletons fresh at the start and at the end, and at the end
// every request still under way cancelled as the SDK's end does it (nothing is waited for
// then) and the services back to their defaults. `MainThread` readies the main thread:
// `SdkMainThread` for the SDK alone (`OfferSdkTest`), `kittest::KitTest` for its screens.
// `restart()` reloads the user defaults from their file, as a new run.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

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
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace offersdktest {

inline constexpr double kFixedNow = 1262304000;
inline const platform::String kDeviceTag = u"0123456789abcdef0123456789abcdef01234567";

// The SDK alone on this thread: its loop is the main one and runs on the wall clock, fixed at
// kFixedNow (2010-01-01); the user defaults are fresh, in a sandbox.
class SdkMainThread : public ::testing::Test {
 protected:
  SdkMainThread() {
    platform::RunLoop::setMainThisThread();  // the SDK's state belongs to the main thread
    platform::UserDefaults::resetStandardUserDefaults();
    platform::Clock::setShared(clock);
  }
  ~SdkMainThread() override {
    platform::Clock::setShared(nullptr);
    platform::UserDefaults::resetStandardUserDefaults();
    platform::NotificationCenter::resetDefaultCenterForTesting();
    platform::RunLoop::resetMainForTesting();
  }

  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kFixedNow);
  testsupport::ConsoleCapture console;
};

template <class MainThread>
class OfferSdkFixture : public MainThread {
 protected:
  OfferSdkFixture() {
    platform::DeviceIdentity device;
    device.uniqueIdentifier = kDeviceTag;
    device.model = u"iPhone";
    device.systemVersion = u"3.1.3";
    platform::DeviceIdentity::setCurrent(device);
    ombrix::RUVLog::setLogThreshold(5);
    resetSingletons();
  }
  ~OfferSdkFixture() override {
    ombrix::VazavuDeruded::cancelRequests();
    resetSingletons();
    resetServices();
    ombrix::RUVLog::setLogThreshold(ombrix::RUVLog::kDefaultThreshold);
    platform::DeviceIdentity::resetForTesting();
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
  // The service calls go to a test server on loopback.
  static void pointServiceAt(uint16_t port) {
    ombrix::RUV_WSCentralObj::setServiceHost(
        platform::fromUtf8("127.0.0.1:" + std::to_string(port)));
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
};

using OfferSdkTest = OfferSdkFixture<SdkMainThread>;

}  // namespace offersdktest
