// A folder an outside source fills is that source's disk: what is found there at first use is
// held, a write past what is left is refused and not made, and what goes is given back.
#include "platform/foundation/ChargedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/SourceAllowance.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::AllowanceLimits;
using platform::ChargedFolder;
using platform::SourceAllowance;

class ChargedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { SourceAllowance::resetForTesting(); }
  void TearDown() override { SourceAllowance::resetForTesting(); }

  testsupport::TempDir temp;
};

TEST_F(ChargedFolderTest, WritesPastTheSourcesDiskAreRefusedAndWhatGoesIsGivenBack) {
  AllowanceLimits limits;
  limits.diskBytes = 1000;
  SourceAllowance& source = SourceAllowance::named("an-sdk", limits);
  const fs::path folder = temp.path() / "cache";
  // An earlier run's file is counted when the folder is first used.
  fs::create_directories(folder);
  ASSERT_TRUE(platform::writeFileAtomically(folder / "old", platform::Data(300, 'o')));
  ChargedFolder charged("an-sdk", [&] { return folder; });

  enum class Op { kWrite, kRemove };
  struct Step {
    const char* what;
    Op op;
    fs::path name;
    size_t bytes;
    bool succeeds;
    uint64_t used;  // the source's disk afterwards
  };
  const Step steps[] = {
      {"within what is left", Op::kWrite, "a", 600, true, 900},
      {"past it by one byte", Op::kWrite, "b", 101, false, 900},
      {"exactly what is left", Op::kWrite, "b", 100, true, 1000},
      {"a rewrite no larger", Op::kWrite, "a", 200, true, 600},
      {"a rewrite that grows within", Op::kWrite, "a", 600, true, 1000},
      {"nothing is left", Op::kWrite, "c", 1, false, 1000},
      {"the earlier run's file goes", Op::kRemove, "old", 0, true, 700},
      {"a file in a subfolder", Op::kWrite, "sub/d", 250, true, 950},
      {"the subfolder goes", Op::kRemove, "sub", 0, true, 700},
      {"now fits", Op::kWrite, "c", 300, true, 1000},
  };
  testsupport::ConsoleCapture console;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const fs::path path = folder / step.name;
    const bool done = step.op == Op::kWrite
                          ? charged.writeFile(path, platform::Data(step.bytes, 'x'))
                          : charged.remove(path);
    EXPECT_EQ(done, step.succeeds);
    EXPECT_EQ(source.diskUsed(), step.used);
    EXPECT_EQ(charged.held(), step.used);
    if (step.op == Op::kWrite && done) {
      EXPECT_EQ(fs::file_size(path), step.bytes);
    }
    if (step.op == Op::kWrite && !done) {
      EXPECT_FALSE(fs::exists(path));
    }
    if (step.op == Op::kRemove) {
      EXPECT_FALSE(fs::exists(path));
    }
  }
  // The two refusals came in one burst: one line.
  EXPECT_EQ(console.lines().size(), 1u);
}

// Tests start over with a new allowance: the folder's count moves to it, and the old one is
// given back what the folder held.
TEST_F(ChargedFolderTest, ANewAllowanceTakesOverTheFoldersCount) {
  const fs::path folder = temp.path() / "cache";
  fs::create_directories(folder);
  ASSERT_TRUE(platform::writeFileAtomically(folder / "old", platform::Data(300, 'o')));
  ChargedFolder charged("an-sdk", [&] { return folder; });
  std::shared_ptr<SourceAllowance> first = SourceAllowance::sharedNamed("an-sdk");
  EXPECT_EQ(charged.held(), 300u);
  EXPECT_EQ(first->diskUsed(), 300u);
  AllowanceLimits limits;
  limits.diskBytes = 100;
  std::shared_ptr<SourceAllowance> second = SourceAllowance::replaceForTesting("an-sdk", limits);
  EXPECT_FALSE(charged.writeFile(folder / "new", platform::Data(1, 'n')));  // 300 held of 100
  EXPECT_EQ(first->diskUsed(), 0u);
  EXPECT_EQ(second->diskUsed(), 300u);
}

}  // namespace
