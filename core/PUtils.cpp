#include "core/PUtils.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "core/Tracer.h"

namespace ombrix {

namespace {

constexpr unsigned kChunkSize = 16384;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool PUtils::decompressGZipFile(const platform::String& source, const platform::String& dest) {
  std::unique_ptr<gzFile_s, GzCloser> in(gzopen(platform::toUtf8(source).c_str(), "rb"));
  if (!in) return false;
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(platform::toUtf8(dest).c_str(), "wb"));
  if (!out) return false;

  unsigned char buffer[kChunkSize];
  while (true) {
    const int count = gzread(in.get(), buffer, kChunkSize);
    if (count < 0) return false;
    if (count == 0) break;
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), out.get()) !=
        static_cast<size_t>(count)) {
      OMX_LOG_ERROR("Failed to write decompressed file");
      return false;
    }
  }
  // The library answers a stream cut short with a short read and no error count; it keeps
  // the condition for gzerror, and a partial database must not pass for a whole one.
  int error = Z_OK;
  gzerror(in.get(), &error);
  if (error != Z_OK) return false;
  // A full disk may only show when the buffered bytes go out.
  if (std::fclose(out.release()) != 0) {
    OMX_LOG_ERROR("Failed to write decompressed file");
    return false;
  }
  return true;
}

}  // namespace ombrix
