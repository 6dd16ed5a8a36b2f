/*
 * Stores one encoded value per file and reads it back. The four file operations all find their
 * file through storagePath(), and an empty path from it makes them stop before touching the disk.
 */
#include "core/NetworkingSupport/StorageFiles.h"

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

std::filesystem::path storagePath(const platform::String& name) {
  // Without separators and dot names, the joined path can only name an entry directly inside the
  // storage folder.
  if (name.empty() || name == u"." || name == u".." ||
      name.find_first_of(u"/\\") != platform::String::npos ||
      name.find(u'\0') != platform::String::npos)
    return {};
  return platform::documentsDirectory() / platform::pathFromString(platform::bundleIdentifier()) /
         platform::pathFromString(name);
}

void writefile(const platform::String& name, const platform::Value& value) {
  const auto path = storagePath(name);
  if (path.empty()) return;
  const platform::Data bytes = dumps(value);
  if (bytes.empty()) return;  // refused by the encoder: keep what was stored
  platform::writeFileAtomically(path, bytes);
}

platform::Value readfile(const platform::String& name) {
  const auto path = storagePath(name);
  if (path.empty()) return {};
  const auto bytes = platform::readFileContents(path);
  // A refused name and an unreadable file give the same absent value, so a caller that must tell
  // them apart needs existfile() as well.
  if (!bytes) return {};
  return loads(*bytes);
}

bool existfile(const platform::String& name) {
  const auto path = storagePath(name);
  return !path.empty() && platform::fileExists(path);
}

void deletefile(const platform::String& name) {
  const auto path = storagePath(name);
  if (!path.empty()) platform::removeFile(path);
}

}  // namespace ombrix
