#include "core/PUtils.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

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
                                int* writeError, std::string* head, std::string_view requiredHead) {
  if (head) head->clear();
  const auto writeFailed = [writeError](int error) {
    OMX_LOG_ERROR("Failed to write decompressed file");
    platform::noteWriteFailure(error);
    if (writeError) *writeError = error;
    return false;
  };
  std::unique_ptr<gzFile_s, GzCloser> in(gzopen(platform::toUtf8(source).c_str(), "rb"));
  if (!in) return false;
  unsigned char buffer[kChunkSize];
  // The first piece is read before the destination is made: a stream that fails at once, or
  // content not worth writing, leaves no file to remove. The library fills a read whole
  // unless the content ends, so the first piece holds the head whenever the content does.
  int count = gzread(in.get(), buffer, kChunkSize);
  if (count < 0) return false;
  const std::string_view first(reinterpret_cast<const char*>(buffer),
                               std::min(kHeadBytes, static_cast<size_t>(count)));
  if (head) head->assign(first);
  if (count > 0 && !requiredHead.empty() &&
      std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count))
              .substr(0, requiredHead.size()) != requiredHead)
    return false;
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(platform::toUtf8(dest).c_str(), "wb"));
  if (!out) return writeFailed(errno);
  // Every write is a whole chunk: a stream buffer would only be copied through (and sized by
  // a look-up of the file first).
  std::setvbuf(out.get(), nullptr, _IONBF, 0);

  size_t total = 0;
  int writes = 0;
  for (; count > 0; count = gzread(in.get(), buffer, kChunkSize)) {
    total += static_cast<size_t>(count);
    if (total > kMaxDecompressedBytes) return false;
    const int fault = gWriteFault.load();
    if (fault > 0 && ++writes == fault) return writeFailed(gWriteFaultError.load());
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), out.get()) != static_cast<size_t>(count))
      return writeFailed(errno);
  }
  if (count < 0) return false;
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
