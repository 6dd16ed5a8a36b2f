/*
 * Writes zip archives entry by entry and unpacks them into a folder, both through minizip. The two
 * directions keep separate handles, so one object can write an archive while it reads another.
 * Writing runs CreateZipFile2, addFileToZip for each file, then CloseZipFile2; reading runs
 * UnzipOpenFile, UnzipFileTo, then UnzipCloseFile. UnzipFileTo walks the entries and hands each
 * one, already opened, to unzipEntry, which checks the name, streams the data into a
 * ZipPendingFile and commits it. Some unpacking failures also reach the delegate as messages,
 * others show only in the result.
 */
#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalTime.h"
#include "platform/zip/ZipFileReader.h"

namespace ombrix {

namespace fs = std::filesystem;
using platform::String;

namespace {

constexpr size_t kZipReadPiece = 4096;
constexpr uint16_t kZipUtf8NameFlag = 1 << 11;
// The packed date's range.
constexpr int32_t kZipFirstYear = 1980;
constexpr int32_t kZipLastYear = 2107;

// A name that stays inside the destination: relative, no ".." step, no zero byte.
bool zipNameIsSafe(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // With <=, a name ending in '/' has its empty last step looked at too: for "a/", start becomes
  // 2, find gives npos, end becomes 2, and start = 3 ends the loop.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

tm_zip zipDateOf(double secondsSince1970) {
  platform::LocalDateTime local =
      platform::localDateTime(secondsSince1970).value_or(platform::LocalDateTime{});
  if (local.year < kZipFirstYear) local = {kZipFirstYear, 1, 1, 0, 0, 0};
  // 58 and not 59, because the packed time counts seconds in steps of two.
  if (local.year > kZipLastYear) local = {kZipLastYear, 12, 31, 23, 59, 58};
  tm_zip date{};
  // A leap second (60) is held down to 59.
  date.tm_sec = uInt(std::min(local.second, 59));
  date.tm_min = uInt(local.minute);
  date.tm_hour = uInt(local.hour);
  date.tm_mday = uInt(local.day);
  // minizip counts months from 0, LocalDateTime from 1: December is 12 here and 11 there.
  // zipSecondsOf adds the 1 back.
  date.tm_mon = uInt(local.month - 1);
  date.tm_year = uInt(local.year);
  return date;
}

std::optional<double> zipSecondsOf(const tm_unz& date) {
  return platform::secondsFromLocalDateTime({int32_t(date.tm_year), int32_t(date.tm_mon) + 1,
                                             int32_t(date.tm_mday), int32_t(date.tm_hour),
                                             int32_t(date.tm_min), int32_t(date.tm_sec)});
}

// A file being written beside its final place; removed unless committed.
class ZipPendingFile {
 public:
  explicit ZipPendingFile(const fs::path& target) : target_(target) {
    // The temporary file lies in the target's own folder, so the rename in commit() stays within
    // one file system and replaces the target in one step.
    std::string pattern = target.string() + ".unzip-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      ::unlink(pattern.c_str());
      // temp_ is still empty and file_ null here, so the destructor has nothing left to clean up.
      return;
    }
    temp_ = pattern;
  }
  ~ZipPendingFile() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  ZipPendingFile(const ZipPendingFile&) = delete;
  ZipPendingFile& operator=(const ZipPendingFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  bool write(const char* bytes, size_t size) { return std::fwrite(bytes, 1, size, file_) == size; }
  bool commit() {
    // fclose writes out what stdio still buffers, so a full disk may show only here. On failure
    // temp_ stays set and the destructor removes the file.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    // It keeps mkstemp's 0600: what the client unpacks is the user's alone.
    if (!closed || ::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  fs::path target_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

}  // namespace

ZipArchive::~ZipArchive() {
  CloseZipFile2();
  UnzipCloseFile();
}

bool ZipArchive::CreateZipFile2(const String& path) {
  CloseZipFile2();
  const std::string file = platform::toUtf8(path);
  zipFile_ = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  return zipFile_ != nullptr;
}

bool ZipArchive::addFileToZip(const String& file, const String& newname) {
  if (!zipFile_) return false;
  const fs::path source = platform::pathFromString(file);
  const std::optional<platform::Data> bytes = platform::readFileContents(source);
  if (!bytes) return false;  // an empty entry would stand for a file that is not there
  // A zero dosDate makes minizip pack the date from tmz_date.
  zip_fileinfo info{};
  info.tmz_date =
      zipDateOf(platform::fileModificationTime(source).value_or(platform::Clock::shared().now()));
  const std::string name = platform::toUtf8(newname);
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0; });
  // Negative window bits give raw deflate without a zlib header, as zip entries need. The last
  // argument asks for zip64 size fields when the length does not fit in 32 bits; it must be
  // settled before any data is written.
  if (zipOpenNewFileInZip4_64(zipFile_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, 0, ascii ? 0 : kZipUtf8NameFlag,
                              bytes->size() >= 0xFFFFFFFFu) != ZIP_OK)
    return false;
  bool written = true;
  // minizip takes an unsigned int length, so data goes in pieces of at most 1 GiB: 2.5 GiB makes
  // three calls. An empty file makes none and still gets its entry.
  for (size_t at = 0; at < bytes->size() && written; at += 0x40000000) {
    const size_t piece = std::min<size_t>(bytes->size() - at, 0x40000000);
    written = zipWriteInFileInZip(zipFile_, bytes->data() + at, unsigned(piece)) == ZIP_OK;
  }
  const bool closed = zipCloseFileInZip(zipFile_) == ZIP_OK;
  return written && closed;
}

bool ZipArchive::CloseZipFile2() {
  if (!zipFile_) return false;
  // zipClose writes the central directory, without which the archive cannot be read, so this
  // result matters as much as those of addFileToZip.
  const bool closed = zipClose(zipFile_, nullptr) == ZIP_OK;
  zipFile_ = nullptr;
  return closed;
}

bool ZipArchive::UnzipOpenFile(const String& path) {
  UnzipCloseFile();
  unzFile_ = platform::openZipForReading(platform::pathFromString(path));
  if (!unzFile_) return false;
  unz_global_info64 info;
  return unzGetGlobalInfo64(unzFile_, &info) == UNZ_OK;
}

bool ZipArchive::UnzipCloseFile() {
  if (!unzFile_) return true;
  const bool closed = unzClose(unzFile_) == UNZ_OK;
  unzFile_ = nullptr;
  return closed;
}

bool ZipArchive::UnzipFileTo(const String& path, bool overWrite) {
  bool success = true;
  // This does not return: without an open archive the delegate hears "Failed" and then "Error
  // occurs" from the loop's first pass.
  if (!unzFile_ || unzGoToFirstFile(unzFile_) != UNZ_OK) OutputErrorMessage(u"Failed");
  // Shared by all entries: after one of 200 MiB, 56 MiB remain for the rest. Bytes of an entry
  // that fails later stay spent.
  uint64_t budget = kMaxUnpackedBytes;
  int moved = UNZ_OK;
  do {
    if (!unzFile_ || unzOpenCurrentFile(unzFile_) != UNZ_OK) {
      OutputErrorMessage(u"Error occurs");
      return false;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      OutputErrorMessage(u"Error occurs while getting file info");
      unzCloseCurrentFile(unzFile_);
      return false;
    }
    // A failed entry does not stop the walk; the others are still unpacked and the answer is
    // false.
    if (!unzipEntry(info, path, overWrite, budget)) success = false;
    moved = unzGoToNextFile(unzFile_);
  } while (moved == UNZ_OK);
  return success;
}

// The current entry, opened; closes it.
bool ZipArchive::unzipEntry(const unz_file_info64& info, const String& destination, bool overWrite,
                            uint64_t& budget) {
  // The name's length comes from the entry (two bytes in the format), plus its terminating zero.
  std::string name(size_t(info.size_filename) + 1, '\0');
  unzGetCurrentFileInfo64(unzFile_, nullptr, name.data(), uLong(name.size()), nullptr, 0, nullptr,
                          0);
  name.resize(info.size_filename);
  const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  // Must come before the name check, so that "a\..\b" is seen as "a/../b" and refused.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!zipNameIsSafe(name)) {
    unzCloseCurrentFile(unzFile_);
    return false;
  }
  const fs::path full = platform::pathFromString(destination) / fs::path(name);
  std::error_code ignored;
  fs::create_directories(isFolder ? full : full.parent_path(), ignored);
  if (isFolder) {
    unzCloseCurrentFile(unzFile_);
    return true;
  }
  // The delegate is asked only when the file exists and overWrite is off. A file kept by its
  // answer counts as success.
  if (fs::exists(full, ignored) && !overWrite && !OverWrite(platform::stringFromPath(full))) {
    unzCloseCurrentFile(unzFile_);
    return true;
  }
  ZipPendingFile out(full);
  if (!out.isOpen()) {
    unzCloseCurrentFile(unzFile_);
    return false;  // a file that cannot be written is a failed unpack
  }
  std::vector<char> piece(kZipReadPiece);
  bool whole = true;
  for (;;) {
    const int read = unzReadCurrentFile(unzFile_, piece.data(), unsigned(piece.size()));
    if (read == 0) break;
    // Counts the bytes really unpacked, not the size the entry claims. The sign is tested first,
    // since a negative result cast to unsigned would be huge.
    if (read < 0 || uint64_t(read) > budget) {
      whole = false;
      break;
    }
    budget -= uint64_t(read);
    if (!out.write(piece.data(), size_t(read))) {
      unzCloseCurrentFile(unzFile_);
      return false;
    }
  }
  // Closing checks the CRC of what was read.
  if (unzCloseCurrentFile(unzFile_) != UNZ_OK) whole = false;
  if (!whole) {
    OutputErrorMessage(u"Failed to reading zip file");
    return false;
  }
  if (!out.commit()) return false;
  // Done after the commit, when the file has its final path. An entry with a zero date keeps the
  // time of unpacking.
  if (info.dosDate != 0)
    if (const auto seconds = zipSecondsOf(info.tmu_date))
      platform::setFileModificationTime(full, *seconds);
  return true;
}

void ZipArchive::OutputErrorMessage(const String& message) {
  if (delegate_) delegate_->ErrorMessage(message);
}

bool ZipArchive::OverWrite(const String& file) {
  // Without a delegate the answer is yes, so UnzipFileTo replaces existing files even with
  // overWrite off.
  if (!delegate_) return true;
  return delegate_->OverWriteOperation(file).value_or(true);
}

double ZipArchive::Date1980() {
  // The fallback is the same moment in UTC: 3652 days (ten years, two of them leap) of 86400
  // seconds.
  return platform::secondsFromLocalDateTime({kZipFirstYear, 1, 1, 0, 0, 0}).value_or(315532800.0);
}

}  // namespace ombrix
