#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/DataCategories.h"
#include "core/PUtils.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

using namespace ombrix;
using platform::Data;

class DecompressGZipFileTest : public ::testing::Test {
 protected:
  DecompressGZipFileTest() {
    content_.resize(100000);  // several 16384-byte pieces
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<uint8_t>(i * 31 / 7);
    gzip_ = *newGZipDeflate(content_);
  }

  platform::String path(const char* name) const {
    return platform::stringFromPath(dir_.path() / name);
  }
  void write(const char* name, const Data& bytes) const {
    ASSERT_TRUE(platform::writeFileAtomically(dir_.path() / name, bytes));
  }
  std::optional<Data> read(const char* name) const {
    return platform::readFileContents(dir_.path() / name);
  }

  testsupport::TempDir dir_;
  Data content_;
  Data gzip_;
};

TEST_F(DecompressGZipFileTest, WritesTheWholeContentReplacingTheDestination) {
  write("db.gz", gzip_);
  write("db.tmp", Data(300000, 0xEE));  // longer than the new content
  EXPECT_TRUE(PUtils::decompressGZipFile(path("db.gz"), path("db.tmp")));
  EXPECT_EQ(read("db.tmp"), content_);
}

TEST_F(DecompressGZipFileTest, BadSourcesAnswerNo) {
  Data truncated(gzip_.begin(), gzip_.begin() + static_cast<long>(gzip_.size() / 2));
  Data corrupt = gzip_;
  corrupt[corrupt.size() - 6] ^= 0x01;  // the CRC no longer matches
  write("truncated.gz", truncated);
  write("corrupt.gz", corrupt);

  EXPECT_FALSE(PUtils::decompressGZipFile(path("missing.gz"), path("out1")));
  EXPECT_FALSE(PUtils::decompressGZipFile(path("truncated.gz"), path("out2")));
  EXPECT_FALSE(PUtils::decompressGZipFile(path("corrupt.gz"), path("out3")));
  write("db.gz", gzip_);
  EXPECT_FALSE(PUtils::decompressGZipFile(path("db.gz"), path("no/such/folder/out")));

  // Content one byte over the cap, from a small archive.
  gzFile big = gzopen(platform::toUtf8(path("big.gz")).c_str(), "wb");
  ASSERT_TRUE(big);
  const Data zeros(1 << 20, 0);
  for (size_t i = 0; i < PUtils::kMaxDecompressedBytes >> 20; ++i)
    ASSERT_EQ(gzwrite(big, zeros.data(), static_cast<unsigned>(zeros.size())),
              static_cast<int>(zeros.size()));
  ASSERT_EQ(gzwrite(big, zeros.data(), 1), 1);
  ASSERT_EQ(gzclose(big), Z_OK);
  EXPECT_FALSE(PUtils::decompressGZipFile(path("big.gz"), path("out4")));
}

// Content that does not begin as the caller requires, and a stream that fails at once, make
// no destination; empty content is written whatever is required of its head.
TEST_F(DecompressGZipFileTest, OnlyContentThatBeginsAsRequiredIsWritten) {
  const std::string first(reinterpret_cast<const char*>(content_.data()), PUtils::kHeadBytes);
  // A gzip header, then a block of a type that does not exist.
  const Data garbage = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 'n', 'o', 't', ' ', 'd', 'e', 'f'};
  write("db.gz", gzip_);
  write("garbage.gz", garbage);
  write("empty.gz", *newGZipDeflate(Data()));
  const struct {
    const char* source;
    std::string required;
    bool written;
    std::string head;
  } cases[] = {
      {"db.gz", first.substr(0, 4), true, first},
      {"db.gz", "SQLite format 3", false, first},
      {"garbage.gz", "", false, ""},
      {"empty.gz", "SQLite format 3", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.required);
    std::filesystem::remove(dir_.path() / "out");
    std::string head = "left over";
    EXPECT_EQ(PUtils::decompressGZipFile(path(c.source), path("out"), nullptr, &head, c.required),
              c.written);
    EXPECT_EQ(std::filesystem::exists(dir_.path() / "out"), c.written);
    EXPECT_EQ(head, c.head);
  }
}

// A write the disk refuses for want of room is said as such: to the caller and to the
// application's full-disk notice.
TEST_F(DecompressGZipFileTest, FailedWriteIsLoggedAndAnswersNo) {
  write("db.gz", gzip_);
  testsupport::ConsoleCapture console;
  int told = 0;
  platform::setDiskFullHandler([&told] { ++told; });
  int error = 0;
  EXPECT_FALSE(PUtils::decompressGZipFile(path("db.gz"), u"/dev/full", &error));
  platform::setDiskFullHandler(nullptr);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(console.contains("Failed to write decompressed file"));
  EXPECT_TRUE(console.contains("ERROR"));
}
