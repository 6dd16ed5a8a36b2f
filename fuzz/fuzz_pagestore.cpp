// Unpacks arbitrary bytes as the shipped page store and reads a page from what results.
// Nothing may crash and no temporary file may be left behind.
//
// Each input opens a database file and writes one when the bytes do not unpack, so the
// process is tuned for that, none of it in the client's path: SQLite runs without file locks
// (one connection at a time, one thread) or memory counters, and takes its memory from the C
// library directly. Under the address checker each of the ~700 blocks SQLite asks for per
// input cost a stack trace and a quarantine slot, most of the run's time; SQLite itself is not
// instrumented, and what the client reads from it is copied out by length at once.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzWebClient.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "web/OMXWebPageManager.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

// Each block carries its size in front, where SQLite's size query finds it.
constexpr size_t kHeader = 16;

void* sqliteMalloc(int size) {
  auto* block = static_cast<char*>(__libc_malloc(static_cast<size_t>(size) + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}
void sqliteFree(void* p) {
  if (p) __libc_free(static_cast<char*>(p) - kHeader);
}
void* sqliteRealloc(void* p, int size) {
  auto* block = static_cast<char*>(
      __libc_realloc(static_cast<char*>(p) - kHeader, static_cast<size_t>(size) + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}
int sqliteSize(void* p) {
  int size;
  std::memcpy(&size, static_cast<char*>(p) - kHeader, sizeof size);
  return size;
}
int sqliteRoundup(int size) {
  return (size + 7) & ~7;
}
int sqliteInit(void*) {
  return SQLITE_OK;
}
void sqliteShutdown(void*) {}

const sqlite3_mem_methods kLibcMemory = {sqliteMalloc,  sqliteFree, sqliteRealloc,  sqliteSize,
                                         sqliteRoundup, sqliteInit, sqliteShutdown, nullptr};

struct Setup {
  std::filesystem::path shipped;
  std::filesystem::path db;
  ombrix::OMXWebPageManager::Options options;
};

const Setup& setUp() {
  static const Setup setup = [] {
    // A refused store logs why, input after input: writing that out took a tenth of the time.
    platform::setConsoleSink([](const platform::String&) {});
    sqlite3_config(SQLITE_CONFIG_MALLOC, &kLibcMemory);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (sqlite3_vfs* unlocked = sqlite3_vfs_find("unix-none")) sqlite3_vfs_register(unlocked, 1);
    const auto resources = fuzzhome::make("pagestore") / "resources";
    std::filesystem::create_directories(resources);
    Setup made;
    made.shipped = resources / platform::toUtf8(ombrix::OMXWebPageManager::shippedFileName());
    made.db = platform::pathFromString(
        ombrix::OMXDatabase::pathForFile(ombrix::OMXWebPageManager::databaseFileName()));
    made.options.resourceDirectory = platform::stringFromPath(resources);
    return made;
  }();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzweb::SilentClient client;
  const Setup& setup = setUp();
  // The client only reads the shipped file, so a plain write will do.
  std::FILE* out = std::fopen(setup.shipped.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
  std::error_code ec;
  std::filesystem::remove(setup.db, ec);
  {
    ombrix::OMXWebPageManager manager(client, setup.options);
    if (std::filesystem::exists(setup.db.string() + ".tmp")) std::abort();
    if (manager.pageDb()) {
      manager.pageDb()->newPageContent(u"static_home");
      manager.pageDb()->version();
    }
  }
  return 0;
}
