#pragma once
// What the engine's listing of a guarded connection's statements says they cost beyond their
// instructions, read once as each is prepared.
//
// Threads: no check of its own; reached only through its OutsideSqlGuard's entry points
// (prepare, willStep), which hold the guard's Turn.
#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace platform::sql {

struct OutsideSqlLimits;

// What the listing of one statement's program (the engine's `explain` of the same text) says
// it costs beyond its instructions: whether it sorts (ORDER BY, GROUP BY, a window's
// PARTITION BY, CREATE INDEX), and the steps of its comparison instructions at their worst
// reads, one each.
struct ListedProgram {
  sqlite3_stmt* stmt;
  bool sorts;
  uint64_t compareSteps;
};

// The listings of a guarded connection's open statements whose programs sort or compare (the
// guard owns one).
class ProgramListing {
 public:
  // `limits` are the guard's, which outlive the listing.
  ProgramListing(sqlite3* handle, const OutsideSqlLimits& limits);
  ProgramListing(const ProgramListing&) = delete;
  ProgramListing& operator=(const ProgramListing&) = delete;

  // Lists a statement just prepared on the connection, and keeps it if it sorts or compares.
  void add(sqlite3_stmt* stmt);
  // What the statement's listing said: neither a sort nor a comparison where none is kept.
  ListedProgram find(sqlite3_stmt* stmt) const;

 private:
  ListedProgram listProgram(sqlite3_stmt* stmt) const;

  sqlite3* handle_;
  const OutsideSqlLimits& limits_;
  // The connection's statements whose programs sort or compare.
  std::vector<ListedProgram> listed_;
};

}  // namespace platform::sql
