// Unpacks arbitrary bytes as the shipped page store and reads a page from what results.
// Nothing may crash and no temporary file may be left behind.
//
// Bytes that do not unpack whole into a store's content all end alike: the client unpacks
// them (as this does first), keeps nothing of them and makes the same empty store, whatever
// they were. That store is made once, as the fuzzer starts; each such input runs the one
// step that reads it, the unpacking. Making the empty store again for each was most of an
// input's time.
//
// An input that unpacks opens a database file, and writes one when it holds no sound store, so
// SQLite is set up for that (FuzzSqlite.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/PUtils.h"
#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "fuzz/FuzzSqlite.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/SilentClient.h"
#include "web/OMXWebPageManager.h"

namespace {

struct Setup {
  std::filesystem::path shipped;
  std::filesystem::path db;
  std::filesystem::path log;        // the store's write-ahead log
  std::filesystem::path temporary;  // what the unpacking writes first
  platform::String shippedName, temporaryName;
  ombrix::OMXWebPageManager::Options options;
};

void writeShipped(const Setup& setup, const uint8_t* data, size_t size) {
  // The client only reads the shipped file, so a plain write will do (unbuffered: a stream
  // would look the file up first to size its buffer).
  const int out = ::open(setup.shipped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) std::abort();
  for (size_t at = 0; at < size;) {
    const ssize_t written = ::write(out, data + at, size - at);
    if (written <= 0) std::abort();
    at += static_cast<size_t>(written);
  }
  if (::close(out) != 0) std::abort();
}

// What the client does with the shipped file, from a home without a store: the store it makes
// must be there and readable.
void startStore(const Setup& setup) {
  static testsupport::SilentClient client;
  std::error_code ec;
  // The last input's store goes, and its log with it: no connection here copies the log into
  // the file as it closes (FuzzSqlite.h), and a log left behind would be played into this
  // input's file.
  std::filesystem::remove(setup.db, ec);
  std::filesystem::remove(setup.log, ec);
  ombrix::OMXWebPageManager manager(client, setup.options);
  if (std::filesystem::exists(setup.temporary) || !manager.pageDb()) std::abort();
  manager.pageDb()->newPageContent(u"static_home");
  manager.pageDb()->version();
}

// Whether the shipped file unpacks whole into what may be a store: the only bytes whose store
// is not the empty one.
bool unpacksAStore(const Setup& setup) {
  const bool whole =
      ombrix::PUtils::decompressGZipFile(setup.shippedName, setup.temporaryName, nullptr, nullptr,
                                         ombrix::OMXWebPageManager::kStoreHeader);
  std::remove(setup.temporary.c_str());
  return whole;
}

const Setup& setUp() {
  static const Setup setup = [] {
    // A refused store logs why, input after input: writing that out took a tenth of the time.
    fuzzsetup::quietConsole();
    fuzzsqlite::setUp();
    fuzzsqlite::withoutFileLocks();
    fuzzsqlite::withPlainFiles();
    // The store stays in the write-ahead mode the client puts it in. Its reading connection
    // opens after the last write of an input, so it reads what the client's would.
    fuzzsqlite::withClientJournal();
    const auto resources = fuzzhome::make("pagestore") / "resources";
    std::filesystem::create_directories(resources);
    Setup made;
    made.shipped = resources / platform::toUtf8(ombrix::OMXWebPageManager::shippedFileName());
    made.db = platform::pathFromString(
        ombrix::OMXDatabase::pathForFile(ombrix::OMXWebPageManager::databaseFileName()));
    made.log = made.db.string() + "-wal";
    made.temporary = made.db.string() + ".tmp";
    made.shippedName = platform::stringFromPath(made.shipped);
    made.temporaryName = platform::stringFromPath(made.temporary);
    made.options.resourceDirectory = platform::stringFromPath(resources);
    // The empty store, made once here as the client makes it from bytes that are no store.
    static constexpr uint8_t kNoStore[] = {'n', 'o', ' ', 's', 't', 'o', 'r', 'e'};
    writeShipped(made, kNoStore, sizeof kNoStore);
    startStore(made);
    return made;
  }();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& setup = setUp();
  writeShipped(setup, data, size);
  if (unpacksAStore(setup)) startStore(setup);
  return 0;
}
