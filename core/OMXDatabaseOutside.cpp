// The outside half of OMXDatabase: statements whose text comes from outside, and the key-value
// table's reads and saves on a file a source's helper serves, all run by that helper
// (platform::sql::OutsideSqlProcess), never on the calling thread.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "core/OMXDatabase.h"
#include "core/OMXDatabaseShared.h"
#include "core/SJJSON.h"
#include "core/Tracer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using omx_database::appendEscapedUtf8Pieces;
using omx_database::bookFileGrowth;
using omx_database::fileBytes;
using omx_database::loggedArgumentKind;
using omx_database::outsideInteger;
using platform::Array;
using platform::String;
using platform::StringView;
using platform::Value;

// --- Statements from outside, in their source's helper

namespace {

// The arguments as the helper binds them, as stmtBind binds them here (numbers as the device's
// 32-bit integers); false, logged, for one of another kind.
bool outsideArguments(const Array& arguments,
                      std::vector<platform::sql::OutsideSqlArgument>& bound) {
  using Argument = platform::sql::OutsideSqlArgument;
  bound.reserve(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Value& argument = arguments[i];
    if (argument.isNull()) {
      bound.push_back(Argument{});
    } else if (argument.isString()) {
      // The string itself, held: the helper converts its code units, not the main thread.
      bound.push_back(Argument{Argument::Type::kText16, 0, {}, argument});
    } else if (argument.isNumber()) {
      bound.push_back(Argument{Argument::Type::kInteger, argument.intValue(), {}, {}});
    } else {
      OMX_LOG_WARN("unknown type of argument %@, index %d", loggedArgumentKind(argument),
                   static_cast<int32_t>(i));
      return false;
    }
  }
  return true;
}

// The helper's answer written as the JSON text newQueryResultJSON writes from the statement,
// a slice at a time: each cell's place is a few bytes of the slice, a text's bytes are its own.
struct OutsideJSONText {
  const platform::sql::OutsideSqlAnswer& answer;
  String json = u"[";
  size_t cell = 0;    // the next cell to write, or the one under way
  size_t offset = 0;  // of that cell's text, the bytes written
  bool ended = false;

  // Writes about `most` bytes' worth more; true once the text is whole.
  bool write(size_t most) {
    using Cell = platform::sql::OutsideSqlCell;
    constexpr size_t kCellPlace = 16;  // a number's digits and the commas around it
    size_t spent = 0;
    while (cell < answer.cells.size() && spent < most) {
      const Cell& current = answer.cells[cell];
      const size_t column = answer.columns ? cell % answer.columns : 0;
      if (offset == 0) {
        if (column == 0)
          json += cell > 0 ? u"],[" : u"[";
        else
          json += u',';
        spent += kCellPlace;
      }
      switch (current.type) {
        case Cell::Type::kInteger:
        case Cell::Type::kReal: {
          const int64_t n =
              current.type == Cell::Type::kInteger ? current.integer : outsideInteger(current.real);
          char digits[24];
          const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
          json.append(static_cast<const char*>(digits), end);
          break;
        }
        case Cell::Type::kText:
        case Cell::Type::kBlob: {
          if (offset == 0) json += u'"';
          const std::string_view text = std::string_view(current.bytes).substr(offset);
          const size_t written = appendEscapedUtf8Pieces(
              json, text, std::max<size_t>(most - std::min(most, spent), 1));
          offset += written;
          spent += written;
          if (offset < current.bytes.size()) return false;  // the rest of this text next time
          json += u'"';
          break;
        }
        case Cell::Type::kNull:
          json += u"null";
          break;
      }
      ++cell;
      offset = 0;
    }
    if (cell < answer.cells.size()) return false;
    if (!ended) json += answer.cells.empty() ? u"]" : u"]]";
    ended = true;
    return true;
  }
};

// What the helper answers for a statement that does not prepare, before the engine's message.
constexpr std::string_view kNotPrepared = "does not prepare: ";

// A failed statement's line: one that did not prepare as one here is logged (the statement
// quoted short), any other with `line` (its reason, then the statement). A refused one was
// logged by its source already.
void logOutsideFailure(const platform::sql::OutsideSqlAnswer& answer, const String& logged,
                       const char* line) {
  if (answer.done || answer.refused) return;
  if (std::string_view(answer.error).starts_with(kNotPrepared)) {
    OMX_LOG_WARN("failed to prepare statement : %@", logged);
    return;
  }
  OMX_LOG_WARN(line, platform::loggedOutsideText(platform::fromUtf8(answer.error)), logged);
}

// A failed answer logged as a failed query is; false for it.
bool outsideAnswered(const platform::sql::OutsideSqlAnswer& answer, StringView sql) {
  logOutsideFailure(answer, platform::loggedOutsideText(sql), "query failed: %@, sql %@");
  return answer.done;
}

constexpr size_t kOutsideJSONSliceBytes = 1024 * 1024;
std::atomic<size_t> outsideJSONSliceBytes{kOutsideJSONSliceBytes};

// The same written over turns of the calling thread's loop, each about one slice (a
// millisecond or a few), its time charged to the source: a 16 MiB answer is some 17 short turns,
// not one long one. The answer and its text are the source's memory while they are held. When
// `wanted` says no (the page has gone), the work stops and its memory goes; `done` is not told.
struct SlicedOutsideJSON : std::enable_shared_from_this<SlicedOutsideJSON> {
  platform::sql::OutsideSqlAnswer answer;
  OutsideJSONText text{answer};
  std::shared_ptr<platform::SourceAllowance> source;
  size_t bytes;  // answerBytes of the answer
  uint64_t reserved = 0;
  std::string sql;  // quoted short, for the log
  std::function<bool()> wanted;
  OMXDatabase::QueryJSONDone done;

  SlicedOutsideJSON(platform::sql::OutsideSqlAnswer&& given,
                    std::shared_ptr<platform::SourceAllowance> held)
      : answer(std::move(given)), source(std::move(held)), bytes(answerBytes(answer)) {}
  ~SlicedOutsideJSON() { source->releaseMemory(reserved); }
  SlicedOutsideJSON(const SlicedOutsideJSON&) = delete;
  SlicedOutsideJSON& operator=(const SlicedOutsideJSON&) = delete;

  static void start(platform::sql::OutsideSqlAnswer&& answer, StringView sql,
                    platform::SourceAllowance& source, std::function<bool()> wanted,
                    OMXDatabase::QueryJSONDone done) {
    if (!outsideAnswered(answer, sql)) return done(std::nullopt);
    auto sliced = std::make_shared<SlicedOutsideJSON>(std::move(answer), source.shared_from_this());
    sliced->sql = platform::toUtf8(platform::loggedOutsideText(sql));
    sliced->wanted = std::move(wanted);
    sliced->done = std::move(done);
    // One slice or less is written now; a longer one from a turn of its own, once what the
    // answer's frame held is given back.
    if (sliced->bytes <= outsideJSONSliceBytes.load(std::memory_order_relaxed))
      sliced->step();
    else
      platform::RunLoop::current().post([sliced] { sliced->step(); });
  }

  // The cells' bytes, and their text (two bytes a character) beside them, room given at once:
  // grown by doubling, the text would be moved whole in one turn. Room not written to costs no
  // memory; an answer of escapes past it grows as any string does.
  static size_t answerBytes(const platform::sql::OutsideSqlAnswer& answer) {
    size_t bytes = 0;
    for (const platform::sql::OutsideSqlCell& cell : answer.cells) bytes += cell.bytes.size() + 16;
    return bytes;
  }

  bool reserve() {
    if (!source->reserveMemory(3 * static_cast<uint64_t>(bytes))) {
      source->noteRefused(sql, "its answer passes the memory its source has left");
      return false;
    }
    reserved = 3 * static_cast<uint64_t>(bytes);
    text.json.reserve(bytes + 2);
    return true;
  }

  void step() {
    if (wanted && !wanted()) return;  // held by nothing more: goes now
    bool whole;
    {
      const platform::SourceAllowance::TimeCharge charge = source->measure();
      if (reserved == 0 && !reserve()) return std::exchange(done, nullptr)(std::nullopt);
      whole = text.write(outsideJSONSliceBytes.load(std::memory_order_relaxed));
    }
    if (!whole) {
      platform::RunLoop::current().post([self = shared_from_this()] { self->step(); });
      return;
    }
    String json = std::move(text.json);
    const OMXDatabase::QueryJSONDone told = std::move(done);
    told(std::move(json));
  }
};

}  // namespace

namespace {

constexpr size_t kOutsideRowsSliceCells = platform::sql::kOutsideSqlCellsPerTurn;
std::atomic<size_t> outsideRowsSliceCells{kOutsideRowsSliceCells};

// The helper's answer made into rows of values a slice of cells a turn of the calling thread's
// loop, so that an answer of millions of cells never holds one turn: INTEGER and FLOAT as
// integers, TEXT and BLOB as strings, NULL as the null object.
struct SlicedOutsideRows : std::enable_shared_from_this<SlicedOutsideRows> {
  platform::sql::OutsideSqlAnswer answer;
  Array rows;
  Array row;  // the row under way
  size_t cell = 0;
  OMXDatabase::QueryDone done;

  static void start(platform::sql::OutsideSqlAnswer&& answer, OMXDatabase::QueryDone done) {
    auto sliced = std::make_shared<SlicedOutsideRows>();
    sliced->answer = std::move(answer);
    sliced->done = std::move(done);
    sliced->rows.reserve(sliced->answer.rows());
    sliced->row.reserve(sliced->answer.columns);
    sliced->step();
  }

  void step() {
    using Cell = platform::sql::OutsideSqlCell;
    const size_t columns = answer.columns;
    const size_t end = std::min(answer.rows() * columns,
                                cell + outsideRowsSliceCells.load(std::memory_order_relaxed));
    for (; cell < end; ++cell) {
      Cell& current = answer.cells[cell];
      Value value;
      switch (current.type) {
        case Cell::Type::kInteger:
          value = Value(current.integer);
          break;
        case Cell::Type::kReal:
          value = Value(outsideInteger(current.real));
          break;
        case Cell::Type::kText:
        case Cell::Type::kBlob:
          value = Value(platform::fromUtf8(current.bytes));
          std::string().swap(current.bytes);  // its text is the value's now
          break;
        case Cell::Type::kNull:
          value = Value(platform::Null{});
          break;
      }
      row.push_back(std::move(value));
      if (row.size() == columns) {
        rows.emplace_back(std::move(row));
        row = Array();
        row.reserve(columns);
      }
    }
    if (cell < answer.rows() * columns) {
      platform::RunLoop::current().post([self = shared_from_this()] { self->step(); });
      return;
    }
    std::exchange(done, nullptr)(std::move(rows));
  }
};

}  // namespace

void OMXDatabase::setAnswerSliceCellsForTesting(size_t cells) {
  outsideRowsSliceCells = cells ? cells : kOutsideRowsSliceCells;
}

OMXOutsideDatabase::OMXOutsideDatabase(std::shared_ptr<OMXDatabase> db,
                                       platform::sql::OutsideSqlProcess& helper)
    : db_(std::move(db)), helper_(helper) {}

void OMXOutsideDatabase::run(platform::sql::OutsideSqlKind kind, StringView sql,
                             const Array& arguments,
                             std::function<void(platform::sql::OutsideSqlAnswer&&)> answered,
                             Queue queue) {
  platform::sql::OutsideSqlCall call;
  call.kind = kind;
  call.sql = platform::toUtf8(sql);
  if (!outsideArguments(arguments, call.arguments)) {
    platform::RunLoop::current().post([answered = std::move(answered)] {
      answered(platform::sql::OutsideSqlAnswer::failed("an argument cannot be bound"));
    });
    return;
  }
  send(std::move(call), std::move(answered), queue, /*chargeDisk=*/true);
}

void OMXOutsideDatabase::send(platform::sql::OutsideSqlCall call,
                              std::function<void(platform::sql::OutsideSqlAnswer&&)> answered,
                              Queue queue, bool chargeDisk) {
  OMXDatabase& db = *db_;
  OMBRIX_CHECK_THREAD(db.outsideThread_);
  call.path = platform::toUtf8(db.dbFilename_);
  call.ownTables = {"kv"};
  // The file may grow by what the source has left of its disk, and what it grows by is the
  // source's until the file goes.
  platform::SourceAllowance& source = helper_.allowance();
  uint64_t before = 0;
  bool lowered = false;
  {
    platform::MutexLock lock(db.mutex_);
    call.sizeLimit = db.sizeLimit_;
  }
  if (chargeDisk && call.sizeLimit > 0) {
    before = fileBytes(db.dbFilename_);
    const uint64_t left = source.diskLeft();
    if (before < call.sizeLimit && left < call.sizeLimit - before) {
      call.sizeLimit = before + left;
      lowered = true;
    }
  }
  const bool charged = chargeDisk && call.sizeLimit > 0;
  // The database is held until the answer: one in memory dropped meanwhile (a lost connection)
  // keeps its file for the call, which then goes with it.
  auto answer = [held = db_, source = source.shared_from_this(), charged, before, lowered,
                 answered = std::move(answered)](platform::sql::OutsideSqlAnswer&& answer) {
    if (charged) {
      const uint64_t after = fileBytes(held->dbFilename_);
      if (after > before) bookFileGrowth(held->dbFilename_, *source, after - before);
      if (lowered && answer.full)
        source->noteRefused(platform::toUtf8(held->dbFilename_),
                            "the page database would pass the disk its source may write");
    }
    answered(std::move(answer));
  };
  if (queue == Queue::kKept)
    helper_.callKept(std::move(call), std::move(answer));
  else
    helper_.call(std::move(call), std::move(answer));
}

void OMXOutsideDatabase::update(StringView sql, const Array& arguments,
                                OMXDatabase::UpdateDone done, Queue queue) {
  run(
      platform::sql::OutsideSqlKind::kUpdate, sql, arguments,
      [logged = platform::loggedOutsideText(sql),
       done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
        logOutsideFailure(answer, logged, "failed to execute update: %@, sql %@");
        if (done) done(answer.done ? static_cast<int32_t>(answer.changes) : -1);
      },
      queue);
}

void OMXOutsideDatabase::query(StringView sql, const Array& arguments,
                               OMXDatabase::QueryDone done) {
  run(
      platform::sql::OutsideSqlKind::kQuery, sql, arguments,
      [logged = platform::loggedOutsideText(sql),
       done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) mutable {
        if (!answer.done) {
          logOutsideFailure(answer, logged, "query failed: %@, sql %@");
          return done(std::nullopt);
        }
        SlicedOutsideRows::start(std::move(answer), std::move(done));
      },
      Queue::kShared);
}

void OMXOutsideDatabase::queryJSON(StringView sql, const Array& arguments,
                                   OMXDatabase::QueryJSONDone done, std::function<bool()> wanted) {
  run(
      platform::sql::OutsideSqlKind::kQuery, sql, arguments,
      [sql = String(sql), source = helper_.allowance().shared_from_this(),
       wanted = std::move(wanted),
       done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) mutable {
        SlicedOutsideJSON::start(std::move(answer), sql, *source, std::move(wanted),
                                 std::move(done));
      },
      Queue::kShared);
}

void OMXDatabase::setAnswerSliceBytesForTesting(size_t bytes) {
  outsideJSONSliceBytes = bytes ? bytes : kOutsideJSONSliceBytes;
}

void OMXOutsideDatabase::kvSave(StringView key, Value value, int32_t life,
                                OMXDatabase::SaveDone done, Queue queue) {
  using Argument = platform::sql::OutsideSqlArgument;
  if (!value.isString()) value = Value(platform::kNull);
  const double date = OMXDatabase::referenceNow();
  platform::sql::OutsideSqlCall call;
  call.kind = platform::sql::OutsideSqlKind::kUpdate;
  call.sql = "replace into kv (key, value, utime, life) values (?, ?, ?, ?)";
  call.arguments.push_back(Argument{Argument::Type::kText16, 0, {}, Value(String(key))});
  // The value itself, counted, not copied: the call and the reads below share it.
  call.arguments.push_back(value.isString() ? Argument{Argument::Type::kText16, 0, {}, value}
                                            : Argument{});
  Argument when;
  when.type = Argument::Type::kReal;
  when.real = date;
  call.arguments.push_back(std::move(when));
  call.arguments.push_back(Argument{Argument::Type::kInteger, life, {}, {}});
  const std::shared_ptr<OMXDatabase::QueuedSaves>& queued = db_->queuedSaves_;
  uint64_t serial;
  {
    platform::MutexLock lock(queued->mutex);
    serial = ++queued->serial;
    queued->byKey[String(key)] = OMXDatabase::QueuedSave{value, date, life, serial};
  }
  send(
      std::move(call),
      [queued, key = String(key), serial,
       done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
        Value saved;
        {
          platform::MutexLock lock(queued->mutex);
          auto found = queued->byKey.find(key);
          if (found != queued->byKey.end() && found->second.serial == serial) {
            saved = std::move(found->second.value);
            queued->byKey.erase(found);
          }
        }
        if (!answer.done && !answer.refused)
          OMX_LOG_WARN(
              "failed to execute update for key/value %@/%@", platform::loggedOutsideText(key),
              saved.isString() ? platform::loggedOutsideText(saved.string()) : String(u"(null)"));
        if (done) done(answer.done);
      },
      queue, /*chargeDisk=*/queue == Queue::kShared);
}

void OMXOutsideDatabase::kvSaveIntsKept(const std::vector<std::pair<String, int32_t>>& entries,
                                        OMXDatabase::SaveDone done) {
  using Argument = platform::sql::OutsideSqlArgument;
  if (entries.empty()) {
    if (done) platform::RunLoop::current().post([done = std::move(done)] { done(true); });
    return;
  }
  const double date = OMXDatabase::referenceNow();
  platform::sql::OutsideSqlCall call;
  call.kind = platform::sql::OutsideSqlKind::kUpdate;
  // One statement: every entry is written, or none, in one transaction. The values are saved
  // as text, as kvSave saves them.
  call.sql = "replace into kv (key, value, utime, life) values ";
  const std::shared_ptr<OMXDatabase::QueuedSaves>& queued = db_->queuedSaves_;
  std::vector<std::pair<String, uint64_t>> serials;
  serials.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    call.sql += i ? ", (?, ?, ?, -1)" : "(?, ?, ?, -1)";
    const Value text(platform::format("%d", entries[i].second));
    call.arguments.push_back(Argument{Argument::Type::kText16, 0, {}, Value(entries[i].first)});
    call.arguments.push_back(Argument{Argument::Type::kText16, 0, {}, text});
    Argument when;
    when.type = Argument::Type::kReal;
    when.real = date;
    call.arguments.push_back(std::move(when));
    platform::MutexLock lock(queued->mutex);
    const uint64_t serial = ++queued->serial;
    queued->byKey[entries[i].first] = OMXDatabase::QueuedSave{text, date, -1, serial};
    serials.emplace_back(entries[i].first, serial);
  }
  send(
      std::move(call),
      [queued, serials = std::move(serials),
       done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
        {
          platform::MutexLock lock(queued->mutex);
          for (const auto& [key, serial] : serials) {
            auto found = queued->byKey.find(key);
            if (found != queued->byKey.end() && found->second.serial == serial)
              queued->byKey.erase(found);
          }
        }
        if (!answer.done && !answer.refused)
          OMX_LOG_WARN(
              "failed to execute update for key/value %@/%@",
              platform::loggedOutsideText(serials.front().first),
              platform::format("(and %zu more): %@", serials.size() - 1,
                               platform::loggedOutsideText(platform::fromUtf8(answer.error))));
        if (done) done(answer.done);
      },
      Queue::kKept, /*chargeDisk=*/false);
}

void OMXOutsideDatabase::kv(StringView key, OMXDatabase::KVDone done) {
  using Argument = platform::sql::OutsideSqlArgument;
  using Cell = platform::sql::OutsideSqlCell;
  platform::sql::OutsideSqlCall call;
  call.kind = platform::sql::OutsideSqlKind::kQuery;
  // As text: a value kept as a number (a page's own update of the table) reads as newKV's
  // columnText reads it, by the engine's own conversion.
  call.sql = "SELECT CAST(value AS TEXT) FROM kv WHERE key=? AND (life=-1 OR utime + life > ?) ";
  call.arguments.push_back(Argument{Argument::Type::kText16, 0, {}, Value(String(key))});
  Argument now;
  now.type = Argument::Type::kReal;
  now.real = OMXDatabase::referenceNow();
  call.arguments.push_back(std::move(now));
  send(
      std::move(call),
      [key = String(key), done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
        if (!answer.done) {
          if (!answer.refused)
            OMX_LOG_WARN("failed to read key %@: %@", platform::loggedOutsideText(key),
                         platform::loggedOutsideText(platform::fromUtf8(answer.error)));
          return done(std::nullopt);
        }
        if (answer.columns != 1 || answer.rows() == 0) return done(std::nullopt);
        const Cell& cell = answer.cells.front();
        if (cell.type == Cell::Type::kNull) return done(String());
        if (cell.type != Cell::Type::kText && cell.type != Cell::Type::kBlob)
          return done(std::nullopt);  // not what was asked for: the helper is not believed
        done(platform::fromUtf8(cell.bytes));
      },
      Queue::kShared, /*chargeDisk=*/false);
}

}  // namespace ombrix
