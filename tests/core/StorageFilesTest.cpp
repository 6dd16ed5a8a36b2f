/*
 * Checks that values written to named files in the app's folder come back equal, and that failures
 * leave the disk as it was. Each test works in a sandbox home, where the fixture makes the folder
 * before writefile is used. A read that finds no usable file gives an absent value instead of
 * raising.
 */
#include "tests/support/TestPrelude.h"

#include "core/NetworkingSupport/StorageFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

using namespace platform;
using namespace ombrix;

class StorageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = documentsDirectory() / toUtf8(bundleIdentifier());
    // Writing does not make the folder itself, as the test that removes it shows, so it has to
    // exist before the first writefile.
    ASSERT_TRUE(createDirectories(folder_));
  }
  // Built before SetUp runs, so documentsDirectory is first asked once the sandbox is in place.
  testsupport::SandboxHome home_;
  fs::path folder_;
};

TEST_F(StorageFilesTest, WriteReadDeleteAndMissing) {
  EXPECT_TRUE(readfile(u"ombrixaccount").isAbsent());
  EXPECT_FALSE(existfile(u"ombrixaccount"));
  deletefile(u"ombrixaccount");  // missing: nothing happens

  const Value account = Value::array({u"13800000000", Value(Data{1, 2, 3})});
  writefile(u"ombrixaccount", account);
  EXPECT_TRUE(existfile(u"ombrixaccount"));
  EXPECT_EQ(readfile(u"ombrixaccount"), account);
  EXPECT_EQ(storagePath(u"ombrixaccount"), folder_ / "ombrixaccount");

  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "ombrixaccount").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // owner only

  writefile(u"ombrixaccount", Value(u"replaced"));
  EXPECT_EQ(readfile(u"ombrixaccount"), Value(u"replaced"));
  deletefile(u"ombrixaccount");
  EXPECT_FALSE(existfile(u"ombrixaccount"));
  // no temporary files are left behind
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(StorageFilesTest, NamesThatLeaveTheFolderAreRefused) {
  for (const String name : {u"", u".", u"..", u"../escape", u"a/b"}) {
    writefile(name, Value(1));
    EXPECT_TRUE(readfile(name).isAbsent());
    EXPECT_FALSE(existfile(name));
  }
  // This is where ../escape would have landed, one level above the storage folder.
  EXPECT_FALSE(fs::exists(documentsDirectory() / "escape"));
}

TEST_F(StorageFilesTest, MissingFolderOrRefusedValueKeepsTheOldFile) {
  writefile(u"ombrixfact", Value(u"tip"));
  // 70000 characters exceed the 65535 the encoding can hold. The refusal must come before the old
  // file is touched.
  writefile(u"ombrixfact", Value(String(70000, u'x')));  // cannot be encoded
  EXPECT_EQ(readfile(u"ombrixfact"), Value(u"tip"));

  fs::remove_all(folder_);
  writefile(u"ombrixfact", Value(u"lost"));  // no folder: silent
  EXPECT_FALSE(existfile(u"ombrixfact"));
}

TEST_F(StorageFilesTest, ACorruptFileReadsAbsent) {
  ASSERT_TRUE(writeFileAtomically(folder_ / "ombrixim", Data{0x04, 0x05, 0x01}));
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(readfile(u"ombrixim").isAbsent());
}

TEST_F(StorageFilesTest, ReadersSeeTheOldOrTheNewWholeValue) {
  // Values of different length and content, so a mixture of the two equals neither. A moment
  // without a file would fail as well, since an absent value matches neither.
  const Value a(Array(3000, Value(u"aaaaaaaa")));
  const Value b(Array(5000, Value(u"bb")));
  writefile(u"ombrixsetting", a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) writefile(u"ombrixsetting", i % 2 ? a : b);
    // Set after the last write, so the reading loop overlaps the whole series of writes.
    done = true;
  });
  int reads = 0;
  while (!done) {
    const Value v = readfile(u"ombrixsetting");
    ASSERT_TRUE(v == a || v == b);
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
}
