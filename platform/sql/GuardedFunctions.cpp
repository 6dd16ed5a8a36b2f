#include "platform/sql/GuardedFunctions.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlGuard.h"

namespace platform::sql {

namespace {

// The functions SQL text may call on a guarded connection, and what a call costs: the
// engine's core scalar, aggregate, window, date and math functions, which compute from their
// arguments alone. Left out: load_extension, the full-text and R-tree functions
// (fts3_tokenizer hands out and takes pointers), the build's introspection and logging ones,
// and the JSON functions: the phone system the pages are written for has none, and their
// work is not bounded by their arguments' bytes (json_patch walks the whole target for each
// key of the patch: two objects of 100,000 keys took 18 s in one call; every path of
// json_extract, json_set or json_remove walks the document again).
using enum CallCost;
constexpr FunctionCost kOutsideFunctions[] = {
    // scalar
    {"abs", kArgumentBytes},
    {"changes", kConstant},
    {"char", kArgumentBytes},
    {"coalesce", kConstant},
    {"format", kFormat},
    {"glob", kTextTimesPattern},
    {"hex", kArgumentBytes},
    {"ifnull", kConstant},
    {"iif", kConstant},
    {"instr", kLinearSearch},
    {"last_insert_rowid", kConstant},
    {"length", kArgumentBytes},
    {"like", kTextTimesPattern},
    {"likelihood", kConstant},
    {"likely", kConstant},
    {"lower", kArgumentBytes},
    {"ltrim", kTextTimesSet},
    {"max", kCompares},  // the aggregate and window forms too
    {"min", kCompares},
    {"nullif", kArgumentBytes},
    {"printf", kFormat},
    {"quote", kArgumentBytes},
    {"random", kConstant},
    {"randomblob", kMadeBytes},
    {"replace", kTextTimesFind},
    {"round", kArgumentBytes},
    {"rtrim", kTextTimesSet},
    {"sign", kArgumentBytes},
    {"soundex", kArgumentBytes},
    {"substr", kArgumentBytes},
    {"substring", kArgumentBytes},
    {"total_changes", kConstant},
    {"trim", kTextTimesSet},
    {"typeof", kConstant},
    {"unicode", kArgumentBytes},
    {"unlikely", kConstant},
    {"upper", kArgumentBytes},
    {"zeroblob", kMadeBytes},
    // aggregate and window: a step per row
    {"avg", kStepReads},
    {"count", kConstant},
    {"group_concat", kAccumulates},
    {"sum", kStepReads},
    {"total", kStepReads},
    {"row_number", kConstant},
    {"rank", kConstant},
    {"dense_rank", kConstant},
    {"percent_rank", kConstant},
    {"cume_dist", kConstant},
    {"ntile", kConstant},
    {"lag", kAccumulates},
    {"lead", kAccumulates},
    {"first_value", kAccumulates},
    {"last_value", kAccumulates},
    {"nth_value", kAccumulates},
    // date and time: the text of a time is read through
    {"date", kArgumentBytes},
    {"time", kArgumentBytes},
    {"datetime", kArgumentBytes},
    {"julianday", kArgumentBytes},
    {"strftime", kArgumentBytes},
    {"unixepoch", kArgumentBytes},
    {"current_date", kConstant},
    {"current_time", kConstant},
    {"current_timestamp", kConstant},
    // math: a text argument is read through as a number
    {"acos", kArgumentBytes},
    {"acosh", kArgumentBytes},
    {"asin", kArgumentBytes},
    {"asinh", kArgumentBytes},
    {"atan", kArgumentBytes},
    {"atan2", kArgumentBytes},
    {"atanh", kArgumentBytes},
    {"ceil", kArgumentBytes},
    {"ceiling", kArgumentBytes},
    {"cos", kArgumentBytes},
    {"cosh", kArgumentBytes},
    {"degrees", kArgumentBytes},
    {"exp", kArgumentBytes},
    {"floor", kArgumentBytes},
    {"ln", kArgumentBytes},
    {"log", kArgumentBytes},
    {"log10", kArgumentBytes},
    {"log2", kArgumentBytes},
    {"mod", kArgumentBytes},
    {"pi", kConstant},
    {"pow", kArgumentBytes},
    {"power", kArgumentBytes},
    {"radians", kArgumentBytes},
    {"sin", kArgumentBytes},
    {"sinh", kArgumentBytes},
    {"sqrt", kArgumentBytes},
    {"tan", kArgumentBytes},
    {"tanh", kArgumentBytes},
    {"trunc", kArgumentBytes}};

// Whether a call's cost is charged by a scalar shadow of the engine's function before it
// runs: every one whose cost grows with its arguments, but for the aggregates' steps (charged
// by steps of our own, or as they allocate) and the comparisons (charged by the collations).
bool chargedByShadow(CallCost cost) {
  return cost != kConstant && cost != kAccumulates && cost != kCompares && cost != kStepReads;
}

const FunctionCost* costOf(const char* name) {
  for (const FunctionCost& entry : kOutsideFunctions)
    if (sqlite3_stricmp(name, entry.name) == 0) return &entry;
  return nullptr;
}

// The widest printf()/format() field (width or precision), read as the engine's SQL printf()
// reads its format: flags, a width (digits or "*", which takes the next argument), a
// precision (likewise), "l" or "ll", then the conversion. Of the conversions, "%" and "n"
// take no argument (an SQL "n" stores nothing), the others one each; one the SQL function
// does not know ends the formatting there, and so do the engine's internal ones (T, S).
int64_t widestFormatField(int argc, sqlite3_value** argv) {
  if (argc < 1) return 0;
  const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!format) return 0;
  int next = 1;
  int64_t widest = 0;
  const auto argument = [&]() -> int64_t {
    if (next >= argc) return 0;  // a missing argument reads as 0
    const int64_t given = sqlite3_value_int64(argv[next++]);
    return given == INT64_MIN ? INT64_MAX : given < 0 ? -given : given;
  };
  const auto digits = [](const char*& p) {
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = std::min<int64_t>(value * 10 + (*p - '0'), INT64_MAX / 16);
      ++p;
    }
    return value;
  };
  const auto field = [&](const char*& p) {
    if (*p != '*') return digits(p);
    ++p;
    return argument();
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #!0,", *p)) ++p;
    widest = std::max(widest, field(p));
    if (*p == '.') {
      ++p;
      widest = std::max(widest, field(p));
    }
    if (*p == 'l') ++p;
    if (*p == 'l') ++p;
    if (!*p) break;
    if (*p == '%' || *p == 'n') continue;
    if (!std::strchr("dsgzqQwcouxXfeEGipr", *p)) break;  // the formatting ends here
    ++next;                                              // the conversion's own argument
  }
  return widest;
}

constexpr char kFieldTooWide[] = "a printf() field is wider than allowed";

// Engine steps charged for reading bytes of an argument, for making bytes, for a LIKE/GLOB
// pattern's byte against a byte of its text (the match's worst case is their product), for a
// character of a trimmed text looked for along a character of the set, and for the bytes of
// replace()'s pattern compared at one place of its text. A byte made costs four times a byte
// read: it is written, and a large value lands on fresh pages, each faulted in and cleared
// first (measured at about 3 ns a byte, where a read costs a few tenths).
constexpr uint64_t kBytesPerStep = 16;
constexpr uint64_t kMadeBytesPerStep = 4;
constexpr uint64_t kPatternBytesPerStep = 4;
constexpr uint64_t kTrimPairsPerStep = 2;
constexpr uint64_t kComparedBytesPerStep = 64;

uint64_t bytesOf(sqlite3_value* value) {
  const int type = sqlite3_value_type(value);
  return type == SQLITE_TEXT || type == SQLITE_BLOB
             ? static_cast<uint64_t>(sqlite3_value_bytes(value))
             : 0;
}

uint64_t argumentBytes(int argc, sqlite3_value** argv) {
  uint64_t bytes = 0;
  for (int i = 0; i < argc; ++i) bytes += bytesOf(argv[i]);
  return bytes;
}

// The characters of a value read as text, as the engine's trim() splits its set: a byte from
// 0xc0 up and the continuation bytes after it are one. The value is read from a copy, as the
// engine reads it: reading a blob argument itself as text would change its kind.
uint64_t trimCharacters(sqlite3_value* value) {
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> copy(nullptr, &sqlite3_value_free);
  if (sqlite3_value_type(value) != SQLITE_TEXT) {
    copy.reset(sqlite3_value_dup(value));
    if (!copy) return bytesOf(value);  // at most one a byte
  }
  sqlite3_value* read = copy ? copy.get() : value;
  const auto* text = sqlite3_value_text(read);
  const int length = sqlite3_value_bytes(read);
  uint64_t characters = 0;
  for (int i = 0; text && i < length; ++characters)
    if (text[i++] >= 0xc0)
      while (i < length && (text[i] & 0xc0) == 0x80) ++i;
  return characters;
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b
             ? std::numeric_limits<uint64_t>::max()
             : a * b;
}

}  // namespace

std::span<const FunctionCost> outsideFunctionCosts() {
  return kOutsideFunctions;
}

uint64_t readCost(uint64_t bytes) {
  return bytes / kBytesPerStep;
}

uint64_t comparisonCost(uint64_t first, uint64_t second) {
  return 1 + readCost(std::min(first, second));
}

uint64_t madeCost(uint64_t bytes) {
  return bytes / kMadeBytesPerStep;
}

uint64_t callCost(CallCost cost, int argc, sqlite3_value** argv, uint64_t longest) {
  const uint64_t read = 1 + argumentBytes(argc, argv) / kBytesPerStep;
  switch (cost) {
    case kConstant:
      return 1;
    case kAccumulates:
      return 1 + madeCost(argumentBytes(argc, argv));
    case kCompares:
    case kStepReads:
    case kArgumentBytes:
    case kFormat:
    case kLinearSearch:
      return read;
    case kMadeBytes: {
      const int64_t asked = argc >= 1 ? sqlite3_value_int64(argv[0]) : 0;
      return 1 +
             std::min(static_cast<uint64_t>(std::max<int64_t>(0, asked)), longest) / kBytesPerStep;
    }
    case kTextTimesPattern:
      return argc < 2 ? read
                      : read + saturatingProduct(bytesOf(argv[0]), bytesOf(argv[1])) /
                                   kPatternBytesPerStep;
    case kTextTimesSet:
      if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
          sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return read;
      return read + saturatingProduct(trimCharacters(argv[0]) + 2, trimCharacters(argv[1])) /
                        kTrimPairsPerStep;
    case kTextTimesFind:
      return argc < 2 ? read
                      : read + saturatingProduct(bytesOf(argv[0]),
                                                 1 + bytesOf(argv[1]) / kComparedBytesPerStep);
  }
  return read;
}

// printf() and format() with their fields bounded: once the fields are known to be within the
// cap, the engine's own printf() runs on the private connection.
void GuardedFunctions::boundedFormat(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<GuardedFunctions*>(sqlite3_user_data(context));
  if (!db.budget_.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  if (widestFormatField(argc, argv) > db.maxFormatField_) {
    sqlite3_result_error(context, kFieldTooWide, -1);
    return;
  }
  db.delegate(context, "printf", argc, argv);
}

void GuardedFunctions::guardedCall(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto& guarded = *static_cast<const Entry*>(sqlite3_user_data(context));
  GuardedFunctions& db = *guarded.functions;
  if (!db.budget_.withinBudget(
          callCost(guarded.cost, argc, argv, static_cast<uint64_t>(db.maxLength_) + 1))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  db.delegate(context, guarded.name, argc, argv);
}

// instr() as the engine answers it (1 + the characters before the first match, 0 for none,
// 1 for an empty needle; bytes for two blobs, text otherwise), with a search whose time grows
// with the lengths' sum (the engine's compares the needle at every place).
void GuardedFunctions::boundedInstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<GuardedFunctions*>(sqlite3_user_data(context));
  if (argc != 2) return;
  if (!db.budget_.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  const int haystackType = sqlite3_value_type(argv[0]);
  const int needleType = sqlite3_value_type(argv[1]);
  if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
  const bool isText = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
  // A blob read as text is read from a copy, as the engine does: reading the argument itself
  // as text would change its kind for the rest of the statement.
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> haystackCopy(nullptr,
                                                                        &sqlite3_value_free);
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> needleCopy(nullptr, &sqlite3_value_free);
  if (isText && (haystackType == SQLITE_BLOB || needleType == SQLITE_BLOB)) {
    haystackCopy.reset(sqlite3_value_dup(argv[0]));
    needleCopy.reset(sqlite3_value_dup(argv[1]));
    if (!haystackCopy || !needleCopy) {
      sqlite3_result_error_nomem(context);
      return;
    }
  }
  sqlite3_value* haystackValue = haystackCopy ? haystackCopy.get() : argv[0];
  sqlite3_value* needleValue = needleCopy ? needleCopy.get() : argv[1];
  const auto bytesOf = [&](sqlite3_value* value) -> std::optional<std::string_view> {
    const void* bytes =
        isText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
    const int length = sqlite3_value_bytes(value);
    if (!bytes && length > 0) return std::nullopt;
    return std::string_view(static_cast<const char*>(bytes ? bytes : ""),
                            static_cast<size_t>(length));
  };
  const std::optional<std::string_view> haystack = bytesOf(haystackValue);
  const std::optional<std::string_view> needle = bytesOf(needleValue);
  if (!haystack || !needle) {
    sqlite3_result_error_nomem(context);
    return;
  }
  if (needle->empty()) {
    sqlite3_result_int(context, 1);
    return;
  }
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
  // glibc's memmem is a two-way search: linear in the lengths, whatever the bytes.
  const void* found = memmem(haystack->data(), haystack->size(), needle->data(), needle->size());
  size_t at = found ? static_cast<size_t>(static_cast<const char*>(found) - haystack->data())
                    : std::string_view::npos;
  // Text is searched from each character's first byte only: a needle that starts inside a
  // character matches only at the very start.
  if (isText && at != std::string_view::npos && at > 0 && continuation((*needle)[0]))
    at = std::string_view::npos;
  if (at == std::string_view::npos) {
    sqlite3_result_int(context, 0);
    return;
  }
  int64_t position = 1;
  for (size_t i = 1; i <= at; ++i)
    if (!isText || !continuation((*haystack)[i])) ++position;
  sqlite3_result_int64(context, position);
}

// The private connection that runs the engine's own functions, made at the first call.
sqlite3* GuardedFunctions::openDelegate() {
  if (!formatter_) {
    formatter_ = Database::openInMemory();
    if (!formatter_) return nullptr;
    sqlite3_limit(formatter_->handle(), SQLITE_LIMIT_LENGTH, maxLength_);
    sqlite3_limit(formatter_->handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, maxLikePatternLength_);
  }
  return formatter_->handle();
}

// "select name(?1, ...)" on the private connection, kept for the next call of that kind.
sqlite3_stmt* GuardedFunctions::findOrPrepare(sqlite3_context* context, sqlite3* formatter,
                                              const char* name, int argc) {
  std::string key = std::string(name) + '/' + std::to_string(argc);
  for (auto& [known, prepared] : delegates_)
    if (known == key) return prepared;
  std::string sql = "select ";
  sql += name;
  sql += "(";
  for (int i = 0; i < argc; ++i) sql += (i > 0 ? ",?" : "?") + std::to_string(i + 1);
  sql += ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(formatter, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_result_error(context, sqlite3_errmsg(formatter), -1);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // Kinds of call are few (a name and a count of arguments); a text of many varied calls
  // starts the list again rather than growing it.
  if (delegates_.size() >= 256) {
    for (auto& [known, prepared] : delegates_) sqlite3_finalize(prepared);
    delegates_.clear();
  }
  delegates_.emplace_back(std::move(key), stmt);
  return stmt;
}

// Binds the call's arguments (text and blobs in place, not copied), steps, and answers the
// call with the engine's result or its error.
void GuardedFunctions::bindAndStep(sqlite3_context* context, sqlite3* formatter, sqlite3_stmt* stmt,
                                   int argc, sqlite3_value** argv) {
  static const char kEmpty = 0;
  bool bound = true;
  for (int i = 0; i < argc && bound; ++i) {
    sqlite3_value* value = argv[i];
    switch (sqlite3_value_type(value)) {
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const int length = sqlite3_value_bytes(value);
        bound = text && sqlite3_bind_text64(stmt, i + 1, text, static_cast<sqlite3_uint64>(length),
                                            SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
        break;
      }
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(value);
        const int length = sqlite3_value_bytes(value);
        bound = (bytes || length == 0) && sqlite3_bind_blob64(stmt, i + 1, bytes ? bytes : &kEmpty,
                                                              static_cast<sqlite3_uint64>(length),
                                                              SQLITE_STATIC) == SQLITE_OK;
        break;
      }
      default:
        bound = sqlite3_bind_value(stmt, i + 1, value) == SQLITE_OK;
    }
  }
  if (!bound) {
    if (budget_.spent())
      sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    else
      sqlite3_result_error_nomem(context);
  } else if (sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_value* result = sqlite3_column_value(stmt, 0);
    sqlite3_result_value(context, result);
    if (const unsigned subtype = sqlite3_value_subtype(result))
      sqlite3_result_subtype(context, subtype);
  } else if (budget_.spent()) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
  } else {
    sqlite3_result_error(context, sqlite3_errmsg(formatter), -1);
    sqlite3_result_error_code(context, sqlite3_extended_errcode(formatter));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void GuardedFunctions::delegate(sqlite3_context* context, const char* name, int argc,
                                sqlite3_value** argv) {
  sqlite3* const formatter = openDelegate();
  if (!formatter) {
    sqlite3_result_error_nomem(context);
    return;
  }
  if (sqlite3_stmt* stmt = findOrPrepare(context, formatter, name, argc))
    bindAndStep(context, formatter, stmt, argc, argv);
}

// --- Aggregate steps that read their argument as a number

// sum(), total() and avg() as the engine computes them: an exact integer sum while every value
// is an integer and none overflowed, the sum in doubles beside it. Each step is charged its
// argument's bytes first: reading a long text as a number is the step's whole cost (sum() of
// a bound 8 MB text of digits over 64 rows ran 1.1 s and was charged next to nothing).
namespace {
struct SumState {
  double real;
  int64_t integer;
  int64_t count;
  bool approximate;  // a value was not an integer, or the integer sum overflowed
  bool overflowed;
};
}  // namespace

void GuardedFunctions::sumStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& guard = *static_cast<GuardedFunctions*>(sqlite3_user_data(context));
  if (!guard.budget_.charge(callCost(kStepReads, argc, argv))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
  if (!state) return;  // the engine reports the memory that ran out
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  ++state->count;
  if (type == SQLITE_INTEGER) {
    const int64_t value = sqlite3_value_int64(argv[0]);
    state->real += static_cast<double>(value);
    if (!state->approximate && !state->overflowed &&
        __builtin_add_overflow(state->integer, value, &state->integer))
      state->approximate = state->overflowed = true;
  } else {
    state->real += sqlite3_value_double(argv[0]);
    state->approximate = true;
  }
}

// A window's row leaving the frame.
void GuardedFunctions::sumInverse(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& guard = *static_cast<GuardedFunctions*>(sqlite3_user_data(context));
  if (!guard.budget_.charge(callCost(kStepReads, argc, argv))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
  if (!state) return;
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  --state->count;
  if (type == SQLITE_INTEGER && !state->approximate) {
    const int64_t value = sqlite3_value_int64(argv[0]);
    state->real -= static_cast<double>(value);
    state->integer -= value;
  } else {
    state->real -= sqlite3_value_double(argv[0]);
  }
}

void GuardedFunctions::sumValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  if (!state || state->count <= 0) return;  // NULL
  if (state->overflowed)
    sqlite3_result_error(context, "integer overflow", -1);
  else if (state->approximate)
    sqlite3_result_double(context, state->real);
  else
    sqlite3_result_int64(context, state->integer);
}

void GuardedFunctions::totalValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_double(context, state ? state->real : 0.0);
}

void GuardedFunctions::avgValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  if (state && state->count > 0)
    sqlite3_result_double(context, state->real / static_cast<double>(state->count));
}

void GuardedFunctions::installStepGuards() {
  const struct {
    const char* name;
    void (*value)(sqlite3_context*);
  } forms[] = {{"sum", &sumValue}, {"total", &totalValue}, {"avg", &avgValue}};
  for (const auto& form : forms)
    sqlite3_create_window_function(handle_, form.name, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
                                   &GuardedFunctions::sumStep, form.value, form.value,
                                   &GuardedFunctions::sumInverse, nullptr);
}

// --- Comparisons

// The engine's three collations, comparing exactly as the engine's do, with the bytes
// compared charged first: every comparison of texts goes through one (min() and max() of any
// form, =, <, GROUP BY, DISTINCT, IN; the sorter compares binary keys itself, a row at a time
// between looks at the budget). The engine's own functions keep their collation. Once the
// budget is spent the statement is stopping: the rest of its comparisons answer by length
// and a short prefix, an order that costs nothing and is consistent with itself.
namespace {
int spentOrder(int n1, const void* a, int n2, const void* b) {
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  const int n = std::min(n1, 16);
  return n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
}
int binaryOrder(int n1, const void* a, int n2, const void* b) {
  const int n = std::min(n1, n2);
  const int order = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  return order != 0 ? order : n1 - n2;
}
}  // namespace

int GuardedFunctions::compareBinary(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<GuardedFunctions*>(self)->budget_.chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  return binaryOrder(n1, a, n2, b);
}

// ASCII letters without case, as the engine's nocase.
int GuardedFunctions::compareNocase(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<GuardedFunctions*>(self)->budget_.chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  const int n = std::min(n1, n2);
  const int order =
      n > 0 ? sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b), n) : 0;
  return order != 0 ? order : n1 - n2;
}

// Trailing spaces aside, as the engine's rtrim.
int GuardedFunctions::compareRtrim(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<GuardedFunctions*>(self)->budget_.chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  const auto* left = static_cast<const char*>(a);
  const auto* right = static_cast<const char*>(b);
  while (n1 > 0 && left[n1 - 1] == ' ') --n1;
  while (n2 > 0 && right[n2 - 1] == ' ') --n2;
  return binaryOrder(n1, a, n2, b);
}

void GuardedFunctions::installCollationGuards() {
  sqlite3_create_collation(handle_, "BINARY", SQLITE_UTF8, this, &GuardedFunctions::compareBinary);
  sqlite3_create_collation(handle_, "NOCASE", SQLITE_UTF8, this, &GuardedFunctions::compareNocase);
  sqlite3_create_collation(handle_, "RTRIM", SQLITE_UTF8, this, &GuardedFunctions::compareRtrim);
}

// The engine's built-in functions are the same for every connection of the process, and so is
// what a guard makes of them: the names it shadows and the forms it guards. Both are worked out
// once (every guarded open scanned the list twice, looking each name up in the cost table, most
// of the cost of opening a small store). A list that could not be read whole (a connection that
// fails to prepare) is not kept: the next connection reads it again.
struct GuardedFunctions::GuardPlan {
  // Built-in functions off the cost table, each name once.
  std::vector<std::string> others;
  // A scalar whose cost its shadow charges, with each form (arguments, flags it keeps).
  struct Guarded {
    std::string name;
    CallCost cost;
    std::vector<std::pair<int, int>> forms;
  };
  std::vector<Guarded> guarded;
};
std::shared_ptr<const GuardedFunctions::GuardPlan> GuardedFunctions::guardPlan(Database& db) {
  static Mutex mutex;
  static std::shared_ptr<const GuardPlan> kept;
  {
    MutexLock lock(mutex);
    if (kept) return kept;
  }
  auto plan = std::make_shared<GuardPlan>();
  auto list = db.prepare(std::string_view(
      "select name, narg, flags, type = 's' from pragma_function_list where builtin"));
  if (!list) return plan;
  Statement::Step step;
  bool any = false;
  while ((step = list->step()) == Statement::Step::Row) {
    any = true;
    const std::string name = list->columnUtf8(0);
    const int arguments = static_cast<int>(list->columnInt64(1));
    const int flags = static_cast<int>(list->columnInt64(2));
    const bool scalar = list->columnInt64(3) != 0;
    const FunctionCost* cost = costOf(name.c_str());
    if (!cost) {
      if (std::find(plan->others.begin(), plan->others.end(), name) == plan->others.end())
        plan->others.push_back(name);
      continue;
    }
    if (!scalar || !chargedByShadow(cost->cost) || cost->cost == kFormat ||
        cost->cost == kLinearSearch)
      continue;
    int keptFlags = flags & (SQLITE_DETERMINISTIC | SQLITE_SUBTYPE);
    // The engine's date functions read 'now' once a statement, where it marks them to change
    // slowly; marked deterministic, the shadow's constant calls are likewise made once.
    for (const char* date : {"date", "time", "datetime", "julianday", "strftime", "unixepoch"})
      if (name == date) keptFlags |= SQLITE_DETERMINISTIC;
    auto known = std::find_if(plan->guarded.begin(), plan->guarded.end(),
                              [&name](const GuardPlan::Guarded& g) { return g.name == name; });
    if (known == plan->guarded.end())
      known = plan->guarded.insert(plan->guarded.end(), {name, cost->cost, {}});
    known->forms.emplace_back(arguments, keptFlags);
  }
  if (step != Statement::Step::Done || !any) return plan;
  MutexLock lock(mutex);
  kept = plan;
  return kept;
}

// A column's DEFAULT runs when a row is inserted, and no authorizer sees the functions it calls:
// every built-in function off the list is replaced on the connection by one that refuses, so
// that no route (a default, a schema the file brings) reaches it.
void GuardedFunctions::shadowOtherFunctions() {
  for (const std::string& name : plan_->others) {
    // Off the cost table: only the owner's own functions may be called.
    const bool own = std::any_of(
        ownFunctions_.begin(), ownFunctions_.end(),
        [&name](const auto& f) { return sqlite3_stricmp(name.c_str(), f.c_str()) == 0; });
    if (!own)
      sqlite3_create_function(
          handle_, name.c_str(), -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
          [](sqlite3_context* context, int, sqlite3_value**) {
            sqlite3_result_error(context, "not authorized", -1);
          },
          nullptr, nullptr);
  }
}

// Each guarded function is registered with the engine's own flags for each count of
// arguments it takes, so that a schema's index, generated column or default that calls it
// still reads it as deterministic where the engine's is.
void GuardedFunctions::installFunctionGuards() {
  for (const char* name : {"printf", "format"})
    sqlite3_create_function(handle_, name, -1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                            &GuardedFunctions::boundedFormat, nullptr, nullptr);
  sqlite3_create_function(handle_, "instr", 2,
                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                          &GuardedFunctions::boundedInstr, nullptr, nullptr);
  guarded_.reserve(plan_->guarded.size());
  for (const GuardPlan::Guarded& function : plan_->guarded)
    guarded_.push_back({this, function.name.c_str(), function.cost});
  for (size_t i = 0; i < guarded_.size(); ++i)
    for (const auto& [arguments, kept] : plan_->guarded[i].forms)
      sqlite3_create_function(handle_, guarded_[i].name, arguments,
                              SQLITE_UTF8 | SQLITE_INNOCUOUS | kept, &guarded_[i],
                              &GuardedFunctions::guardedCall, nullptr, nullptr);
}

bool GuardedFunctions::mayCall(const char* function) const {
  if (!function) return false;
  if (costOf(function)) return true;
  for (const std::string& own : ownFunctions_)
    if (sqlite3_stricmp(function, own.c_str()) == 0) return true;
  return false;
}

GuardedFunctions::GuardedFunctions(Database& db, const OutsideSqlLimits& limits, CallBudget& budget)
    : handle_(db.handle()),
      budget_(budget),
      maxLength_(limits.maxLength),
      maxFormatField_(limits.maxFormatField),
      maxLikePatternLength_(limits.maxLikePatternLength) {
  plan_ = guardPlan(db);
  shadowOtherFunctions();
  installFunctionGuards();
  installStepGuards();
  installCollationGuards();
}

// The private connection's statements go before it.
GuardedFunctions::~GuardedFunctions() {
  for (auto& [key, stmt] : delegates_) sqlite3_finalize(stmt);
}

}  // namespace platform::sql
