#include "core/PUtils.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

namespace {

constexpr unsigned kChunkSize = 16384;

std::atomic<int> gWriteFault{0};
std::atomic<int> gWriteFaultError{EIO};

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool PUtils::decompressGZipFile(const platform::String& source, const platform::String& dest,
                                int* writeError, std::string* head) {
  if (head) head->clear();
  const auto writeFailed = [writeError](int error) {
    OMX_LOG_ERROR("Failed to write decompressed file");
    platform::noteWriteFailure(error);
    if (writeError) *writeError = error;
    return false;
  };
  std::unique_ptr<gzFile_s, GzCloser> in(gzopen(platform::toUtf8(source).c_str(), "rb"));
  if (!in) return false;
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(platform::toUtf8(dest).c_str(), "wb"));
  if (!out) return writeFailed(errno);
  // Every write is a whole chunk: a stream buffer would only be copied through (and sized by
  // a look-up of the file first).
  std::setvbuf(out.get(), nullptr, _IONBF, 0);

  unsigned char buffer[kChunkSize];
  size_t total = 0;
  int writes = 0;
  while (true) {
    const int count = gzread(in.get(), buffer, kChunkSize);
    if (count < 0) return false;
    if (count == 0) break;
    if (head && head->size() < kHeadBytes)
      head->append(reinterpret_cast<const char*>(buffer),
                   std::min(kHeadBytes - head->size(), static_cast<size_t>(count)));
    total += static_cast<size_t>(count);
    if (total > kMaxDecompressedBytes) return false;
    const int fault = gWriteFault.load();
    if (fault > 0 && ++writes == fault) return writeFailed(gWriteFaultError.load());
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), out.get()) != static_cast<size_t>(count))
      return writeFailed(errno);
  }
  // The library answers a stream cut short with a short read and no error count; it keeps
  // the condition for gzerror, and only a whole stream reaches its end. A partial database
  // must not pass for a whole one.
  int error = Z_OK;
  gzerror(in.get(), &error);
  if (error != Z_OK || !gzeof(in.get())) return false;
  // A full disk may only show when the buffered bytes go out; the caller may rename the
  // file into place, so it reaches the disk first.
  if (std::fflush(out.get()) != 0) return writeFailed(errno);
  if (::fsync(::fileno(out.get())) != 0 && errno != EINVAL) return writeFailed(errno);
  if (std::fclose(out.release()) != 0) return writeFailed(errno);
  return true;
}

void PUtils::setWriteFaultForTesting(int n, int error) {
  gWriteFaultError.store(error);
  gWriteFault.store(n);
}

}  // namespace ombrix
