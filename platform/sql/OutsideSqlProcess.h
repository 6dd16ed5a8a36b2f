#pragma once
// One outside source's SQL helper, seen from the client: a process of its own (`ombrix-sql`,
// OutsideSqlHelper.h) that runs every statement whose text comes from that source, and the
// client's own statements on the same files, one at a time in the order they were called. The
// engine is not ours and what its statements cost cannot all be listed, so the kernel bounds
// them: a call past its time (what the source may spend in one go, SourceAllowance::
// timeForOneCall, at least 50 ms) ends the helper (SIGKILL) and is answered as failed, the
// next call starting a new one; the helper's memory is the engine's heap limit of its process;
// its files are its folders; it has no network. Its processor time, read from the kernel, is
// charged to the source, so a source whose statements end the helper again and again waits as
// an overdrawn one does; while the source is overdrawn its next call waits for its time to
// come back.
//
// The main thread never waits on the helper: calls are written and answers read on a
// non-blocking socket that the run loop watches, a piece a turn (what that takes charged to the
// source), and the deadline is a timer of the loop's clock. What the helper answers is outside
// input: a frame past its cap ends the helper and fails the call, and what is read of it is the
// source's memory (reserved as it is read, given back once the call's `done` has returned): an
// answer past what the source has left fails the call likewise.
//
// The helper starts at the first call and ends with this object (and with the client, by its
// parent's death signal).
//
// Threads: made, called and destroyed on one thread, whose run loop it uses (the main one).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/OutsideSqlWire.h"

namespace platform::sql {

class OutsideSqlProcess {
 public:
  struct Options {
    std::shared_ptr<SourceAllowance> allowance;  // required
    std::vector<std::filesystem::path> folders;  // what the helper may reach
    // Single files it may reach (in a folder it may not), each with its write-ahead log and
    // shared memory, which every user of such a file keeps (Database::useKeptWriteAheadLog).
    std::vector<std::filesystem::path> files;
    int maxLength = 8 * 1024 * 1024;           // the longest string or blob
    uint64_t heapBytes = 96ull * 1024 * 1024;  // the helper's engine heap, in all
    // The guard's own time for one statement inside the helper; the call's deadline is what
    // ends it where the guard does not.
    double guardSeconds = 0.2;
    // The program; empty: helperProgram().
    std::filesystem::path program;
    // The source's queue share: the bytes its waiting calls may hold (their arguments and
    // text, charged to its memory) before `call` refuses the next; 0: a quarter of the
    // source's memory.
    uint64_t queueBytes = 0;
  };
  using Done = std::function<void(OutsideSqlAnswer&&)>;

  explicit OutsideSqlProcess(Options options);
  ~OutsideSqlProcess();
  OutsideSqlProcess(const OutsideSqlProcess&) = delete;
  OutsideSqlProcess& operator=(const OutsideSqlProcess&) = delete;

  // Queues the call; `done` runs later on this thread's loop with its answer (never inside
  // this call), calls answered in the order made. A call whose arguments pass the frame's or
  // the engine's cap is answered as failed. Past the source's queue share (the bytes its
  // waiting calls hold, charged to its memory) the call is refused at once (answered failed,
  // `refused` set, logged once): a page is told its share is full.
  void call(OutsideSqlCall call, Done done);
  // The same, never refused for the queue's share: the client's own writes that must be
  // applied (Halcyon's records and settings, the server's commands). Its caller bounds what it
  // queues, waiting for room (whenRoom) where it can. Its bytes are charged to the source's
  // memory where the source has them left, and count in the share either way.
  void callKept(OutsideSqlCall call, Done done);
  // Whether the waiting calls hold the source's queue share (a producer that can wait should).
  bool full() const;
  // Runs `task` once on this loop when the queue is no longer full: posted at once when it is
  // not, else once a written or answered call has given back enough. Tasks still waiting when
  // this object goes are dropped.
  void whenRoom(std::function<void()> task);

  // The same for a caller whose answer is its return value (a page's call, which the page's
  // script waits for): the helper is waited for on this thread, without its loop, at most the
  // call's time (real time: what the thread waits) after it is ready; past it the helper is
  // ended and the call answered as failed. Calls queued before it are answered first, in
  // order. While the source is overdrawn the call is refused without running (logged once).
  // The wait, not the helper's processor time, is charged to the source.
  OutsideSqlAnswer callNow(OutsideSqlCall call);

  // The helper program: $OMBRIX_SQL_HELPER, else beside an installed client
  // (PREFIX/lib/ombrix/ombrix-sql for PREFIX/bin/ombrix), else the build folder's.
  static std::filesystem::path helperProgram();

  SourceAllowance& allowance() const { return *options_.allowance; }
  // The running helper's process id (0: none), how many were started, and calls waiting.
  pid_t pid() const { return pid_; }
  size_t starts() const { return starts_; }
  size_t waiting() const { return calls_.size(); }
  // The bytes the waiting calls hold, and the share past which `call` refuses.
  uint64_t queuedBytes() const { return queuedBytes_; }
  uint64_t queueShare() const;
  // Helpers ended and not yet gone.
  size_t ending() const { return ending_.size(); }
  // Whether a call is with a ready helper, its time running.
  bool callUnderWay() const { return sent_ && ready_; }
  // Whether the next call waits for its overdrawn source's time to come back.
  bool waitsForItsSource() const { return resume_ != 0; }

 private:
  struct Pending {
    OutsideSqlCall call;
    Done done;
    uint64_t bytes = 0;     // counted in queuedBytes_ until written or answered
    uint64_t reserved = 0;  // of the source's memory, for the same
  };
  // Queues a call whose caps were checked; `kept`: never refused for the share.
  void enqueue(OutsideSqlCall call, Done done, bool kept);
  // Gives back what a call held in the queue, and runs what waited for room.
  void release(Pending& pending);
  bool start();
  void sendNext();
  void armDeadline();
  void onDeadline();
  void onReady(uint32_t events);
  void readAnswer();
  // Ends the helper (SIGKILL); it is reaped once gone, its last processor time charged.
  void end();
  // Reaps an ended helper (wait4 with `flags`), charging what it used past `charged` (none when
  // negative); false while it has not gone.
  bool reap(pid_t pid, double charged, int flags);
  void reapLater(pid_t pid, double charged);
  // Answers the call under way and goes on with the next.
  void finish(OutsideSqlAnswer&& answer);
  void chargeProcessorTime();

  Options options_;
  // Held, as a socket holds its loop: an owner kept in a static may go after the thread's own
  // hold on it.
  std::shared_ptr<RunLoop> loopHold_;
  RunLoop& loop_;
  std::deque<Pending> calls_;  // the first is under way once `sent_`
  bool sent_ = false;
  bool ready_ = false;      // the running helper said it is ready
  double callSeconds_ = 0;  // the call under way's time
  pid_t pid_ = 0;
  int fd_ = -1;
  RunLoop::SourceId source_ = 0;
  RunLoop::TimerId deadline_ = 0;
  RunLoop::TimerId resume_ = 0;  // waits for the source's time to come back
  size_t starts_ = 0;
  double cpuCharged_ = 0;     // of the running helper's processor time
  bool waitCharged_ = false;  // callNow charges its wait: the processor time is not charged
  std::string out_;           // the call's frame still to write
  size_t written_ = 0;
  std::string in_;           // the answer's frame read so far
  uint64_t inReserved_ = 0;  // of the source's memory, for what in_ holds and its answer
  struct Ending {
    int pidfd;
    RunLoop::SourceId source;
    double charged;
  };
  std::map<pid_t, Ending> ending_;
  uint64_t queuedBytes_ = 0;
  std::vector<std::function<void()>>
      roomWaiters_;  // helpers ended, by process id, until they have gone
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::sql
