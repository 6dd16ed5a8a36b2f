// `cmake --install` of the build: the client, its resources, the web engine's module, the SQL
// helper, a desktop entry and the icon under a prefix; the installed client reads the resources
// found there, and without them does not run.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "BuildPaths.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

TEST(InstallTest, TheInstalledClientRunsFromItsPrefix) {
  testsupport::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  const testsupport::ProcessOutcome installed = testsupport::runCommand(
      "cmake --install " + quoted(OMBRIX_BINARY_DIR) + " --prefix " + quoted(prefix) + " 2>&1");
  ASSERT_EQ(installed.status, 0) << installed.out;
  for (const char* file :
       {"bin/ombrix", "share/ombrix/resources/Info.plist",
        "share/ombrix/resources/English.lproj/Localizable.strings",
        "share/ombrix/resources/images/ombrix-icon.png", "lib/ombrix/webext/libombrix-webext.so",
        "lib/ombrix/ombrix-sql", "share/applications/ombrix.desktop",
        "share/icons/hicolor/64x64/apps/ombrix.png"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  std::ifstream entry(prefix / "share/applications/ombrix.desktop");
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  for (const char* line :
       {"[Desktop Entry]\n", "Type=Application\n", "Exec=ombrix\n", "Icon=ombrix\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // One main category of the desktop menus, so that a menu lists the client once.
  const size_t categories = text.find("\nCategories=");
  ASSERT_NE(categories, std::string::npos);
  std::istringstream named(
      text.substr(categories + 12, text.find('\n', categories + 1) - categories - 12));
  int mainCategories = 0;
  for (std::string category; std::getline(named, category, ';');)
    for (const char* main :
         {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
          "Office", "Science", "Settings", "System", "Utility"})
      mainCategories += category == main;
  EXPECT_EQ(mainCategories, 1) << text;

  // Run alone (no server answers), it takes the resources from its prefix, not the build's.
  const testsupport::ProcessOutcome run = testsupport::runCommand(
      quoted(prefix / "bin/ombrix") + " --headless --web-engine off --quit-after 1 --home " +
      quoted(dir.path() / "home") + " --server 127.0.0.1:1 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("resources: " + (prefix / "share/ombrix/resources").string()),
            std::string::npos)
      << run.out;

  // Its resources gone, it does not run on the source tree's: it says where it looked and stops.
  fs::remove_all(prefix / "share/ombrix/resources");
  const testsupport::ProcessOutcome bare = testsupport::runCommand(
      quoted(prefix / "bin/ombrix") + " --headless --web-engine off --quit-after 1 --home " +
      quoted(dir.path() / "home") + " --server 127.0.0.1:1 2>&1");
  EXPECT_EQ(bare.status, 1) << bare.out;
  EXPECT_EQ(bare.out, "ombrix: the client's resources are missing: nothing at " +
                          (prefix / "share/ombrix/resources/Info.plist").string() + "\n");
}

}  // namespace
