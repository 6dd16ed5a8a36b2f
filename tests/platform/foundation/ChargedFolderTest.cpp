// A folder an outside source fills is that source's disk: what is found there at first use is
// held, a write past what is left is refused and not made, and what goes is given back.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/ChargedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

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
  testsupport::TempDir temp;
};

TEST_F(ChargedFolderTest, WritesPastTheSourcesDiskAreRefusedAndWhatGoesIsGivenBack) {
  AllowanceLimits limits;
  limits.diskBytes = 1000;
  const auto allowance = std::make_shared<SourceAllowance>("an-sdk", limits);
  SourceAllowance& source = *allowance;
  const fs::path folder = temp.path() / "cache";
  // An earlier run's file is counted when the folder is first used.
  fs::create_directories(folder);
  ASSERT_TRUE(platform::writeFileAtomically(folder / "old", platform::Data(300, 'o')));
  ChargedFolder charged(allowance, [&] { return folder; });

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

// With a file limit, a new file past it is refused whatever room the disk has; a file written
// again is no new file, and a file that goes makes room for one. Files moved in count too.
TEST_F(ChargedFolderTest, ANewFilePastTheFileLimitIsRefused) {
  const fs::path folder = temp.path() / "cache";
  fs::create_directories(folder / "sub");
  ASSERT_TRUE(platform::writeFileAtomically(folder / "sub" / "old", platform::Data(10, 'o')));
  const auto allowance = std::make_shared<SourceAllowance>("an-sdk", AllowanceLimits{});
  ChargedFolder charged(
      allowance, [&] { return folder; }, 3);
  const SourceAllowance& source = *allowance;
  ASSERT_TRUE(platform::writeFileAtomically(temp.path() / "part", platform::Data(7, 'p')));
  testsupport::ConsoleCapture console;  // the refusals' lines

  enum class Op { kWrite, kRemove, kMoveIn, kLimit };
  struct Step {
    const char* what;
    Op op;
    fs::path name;
    uint64_t n;  // bytes written, or the new limit
    bool succeeds;
    platform::FolderCount count;  // afterwards
  };
  const Step steps[] = {
      {"a second file", Op::kWrite, "a", 20, true, {30, 2}},
      {"a third", Op::kWrite, "b", 30, true, {60, 3}},
      {"a fourth", Op::kWrite, "c", 1, false, {60, 3}},
      {"a file written again", Op::kWrite, "a", 5, true, {45, 3}},
      {"a file goes", Op::kRemove, "b", 0, true, {15, 2}},
      {"a file moved in", Op::kMoveIn, "c", 0, true, {22, 3}},
      {"a folder with a file goes", Op::kRemove, "sub", 0, true, {12, 2}},
      {"the limit lowered below what is held", Op::kLimit, "", 1, true, {12, 2}},
      {"then no new file", Op::kWrite, "d", 1, false, {12, 2}},
      {"but one written again", Op::kWrite, "c", 8, true, {13, 2}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const fs::path path = folder / step.name;
    bool done = true;
    switch (step.op) {
      case Op::kWrite:
        done = charged.writeFile(path, platform::Data(step.n, 'x'));
        EXPECT_EQ(fs::exists(path), done);
        break;
      case Op::kRemove:
        done = charged.remove(path);
        break;
      case Op::kMoveIn:
        done = charged.moveInto(temp.path() / "part", path);
        break;
      case Op::kLimit:
        charged.setMaxFiles(step.n);
        break;
    }
    EXPECT_EQ(done, step.succeeds);
    EXPECT_EQ(charged.count(), step.count);
    EXPECT_EQ(source.diskUsed(), step.count.bytes);
    EXPECT_EQ(charged.left().files,
              charged.maxFiles() - std::min(charged.maxFiles(), step.count.files));
  }
  // Measured again, the disk agrees with the count.
  charged.measure();
  EXPECT_EQ(charged.count(), (platform::FolderCount{13, 2}));
}

// The folder may move (the sandbox's documents, a test's folder): the new one is measured and
// held, and what the old one held is given back. Each folder charges the allowance it was made
// with, whatever that allowance is called.
TEST_F(ChargedFolderTest, AMovedFolderIsMeasuredAgainAndEachFolderChargesItsOwnAllowance) {
  fs::path folder = temp.path() / "first";
  for (const auto& [name, bytes] : {std::pair{"first", 300}, std::pair{"second", 120}}) {
    fs::create_directories(temp.path() / name);
    ASSERT_TRUE(
        platform::writeFileAtomically(temp.path() / name / "old", platform::Data(bytes, 'o')));
  }
  const auto source = std::make_shared<SourceAllowance>("an-sdk", AllowanceLimits{});
  const auto namesake = std::make_shared<SourceAllowance>("an-sdk", AllowanceLimits{});
  ChargedFolder charged(source, [&] { return folder; });
  ChargedFolder other(namesake, [&] { return temp.path() / "second"; });
  EXPECT_EQ(charged.held(), 300u);
  EXPECT_EQ(source->diskUsed(), 300u);
  EXPECT_EQ(other.held(), 120u);
  EXPECT_EQ(namesake->diskUsed(), 120u);

  folder = temp.path() / "moved";
  EXPECT_TRUE(charged.writeFile(folder / "new", platform::Data(10, 'n')));
  EXPECT_EQ(charged.held(), 10u);
  EXPECT_EQ(source->diskUsed(), 10u);
  EXPECT_EQ(namesake->diskUsed(), 120u);
}

// A test renews its source's allowance: the folder moved to the new one brings its count as it
// is (a file put there behind its back is not seen before the next measure), and the old one
// is given back what it held.
TEST_F(ChargedFolderTest, AFolderMovedToANewAllowanceBringsItsCount) {
  const fs::path folder = temp.path() / "cache";
  fs::create_directories(folder);
  ASSERT_TRUE(platform::writeFileAtomically(folder / "old", platform::Data(300, 'o')));
  const auto first = std::make_shared<SourceAllowance>("an-sdk", AllowanceLimits{});
  auto charged = std::make_shared<ChargedFolder>(
      first, [&] { return folder; }, 2);
  EXPECT_EQ(charged->count(), (platform::FolderCount{300, 1}));
  ASSERT_TRUE(platform::writeFileAtomically(folder / "behind", platform::Data(50, 'b')));
  AllowanceLimits limits;
  limits.diskBytes = 400;
  const auto second = std::make_shared<SourceAllowance>("an-sdk", limits);
  const std::shared_ptr<ChargedFolder> moved = charged->movedTo(second);
  EXPECT_EQ(first->diskUsed(), 0u);
  EXPECT_EQ(second->diskUsed(), 300u);
  EXPECT_EQ(moved->count(), (platform::FolderCount{300, 1}));
  EXPECT_EQ(moved->maxFiles(), 2u);
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(moved->writeFile(folder / "new", platform::Data(101, 'n')));  // 300 of 400 held
  EXPECT_TRUE(moved->writeFile(folder / "new", platform::Data(100, 'n')));
  EXPECT_EQ(second->diskUsed(), 400u);
}

}  // namespace
