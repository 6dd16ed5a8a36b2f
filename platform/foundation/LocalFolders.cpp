/*
 * Keeps one process-wide table from folder names to resolved paths and owner checks, and
 * translates between files and addresses through it. Serving a folder fills the table; address
 * building resolves a file and expresses it relative to a folder, and the reverse lookup decodes
 * an address and checks where it lands. The lookups copy what they need out of the table and
 * release its lock before they touch the file system or call an owner.
 */
#include "platform/foundation/LocalFolders.h"

#include <map>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path;  // resolved
  LocalFolders::OwnerCheck owner;
};

struct Table {
  Mutex mutex;
  std::map<String, Folder> folders GUARDED_BY(mutex);  // by name
};

Table& table() {
  static Table* const shared = new Table;  // never destroyed: asked from any thread until exit
  return *shared;
}

// Accepts 1 to 64 characters, lowercase ASCII letters, digits, '-' and '.' only, so "page-cache"
// passes and "Cache" does not.
bool isFolderName(StringView name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void LocalFolders::serve(const String& name, const fs::path& folder, OwnerCheck owner) {
  if (!isFolderName(name)) return;
  Table& shared = table();
  MutexLock lock(shared.mutex);
  if (folder.empty()) {
    shared.folders.erase(name);
    return;
  }
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(folder, ec);
  // A folder that cannot be resolved changes nothing: an entry already under the name stays.
  if (ec || resolved.empty()) return;
  shared.folders[name] = Folder{std::move(resolved), std::move(owner)};
}

bool LocalFolders::answers(const URL& file, const URL& document) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (file.scheme() != kScheme) return false;
  if (document.scheme() == kScheme && document.host() == file.host()) return true;
  OwnerCheck owner;
  {
    Table& shared = table();
    MutexLock lock(shared.mutex);
    const auto it = shared.folders.find(file.host());
    if (it == shared.folders.end()) return false;
    // Copied, so that the check stays valid if another thread replaces or erases the entry after
    // the lock is released.
    owner = it->second.owner;
  }
  // Asked outside the lock: the owner may look up its own state.
  return owner && owner(document);
}

namespace {

// The address of an already resolved file in the folder served under the name.
std::optional<URL> addressOfResolved(StringView name, const fs::path& resolved) {
  fs::path folder;
  {
    Table& shared = table();
    MutexLock lock(shared.mutex);
    const auto it = shared.folders.find(String(name));
    if (it == shared.folders.end()) return std::nullopt;
    folder = it->second.path;
  }
  // This compares path text without looking at the disk, so both sides must be resolved already.
  // With folder "/a/b", "/a/b/c/d.html" gives "c/d.html", "/a/x" gives "../x" and is refused, and
  // the folder itself gives ".".
  const fs::path inside = resolved.lexically_relative(folder);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
  // Each part escaped on its own, so that the slashes stay separators.
  String text = String(LocalFolders::kScheme) + u"://" + String(name);
  for (const fs::path& part : inside)
    text += u"/" + fromUtf8(percentEscape(std::string_view(part.string()), "%#?"));
  return URL::parse(text);
}

std::optional<fs::path> resolvedFile(const fs::path& file) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(file, ec);
  // The file need not exist, since weakly_canonical resolves only the part that does; a path still
  // relative afterwards cannot be compared with a folder.
  if (ec || !resolved.is_absolute()) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<URL> LocalFolders::addressOf(StringView name, const fs::path& file) {
  const std::optional<fs::path> resolved = resolvedFile(file);
  return resolved ? addressOfResolved(name, *resolved) : std::nullopt;
}

std::optional<String> LocalFolders::addressTextOf(std::initializer_list<StringView> names,
                                                  StringView path) {
  const std::optional<fs::path> resolved = resolvedFile(pathFromString(path));
  if (!resolved) return std::nullopt;
  for (const StringView name : names)
    if (std::optional<URL> address = addressOfResolved(name, *resolved))
      return address->absoluteString();
  return std::nullopt;
}

std::optional<fs::path> LocalFolders::fileAt(const URL& address) {
  if (address.scheme() != kScheme) return std::nullopt;
  fs::path folder;
  {
    Table& shared = table();
    MutexLock lock(shared.mutex);
    const auto it = shared.folders.find(address.host());
    if (it == shared.folders.end()) return std::nullopt;
    folder = it->second.path;
  }
  // Decoded before the checks, so that an escaped zero byte or ".." is judged as what it stands
  // for.
  const std::string path = percentDecode(address.path());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::nullopt;
  // relative_path drops the leading slash; joining an absolute path would replace the folder
  // instead of extending it.
  const fs::path file = folder / fs::path(path).relative_path();
  std::error_code ec;
  if (!isInsideFolder(file, folder) || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

void LocalFolders::reset() {
  Table& shared = table();
  MutexLock lock(shared.mutex);
  shared.folders.clear();
}

}  // namespace platform
