/*
 * Puts a layer between SQLite and its default VFS that refuses chosen operations before they reach
 * the real file. The constructor registers a table of forwarding functions; SQLite opens a file
 * through vfsOpen, and from then on each call on that file goes through kFileMethods to the
 * wrapped file object. Writes, truncations and syncs first ask the owning FaultInjectingVfs, whose
 * counters all files opened through it share, so the Nth operation is counted across database,
 * journal and log together. Nearly everything else is passed straight through.
 */
#include "platform/sql/FaultInjectingVfs.h"

#include <cerrno>
#include <cstddef>

namespace platform::sql {

namespace {

// Our file object, with the wrapped VFS's file object right behind it in the same block.
struct FaultFile {
  // Must stay the first member: SQLite only knows the file as a sqlite3_file pointer, and self()
  // casts that pointer back to the whole FaultFile.
  sqlite3_file base;
  FaultInjectingVfs* owner;
  sqlite3_file* real;
};

// The size of FaultFile rounded up to a multiple of 8, so that the wrapped file object behind it
// is aligned. With three 8-byte pointers, 24 stays 24; with 4-byte pointers, 12 becomes 16.
constexpr size_t kRealOffset = (sizeof(FaultFile) + 7) & ~size_t{7};

// The slots follow the order the constructor fills appData_ in: the owner at 0, the wrapped VFS at
// 1. The casts are unchecked, so both sides have to change together.
sqlite3_vfs* wrapped(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(static_cast<void**>(vfs->pAppData)[1]);
}
FaultInjectingVfs* owner(sqlite3_vfs* vfs) {
  return static_cast<FaultInjectingVfs*>(static_cast<void**>(vfs->pAppData)[0]);
}
FaultFile* self(sqlite3_file* file) {
  return reinterpret_cast<FaultFile*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
  return self(file)->real;
}

int fileClose(sqlite3_file* file) {
  sqlite3_file* r = real(file);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
// Whether the file would grow to `end` bytes on a full disk (errno is then set as the
// system sets it).
bool growsOnFullDisk(sqlite3_file* file, sqlite3_int64 end) {
  if (!self(file)->owner->diskFull()) return false;
  sqlite3_int64 size = 0;
  // Ending exactly at the current size is not growth: in a file of 4096 bytes, 4096 bytes written
  // at offset 0 pass, while the same write at offset 4096 would end at 8192 and is refused. If the
  // size cannot be read, the operation counts as growing.
  if (real(file)->pMethods->xFileSize(real(file), &size) == SQLITE_OK && end <= size) return false;
  errno = ENOSPC;
  return true;
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // Admission comes before the check for room, so a write that the full disk refuses still
  // advances the count, and an armed fault on that write is reported as an I/O error rather than
  // as full.
  if (!self(file)->owner->admitWrite()) return SQLITE_IOERR_WRITE;
  if (growsOnFullDisk(file, offset + amount)) return SQLITE_FULL;
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (!self(file)->owner->admitWrite()) return SQLITE_IOERR_TRUNCATE;
  if (growsOnFullDisk(file, size)) return SQLITE_FULL;
  return real(file)->pMethods->xTruncate(real(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
  // A sync takes a number in the same count as writes, but needs no check for room because it does
  // not lengthen the file.
  if (!self(file)->owner->admitWrite()) return SQLITE_IOERR_FSYNC;
  return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
  return real(file)->pMethods->xLock(real(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
  return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
  return real(file)->pMethods->xSectorSize(real(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  sqlite3_file* r = real(file);
  // kFileMethods claims version 3 whatever the wrapped file offers, so the shared-memory methods
  // (version 2) and the fetch methods (version 3) each check the real version before calling a
  // pointer that an older table does not have.
  if (r->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  if (!self(file)->owner->diskFull()) return r->pMethods->xShmMap(r, page, size, extend, out);
  // Mapped when the region is there already; it cannot be made.
  const int rc = r->pMethods->xShmMap(r, page, size, 0, out);
  // With extend passed as 0, a missing region comes back as SQLITE_OK and a null pointer. That
  // answer stands if the caller did not ask to extend; if it did, the region would have had to be
  // created, which is the case that fails as out of room.
  if (rc != SQLITE_OK || *out || !extend) return rc;
  errno = ENOSPC;
  return SQLITE_IOERR_SHMSIZE;
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  sqlite3_file* r = real(file);
  return r->pMethods->iVersion >= 2 ? r->pMethods->xShmLock(r, offset, n, flags)
                                    : SQLITE_IOERR_SHMLOCK;
}
void fileShmBarrier(sqlite3_file* file) {
  sqlite3_file* r = real(file);
  if (r->pMethods->iVersion >= 2) r->pMethods->xShmBarrier(r);
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
  sqlite3_file* r = real(file);
  return r->pMethods->iVersion >= 2 ? r->pMethods->xShmUnmap(r, deleteFlag) : SQLITE_OK;
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  sqlite3_file* r = real(file);
  // Without memory mapping, a null pointer with SQLITE_OK tells SQLite to read the page through
  // xRead instead.
  if (r->pMethods->iVersion >= 3) return r->pMethods->xFetch(r, offset, amount, out);
  *out = nullptr;
  return SQLITE_OK;
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  sqlite3_file* r = real(file);
  return r->pMethods->iVersion >= 3 ? r->pMethods->xUnfetch(r, offset, pointer) : SQLITE_OK;
}

const sqlite3_io_methods kFileMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// SQLite allocates szOsFile bytes for the file, and both objects are laid out in that one block,
// so nothing here is allocated or freed.
int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  FaultFile* f = self(file);
  f->owner = owner(vfs);
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  // Cleared first so that, if the wrapped open fails without setting it, the test below finds null
  // and not whatever the block held.
  f->real->pMethods = nullptr;
  const int rc = wrapped(vfs)->xOpen(wrapped(vfs), name, f->real, flags, outFlags);
  // SQLite calls xClose exactly when pMethods is set, so mirror the wrapped file's state.
  f->base.pMethods = f->real->pMethods ? &kFileMethods : nullptr;
  return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return wrapped(vfs)->xDelete(wrapped(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return wrapped(vfs)->xAccess(wrapped(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return wrapped(vfs)->xFullPathname(wrapped(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
  return wrapped(vfs)->xDlOpen(wrapped(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) {
  wrapped(vfs)->xDlError(wrapped(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return wrapped(vfs)->xDlSym(wrapped(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle) {
  wrapped(vfs)->xDlClose(wrapped(vfs), handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
  return wrapped(vfs)->xRandomness(wrapped(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
  return wrapped(vfs)->xSleep(wrapped(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
  return wrapped(vfs)->xCurrentTime(wrapped(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  // While the disk is full this answers ENOSPC whatever the last real error was, and leaves the
  // message buffer untouched.
  if (owner(vfs)->diskFull()) return ENOSPC;
  return wrapped(vfs)->xGetLastError ? wrapped(vfs)->xGetLastError(wrapped(vfs), size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return wrapped(vfs)->xCurrentTimeInt64(wrapped(vfs), out);
}

}  // namespace

FaultInjectingVfs::FaultInjectingVfs(std::string name) : name_(std::move(name)) {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  // Version 2 is required because vfsCurrentTimeInt64 calls the wrapped method without a check. On
  // this early return nothing is registered, and isRegistered() stays false.
  if (!base || base->iVersion < 2) return;
  appData_[0] = this;
  appData_[1] = base;
  vfs_.iVersion = 2;
  // Room for our object, its padding and the wrapped VFS's own file object; anything less would
  // let the wrapped xOpen write past the block.
  vfs_.szOsFile = static_cast<int>(kRealOffset) + base->szOsFile;
  vfs_.mxPathname = base->mxPathname;
  // SQLite keeps these pointers, not copies, so name_ and appData_ must stay unchanged and in
  // place while the VFS is registered.
  vfs_.zName = name_.c_str();
  vfs_.pAppData = appData_;
  vfs_.xOpen = vfsOpen;
  vfs_.xDelete = vfsDelete;
  vfs_.xAccess = vfsAccess;
  vfs_.xFullPathname = vfsFullPathname;
  vfs_.xDlOpen = vfsDlOpen;
  vfs_.xDlError = vfsDlError;
  vfs_.xDlSym = vfsDlSym;
  vfs_.xDlClose = vfsDlClose;
  vfs_.xRandomness = vfsRandomness;
  vfs_.xSleep = vfsSleep;
  vfs_.xCurrentTime = vfsCurrentTime;
  vfs_.xGetLastError = vfsGetLastError;
  vfs_.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  registered_ = sqlite3_vfs_register(&vfs_, 0) == SQLITE_OK;
}

FaultInjectingVfs::~FaultInjectingVfs() {
  if (registered_) sqlite3_vfs_unregister(&vfs_);
}

void FaultInjectingVfs::failNthWrite(int64_t n) {
  seen_.store(0);
  fired_.store(false);
  failAt_.store(n);
}

bool FaultInjectingVfs::admitWrite() {
  // The atomic increment gives concurrent callers different numbers, so just one of them can match
  // failAt_. After failNthWrite(3), counts 1 and 2 pass, 3 fails and sets fired_, and 4 passes
  // again. Counts start at 1, which is why a failAt_ of 0 matches nothing.
  const int64_t count = seen_.fetch_add(1) + 1;
  if (count != failAt_.load()) return true;
  fired_.store(true);
  return false;
}

}  // namespace platform::sql
