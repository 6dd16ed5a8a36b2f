// The web cache's writer thread: held-back writes are on disk once waited for, in the
// order they were handed over, and none is lost when the writer goes.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "tests/support/TempDir.h"
#include "web/CacheFileWriter.h"

namespace {

std::string contents(const std::filesystem::path& path) {
  auto bytes = platform::readFileContents(path);
  return bytes ? std::string(platform::bytesOf(*bytes)) : "<missing>";
}

TEST(CacheFileWriterTest, WaitedForWritesAreOnDiskInTheOrderGiven) {
  testsupport::TempDir dir;
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
  ombrix::CacheFileWriter writer;
  writer.write(a, platform::dataFromBytes("first"));
  writer.write(b, platform::dataFromBytes("other"));
  writer.write(a, platform::dataFromBytes("second"));
  writer.waitFor(a);  // well before the writer's own delay is up
  EXPECT_EQ(contents(a), "second");
  writer.waitForAll();
  EXPECT_EQ(contents(b), "other");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
  // A path that cannot be written leaves nothing behind and does not hold up the rest.
  writer.write((dir.path() / "missing-folder" / "c").string(), platform::dataFromBytes("c"));
  writer.waitForAll();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

TEST(CacheFileWriterTest, WritesLeftWhenTheWriterGoesAreWritten) {
  testsupport::TempDir dir;
  {
    ombrix::CacheFileWriter writer;
    for (int i = 0; i < 100; ++i)
      writer.write((dir.path() / std::to_string(i)).string(),
                   platform::dataFromBytes(std::to_string(i)));
  }
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(contents(dir.path() / std::to_string(i)), std::to_string(i));
}

}  // namespace
