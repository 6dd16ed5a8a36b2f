#include "platform/zip/ZipFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Large enough that an archive's directory and the entries' headers are usually in the
// block already read; small enough that a reader of many archives holds little.
constexpr uint64_t kZipBlockSize = 64 * 1024;

struct ZipFileStream {
  int fd = -1;
  uint64_t size = 0;
  uint64_t position = 0;
  bool failed = false;
  // The block of the file last read: [blockStart, blockStart + blockLength).
  uint64_t blockStart = 0;
  size_t blockLength = 0;
  std::unique_ptr<uint8_t[]> block;

  ~ZipFileStream() {
    if (fd >= 0) ::close(fd);
  }

  // Reads up to `length` bytes at `offset` into `out`; the count read, or -1.
  ssize_t readAt(uint64_t offset, uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd, out + done, length - done, off_t(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += size_t(got);
    }
    return ssize_t(done);
  }

  // Makes the aligned block holding `offset` the current one. Aligned blocks serve a reader
  // that walks backwards too (the directory is searched for from the file's end).
  bool loadBlock(uint64_t offset) {
    if (!block) block = std::make_unique_for_overwrite<uint8_t[]>(kZipBlockSize);
    const uint64_t start = offset - offset % kZipBlockSize;
    const ssize_t got = readAt(start, block.get(), kZipBlockSize);
    if (got < 0) return false;
    blockStart = start;
    blockLength = size_t(got);
    return true;
  }

  size_t read(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length && position < size) {
      // minizip reads at most 16 KiB at a time, so every read goes through the block.
      if ((position < blockStart || position >= blockStart + blockLength) &&
          (!loadBlock(position) || position >= blockStart + blockLength)) {
        failed = true;
        break;
      }
      const size_t at = size_t(position - blockStart);
      const size_t take = std::min(length - done, blockLength - at);
      std::memcpy(out + done, block.get() + at, take);
      done += take;
      position += take;
    }
    return done;
  }
};

voidpf openStream(voidpf, const void* filename, int mode) {
  // Reading only: the archive is never changed through this reader.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
    return nullptr;
  const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto* stream = new ZipFileStream;
  stream->fd = fd;
  stream->size = uint64_t(info.st_size);
  return stream;
}

uLong readStream(voidpf, voidpf stream, void* buffer, uLong size) {
  return uLong(static_cast<ZipFileStream*>(stream)->read(static_cast<uint8_t*>(buffer), size));
}

uLong writeStream(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T tellStream(voidpf, voidpf stream) {
  return static_cast<ZipFileStream*>(stream)->position;
}

long seekStream(voidpf, voidpf opaque, ZPOS64_T offset, int origin) {
  auto* stream = static_cast<ZipFileStream*>(opaque);
  // Relative offsets come as unsigned numbers that stand for negative ones too (minizip steps
  // back over a field it has just skipped), as they would reach fseeko.
  int64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = int64_t(stream->position);
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = int64_t(stream->size);
      break;
    default:
      return -1;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, int64_t(offset), &target) || target < 0) return -1;
  // Past the end is allowed, as with a file: reads there find nothing.
  stream->position = uint64_t(target);
  return 0;
}

int closeStream(voidpf, voidpf stream) {
  delete static_cast<ZipFileStream*>(stream);
  return 0;
}

int streamError(voidpf, voidpf stream) {
  return static_cast<ZipFileStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

unzFile openZipForReading(const std::filesystem::path& path) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = &openStream;
  functions.zread_file = &readStream;
  functions.zwrite_file = &writeStream;
  functions.ztell64_file = &tellStream;
  functions.zseek64_file = &seekStream;
  functions.zclose_file = &closeStream;
  functions.zerror_file = &streamError;
  functions.opaque = nullptr;
  return unzOpen2_64(path.c_str(), &functions);
}

}  // namespace platform
