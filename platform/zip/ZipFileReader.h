#pragma once
// Opens zip archives for reading through minizip, over a reader of our own.
//
// minizip's default reader goes through stdio, and each of its many seeks (every entry's
// header is found by one) drops stdio's buffer: one archive of a few entries cost hundreds
// of lseek and read calls. This reader keeps the block of the file it last read and reads
// with pread, so that a small archive is one read and a large one is read a block at a time.
// Threads: an archive opened here is used on one thread at a time, as minizip's are.
#include <minizip/unzip.h>

#include <filesystem>

namespace platform {

// The archive at the path, or null when the file cannot be opened or is not an archive.
// Close it with unzClose.
unzFile openZipForReading(const std::filesystem::path& path);

}  // namespace platform
