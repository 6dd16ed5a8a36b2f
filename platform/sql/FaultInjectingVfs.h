#pragma once
// The one place where I/O faults are injected into SQLite: a VFS that wraps the default one
// and fails the Nth write or sync after it is armed, or plays a disk without room. Tests open
// a database through it by name (Database::open(path, flags, vfs.name())) and run fault loops:
// fail the 1st, 2nd, ... write until a run completes with no fault fired.
//
// Threads: the counters are atomic; a VFS object may serve connections on any thread.
// Lifetime: registered in the constructor and unregistered in the destructor; close every
// connection opened through it first.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::sql {

class FaultInjectingVfs {
 public:
  // Registers the VFS under `name` (not as the default one).
  explicit FaultInjectingVfs(std::string name = "ombrix-fault");
  ~FaultInjectingVfs();
  FaultInjectingVfs(const FaultInjectingVfs&) = delete;
  FaultInjectingVfs& operator=(const FaultInjectingVfs&) = delete;

  const std::string& name() const { return name_; }
  bool isRegistered() const { return registered_; }

  // From now on, the nth write, truncation or sync (counting from 1) fails with an I/O error; 0
  // disarms. Only that one operation fails: the writes after it go through, as after a passing
  // fault.
  void failNthWrite(int64_t n);
  // True when the armed fault has fired since failNthWrite().
  bool fired() const { return fired_.load(); }
  // Writes and syncs seen since failNthWrite().
  int64_t writesSeen() const { return seen_.load(); }

  // While full, no file grows, as on a disk without room: a write past a file's end or a
  // truncation that lengthens it fails as full, and a log's shared memory cannot be made or
  // grown; the errno the engine then reads is ENOSPC. Files can still be made empty, and
  // written within their size.
  void setDiskFull(bool full) { full_.store(full); }
  bool diskFull() const { return full_.load(); }

  // Called by the file wrapper for each write or sync: false means fail it.
  bool admitWrite();

 private:
  std::string name_;
  sqlite3_vfs vfs_{};
  void* appData_[2] = {};  // this, and the wrapped VFS
  bool registered_ = false;
  std::atomic<int64_t> failAt_{0};
  std::atomic<int64_t> seen_{0};
  std::atomic<bool> fired_{false};
  std::atomic<bool> full_{false};
};

}  // namespace platform::sql
