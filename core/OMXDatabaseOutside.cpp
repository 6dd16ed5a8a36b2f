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

// A failed answer logged as a failed query is; false for it.
bool outsideAnswered(const platform::sql::OutsideSqlAnswer& answer, StringView sql) {
  if (answer.done) return true;
  if (!answer.refused)
    OMX_LOG_WARN("query failed: %@, sql %@",
                 platform::loggedOutsideText(platform::fromUtf8(answer.error)),
                 platform::loggedOutsideText(sql));
  return false;
}

// The helper's answer as the JSON text, in one go; absent, logged, for a failed one.
std::optional<String> outsideJSON(const platform::sql::OutsideSqlAnswer& answer, StringView sql) {
  if (!outsideAnswered(answer, sql)) return std::nullopt;
  OutsideJSONText text{answer};
  text.write(SIZE_MAX);
  return std::move(text.json);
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

void OMXDatabase::runOutside(platform::sql::OutsideSqlKind kind, StringView sql,
                             const Array& arguments, platform::sql::OutsideSqlProcess& helper,
                             std::function<void(platform::sql::OutsideSqlAnswer&&)> answered,
                             bool now) {
  if (!now && helper.full()) {
    // Refused before anything is made of the statement: a queue's worth of large ones.
    helper.allowance().noteRefused(platform::toUtf8(sql), "too many statements wait");
    platform::RunLoop::current().post([answered = std::move(answered)] {
      answered(platform::sql::OutsideSqlAnswer::refusedBecause("refused: too many wait"));
    });
    return;
  }
  platform::sql::OutsideSqlCall call;
  call.kind = kind;
  call.path = platform::toUtf8(dbFilename_);
  call.ownTables = {"kv"};
  call.sql = platform::toUtf8(sql);
  if (!outsideArguments(arguments, call.arguments)) {
    auto failed = [answered = std::move(answered)] {
      answered(platform::sql::OutsideSqlAnswer::failed("an argument cannot be bound"));
    };
    if (now)
      failed();
    else
      platform::RunLoop::current().post(std::move(failed));
    return;
  }
  sendOutside(std::move(call), helper, std::move(answered), now, /*chargeDisk=*/true);
}

void OMXDatabase::sendOutside(platform::sql::OutsideSqlCall call,
                              platform::sql::OutsideSqlProcess& helper,
                              std::function<void(platform::sql::OutsideSqlAnswer&&)> answered,
                              bool now, bool chargeDisk) {
  call.path = platform::toUtf8(dbFilename_);
  call.ownTables = {"kv"};
  // The file may grow by what the source has left of its disk, and what it grows by is the
  // source's until the file goes.
  platform::SourceAllowance& source = helper.allowance();
  uint64_t before = 0;
  bool lowered = false;
  {
    platform::MutexLock lock(mutex_);
    call.sizeLimit = sizeLimit_;
  }
  if (chargeDisk && call.sizeLimit > 0) {
    before = fileBytes(dbFilename_);
    const uint64_t left = source.diskLeft();
    if (before < call.sizeLimit && left < call.sizeLimit - before) {
      call.sizeLimit = before + left;
      lowered = true;
    }
  }
  const bool charged = chargeDisk && call.sizeLimit > 0;
  auto answer = [path = dbFilename_, held = source.shared_from_this(), charged, before, lowered,
                 answered = std::move(answered)](platform::sql::OutsideSqlAnswer&& answer) {
    if (charged) {
      const uint64_t after = fileBytes(path);
      if (after > before) bookFileGrowth(path, *held, after - before);
      if (lowered && answer.full)
        held->noteRefused(platform::toUtf8(path),
                          "the page database would pass the disk its source may write");
    }
    answered(std::move(answer));
  };
  if (now)
    answer(helper.callNow(std::move(call)));
  else
    helper.call(std::move(call), std::move(answer));
}

void OMXDatabase::updateOutside(StringView sql, const Array& arguments,
                                platform::sql::OutsideSqlProcess& helper, UpdateDone done) {
  runOutside(platform::sql::OutsideSqlKind::kUpdate, sql, arguments, helper,
             [logged = platform::loggedOutsideText(sql),
              done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
               if (!answer.done && !answer.refused)
                 OMX_LOG_WARN("failed to execute update: %@, sql %@",
                              platform::loggedOutsideText(platform::fromUtf8(answer.error)),
                              logged);
               done(answer.done ? static_cast<int32_t>(answer.changes) : -1);
             });
}

void OMXDatabase::queryOutside(StringView sql, const Array& arguments,
                               platform::sql::OutsideSqlProcess& helper, QueryDone done) {
  runOutside(platform::sql::OutsideSqlKind::kQuery, sql, arguments, helper,
             [logged = platform::loggedOutsideText(sql),
              done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
               using Cell = platform::sql::OutsideSqlCell;
               if (!answer.done) {
                 if (!answer.refused)
                   OMX_LOG_WARN("query failed: %@, sql %@",
                                platform::loggedOutsideText(platform::fromUtf8(answer.error)),
                                logged);
                 done(std::nullopt);
                 return;
               }
               Array rows;
               rows.reserve(answer.rows());
               for (size_t r = 0; r < answer.rows(); ++r) {
                 Array row;
                 row.reserve(answer.columns);
                 for (size_t c = 0; c < answer.columns; ++c) {
                   const Cell& cell = answer.cells[r * answer.columns + c];
                   switch (cell.type) {
                     case Cell::Type::kInteger:
                       row.emplace_back(cell.integer);
                       break;
                     case Cell::Type::kReal:
                       row.emplace_back(outsideInteger(cell.real));
                       break;
                     case Cell::Type::kText:
                     case Cell::Type::kBlob:
                       row.emplace_back(platform::fromUtf8(cell.bytes));
                       break;
                     case Cell::Type::kNull:
                       row.emplace_back(Value(platform::Null{}));
                       break;
                   }
                 }
                 rows.emplace_back(std::move(row));
               }
               done(std::move(rows));
             });
}

void OMXDatabase::queryJSONOutside(StringView sql, const Array& arguments,
                                   platform::sql::OutsideSqlProcess& helper, QueryJSONDone done,
                                   std::function<bool()> wanted) {
  runOutside(platform::sql::OutsideSqlKind::kQuery, sql, arguments, helper,
             [sql = String(sql), source = helper.allowance().shared_from_this(),
              wanted = std::move(wanted),
              done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) mutable {
               SlicedOutsideJSON::start(std::move(answer), sql, *source, std::move(wanted),
                                        std::move(done));
             });
}

void OMXDatabase::setAnswerSliceBytesForTesting(size_t bytes) {
  outsideJSONSliceBytes = bytes ? bytes : kOutsideJSONSliceBytes;
}

int32_t OMXDatabase::updateOutsideNow(StringView sql, const Array& arguments,
                                      platform::sql::OutsideSqlProcess& helper) {
  int32_t changed = -1;
  runOutside(
      platform::sql::OutsideSqlKind::kUpdate, sql, arguments, helper,
      [&](platform::sql::OutsideSqlAnswer&& answer) {
        if (!answer.done && !answer.refused)
          OMX_LOG_WARN("failed to execute update: %@, sql %@",
                       platform::loggedOutsideText(platform::fromUtf8(answer.error)),
                       platform::loggedOutsideText(sql));
        changed = answer.done ? static_cast<int32_t>(answer.changes) : -1;
      },
      /*now=*/true);
  return changed;
}

std::optional<String> OMXDatabase::queryJSONOutsideNow(StringView sql, const Array& arguments,
                                                       platform::sql::OutsideSqlProcess& helper) {
  std::optional<String> json;
  runOutside(
      platform::sql::OutsideSqlKind::kQuery, sql, arguments, helper,
      [&](platform::sql::OutsideSqlAnswer&& answer) { json = outsideJSON(answer, sql); },
      /*now=*/true);
  return json;
}

bool OMXDatabase::kvSaveOutside(StringView key, const std::optional<String>& value, int32_t life,
                                platform::sql::OutsideSqlProcess& helper,
                                platform::SourceAllowance* source) {
  if (helper.full()) {
    helper.allowance().noteRefused(platform::toUtf8(key), "too many statements wait");
    return false;
  }
  using Argument = platform::sql::OutsideSqlArgument;
  const double date = referenceNow();
  platform::sql::OutsideSqlCall call;
  call.kind = platform::sql::OutsideSqlKind::kUpdate;
  call.sql = "replace into kv (key, value, utime, life) values (?, ?, ?, ?)";
  call.arguments.push_back(Argument{Argument::Type::kText16, 0, {}, Value(String(key))});
  call.arguments.push_back(value ? Argument{Argument::Type::kText16, 0, {}, Value(*value)}
                                 : Argument{});
  Argument when;
  when.type = Argument::Type::kReal;
  when.real = date;
  call.arguments.push_back(std::move(when));
  call.arguments.push_back(Argument{Argument::Type::kInteger, life, {}, {}});
  uint64_t serial;
  {
    platform::MutexLock lock(queuedSaves_->mutex);
    serial = ++queuedSaves_->serial;
    queuedSaves_->byKey[String(key)] = QueuedSave{value, date, life, serial};
  }
  sendOutside(
      std::move(call), helper,
      [queued = queuedSaves_, key = String(key), serial](platform::sql::OutsideSqlAnswer&& answer) {
        {
          platform::MutexLock lock(queued->mutex);
          auto found = queued->byKey.find(key);
          if (found != queued->byKey.end() && found->second.serial == serial)
            queued->byKey.erase(found);
        }
        if (!answer.done && !answer.refused)
          OMX_LOG_WARN("failed to execute update for key %@: %@", platform::loggedOutsideText(key),
                       platform::loggedOutsideText(platform::fromUtf8(answer.error)));
      },
      /*now=*/false, /*chargeDisk=*/source != nullptr);
  return true;
}

bool OMXDatabase::kvSaveIntOutside(StringView key, int32_t value, int32_t life,
                                   platform::sql::OutsideSqlProcess& helper) {
  return kvSaveOutside(key, platform::format("%d", value), life, helper);
}

void OMXDatabase::kvOutside(StringView key, platform::sql::OutsideSqlProcess& helper, KVDone done) {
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
  now.real = referenceNow();
  call.arguments.push_back(std::move(now));
  sendOutside(
      std::move(call), helper,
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
      /*now=*/false, /*chargeDisk=*/false);
}

}  // namespace ombrix
