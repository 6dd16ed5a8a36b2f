// The files the client runs beside it: an installed client takes only what was installed with
// it, a client run from its build folder only the build's copies, and a missing one is one line
// naming where it was looked for.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/ProgramFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(ProgramFilesTest, EachProgramTakesOnlyItsOwnPlacesCopy) {
  const testsupport::TempDir root;
  const std::filesystem::path build = root.path() / "build";
  const std::filesystem::path prefix = root.path() / "prefix";
  const std::filesystem::path builtHelper = build / "lib" / "ombrix" / "ombrix-sql";
  const std::filesystem::path installedHelper = prefix / "lib" / "ombrix" / "ombrix-sql";
  enum Files { kNone = 0, kBuilt = 1, kInstalled = 2, kBoth = 3 };
  struct Case {
    const char* executable;  // under the root
    Files present;
    std::filesystem::path expected;
    bool found;
  };
  const Case cases[] = {
      // Run from the build folder (the client, or a test): the build's copy alone.
      {"build/app/ombrix", kBoth, builtHelper, true},
      {"build/tests/web_tests", kBuilt, builtHelper, true},
      {"build/app/ombrix", kNone, builtHelper, false},
      // Installed: what was installed with it, never the build folder's, present or not.
      {"prefix/bin/ombrix", kBoth, installedHelper, true},
      {"prefix/bin/ombrix", kInstalled, installedHelper, true},
      {"prefix/bin/ombrix", kBuilt, installedHelper, false},
      // A folder whose name begins with the build folder's is not in it.
      {"build2/bin/ombrix", kBuilt, root.path() / "build2" / "lib" / "ombrix" / "ombrix-sql",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " with files " + std::to_string(c.present));
    std::error_code ec;
    std::filesystem::remove_all(build, ec);
    std::filesystem::remove_all(prefix, ec);
    for (const auto& [file, bit] : {std::pair{builtHelper, kBuilt}, {installedHelper, kInstalled}})
      if (c.present & bit) {
        ASSERT_TRUE(createDirectories(file.parent_path()));
        ASSERT_TRUE(writeFileAtomically(file, dataFromBytes("#!")));
      }
    const ProgramFile file = findProgramFile("the SQL helper", root.path() / c.executable,
                                             "lib/ombrix/ombrix-sql", build, builtHelper);
    EXPECT_EQ(file.found, c.found);
    EXPECT_EQ(file.path, c.expected);
    EXPECT_EQ(file.missing,
              c.found ? "" : "the SQL helper is missing: nothing at " + c.expected.string());
  }
  // Where the program lies is unknown: nothing is taken.
  const ProgramFile unknown =
      findProgramFile("the SQL helper", {}, "lib/ombrix/ombrix-sql", build, builtHelper);
  EXPECT_FALSE(unknown.found);
  EXPECT_NE(unknown.missing.find("the SQL helper is missing"), std::string::npos);
}

// The resources are a folder, known by its Info.plist: a folder without one is no resources.
TEST(ProgramFilesTest, ResourcesAreTheTreesFromTheBuildAndOnlyThePrefixsInstalled) {
  const testsupport::TempDir root;
  const std::filesystem::path build = root.path() / "build";
  const std::filesystem::path tree = root.path() / "source" / "app" / "resources";
  const std::filesystem::path installed = root.path() / "prefix" / "share" / "ombrix" / "resources";
  enum Files { kNone = 0, kTree = 1, kInstalled = 2, kBoth = 3, kInstalledFolderOnly = 4 };
  struct Case {
    const char* executable;  // under the root
    Files present;
    std::filesystem::path expected;
    bool found;
  };
  const Case cases[] = {
      {"build/app/ombrix", kBoth, tree, true},
      {"build/tests/app_tests", kTree, tree, true},
      {"build/app/ombrix", kInstalled, tree, false},
      {"prefix/bin/ombrix", kBoth, installed, true},
      {"prefix/bin/ombrix", kTree, installed, false},
      {"prefix/bin/ombrix", kInstalledFolderOnly, installed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " with files " + std::to_string(c.present));
    std::error_code ec;
    std::filesystem::remove_all(tree, ec);
    std::filesystem::remove_all(installed, ec);
    if (c.present & kInstalledFolderOnly) {
      ASSERT_TRUE(createDirectories(installed));
    }
    for (const auto& [folder, bit] : {std::pair{tree, kTree}, {installed, kInstalled}})
      if (c.present & bit) {
        ASSERT_TRUE(createDirectories(folder));
        ASSERT_TRUE(writeFileAtomically(folder / "Info.plist", dataFromBytes("<plist/>")));
      }
    const ProgramFile resources = findResources(root.path() / c.executable, build, tree);
    EXPECT_EQ(resources.found, c.found);
    EXPECT_EQ(resources.path, c.expected);
    EXPECT_EQ(resources.missing, c.found ? ""
                                         : "the client's resources are missing: nothing at " +
                                               (c.expected / "Info.plist").string());
  }
  EXPECT_FALSE(findResources({}, build, tree).found);
}

}  // namespace
}  // namespace platform
