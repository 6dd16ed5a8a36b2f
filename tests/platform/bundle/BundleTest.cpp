/*
 * Points the bundle at the build's resource folder to look up keys in its property list, then at
 * an empty folder to see the dictionary come back empty and a console line name the file.
 */
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace {

TEST(BundleTest, ReadsTheApplicationsInformationPropertyList) {
  platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
  EXPECT_EQ(platform::Bundle::objectForInfoDictionaryKey(u"CFBundleIdentifier"),
            platform::Value(u"com.ombrix.client"));
  EXPECT_TRUE(platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion").isString());
  EXPECT_FALSE(platform::Bundle::objectForInfoDictionaryKey(u"NoSuchKey"));

  // A folder without one, or with a broken one: empty, with a console line.
  testsupport::TempDir empty;
  testsupport::ConsoleCapture console;
  platform::Bundle::setResourceDirectory(empty.path());
  EXPECT_TRUE(platform::Bundle::infoDictionary().empty());
  EXPECT_TRUE(console.contains("Info.plist"));
  // The resource directory is static state, so it goes back before another test can read the empty
  // folder.
  platform::Bundle::setResourceDirectory(OMBRIX_RESOURCE_DIR);
}

}  // namespace
