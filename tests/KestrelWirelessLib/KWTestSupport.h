/*
 * Gives the tests a shared gtest fixture and two string converters. SetUp installs the clock and
 * clears process-wide state; TearDown clears it again, so nothing set here carries over to the
 * next test. A derived fixture calls the base SetUp before its own setup and the base TearDown
 * after its own cleanup. Report URLs flow from the submit operation's observer into a list under a
 * mutex, which the test reads as a copy.
 */
#pragma once
// What every Kestrel test starts from: a sandbox home (the store and the images live in its
// documents folder), a manual clock, production run mode with logging off, the default
// servers, and no shared cache manager left from another test.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWServers.h"
#include "KestrelWirelessLib/KWSubmitReportOperation.h"
#include "KestrelWirelessLib/Reachability.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/Image.h"
#include "platform/net/CookieStore.h"
#include "platform/net/Reachability.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace kwtest {

class KestrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The URL tests see this starting time again as _ts=1800000000.
    clock = std::make_shared<platform::ManualClock>(1'800'000'000.0);
    platform::Clock::setShared(clock);
    ombrix::KWSetRunMode(0);
    ombrix::KWSetLogging(false);
    ombrix::KWServers::resetForTesting();
    ombrix::KWCacheManager::resetSharedForTesting();
    ombrix::KWCacheManager::setDatabaseVfsForTesting("");
    ombrix::KWAd::setImageLoader(nullptr);
    // The observer captures this, so TearDown has to unset it before the fixture is destroyed. The
    // lock allows reports to arrive on a different thread from the test body.
    ombrix::KWSubmitReportOperation::setObserver([this](const platform::URL& url) {
      std::lock_guard lock(reportsMutex_);
      reports_.push_back(url);
    });
    ombrix::Reachability::resetForTesting();
    platform::CookieStore::resetSharedForTesting();
  }
  void TearDown() override {
    ombrix::KWCacheManager::resetSharedForTesting();
    ombrix::KWCacheManager::setDatabaseVfsForTesting("");
    ombrix::KWAd::setImageLoader(nullptr);
    ombrix::Reachability::resetForTesting();
    platform::setReachabilityQuery(nullptr);
    ombrix::KWSubmitReportOperation::setObserver(nullptr);
    ombrix::KWServers::resetForTesting();
    ombrix::KWSetRunMode(0);
    platform::Clock::setShared(nullptr);
  }

  ombrix::KWCacheManager& manager() { return ombrix::KWCacheManager::sharedKWCacheManager(); }
  std::filesystem::path kestrelFolder() const {
    return platform::documentsDirectory() / "KestrelWireless";
  }
  // Parsed ads fetch no creative.
  static void withoutImages() {
    ombrix::KWAd::setImageLoader([](const ombrix::KWAd&, const platform::Dictionary&) {
      return std::shared_ptr<platform::Image>();
    });
  }
  static std::string pngBytes(int width = 4, int height = 2) {
    const auto image = platform::Image::create(width, height);
    const std::optional<platform::Data> png = image->pngData();
    return std::string(png->begin(), png->end());
  }

  // The serve-report URLs submitted since the test began.
  std::vector<platform::URL> reportedURLs() {
    // The copy is taken under the lock, so the caller can walk it while further reports arrive.
    std::lock_guard lock(reportsMutex_);
    return reports_;
  }

  // As a member, the sandbox home exists before SetUp runs and is still there throughout TearDown.
  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock;

 private:
  std::mutex reportsMutex_;
  std::vector<platform::URL> reports_;
};

inline platform::Data bytesOf(const std::string& text) {
  return platform::Data(text.begin(), text.end());
}

inline std::string utf8(const platform::String& text) {
  return platform::toUtf8(text);
}

}  // namespace kwtest
