/*
 * Checks a game's path in the file system before the whole file is loaded.
 */
#include "game/graphics/GameFiles.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/FileSystem.h"

namespace ombrix {

std::optional<platform::Data> readGameFile(const platform::String& path) {
  std::error_code ec;
  const std::filesystem::path file = platform::pathFromString(path);
  // A failed size query gives the largest uintmax_t, which exceeds the cap.
  if (path.empty() || !std::filesystem::is_regular_file(file, ec) ||
      std::filesystem::file_size(file, ec) > kMaxGameFileBytes)
    return std::nullopt;
  return platform::readFileContents(file);
}

}  // namespace ombrix
