/*
 * Locates the application's folders and does the file work the storage code builds on. The sandbox
 * root comes from the environment or the password database, and the other folders hang from it.
 * Writes go through a temporary file and a rename, and their failures pass through one place that
 * reports a full disk once. The path checks tell whether other users could alter a path and
 * whether a file lies within a folder. Failures come back as return values with an optional error
 * code; the bundle identifier and the disk-full state each have their own mutex.
 */
#include "platform/foundation/FileSystem.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {
std::mutex gBundleMutex;
String gBundleIdentifier = u"com.ombrix.client";

std::mutex gDiskFullMutex;
std::function<void()> gDiskFullHandler;  // under gDiskFullMutex
bool gDiskFullTold = false;              // under gDiskFullMutex

// A write may take only part of the buffer, so this goes on from where the last one stopped and
// repeats a call interrupted by a signal. On false, errno still holds the reason, which the caller
// reads.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The variable's path, when it holds an absolute one.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

fs::path sandboxRoot() {
  // This variable names the root itself, while the others name a parent: XDG_DATA_HOME=/data gives
  // /data/ombrix. An empty variable fails the test for a leading "/" and falls through to the
  // next.
  if (std::optional<fs::path> home = absoluteFromEnvironment("OMBRIX_HOME")) return *home;
  if (std::optional<fs::path> data = absoluteFromEnvironment("XDG_DATA_HOME"))
    return *data / "ombrix";
  if (std::optional<fs::path> user = absoluteFromEnvironment("HOME"))
    return *user / ".local" / "share" / "ombrix";
  // No HOME (a service, "env -i"): the user's own home from the password database. Never a
  // shared folder, where another user could have made the folders first.
  const std::optional<fs::path> home = passwordHome();
  return home ? *home / ".local" / "share" / "ombrix" : fs::path();
}

std::optional<fs::path> passwordHome() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // The suggested size is only a hint, so a buffer that proves too small is doubled and the
    // lookup repeated. Starting from 4096 bytes it stops growing at 1 MiB, and ERANGE then counts
    // as a failure.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found || !entry.pw_dir || entry.pw_dir[0] != '/') return std::nullopt;
    // The entry's strings lie in the local buffer, so the path must be copied out before
    // returning.
    return fs::path(entry.pw_dir);
  }
}

namespace {

// The user's own group where the system gives each user one (its name the user's, its only
// member the user): a folder that group may write is written by no one else. Where users
// have their own groups, their umask lets the group write everything they make.
std::optional<gid_t> privateGroupOfUser() {
  const struct passwd* user = ::getpwuid(::geteuid());
  if (!user || !user->pw_name) return std::nullopt;
  // Copied because the record belongs to the C library, which may reuse it for a later lookup.
  const std::string name = user->pw_name;
  const gid_t gid = user->pw_gid;
  const struct group* group = ::getgrgid(gid);
  if (!group || !group->gr_name || name != group->gr_name) return std::nullopt;
  for (char** member = group->gr_mem; member && *member; ++member)
    if (name != *member) return std::nullopt;
  return gid;
}

}  // namespace

bool folderOthersMayWrite(const struct stat& st) {
  // Looked up once per process; the initialization of a local static also keeps two threads from
  // running the non-reentrant lookups in it at the same time.
  static const std::optional<gid_t> ownGroup = privateGroupOfUser();
  // A folder of mode 0775 passes when its group is the user's own (0775 & 002 is 0) but not with
  // another group (0775 & 022 is 020).
  const mode_t othersWrite = ownGroup && st.st_gid == *ownGroup ? 002 : 022;
  return S_ISDIR(st.st_mode) && (st.st_mode & othersWrite) != 0;
}

std::string pathHeldByOthers(const fs::path& path) {
  if (!path.is_absolute()) return path.string() + " is not an absolute path";
  const auto heldByOthers = [](const fs::path& part, const struct stat& st) -> std::string {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
      return part.string() + " is owned by another user";
    // The sticky bit excuses a shared folder such as one of mode 01777, but the entries below it
    // must still pass the owner check.
    if (folderOthersMayWrite(st) && (st.st_mode & S_ISVTX) == 0)
      return part.string() + " may be written by other users";
    return {};
  };
  // Links are followed as the system follows them, with the same limit.
  constexpr int kMaxLinks = 40;
  int links = 0;
  const fs::path relative = path.relative_path();
  // The parts still to walk. A link's target is put in front of them: for /a/link/b with link
  // naming ../c, the walk stands at /a with "..", "c", "b" to go, and so checks /c and then /c/b.
  std::deque<fs::path> rest(relative.begin(), relative.end());
  fs::path at = "/";
  struct stat st {};
  if (::lstat("/", &st) == 0)
    if (std::string why = heldByOthers(at, st); !why.empty()) return why;
  while (!rest.empty()) {
    const fs::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Dropping the last part is enough here, because links are replaced by their targets and
      // never become part of the path walked so far.
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    if (::lstat(next.c_str(), &st) != 0) return {};
    if (std::string why = heldByOthers(next, st); !why.empty()) return why;
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    std::error_code error;
    const fs::path target = fs::read_symlink(next, error);
    if (error) return next.string() + ": " + error.message();
    // The count runs over the whole walk, so links that name each other end with a reason instead
    // of looping.
    if (++links > kMaxLinks) return next.string() + ": too many links";
    if (target.is_absolute()) at = "/";
    const fs::path named = target.relative_path();
    rest.insert(rest.begin(), named.begin(), named.end());
  }
  return {};
}

bool isInsideFolder(const fs::path& file, const fs::path& folder) {
  if (folder.empty() || !file.is_absolute()) return false;
  std::error_code error;
  // The weak form resolves the part that exists and accepts a remainder that does not, so a file
  // can be tested before it is created.
  const fs::path inner = fs::weakly_canonical(file, error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(folder, error);
  if (error) return false;
  // A folder written with its final "/" ends in an empty element.
  auto end = outer.end();
  if (end != outer.begin() && std::prev(end)->empty()) --end;
  // Compares whole path elements, not characters: /a/bc is not inside /a/b. The folder itself
  // counts as inside.
  return std::mismatch(outer.begin(), end, inner.begin(), inner.end()).first == end;
}

fs::path documentsDirectory() {
  return sandboxRoot() / "Documents";
}
fs::path cachesDirectory() {
  return sandboxRoot() / "Library" / "Caches";
}

const String& bundleIdentifier() {
  std::lock_guard lock(gBundleMutex);
  return gBundleIdentifier;
}

void setBundleIdentifier(String identifier) {
  std::lock_guard lock(gBundleMutex);
  gBundleIdentifier = std::move(identifier);
}

void setDiskFullHandler(std::function<void()> handler) {
  std::lock_guard lock(gDiskFullMutex);
  gDiskFullHandler = std::move(handler);
  // A new handler has not been told of anything yet, so the next full-disk failure reaches it.
  gDiskFullTold = false;
}

void noteWriteFailure(int error) {
  if (error != ENOSPC && error != EDQUOT) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(gDiskFullMutex);
    if (gDiskFullTold || !gDiskFullHandler) return;
    gDiskFullTold = true;
    handler = gDiskFullHandler;
  }
  // Runs on a copy after the lock is released, so the handler may itself call setDiskFullHandler()
  // without deadlock. The flag was set under the lock, so of several threads failing together only
  // one gets here.
  handler();
}

bool writeFileAtomically(const fs::path& path, const Data& bytes, std::error_code* error) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name(1, '.');
  name += path.filename().string();
  name += ".tmp";
  name += std::to_string(rng() % 1000000007);
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  const fs::path temp = path.parent_path() / name;
  // O_EXCL refuses a name that already exists, so a clash of random numbers fails the write
  // instead of overwriting another writer's file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int failure = errno;
    noteWriteFailure(failure);
    if (error) *error = std::error_code(failure, std::generic_category());
    return false;
  }
  int failure = 0;  // the errno of the first step that failed
  // The data is flushed before the rename; otherwise a crash could leave the new name on a file
  // whose contents never reached the disk.
  if (!writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) failure = errno;
  // Closing can report a write error too, but it must not hide an earlier one.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    // Saved at once, since the unlink below may change errno.
    failure = errno;
  }
  ::unlink(temp.c_str());
  noteWriteFailure(failure);
  if (error) *error = std::error_code(failure, std::generic_category());
  return false;
}

std::optional<Data> readFileContents(const fs::path& path, std::error_code* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  Data out;
  struct stat st {};
  // The size only reserves memory. The loop reads to the end of the file, so a file that grows
  // meanwhile, or a pipe without a size, is still read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::error_code(errno, std::generic_category());
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  ::close(fd);
  return out;
}

bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool removeFile(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

bool createDirectories(const fs::path& path, std::error_code* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Checks the outcome itself, since the path must end up as a folder. An error from the check is
  // kept as it is; only a clean "no" becomes not_a_directory.
  if (!ec && !fs::is_directory(path, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec && error) *error = ec;
  return !ec;
}

std::optional<double> fileModificationTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

bool setFileModificationTime(const fs::path& path, double secondsSince1970) {
  // Converting NaN or an infinity to an integer type is undefined, so they are refused first.
  if (!std::isfinite(secondsSince1970)) return false;
  // Rounding down, not toward zero, keeps the nanoseconds from being negative before 1970: -0.25
  // becomes -1 second and 750000000 nanoseconds.
  const double whole = std::floor(secondsSince1970);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = static_cast<time_t>(whole);
  times[1].tv_nsec = static_cast<long>((secondsSince1970 - whole) * 1e9);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace platform
