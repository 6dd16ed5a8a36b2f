#pragma once
// SQLite set up for a fuzz process whose inputs open, write and read databases, none of it in
// the client's path: no memory counters, and memory straight from the C library. Under the address
// checker each of the hundreds of blocks SQLite asks for per input cost a stack trace and a
// quarantine slot, most of a run's time; SQLite itself is not instrumented, and what the client
// reads from it is copied out by length at once. Call before the first database is opened.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" int __libc_mallopt(int, int);

namespace fuzzsqlite {

namespace detail {

// Each block carries its size in front, where SQLite's size query finds it.
constexpr size_t kHeader = 16;

inline void* allocate(int size) {
  auto* block = static_cast<char*>(__libc_malloc(static_cast<size_t>(size) + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}
inline void release(void* p) {
  if (p) __libc_free(static_cast<char*>(p) - kHeader);
}
inline void* reallocate(void* p, int size) {
  auto* block = static_cast<char*>(
      __libc_realloc(static_cast<char*>(p) - kHeader, static_cast<size_t>(size) + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}
inline int sizeOf(void* p) {
  int size;
  std::memcpy(&size, static_cast<char*>(p) - kHeader, sizeof size);
  return size;
}
inline int roundUp(int size) {
  return (size + 7) & ~7;
}
inline int start(void*) {
  return SQLITE_OK;
}
inline void stop(void*) {}

}  // namespace detail

inline void setUp() {
  // The C library's heap, which SQLite alone uses here, keeps what it has: each input opens
  // and closes connections whose caches it would otherwise give back to the kernel at every
  // close and fault in again at the next open (the kernel's work, and the address caches of
  // every processor flushed, took over a tenth of a page-store input's time). The checker's
  // own mallopt does nothing, hence the C library's.
  __libc_mallopt(M_TRIM_THRESHOLD, 256 << 20);
  __libc_mallopt(M_MMAP_THRESHOLD, 32 << 20);
  static const sqlite3_mem_methods kLibcMemory = {
      detail::allocate, detail::release, detail::reallocate, detail::sizeOf,
      detail::roundUp,  detail::start,   detail::stop,       nullptr};
  sqlite3_config(SQLITE_CONFIG_MALLOC, &kLibcMemory);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Files without locks, for a process with one connection at a time on one thread. Not for a
// database in write-ahead mode: that needs the shared memory this file layer does not have,
// and such a database falls back to a rollback journal, which costs more per write.
inline void withoutFileLocks() {
  if (sqlite3_vfs* unlocked = sqlite3_vfs_find("unix-none")) sqlite3_vfs_register(unlocked, 1);
}

namespace detail {

// The methods of an opened file, with a sync that does nothing; one copy for each table of
// methods the file layer hands out.
inline const sqlite3_io_methods* unsynced(const sqlite3_io_methods* methods) {
  static std::mutex mutex;
  static std::vector<std::pair<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>>
      copies;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [original, copy] : copies)
    if (original == methods) return copy.get();
  auto copy = std::make_unique<sqlite3_io_methods>(*methods);
  copy->xSync = [](sqlite3_file*, int) { return SQLITE_OK; };
  copies.emplace_back(methods, std::move(copy));
  return copies.back().second.get();
}

}  // namespace detail

// Plain files under the default file layer (call after withoutFileLocks, which sets it):
// - full names as they are given: SQLite otherwise looks up every folder of a name (one stat
//   each) at each open to resolve links, where a fuzz process's own absolute names in its own
//   home have none;
// - no syncs, of files or of their folders (as synchronous=OFF, but without that setting's
//   read of the file as each connection opens): each input's files are thrown away with it.
inline void withPlainFiles() {
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs plain = [] {
    sqlite3_vfs vfs = *base;
    vfs.zName = "fuzz-plain-files";
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
      const size_t length = std::strlen(name);
      if (name[0] != '/' || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
      std::memcpy(out, name, length + 1);
      return SQLITE_OK;
    };
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                   int* outFlags) {
      const int rc = base->xOpen(base, name, file, flags, outFlags);
      if (rc == SQLITE_OK && file->pMethods) file->pMethods = detail::unsynced(file->pMethods);
      return rc;
    };
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int) { return base->xDelete(base, name, 0); };
    // The client never runs as the superuser; a fuzz process may. SQLite gives a superuser's
    // new journal and log the database file's owner (a look-up and a change of owner each), which
    // the client's files never need: the file layer is told the user is an ordinary one.
    if (base->xSetSystemCall)
      base->xSetSystemCall(base, "geteuid",
                           reinterpret_cast<sqlite3_syscall_ptr>(+[]() -> uid_t { return 1; }));
    return vfs;
  }();
  sqlite3_vfs_register(&plain, 1);
}

// Every connection keeps its lock for its life (one connection at a time), its rollback
// journal in memory, and never syncs: a write then makes, writes, syncs and removes no journal
// file, and a read looks for no journal left behind. Each input's databases are thrown away
// with it, so nothing a crash could lose matters here. Runs on each new connection before the
// client's own statements; a pragma that fails (a file that is no database) is left for the
// client's statements to find.
inline void withJournalInMemory() {
  static const auto configure = [](sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_exec(
        db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF",
        nullptr, nullptr, nullptr);
    return SQLITE_OK;
  };
  using EntryPoint = int (*)(sqlite3*, const char**, const sqlite3_api_routines*);
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(static_cast<EntryPoint>(configure)));
}

// As withJournalInMemory, but every connection keeps the journal the client chooses: a store
// the client puts in write-ahead mode stays in it, which a memory journal set on its second
// connection would undo (a checkpoint, the log deleted and the file turned back, every input).
// Each connection in write-ahead mode then keeps the log's index in its own memory, with no
// shared memory needed: it sees what was committed when it opened, and later commits of
// another connection only once it opens again.
//
// Nothing here reads the file: a setting that does (synchronous) would make the open itself
// fail on bytes that are no database, where the client's open succeeds and its first statement
// fails. No connection copies the log into the file as it closes: without locks each thinks
// itself the last one, and every input's file went through that twice only to be thrown away.
// The caller removes the log with its file ("-wal"), which would otherwise be played into the
// next file of that name.
inline void withClientJournal() {
  static const auto configure = [](sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    return SQLITE_OK;
  };
  using EntryPoint = int (*)(sqlite3*, const char**, const sqlite3_api_routines*);
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(static_cast<EntryPoint>(configure)));
}

}  // namespace fuzzsqlite
