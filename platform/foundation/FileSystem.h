#pragma once
// The application's sandbox on disk and the file operations the client relies on.
//
// The device gives each application a home folder with "Documents" and "Library/Caches";
// here that home is the folder named by the environment variable OMBRIX_HOME, or else
// "ombrix" in the per-user data folder ($XDG_DATA_HOME, or ~/.local/share, ~ being $HOME or,
// without it, the user's home in the password database). A variable that holds a relative
// path is passed over as unset (the XDG rules say so for theirs; a home that moved with the
// working folder would be another home in each). Empty when there is none of these: the
// application refuses to start then.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

struct stat;

namespace platform {

namespace fs = std::filesystem;

fs::path sandboxRoot();
// The effective user's home folder in the password database; nothing without an entry or
// with a home that is not an absolute path.
std::optional<fs::path> passwordHome();
fs::path documentsDirectory();  // <root>/Documents
fs::path cachesDirectory();     // <root>/Library/Caches

// The application's bundle identifier; settable so that tests and tools can run as another app.
const String& bundleIdentifier();
void setBundleIdentifier(String identifier);

// Writes to a temporary file beside the target and renames it over the target, so a
// reader sees either the old or the new whole file. The file is readable by its owner
// only. False on any failure (its reason in `error` when given); the old file is then left
// as it was.
bool writeFileAtomically(const fs::path& path, const Data& bytes, std::error_code* error = nullptr);
// A full disk (or a spent quota) is told to one handler, the application's, which says so to
// the person: the first write refused for want of space calls it, later ones do not (until a
// handler is set again). Any thread; the handler runs on the thread whose write failed.
void setDiskFullHandler(std::function<void()> handler);
// Calls the handler, once, when `error` (an errno value) says that the disk is full; every
// writer of the client's storage reports its failures here.
void noteWriteFailure(int error);

// The whole file, or nothing when it is missing or unreadable (the reason in `error`).
std::optional<Data> readFileContents(const fs::path& path, std::error_code* error = nullptr);
bool fileExists(const fs::path& path);
// Why a user other than the effective one (and root) could put something else at the
// absolute path, or change what is there: something on it (a folder, a link, the last part
// whatever it is) owned by another user, or a folder on it that group or others may write in,
// unless it is sticky (there each entry is its owner's alone to move or replace). Each link on
// the way is checked where it lies, then followed, and the path it names checked in turn. The
// reason names the part ("/x may be written by other users"); empty when only the user and
// root hold every part. A part that is not there ends the walk: nothing there is anyone's yet.
std::string pathHeldByOthers(const fs::path& path);
// Whether what `st` describes is a folder that group or others may write in, a group that is
// the user's own (named as the user, no other member) counting as the user: where users have
// groups of their own, their umask lets the group write everything they make.
bool folderOthersMayWrite(const struct stat& st);
// Whether the file, with its links and ".." resolved, lies inside the folder (also
// resolved). False for a relative file, an empty folder or one that cannot be resolved.
bool isInsideFolder(const fs::path& file, const fs::path& folder);
bool removeFile(const fs::path& path);
// False when the folder is not there afterwards (the reason in `error` when given).
bool createDirectories(const fs::path& path, std::error_code* error = nullptr);
// A file's modification time in seconds since 1970 (links followed), or nothing.
std::optional<double> fileModificationTime(const fs::path& path);
// Sets it (to the nanosecond where the file system keeps that); false when it cannot.
bool setFileModificationTime(const fs::path& path, double secondsSince1970);

// Paths from text, and text from paths, for code that keeps paths as strings.
inline fs::path pathFromString(StringView text) {
  return fs::path(toUtf8(text));
}
inline String stringFromPath(const fs::path& path) {
  return fromUtf8(path.string());
}

}  // namespace platform
