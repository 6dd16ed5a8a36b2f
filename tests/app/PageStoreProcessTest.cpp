// The ombrix executable with a damaged page store: a store in the home that does not open is
// set aside and the shipped one unpacked again; with the shipped one damaged too the person is
// told and the server's update fills an empty store. Either way the home page shows.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BuildPaths.h"
#include "platform/foundation/FileSystem.h"
#include "tests/app/PeerRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TempDir.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

namespace fs = std::filesystem;
using ombrix::gamepeer::GamePeer;
using platform::Value;

constexpr const char* kStore =
    "Documents/com.ombrix.client/com.ombrix.client.iphone.139.webpage.db";
constexpr const char* kShipped = "com.ombrix.client.webpage.db.gz";

// Bytes that are no SQLite file and no gzip stream.
std::string randomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 4242;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(platform::writeFileAtomically(path, platform::dataFromBytes(bytes)));
}

// A client installed under `prefix` whose resources are the real ones but for a damaged
// shipped page store. An installed client takes only what was installed with it: its SQL helper
// and the page bridge's module are the build's, linked into the prefix.
fs::path clientWithDamagedShippedStore(const fs::path& prefix) {
  const fs::path real = fs::path(OMBRIX_EXECUTABLE);
  const fs::path realResources = testsupport::sourceDirectory() / "app" / "resources";
  const fs::path built = OMBRIX_BINARY_DIR;
  const fs::path resources = prefix / "share" / "ombrix" / "resources";
  std::error_code ec;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "ombrix" / "webext");
  fs::create_hard_link(real, prefix / "bin" / "ombrix", ec);
  if (ec) fs::copy_file(real, prefix / "bin" / "ombrix", ec);
  if (ec) return {};
  fs::create_symlink(built / "lib" / "ombrix" / "ombrix-sql",
                     prefix / "lib" / "ombrix" / "ombrix-sql");
  fs::create_symlink(built / "webext" / "libombrix-webext.so",
                     prefix / "lib" / "ombrix" / "webext" / "libombrix-webext.so");
  fs::create_directories(resources);
  for (const fs::directory_entry& entry : fs::directory_iterator(realResources))
    if (entry.path().filename() != kShipped)
      fs::create_symlink(entry.path(), resources / entry.path().filename());
  writeFile(resources / kShipped, randomBytes(4096));
  return prefix / "bin" / "ombrix";
}

// A run whose server signs the client in and answers its page store with `pageUpdate`.
struct ClientRun : apptest::PeerRun {
  explicit ClientRun(const Value& pageUpdate) {
    peer.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(apptest::signInReply(1)); });
    peer.onCommand(106, [pageUpdate](GamePeer& p, const Value& request) {
      // Null: the store is current, whatever its version.
      p.sendPacket(pageUpdate.isNull() ? Value::array({Value(106), request[3], pageUpdate})
                                       : pageUpdate);
    });
  }
};

TEST(PageStoreProcessTest, ADamagedStoreIsSetAsideAndTheShippedPagesShow) {
  ClientRun run{Value(platform::kNull)};
  ASSERT_TRUE(run.peer.listening());
  const std::string damaged = randomBytes(16384);
  writeFile(run.home.path() / kStore, damaged);
  testsupport::ChildProcess client(OMBRIX_EXECUTABLE, run.signInArgs());
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput(run.homePageShown(), 30)) << client.output();
  EXPECT_EQ(client.output().find("message box"), std::string::npos) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
  EXPECT_EQ(platform::readFileContents(run.home.path() / (std::string(kStore) + ".damaged")),
            platform::dataFromBytes(damaged));
}

TEST(PageStoreProcessTest, WithTheShippedStoreDamagedTooThePersonIsToldAndTheServerFillsIt) {
  const std::string home =
      "<html><head><title>Ombrix</title></head><body>the server's home</body></html>";
  ClientRun run(Value::array({Value(106), Value(7),
                              Value::array({Value(u"static_home"), Value(0), Value(7),
                                            Value(platform::dataFromBytes(home))})}));
  ASSERT_TRUE(run.peer.listening());
  testsupport::TempDir install;
  const fs::path executable = clientWithDamagedShippedStore(install.path());
  ASSERT_FALSE(executable.empty());
  writeFile(run.home.path() / kStore, randomBytes(16384));
  testsupport::ChildProcess client(executable.string(), run.signInArgs());
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(client.waitForOutput("message box (icon 1): Ombrix's pages on this computer", 30))
      << client.output();
  EXPECT_TRUE(client.waitForOutput(run.homePageShown(), 30)) << client.output();
  EXPECT_EQ(client.stop(SIGTERM), 0) << client.output();
}

}  // namespace
