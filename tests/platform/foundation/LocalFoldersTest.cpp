// Local folders served to pages: an address names a file of the folder served under its name,
// and nothing else, whatever the address spells.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/LocalFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

class LocalFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    createDirectories(served.path() / "sub dir");
    writeFileAtomically(served.path() / "sub dir" / "a#b.js", dataFromBytes("a"));
    writeFileAtomically(served.path() / "page.html", dataFromBytes("p"));
    writeFileAtomically(outside.path() / "secret.txt", dataFromBytes("s"));
    std::filesystem::create_symlink(outside.path() / "secret.txt", served.path() / "link.txt");
    LocalFolders::serve(u"pages", served.path());
  }
  void TearDown() override { LocalFolders::reset(); }

  testsupport::TempDir served, outside;
};

TEST_F(LocalFoldersTest, AFileOfTheFolderHasAnAddressThatLeadsBackToIt) {
  const std::filesystem::path file = served.path() / "sub dir" / "a#b.js";
  const std::optional<URL> address = LocalFolders::addressOf(u"pages", file);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->absoluteString(), u"ombrix-local://pages/sub%20dir/a%23b.js");
  EXPECT_EQ(LocalFolders::fileAt(*address), std::filesystem::canonical(file));
  // Another folder's file, or the folder under another name, has none.
  EXPECT_FALSE(LocalFolders::addressOf(u"pages", outside.path() / "secret.txt"));
  EXPECT_FALSE(LocalFolders::addressOf(u"other", file));
  EXPECT_FALSE(LocalFolders::addressOf(u"pages", served.path()));
}

TEST_F(LocalFoldersTest, NoAddressLeavesItsFolder) {
  const std::string secret = (outside.path() / "secret.txt").string();
  struct Case {
    std::string address;
    bool found;
  } cases[] = {
      {"ombrix-local://pages/page.html", true},
      {"ombrix-local://pages/sub%20dir/a%23b.js", true},
      {"ombrix-local://pages/nothing.html", false},
      {"ombrix-local://pages/sub%20dir", false},  // a folder is not a file
      {"ombrix-local://pages/", false},
      {"ombrix-local://pages/link.txt", false},  // a link out of the folder
      {"ombrix-local://pages/%2e%2e/" + outside.path().filename().string() + "/secret.txt", false},
      {"ombrix-local://pages/..%2f" + outside.path().filename().string() + "/secret.txt", false},
      {"ombrix-local://pages/page.html%00.js", false},
      {"ombrix-local://other/page.html", false},
      {"file://" + secret, false},
      {"http://pages/page.html", false},
  };
  for (const Case& c : cases) {
    const std::optional<URL> address = URL::parse(fromUtf8(c.address));
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(LocalFolders::fileAt(*address).has_value(), c.found) << c.address;
  }
  // A name no longer served leads nowhere; a bad name is never served.
  LocalFolders::serve(u"pages", {});
  EXPECT_FALSE(LocalFolders::fileAt(*URL::parse(u"ombrix-local://pages/page.html")));
  LocalFolders::serve(u"Bad/Name", served.path());
  EXPECT_FALSE(LocalFolders::addressOf(u"Bad/Name", served.path() / "page.html"));
}

// A folder's files are given to its own documents and to those its owner names, to no other.
TEST_F(LocalFoldersTest, AFolderAnswersItsOwnDocumentsAndItsOwners) {
  RunLoop::setMainThisThread();
  LocalFolders::serve(u"owned", served.path(), [](const URL& document) {
    return document.scheme() == u"http" && document.host() == u"own.test";
  });
  struct Case {
    const char* file;
    const char* document;
    bool answered;
  };
  const Case cases[] = {
      {"ombrix-local://owned/page.html", "http://own.test/iphone/home", true},
      {"ombrix-local://owned/page.html", "ombrix-local://owned/other.html", true},
      {"ombrix-local://owned/page.html", "http://other.test/iphone/home", false},
      {"ombrix-local://owned/page.html", "about:blank", false},
      {"ombrix-local://owned/page.html", "ombrix-local://pages/page.html", false},
      {"ombrix-local://pages/page.html", "http://own.test/iphone/home", false},
      {"ombrix-local://pages/page.html", "ombrix-local://pages/x.html", true},
      {"ombrix-local://nowhere/page.html", "ombrix-local://pages/x.html", false},
      {"http://own.test/page.html", "http://own.test/iphone/home", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        LocalFolders::answers(*URL::parse(fromUtf8(c.file)), *URL::parse(fromUtf8(c.document))),
        c.answered)
        << c.file << " for " << c.document;
  }
  // An owner's check reads its owner's main-thread state: asked from another thread, the call
  // stops there.
  if constexpr (kThreadChecksEnabled) {
    const URL file = *URL::parse(u"ombrix-local://owned/page.html");
    const URL document = *URL::parse(u"http://own.test/iphone/home");
    EXPECT_DEATH(std::thread([&] { LocalFolders::answers(file, document); }).join(),
                 "called on the wrong thread");
  }
}

}  // namespace
}  // namespace platform
