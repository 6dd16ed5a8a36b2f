// A cache folder's byte budget: the files written longest ago go first, the file just written
// stays, and the folder ends at three quarters of the budget.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/DiskBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Writes `bytes` bytes at `path`, dated `age` seconds before now.
void writeAged(const fs::path& path, size_t bytes, int age) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

TEST(DiskBudgetTest, TheOldestFilesGoUntilThreeQuartersAreLeftAndTheNewOneStays) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "cache";
  writeAged(folder / "a", 300, 50);
  writeAged(folder / "sub" / "b", 300, 40);  // the folders below count too
  writeAged(folder / "c", 300, 30);
  platform::DiskBudget budget(folder, 1000);
  EXPECT_EQ(budget.usedBytes(), 900u);

  // The newest file is also the oldest by its date: it stays all the same.
  writeAged(folder / "d", 300, 60);
  budget.noteWritten(folder / "d", 300);
  EXPECT_FALSE(fs::exists(folder / "a"));
  EXPECT_FALSE(fs::exists(folder / "sub" / "b"));
  EXPECT_TRUE(fs::exists(folder / "c"));
  EXPECT_TRUE(fs::exists(folder / "d"));
  EXPECT_EQ(budget.usedBytes(), 600u);

  // Within the budget nothing goes.
  writeAged(folder / "e", 100, 0);
  budget.noteWritten(folder / "e", 100);
  EXPECT_EQ(budget.usedBytes(), 700u);
  EXPECT_TRUE(fs::exists(folder / "c"));
}

TEST(DiskBudgetTest, AMissingFolderHoldsNothingAndAFileAboveTheBudgetStaysAlone) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "none";
  platform::DiskBudget budget(folder, 100);
  EXPECT_EQ(budget.usedBytes(), 0u);
  writeAged(folder / "old", 50, 10);
  writeAged(folder / "big", 500, 0);
  budget.noteWritten(folder / "big", 500);
  EXPECT_FALSE(fs::exists(folder / "old"));
  EXPECT_TRUE(fs::exists(folder / "big"));
}

TEST(DiskBudgetTest, ManyEmptyFilesPassTheBudgetAsLargeOnesDo) {
  testsupport::TempDir dir;
  const fs::path folder = dir.path() / "cache";
  platform::DiskBudget budget(folder, 1'000'000, 8);
  for (int i = 0; i < 9; ++i) {
    const fs::path file = folder / ("empty" + std::to_string(i));
    writeAged(file, 0, 100 - i);
    budget.noteWritten(file, 0);
  }
  // Nine files of none: the oldest go until six are left, the newest among them.
  EXPECT_EQ(budget.usedFiles(), 6u);
  EXPECT_EQ(budget.usedBytes(), 0u);
  EXPECT_FALSE(fs::exists(folder / "empty2"));
  EXPECT_TRUE(fs::exists(folder / "empty3"));
  EXPECT_TRUE(fs::exists(folder / "empty8"));
}

}  // namespace
