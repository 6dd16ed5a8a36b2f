#include "platform/sql/ProgramListing.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sql/GuardedFunctions.h"
#include "platform/sql/OutsideSqlGuard.h"

namespace platform::sql {

namespace {
uint64_t cappedProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b
             ? std::numeric_limits<uint64_t>::max()
             : a * b;
}
uint64_t cappedSum(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}
}  // namespace

ProgramListing::ProgramListing(sqlite3* handle, const OutsideSqlLimits& limits)
    : handle_(handle), limits_(limits) {}

void ProgramListing::add(sqlite3_stmt* stmt) {
  // A new statement may take the address of one finalized before.
  std::erase_if(listed_, [&](const ListedProgram& p) { return p.stmt == stmt; });
  if (listed_.size() >= 64) {
    // Only the statements still open are kept.
    std::vector<ListedProgram> open;
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle_, nullptr); s;
         s = sqlite3_next_stmt(handle_, s))
      for (const ListedProgram& p : listed_)
        if (p.stmt == s) open.push_back(p);
    listed_ = std::move(open);
  }
  ListedProgram program = listProgram(stmt);
  if (program.sorts || program.compareSteps > 0) listed_.push_back(program);
}

ListedProgram ProgramListing::find(sqlite3_stmt* stmt) const {
  const auto listed = std::find_if(listed_.begin(), listed_.end(),
                                   [stmt](const ListedProgram& p) { return p.stmt == stmt; });
  return listed != listed_.end() ? *listed : ListedProgram{stmt, false, 0};
}

namespace {
// A register's longest value, as far as the listing shows: the most bytes any instruction
// that may write it leaves there.
struct RegisterBound {
  int64_t first = 0;  // registers [first, last] written by one instruction
  int64_t last = -1;
  uint64_t bytes = 0;
};
}  // namespace

// The engine's comparison instructions (Eq, Ne, Lt, Le, Gt, Ge, and Compare of a row of
// registers) compare texts through a collation, but blobs, and texts of two operands neither
// of which is a column, by memcmp: such a comparison is seen by nothing that charges, and a
// straight run of them has no jump where the progress handler looks. Each is priced at its
// worst read, the shorter operand's bytes: the length cap, unless one operand's register is
// only ever written with a constant (a number, NULL, or a literal of known length) and no
// numeric affinity makes the comparison read the other one through as a number.
ListedProgram ProgramListing::listProgram(sqlite3_stmt* stmt) const {
  ListedProgram program{stmt, false, 0};
  if (sqlite3_stmt_isexplain(stmt)) return program;  // it lists a program, runs none
  const uint64_t cap = static_cast<uint64_t>(std::max(limits_.maxLength, 0));
  const uint64_t worst = comparisonCost(cap, cap);
  const std::string listed = std::string("explain ") + sqlite3_sql(stmt);
  sqlite3_stmt* listing = nullptr;
  // What cannot be listed is taken to sort, and to compare as many values as its length
  // allows (an instruction to load each operand and one to compare).
  const ListedProgram unknown{
      stmt, true, cappedProduct(static_cast<uint64_t>(limits_.maxProgramLength / 3), worst)};
  if (sqlite3_prepare_v2(handle_, listed.c_str(), -1, &listing, nullptr) != SQLITE_OK || !listing) {
    sqlite3_finalize(listing);
    return unknown;
  }
  struct Comparison {
    int64_t left, right;
    bool numeric;  // an affinity that reads a text operand as a number
    uint64_t pairs;
  };
  std::vector<Comparison> comparisons;
  std::vector<RegisterBound> writes;
  int rc;
  while ((rc = sqlite3_step(listing)) == SQLITE_ROW) {
    const auto* column = sqlite3_column_text(listing, 1);
    const std::string_view opcode = column ? reinterpret_cast<const char*>(column) : "";
    const int64_t p1 = sqlite3_column_int64(listing, 2);
    const int64_t p2 = sqlite3_column_int64(listing, 3);
    const int64_t p3 = sqlite3_column_int64(listing, 4);
    const int64_t p5 = sqlite3_column_int64(listing, 6);
    if (opcode == "SorterOpen") program.sorts = true;
    if (opcode == "Eq" || opcode == "Ne" || opcode == "Lt" || opcode == "Le" || opcode == "Gt" ||
        opcode == "Ge") {
      constexpr int64_t kAffinityMask = 0x47;
      constexpr int64_t kNumericAffinity = 0x43;  // numeric, integer and real above it
      comparisons.push_back({p1, p3, (p5 & kAffinityMask) >= kNumericAffinity, 1});
      continue;  // writes no register
    }
    if (opcode == "Compare") {
      comparisons.push_back({-1, -1, true, static_cast<uint64_t>(std::max<int64_t>(p3, 1))});
      continue;
    }
    // Constants: the register P2 gets a value of known length.
    if (opcode == "Integer" || opcode == "Int64" || opcode == "Real") {
      writes.push_back({p2, p2, 0});
    } else if (opcode == "String8") {
      writes.push_back({p2, p2, static_cast<uint64_t>(sqlite3_column_bytes(listing, 5))});
    } else if (opcode == "String" || opcode == "Blob") {
      writes.push_back({p2, p2, static_cast<uint64_t>(std::max<int64_t>(p1, 0))});
    } else if (opcode == "Null" || opcode == "BeginSubrtn") {
      writes.push_back({p2, std::max(p2, p3), 0});
    } else {
      // Anything else may leave a value up to the cap in any register it names, and in the
      // ranges a few of them write.
      for (const int64_t p : {p1, p2, p3}) writes.push_back({p, p, cap});
      if (opcode == "Copy") writes.push_back({p2, p2 + p3, cap});
      if (opcode == "Move") writes.push_back({p2, p2 + p3, cap});
      if (opcode == "Affinity" || opcode == "TypeCheck") writes.push_back({p1, p1 + p2, cap});
      if (opcode == "Checkpoint") writes.push_back({p3, p3 + 2, cap});
    }
  }
  sqlite3_finalize(listing);
  if (rc != SQLITE_DONE) return unknown;
  // Each register's longest value; one the listing never writes (a parameter's) and one past
  // what a program of this length can use count at the cap.
  constexpr uint64_t kUnwritten = UINT64_MAX;
  const int64_t registers = static_cast<int64_t>(limits_.maxProgramLength) * 4 + 16;
  std::vector<uint64_t> longest(static_cast<size_t>(registers), kUnwritten);
  for (const RegisterBound& w : writes)
    for (int64_t r = std::max<int64_t>(w.first, 0); r <= std::min(w.last, registers - 1); ++r)
      longest[static_cast<size_t>(r)] = longest[static_cast<size_t>(r)] == kUnwritten
                                            ? w.bytes
                                            : std::max(longest[static_cast<size_t>(r)], w.bytes);
  const auto longestOf = [&](int64_t r) {
    return r < 0 || r >= registers || longest[static_cast<size_t>(r)] == kUnwritten
               ? cap
               : std::min(longest[static_cast<size_t>(r)], cap);
  };
  for (const Comparison& c : comparisons) {
    const uint64_t read = c.numeric ? cap : std::min(longestOf(c.left), longestOf(c.right));
    program.compareSteps =
        cappedSum(program.compareSteps, cappedProduct(c.pairs, comparisonCost(read, cap)));
  }
  return program;
}

}  // namespace platform::sql
