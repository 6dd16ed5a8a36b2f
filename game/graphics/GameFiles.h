#pragma once
// Files a game names by path (images, fonts, sounds), read whole with a cap on their size.
#include <cstdint>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

// Files larger than this are not read into memory for a game.
inline constexpr uintmax_t kMaxGameFileBytes = uintmax_t{32} << 20;

// The file's bytes; nothing when the path is empty, or the file is missing, not a regular file
// or larger than kMaxGameFileBytes.
std::optional<platform::Data> readGameFile(const platform::String& path);

}  // namespace ombrix
