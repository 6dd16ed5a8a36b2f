#pragma once
// Small helpers of the SQL tests.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/sql/Database.h"
#include "platform/sql/FaultInjectingVfs.h"

namespace sqltest {

// The names the SQL tests share (`using namespace sqltest;` in a test's own namespace).
using platform::Data;
using platform::String;
using platform::Value;
using platform::sql::Database;
using platform::sql::FaultInjectingVfs;
using platform::sql::Statement;
using platform::sql::Transaction;
using Column = Statement::ColumnType;

// The text of the first column of the first row, or absent when the query fails.
inline std::optional<std::string> firstText(Database& db, const std::string& sql) {
  auto query = db.prepare(sql);
  if (!query || query->step() != Statement::Step::Row) return std::nullopt;
  return query->columnUtf8(0);
}

// n copies of `term`, joined by commas.
inline std::string repeated(const std::string& term, int n) {
  std::string joined;
  for (int i = 0; i < n; ++i) joined += (i > 0 ? ", " : "") + term;
  return joined;
}

// A clock function for outside SQL: each call moves the shared ManualClock by `seconds`.
inline void addTick(Database& db, platform::ManualClock& clock, const char* name, double* seconds) {
  static platform::ManualClock* ticked = nullptr;
  ticked = &clock;
  ASSERT_EQ(sqlite3_create_function(
                db.handle(), name, 0, SQLITE_UTF8, seconds,
                [](sqlite3_context* context, int, sqlite3_value**) {
                  ticked->advance(*static_cast<double*>(sqlite3_user_data(context)));
                  sqlite3_result_int(context, 1);
                },
                nullptr, nullptr),
            SQLITE_OK);
  db.allowFunction(name);
}

}  // namespace sqltest
