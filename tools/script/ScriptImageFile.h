#pragma once
// A game script image read from a file by the tools (ombrix-script, ombrix-gamepeer's --game),
// capped as the client caps a game's files: a folder, a device that never ends or a file
// larger than the cap is refused with the reason instead of being read.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace ombrix {

// The file's bytes, or nothing with the reason in `error` ("Is a directory", "larger than
// 32 MiB", ...).
std::optional<platform::Data> readScriptImageFile(const std::filesystem::path& path,
                                                  std::string& error);

}  // namespace ombrix
