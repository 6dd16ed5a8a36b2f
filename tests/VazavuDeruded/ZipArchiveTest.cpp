// Packing and unpacking real archives in a temporary folder.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalTime.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using platform::String;

// Keeps what the archive code reports and asks, so that a test can check both afterwards. Neither
// list is emptied between two unpacks in the same test.
struct RecordingDelegate : ZipArchiveDelegate {
  std::vector<std::string> messages;
  // Disengaged by default, which leaves the question without an answer; OverwriteRules sets it to
  // false and later back.
  std::optional<bool> answer;
  std::vector<String> asked;
  void ErrorMessage(const String& message) override {
    messages.push_back(platform::toUtf8(message));
  }
  std::optional<bool> OverWriteOperation(const String& path) override {
    asked.push_back(path);
    return answer;
  }
};

struct RawEntry {
  std::string name;  // as stored
  std::string data;
  // The default compresses. Method 0 stores the bytes as they are, which DamagedDataIsNotWritten
  // needs to find its payload in the archive file.
  int method = Z_DEFLATED;
};

// An archive written entry by entry with minizip, names exactly as given.
void writeArchive(const fs::path& file, const std::vector<RawEntry>& entries) {
  // APPEND_STATUS_CREATE starts a new archive, so a second unzip() in one test replaces the first
  // one's file. A failed ASSERT in here leaves just this helper; the calling test goes on.
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zip);
  for (const RawEntry& e : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  e.method, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  // Closing writes the central directory, through which readers find the entries, so the file is
  // no usable archive before this.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A missing file gives an empty string, so a match with non-empty text also shows that the file
// exists.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

String str(const fs::path& p) {
  return platform::stringFromPath(p);
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  // Returns the result of UnzipFileTo alone; trouble with opening or closing is recorded as a
  // failure without stopping the test. The target folder is not emptied first, so files already in
  // it come under the overwrite rules.
  bool unzip(const std::vector<RawEntry>& entries, bool overWrite = false) {
    writeArchive(archive, entries);
    ZipArchive zip;
    zip.setDelegate(&delegate);
    EXPECT_TRUE(zip.UnzipOpenFile(str(archive)));
    const bool unpacked = zip.UnzipFileTo(str(out), overWrite);
    EXPECT_TRUE(zip.UnzipCloseFile());
    return unpacked;
  }

  // Must stay ahead of archive and out, whose initialisers call dir.path(): members are
  // initialised in the order of their declaration.
  testsupport::TempDir dir;
  fs::path archive = dir.path() / "dataFile.zip";
  fs::path out = dir.path() / "out";
  RecordingDelegate delegate;
};

TEST_F(ZipArchiveTest, SlashAndBackslashMakeOneTree) {
  // A name that ends in either separator stands for a folder, so "e\\" and "f/" must both come out
  // as directories.
  ASSERT_TRUE(unzip({{"d/a.txt", "A"}, {"d\\sub\\b.txt", "B"}, {"e\\", ""}, {"f/", ""}}));
  EXPECT_EQ(contents(out / "d" / "a.txt"), "A");
  EXPECT_EQ(contents(out / "d" / "sub" / "b.txt"), "B");
  EXPECT_TRUE(fs::is_directory(out / "e"));
  EXPECT_TRUE(fs::is_directory(out / "f"));
  EXPECT_TRUE(fs::is_empty(out / "f"));
  EXPECT_TRUE(delegate.messages.empty());
}

TEST_F(ZipArchiveTest, OverwriteRules) {
  const std::vector<RawEntry> entries = {{"old.txt", "new"}, {"fresh.txt", "fresh"}};
  // Brings the folder back to one known file; the removal also takes the fresh.txt of the round
  // before. The delegate's lists are left as they are.
  auto reset = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(out / "old.txt") << "old";
  };
  reset();
  delegate.answer = false;
  EXPECT_TRUE(unzip(entries));
  EXPECT_EQ(contents(out / "old.txt"), "old");  // the delegate said no
  EXPECT_EQ(contents(out / "fresh.txt"), "fresh");
  ASSERT_EQ(delegate.asked.size(), 1u);  // asked only about the existing file
  EXPECT_EQ(delegate.asked[0], str(out / "old.txt"));

  reset();
  EXPECT_TRUE(unzip(entries, /*overWrite=*/true));  // the flag wins without asking
  EXPECT_EQ(contents(out / "old.txt"), "new");
  // Still the one question of the first round, since the list was not cleared: this round added
  // none.
  EXPECT_EQ(delegate.asked.size(), 1u);

  reset();
  delegate.answer.reset();  // a delegate without an answer: replaced
  EXPECT_TRUE(unzip(entries));
  EXPECT_EQ(contents(out / "old.txt"), "new");

  reset();
  ZipArchive bare;  // no delegate: replaced
  // The decision for a single path can be asked for directly, with no archive open.
  EXPECT_TRUE(bare.OverWrite(str(out / "old.txt")));
}

TEST_F(ZipArchiveTest, EntriesThatWouldLeaveTheFolderAreRefused) {
  // The process id keeps the name apart from those of other runs, which matters for the entry
  // aimed at the shared /tmp.
  const std::string outside = "ombrix-zip-outside-" + std::to_string(::getpid());
  EXPECT_FALSE(unzip({{"../" + outside, "x"},
                      {"/tmp/" + outside + "-abs", "x"},
                      {"a/../../" + outside + "-2", "x"},
                      {"..\\" + outside + "-3", "x"},
                      {std::string("nul\0byte", 8), "x"},
                      {"ok.txt", "ok"}}));
  EXPECT_EQ(contents(out / "ok.txt"), "ok");  // the others go on
  // The relative names would land beside the target folder: from dir/out, "a/../../name-2" goes
  // into a, back to out, then up to dir, giving dir/name-2.
  for (const char* suffix : {"", "-2", "-3"})
    EXPECT_FALSE(fs::exists(dir.path() / (outside + suffix)));
  EXPECT_FALSE(fs::exists("/tmp/" + outside + "-abs"));
  // ".." inside a name is only a step when it stands alone.
  EXPECT_TRUE(unzip({{"a..b/..c", "fine"}}));
  EXPECT_EQ(contents(out / "a..b" / "..c"), "fine");
}

TEST_F(ZipArchiveTest, DamagedDataIsNotWritten) {
  writeArchive(archive, {{"data.bin", std::string(1000, 'q'), 0}});
  std::string bytes = contents(archive);
  // Works because the entry is stored uncompressed, so its 1000 bytes stand in the archive as one
  // run.
  const size_t at = bytes.find(std::string(1000, 'q'));
  ASSERT_NE(at, std::string::npos);
  // Changes one byte in the middle of the data and leaves the headers whole, so the archive still
  // opens and the fault shows only when the entry is read.
  bytes[at + 500] = 'Z';  // stored data no longer matches its CRC
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  fs::create_directories(out);
  std::ofstream(out / "data.bin") << "previous";
  ZipArchive zip;
  zip.setDelegate(&delegate);
  ASSERT_TRUE(zip.UnzipOpenFile(str(archive)));
  EXPECT_FALSE(zip.UnzipFileTo(str(out), true));
  EXPECT_EQ(delegate.messages, std::vector<std::string>{"Failed to reading zip file"});
  EXPECT_EQ(contents(out / "data.bin"), "previous");  // the old file stays whole
  // Counts the folder's entries: one means that no partial or temporary file stays beside the old
  // one.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(ZipArchiveTest, EmptyArchiveFails) {
  // minizip does not open an archive without entries; unpacking with none open reports as an
  // empty one would.
  writeArchive(archive, {});
  ZipArchive none;
  none.setDelegate(&delegate);
  EXPECT_FALSE(none.UnzipOpenFile(str(archive)));
  EXPECT_FALSE(none.UnzipFileTo(str(out), true));
  // "Failed" comes from the open, "Error occurs" from the unpack without an open archive. Compared
  // here, before the further failing opens below can add messages.
  EXPECT_EQ(delegate.messages, (std::vector<std::string>{"Failed", "Error occurs"}));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(none.UnzipOpenFile(str(dir.path() / "missing.zip")));
  std::ofstream(dir.path() / "junk.zip") << "PK not really";
  EXPECT_FALSE(none.UnzipOpenFile(str(dir.path() / "junk.zip")));
  // Closing with nothing open counts as success, unlike CloseZipFile2, whose second call returns
  // false in the packing test.
  EXPECT_TRUE(none.UnzipCloseFile());
}

TEST_F(ZipArchiveTest, AFileThatCannotBeWrittenFailsTheUnpack) {
  fs::create_directories(out);
  // A plain file holds the name that "blocked/x.txt" needs as its folder, so that entry cannot be
  // written. The next one is still unpacked, though the result is false.
  std::ofstream(out / "blocked") << "a file where a folder is needed";
  EXPECT_FALSE(unzip({{"blocked/x.txt", "x"}, {"y.txt", "y"}}));
  EXPECT_EQ(contents(out / "y.txt"), "y");
}

TEST_F(ZipArchiveTest, PacksFilesWithTheirDosDates) {
  const fs::path source = dir.path() / "photo.png";
  std::ofstream(source) << "picture bytes";
  // The seconds are even on purpose: a DOS time counts in steps of two seconds, so 22 survives the
  // round trip and an odd value would not.
  const double when = *platform::secondsFromLocalDateTime({2021, 6, 15, 13, 45, 22});
  ASSERT_TRUE(platform::setFileModificationTime(source, when));

  ZipArchive zip;
  EXPECT_FALSE(zip.addFileToZip(str(source), u"x"));  // no archive being written
  ASSERT_TRUE(zip.CreateZipFile2(str(archive)));
  // The same source goes in twice under different names. The backslash has to come back as a
  // folder when the archive is unpacked below.
  EXPECT_TRUE(zip.addFileToZip(str(source), u"pics\\photo.png"));
  EXPECT_TRUE(zip.addFileToZip(str(source), u"caf\u00E9.png"));
  EXPECT_FALSE(zip.addFileToZip(str(dir.path() / "missing"), u"missing"));  // no empty entry
  EXPECT_TRUE(zip.CloseZipFile2());
  EXPECT_FALSE(zip.CloseZipFile2());

  // The entry carries the packed date and time of the file.
  unzFile reader = unzOpen64(archive.c_str());
  ASSERT_TRUE(reader);
  unz_global_info64 global;
  ASSERT_EQ(unzGetGlobalInfo64(reader, &global), UNZ_OK);
  // Two, not three: the failed add of the missing file left no entry behind.
  EXPECT_EQ(global.number_entry, 2u);
  ASSERT_EQ(unzGoToFirstFile(reader), UNZ_OK);
  unz_file_info64 info;
  ASSERT_EQ(unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(info.tmu_date.tm_year, 2021u);
  // tm_mon counts from 0, so June is 5.
  EXPECT_EQ(info.tmu_date.tm_mon, 5u);
  EXPECT_EQ(info.tmu_date.tm_mday, 15u);
  EXPECT_EQ(info.tmu_date.tm_hour, 13u);
  EXPECT_EQ(info.tmu_date.tm_min, 45u);
  EXPECT_EQ(info.tmu_date.tm_sec, 22u);
  unzClose(reader);

  ASSERT_TRUE(RUVUtil::unZipFile(str(archive), str(out)));
  EXPECT_EQ(contents(out / "pics" / "photo.png"), "picture bytes");
  EXPECT_EQ(contents(out / "caf\xC3\xA9.png"), "picture bytes");
  // Unpacking puts the stored date back on the file, and it equals the time set on the source at
  // the top.
  EXPECT_EQ(platform::fileModificationTime(out / "pics" / "photo.png"), when);
  EXPECT_EQ(platform::localDateTime(ZipArchive::Date1980()),
            (platform::LocalDateTime{1980, 1, 1, 0, 0, 0}));
  // The failure comes before the target folder is made, so nothing new appears on disk.
  EXPECT_FALSE(RUVUtil::unZipFile(str(dir.path() / "missing.zip"), str(dir.path() / "new")));
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

}  // namespace
}  // namespace ombrix
