#pragma once
// Packs files into zip archives and unpacks archives into folders, over minizip.
//
// Archives to unpack come from outside: entry names are taken as bytes (UTF-8 when the
// entry says so), "\\" is read as "/", and a name that is absolute, climbs with "..", or
// holds a zero byte is refused (nothing is written for it and the unpack answers NO). Each
// file is written beside its place and renamed over it only when its data read whole with a
// good CRC; all files of one unpack together are capped at kMaxUnpackedBytes. Entry dates are
// the format's packed DOS date and time in the device's time zone, both ways.
//
// Errors reach the delegate's ErrorMessage with the texts "Failed", "Error occurs", "Error
// occurs while getting file info" and "Failed to reading zip file".
// Threads: one object on one thread at a time.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"

struct unz_file_info64_s;  // minizip's entry information

namespace ombrix {

class ZipArchiveDelegate {
 public:
  virtual ~ZipArchiveDelegate() = default;
  virtual void ErrorMessage(const platform::String& /*message*/) {}
  // Whether an existing file may be replaced; nothing when this delegate does not say (the
  // archive then replaces it).
  virtual std::optional<bool> OverWriteOperation(const platform::String& /*path*/) {
    return std::nullopt;
  }
};

class ZipArchive {
 public:
  static constexpr uint64_t kMaxUnpackedBytes = uint64_t(256) * 1024 * 1024;

  ZipArchive() = default;
  // Closes an archive still open for writing or reading.
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Writing: a new archive at the path (replacing a file there).
  bool CreateZipFile2(const platform::String& path);
  // The whole file as one deflated entry. NO without an archive being written, or when the
  // file cannot be read.
  bool addFileToZip(const platform::String& file, const platform::String& newname);
  bool CloseZipFile2();

  // Reading.
  bool UnzipOpenFile(const platform::String& path);
  // Unpacks every entry under the folder; existing files are replaced when `overWrite` is
  // set or OverWrite() says so. YES when every entry was written whole.
  bool UnzipFileTo(const platform::String& path, bool overWrite);
  bool UnzipCloseFile();

  void OutputErrorMessage(const platform::String& message);
  bool OverWrite(const platform::String& file);
  // 1980-01-01 00:00 local time, in seconds since 1970.
  static double Date1980();

  ZipArchiveDelegate* delegate() const { return delegate_; }
  void setDelegate(ZipArchiveDelegate* delegate) { delegate_ = delegate; }

 private:
  bool unzipEntry(const unz_file_info64_s& info, const platform::String& destination,
                  bool overWrite, uint64_t& budget);

  void* zipFile_ = nullptr;                 // minizip's zipFile
  void* unzFile_ = nullptr;                 // minizip's unzFile
  ZipArchiveDelegate* delegate_ = nullptr;  // not owned
};

}  // namespace ombrix
