// Reading real archives, written by minizip, through the block reader.
#include "tests/support/TestPrelude.h"

#include "platform/zip/ZipFileReader.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string data;
  int method;
};

// Every entry carries an extra field of its own kind in the directory.
const std::string kExtra(
    "\xfe\xca\x04\x00"
    "abcd",
    8);

void writeArchive(const fs::path& file, const std::vector<Entry>& entries,
                  const std::string& comment) {
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zip);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, kExtra.data(), 8, nullptr,
                                  e.method, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, comment.c_str()), ZIP_OK);
}

std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Each entry read whole, its CRC checked by minizip on closing.
std::vector<Entry> readAll(unzFile zip) {
  std::vector<Entry> read;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[256] = {};
    unz_file_info64 info{};
    EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0),
              UNZ_OK);
    // Asked for alone, the extra field is reached by seeking over the name.
    char extra[16] = {};
    EXPECT_EQ(unzGetCurrentFileInfo64(zip, nullptr, nullptr, 0, extra, sizeof extra, nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(std::string(extra, info.size_file_extra), kExtra) << name;
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    std::string data;
    char piece[3000];  // not a divisor of the block: reads straddle block edges
    int got = 0;
    while ((got = unzReadCurrentFile(zip, piece, sizeof piece)) > 0)
      data.append(piece, size_t(got));
    EXPECT_EQ(got, 0) << name;
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
    read.push_back({name, data, int(info.compression_method)});
  }
  return read;
}

TEST(ZipFileReaderTest, ReadsEveryEntryAcrossBlocksAndAFarAwayDirectory) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "a.zip";
  // Stored entries larger than a block and straddling block edges, deflated ones between
  // them, and a comment long enough that the directory's end is searched for backwards over
  // more than one block.
  const std::vector<Entry> entries = {
      {"small.txt", "hello", Z_DEFLATED},
      {"big.bin", noise(200'000, 1), 0},
      {"dir/packed.txt", std::string(150'000, 'x') + noise(10'000, 2), Z_DEFLATED},
      {"empty", "", 0},
      {"edge.bin", noise(65'536, 3), 0},
  };
  writeArchive(file, entries, std::string(65'000, 'c'));
  unzFile zip = openZipForReading(file);
  ASSERT_TRUE(zip);
  const std::vector<Entry> read = readAll(zip);
  unzClose(zip);
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].name, entries[i].name);
    EXPECT_EQ(read[i].method, entries[i].method);
    EXPECT_TRUE(read[i].data == entries[i].data) << entries[i].name;
  }
}

TEST(ZipFileReaderTest, RefusesWhatIsNoArchiveAndFailsOnACutOne) {
  testsupport::TempDir dir;
  const fs::path archive = dir.path() / "a.zip";
  writeArchive(archive, {{"big.bin", noise(300'000, 4), 0}}, "");
  std::ofstream(dir.path() / "text") << "not an archive";
  std::ofstream(dir.path() / "nothing");
  for (const fs::path& path :
       {dir.path() / "missing", dir.path(), dir.path() / "text", dir.path() / "nothing"})
    EXPECT_FALSE(openZipForReading(path)) << path;

  // The directory is intact but the data it points to is cut short: reading the entry ends
  // in an error, not in made-up bytes.
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t directory = bytes.rfind("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  const fs::path cut = dir.path() / "cut.zip";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 100'000) << bytes.substr(directory);
  unzFile zip = openZipForReading(cut);
  if (!zip) return;  // refusing the archive outright is as good
  ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
  ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
  std::vector<char> piece(1 << 20);
  const int got = unzReadCurrentFile(zip, piece.data(), unsigned(piece.size()));
  const int closed = unzCloseCurrentFile(zip);
  EXPECT_TRUE(got < 0 || closed != UNZ_OK);
  unzClose(zip);
}

}  // namespace
}  // namespace platform
