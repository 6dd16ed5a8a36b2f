#pragma once
// What a source's SQL helper does with each call (OutsideSqlWire.h): the statement run on a
// guarded connection to the call's file, its rows gathered up to the answer's caps. The helper
// program (platform/sqlhelper) serves calls with it one at a time; the fuzz targets call it in
// their own process, as the helper would.
//
// The guard (OutsideSqlGuard) stays the first, cheap refusal with its clear messages; what
// bounds a statement's time and memory is the helper's process: the client ends it at the
// call's time, and the engine's heap limit of the process fails an allocation past it.
//
// Threads: one at a time.
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlWire.h"

namespace platform::sql {

class OutsideSqlService {
 public:
  // `limits`: every connection's guard's. `vfs`: the engine's file layer to open files with
  // (tests pass a fault injector); empty for the default. `keepLogs`: each file is written
  // through its write-ahead log, whose files stay beside it, as its other users keep them
  // (Database::useKeptWriteAheadLog).
  explicit OutsideSqlService(const OutsideSqlLimits& limits = {}, std::string vfs = {},
                             bool keepLogs = false);
  ~OutsideSqlService();
  OutsideSqlService(const OutsideSqlService&) = delete;
  OutsideSqlService& operator=(const OutsideSqlService&) = delete;

  OutsideSqlAnswer run(const OutsideSqlCall& call);
  // What run does once it has the call's connection (a guarded one: the fuzz targets bring
  // their own): the call's statement with its arguments, its rows up to the limits' caps.
  static OutsideSqlAnswer runOn(Database& db, const OutsideSqlCall& call,
                                const OutsideSqlLimits& limits);

  // Connections kept open, the one used longest ago closed past this.
  static constexpr size_t kOpenConnections = 16;

 private:
  struct Connection {
    std::string path;
    uint64_t device = 0, inode = 0;  // the file it opened
    uint64_t sizeLimit = 0;
    std::unique_ptr<Database> db;
  };
  Database* connection(const OutsideSqlCall& call, std::string& error);

  OutsideSqlLimits limits_;
  std::string vfs_;
  bool keepLogs_;
  std::list<Connection> connections_;  // used most recently first
};

}  // namespace platform::sql
