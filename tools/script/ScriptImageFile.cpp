/*
 * Gathers a file into memory in 64 KiB chunks through POSIX calls, stopping at the end of the
 * file, an error or the size cap.
 */
#include "tools/script/ScriptImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "game/graphics/GameFiles.h"

namespace ombrix {

std::optional<platform::Data> readScriptImageFile(const std::filesystem::path& path,
                                                  std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  platform::Data bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A folder opens read-only without complaint and fails only here, with EISDIR.
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    // Read no further than one chunk past the cap: a device may never end.
    if (bytes.size() > kMaxGameFileBytes) {
      error = "larger than " + std::to_string(kMaxGameFileBytes >> 20) + " MiB";
      break;
    }
  }
  ::close(fd);
  // The caller has to pass error empty: text already in it turns a complete read into a refusal.
  if (!error.empty()) return std::nullopt;
  return bytes;
}

}  // namespace ombrix
