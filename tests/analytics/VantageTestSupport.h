/*
 * Puts known values into the process-wide settings that the SDK reads, so that its reports can be
 * compared byte for byte. SetUp clears the SDK and then installs the values; TearDown clears it
 * again while they still hold, and only then withdraws them. Tests move time through the shared
 * clock object and may add store metadata before they start a session.
 */
#pragma once
// What the Vantage tests share: a fresh sandbox and bundle, a manual clock at a fixed start,
// a fixed device, locale and time zone, and the SDK reset before and after.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "tests/support/TempDir.h"

namespace ombrix {

class VantageTest : public testing::Test {
 protected:
  // Seconds; reports carry it in milliseconds, as 0x18bcfe56800.
  static constexpr double kT0 = 1'700'000'000.0;

  void SetUp() override {
    VantageAPI::resetForTesting();
    // The SDK gets the same object the test holds, so clock->advance is seen by both.
    platform::Clock::setShared(clock);
    platform::DeviceIdentity device;
    // Reports show this as "IPHONEabc".
    device.uniqueIdentifier = u"abc";
    platform::DeviceIdentity::setCurrent(device);
    platform::Locale::setCurrentIdentifier(u"en_US");
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::fixed(3600, u"Europe/Zurich"));
    const auto app = bundleRoot.path() / "Ombrix.app";
    platform::createDirectories(app);
    writeText(app / "Info.plist", plist("<key>CFBundleVersion</key><string>1.0</string>"));
    platform::Bundle::setResourceDirectory(app);
  }

  void TearDown() override {
    // This goes first, while the clock and the bundle are still in place.
    VantageAPI::resetForTesting();
    platform::Bundle::setResourceDirectory({});
    platform::TimeZone::setDefaultTimeZone(std::nullopt);
    platform::Locale::setCurrentIdentifier(std::nullopt);
    platform::DeviceIdentity::resetForTesting();
    platform::Clock::setShared(nullptr);
  }

  // The body is inserted unescaped, so it must be ready-made key and value elements.
  static std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>\n";
  }
  static void writeText(const std::filesystem::path& path, const std::string& text) {
    platform::writeFileAtomically(path, platform::Data(text.begin(), text.end()));
  }
  // The file lies beside Ombrix.app, not inside it, and the purchase date sits one dictionary
  // deeper than the other values.
  void writeStoreMetadata() {
    writeText(bundleRoot.path() / "iTunesMetadata.plist",
              plist("<key>itemId</key><integer>42</integer>"
                    "<key>com.apple.iTunesStore.downloadInfo</key><dict>"
                    "<key>purchaseDate</key><string>2009-07-01</string></dict>"
                    "<key>price</key><string>0.99</string>"
                    "<key>releaseDate</key><string>2009-06-30</string>"));
  }

  // Built before SetUp runs, so the sandbox already stands when the SDK is first reset.
  testsupport::SandboxHome home;
  testsupport::TempDir bundleRoot;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kT0);
};

}  // namespace ombrix
