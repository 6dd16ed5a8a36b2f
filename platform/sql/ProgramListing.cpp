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

// What a listing's instructions have told so far.
struct ProgramReading {
  struct Comparison {
    int64_t left, right;
    bool numeric;  // an affinity that reads a text operand as a number
    uint64_t pairs;
  };
  bool sorts = false;
  std::vector<Comparison> comparisons;
  std::vector<RegisterBound> writes;
};

// One instruction of the listing: its operands, and its row, where a literal's P4 is read.
struct Instruction {
  sqlite3_stmt* row;
  int64_t p1, p2, p3, p5;
  uint64_t cap;  // the longest value any register may hold
};

using InstructionReader = void (*)(const Instruction&, ProgramReading&);

// An instruction not in the table may leave a value up to the cap in any register it names.
void writesItsOperands(const Instruction& i, ProgramReading& reading) {
  for (const int64_t p : {i.p1, i.p2, i.p3}) reading.writes.push_back({p, p, i.cap});
}

// Eq, Ne, Lt, Le, Gt and Ge compare the registers P1 and P3 and write none.
void comparesTwo(const Instruction& i, ProgramReading& reading) {
  constexpr int64_t kAffinityMask = 0x47;
  constexpr int64_t kNumericAffinity = 0x43;  // numeric, integer and real above it
  reading.comparisons.push_back({i.p1, i.p3, (i.p5 & kAffinityMask) >= kNumericAffinity, 1});
}

// Constants: the register P2 gets a value of known length.
void writesANumber(const Instruction& i, ProgramReading& reading) {
  reading.writes.push_back({i.p2, i.p2, 0});
}
void writesItsLength(const Instruction& i, ProgramReading& reading) {
  reading.writes.push_back({i.p2, i.p2, static_cast<uint64_t>(std::max<int64_t>(i.p1, 0))});
}
void writesNulls(const Instruction& i, ProgramReading& reading) {
  reading.writes.push_back({i.p2, std::max(i.p2, i.p3), 0});
}

// Besides its operands, an instruction that writes a range of registers: [P2, P2 + P3] (Copy,
// Move), [P1, P1 + P2] (Affinity, TypeCheck), [P3, P3 + 2] (Checkpoint).
void writesRangeAtP2(const Instruction& i, ProgramReading& reading) {
  writesItsOperands(i, reading);
  reading.writes.push_back({i.p2, i.p2 + i.p3, i.cap});
}
void writesRangeAtP1(const Instruction& i, ProgramReading& reading) {
  writesItsOperands(i, reading);
  reading.writes.push_back({i.p1, i.p1 + i.p2, i.cap});
}

// What each instruction that matters for the price tells, by its opcode.
constexpr struct {
  std::string_view opcode;
  InstructionReader read;
} kInstructionReaders[] = {
    {"SorterOpen",
     [](const Instruction& i, ProgramReading& reading) {
       reading.sorts = true;
       writesItsOperands(i, reading);
     }},
    {"Eq", comparesTwo},
    {"Ne", comparesTwo},
    {"Lt", comparesTwo},
    {"Le", comparesTwo},
    {"Gt", comparesTwo},
    {"Ge", comparesTwo},
    // A row of P3 registers against another, through the key's collations.
    {"Compare",
     [](const Instruction& i, ProgramReading& reading) {
       reading.comparisons.push_back(
           {-1, -1, true, static_cast<uint64_t>(std::max<int64_t>(i.p3, 1))});
     }},
    {"Integer", writesANumber},
    {"Int64", writesANumber},
    {"Real", writesANumber},
    {"String8",
     [](const Instruction& i, ProgramReading& reading) {
       reading.writes.push_back(
           {i.p2, i.p2, static_cast<uint64_t>(sqlite3_column_bytes(i.row, 5))});
     }},
    {"String", writesItsLength},
    {"Blob", writesItsLength},
    {"Null", writesNulls},
    {"BeginSubrtn", writesNulls},
    {"Copy", writesRangeAtP2},
    {"Move", writesRangeAtP2},
    {"Affinity", writesRangeAtP1},
    {"TypeCheck", writesRangeAtP1},
    {"Checkpoint",
     [](const Instruction& i, ProgramReading& reading) {
       writesItsOperands(i, reading);
       reading.writes.push_back({i.p3, i.p3 + 2, i.cap});
     }},
};

InstructionReader readerOf(std::string_view opcode) {
  for (const auto& entry : kInstructionReaders)
    if (entry.opcode == opcode) return entry.read;
  return writesItsOperands;
}

// The steps of the reading's comparisons, each at its worst read: the shorter operand's longest
// value. A register the listing never writes (a parameter's) and one past `registers` count at
// the cap.
uint64_t comparisonSteps(const ProgramReading& reading, uint64_t cap, int64_t registers) {
  constexpr uint64_t kUnwritten = UINT64_MAX;
  std::vector<uint64_t> longest(static_cast<size_t>(registers), kUnwritten);
  for (const RegisterBound& w : reading.writes)
    for (int64_t r = std::max<int64_t>(w.first, 0); r <= std::min(w.last, registers - 1); ++r)
      longest[static_cast<size_t>(r)] = longest[static_cast<size_t>(r)] == kUnwritten
                                            ? w.bytes
                                            : std::max(longest[static_cast<size_t>(r)], w.bytes);
  const auto longestOf = [&](int64_t r) {
    return r < 0 || r >= registers || longest[static_cast<size_t>(r)] == kUnwritten
               ? cap
               : std::min(longest[static_cast<size_t>(r)], cap);
  };
  uint64_t steps = 0;
  for (const ProgramReading::Comparison& c : reading.comparisons) {
    const uint64_t read = c.numeric ? cap : std::min(longestOf(c.left), longestOf(c.right));
    steps = cappedSum(steps, cappedProduct(c.pairs, comparisonCost(read, cap)));
  }
  return steps;
}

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
  ProgramReading reading;
  int rc;
  while ((rc = sqlite3_step(listing)) == SQLITE_ROW) {
    const auto* column = sqlite3_column_text(listing, 1);
    const std::string_view opcode = column ? reinterpret_cast<const char*>(column) : "";
    const Instruction instruction{listing,
                                  sqlite3_column_int64(listing, 2),
                                  sqlite3_column_int64(listing, 3),
                                  sqlite3_column_int64(listing, 4),
                                  sqlite3_column_int64(listing, 6),
                                  cap};
    readerOf(opcode)(instruction, reading);
  }
  sqlite3_finalize(listing);
  if (rc != SQLITE_DONE) return unknown;
  program.sorts = reading.sorts;
  program.compareSteps =
      comparisonSteps(reading, cap, static_cast<int64_t>(limits_.maxProgramLength) * 4 + 16);
  return program;
}

}  // namespace platform::sql
