// ombrix-reziza-db SCHEMA.sql OUT.sql: builds the offer SDK's shipped database from its schema
// script (app/resources/RUV_Images/skins/standard/RezizaLocalDB.sql is made by it from
// tools/reziza-db/schema.sql). An existing OUT is replaced.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"

namespace {
constexpr const char* kProgram = "ombrix-reziza-db";
constexpr const char* kUsage =
    "usage: ombrix-reziza-db SCHEMA.sql OUT.sql\n"
    "Builds the offer SDK's shipped database OUT.sql from its schema script (an existing OUT\n"
    "is replaced).\n";
}  // namespace

int main(int argc, char** argv) {
  // A held exitStatus means the run ends here, so argv[1] and argv[2] are read only once the
  // operand check has let the program go on.
  if (const std::optional<int> exitStatus =
          platform::commandline::startProgramWithOperands(argc, argv, kProgram, kUsage, 2,
                                                          "needs a SCHEMA.sql and an OUT.sql")
              .exitStatus)
    return *exitStatus;
  // The schema is opened before OUT is touched, so an unreadable schema leaves an existing OUT in
  // place.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream script;
  script << in.rdbuf();
  std::error_code ignored;
  // SQLITE_OPEN_CREATE would open an existing file as it stands, and the script would then run
  // against the old tables.
  std::filesystem::remove(argv[2], ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::cerr << "cannot create " << argv[2] << ": " << sqlite3_errmsg(db) << "\n";
    // A failed open can still hand back a handle, which holds the message and has to be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return 1;
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::cerr << "schema failed: " << (error ? error : "?") << "\n";
    // The message was allocated by SQLite, so it goes back through sqlite3_free.
    sqlite3_free(error);
    sqlite3_close(db);
    return 1;
  }
  // Rewrites the finished file compactly, dropping pages the script left free.
  sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
