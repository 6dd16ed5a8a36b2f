/*
 * Follows the device identifier through its life: made on first use, kept in a file under the
 * sandbox home, and read back after a reset, which stands for a restart. The current identity is
 * shared state, so a changed file or home shows only after a reset.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace {

using platform::DeviceIdentity;

// Accepts exactly 40 lower-case hexadecimal digits; upper case fails.
bool isIdentifier(const platform::String& id) {
  if (id.size() != 40) return false;
  for (char16_t c : id)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { DeviceIdentity::resetForTesting(); }
  // Keeps an identity set by one test from reaching the next.
  void TearDown() override { DeviceIdentity::resetForTesting(); }
};

TEST_F(DeviceIdentityTest, IdentifierIsStoredPerInstallation) {
  // Declared outside the block so it can still be compared once the first home is gone.
  platform::String first;
  {
    testsupport::SandboxHome home;
    const DeviceIdentity device = DeviceIdentity::current();
    first = device.uniqueIdentifier;
    EXPECT_TRUE(isIdentifier(first)) << platform::toUtf8(first);
    EXPECT_FALSE(device.name.empty());
    EXPECT_EQ(device.systemName, u"iPhone OS");
    EXPECT_EQ(DeviceIdentity::identifierFilePath(), home.path() / "Library" / "DeviceIdentifier");

    // A restart reads the same identifier back.
    DeviceIdentity::resetForTesting();
    EXPECT_EQ(DeviceIdentity::current().uniqueIdentifier, first);

    // A damaged file is replaced by a new identifier.
    std::ofstream(DeviceIdentity::identifierFilePath()) << "not-an-identifier\n";
    DeviceIdentity::resetForTesting();
    const platform::String replaced = DeviceIdentity::current().uniqueIdentifier;
    EXPECT_TRUE(isIdentifier(replaced));
    EXPECT_NE(replaced, first);
    DeviceIdentity::resetForTesting();
    // The replacement must have been written to the file too, or each restart would bring another
    // identifier.
    EXPECT_EQ(DeviceIdentity::current().uniqueIdentifier, replaced);
  }
  // Another installation gets another identifier.
  testsupport::SandboxHome other;
  // Without the reset, the identity from the first home would still be current.
  DeviceIdentity::resetForTesting();
  EXPECT_NE(DeviceIdentity::current().uniqueIdentifier, first);
}

TEST_F(DeviceIdentityTest, SetCurrentReplacesTheIdentity) {
  DeviceIdentity device;
  device.uniqueIdentifier = u"0123456789abcdef0123456789abcdef01234567";
  device.name = u"Test Phone";
  device.systemVersion = u"3.0";
  DeviceIdentity::setCurrent(device);
  EXPECT_EQ(DeviceIdentity::current(), device);
}

}  // namespace
