#pragma once
// Storage files: one encoded value per file, in the storage folder (the documents folder,
// then a folder named after the bundle identifier). The functions do not create that
// folder; the caches create it when they start at launch.
#include <filesystem>

#include "platform/foundation/Value.h"

namespace ombrix {

// <documents>/<bundle identifier>/<name>. Empty for a name that is not a plain file
// name (empty, ".", "..", or containing a folder separator or NUL).
std::filesystem::path storagePath(const platform::String& name);

// Writes atomically; a failed write is silent and leaves the old file in place.
void writefile(const platform::String& name, const platform::Value& value);
// Absent when the file is missing or does not decode.
platform::Value readfile(const platform::String& name);
bool existfile(const platform::String& name);
// A missing file or an error is ignored.
void deletefile(const platform::String& name);

}  // namespace ombrix
