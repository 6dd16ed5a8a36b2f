#pragma once
// One outside source's SQL helper, seen from the client: a process of its own (`ombrix-sql`,
// OutsideSqlHelper.h) that runs every statement whose text comes from that source, and the
// client's own statements on the same files, one at a time in the order they were called. The
// engine is not ours and what its statements cost cannot all be listed, so the kernel bounds
// them: a call past its time (what the source may spend in one go, SourceAllowance::
// timeForOneCall, at least 50 ms) ends the helper (SIGKILL) and is answered as failed, the
// next call starting a new one; the helper's memory is the engine's heap limit of its process;
// its files are its folders; it has no network. A call's time is the helper's processor time,
// read from the kernel, so a busy machine slows a statement without failing it; a helper that
// does not run (stopped, or waiting on a lock) meets a ceiling of real time some times larger.
// The client's own call (callKept) ended with its helper for anything but its own time is
// written again to the next helper. That processor time is charged to the source, so a source
// whose statements end the helper again and again waits as an overdrawn one does; while the
// source is overdrawn its next call waits for its time to come back.
//
// The main thread never waits on the helper: calls are written and answers read on a
// non-blocking socket that the run loop watches, a piece a turn (each turn's time, a helper's
// start and a call's framing charged to the source), and the deadline is a timer of the loop's
// clock. A call is written straight from the values it holds; its bytes are the source's
// memory from the moment it is queued until it is written (a kept call's until it is
// answered). What the helper answers is outside input: a frame past its cap ends the helper and
// fails the call; what is read of it is the source's memory as it is read; its cells (at most
// kMaxOutsideSqlAnswerCells) are reserved, with what converting each costs the caller, before
// one is made, and decoded a slice a turn; past what the source has left the call fails
// likewise. The cells' reservation goes with the answer (OutsideSqlAnswer::reservation).
//
// The helper starts at the first call and ends with this object (and with the client, by its
// parent's death signal).
//
// Threads: made, called and destroyed on one thread, whose run loop it uses (the main one);
// checked. Its posted tasks and timers are bound to it weakly.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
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
    // The helper's processor time in seconds, negative when it cannot be read; empty: the
    // kernel's clock of that process (kernelProcessorSeconds), or the loop's clock where a test
    // drives a manual one (so that its time moves the calls' as it did).
    std::function<double(pid_t)> processorSeconds;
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
  // script waits for): the helper is waited for on this thread, without its loop, with one
  // deadline for the whole wait (the source's time for one call, real time: what the thread
  // waits), charged as it goes. Calls queued before it are answered first, in order, while the
  // deadline allows; past it the call is answered as failed (its helper ended if the call was
  // under way; an earlier call goes on on the loop). While the source is overdrawn the call is
  // refused without running (logged once). The helper's processor time is not charged besides.
  OutsideSqlAnswer callNow(OutsideSqlCall call);

  // The helper program: $OMBRIX_SQL_HELPER, else beside an installed client
  // (PREFIX/lib/ombrix/ombrix-sql for PREFIX/bin/ombrix), else the build folder's.
  static std::filesystem::path helperProgram();
  // A process's processor time in seconds, from the kernel; negative when it cannot be read.
  static double kernelProcessorSeconds(pid_t pid);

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
  // Of the call under way's frame, the bytes written so far (0 once it is whole).
  uint64_t callBytesWritten() const { return writer_ ? writer_->written() : 0; }
  // Whether a call is with a ready helper, its time running.
  bool callUnderWay() const { return sent_ && ready_; }
  // Whether the next call waits for its overdrawn source's time to come back.
  bool waitsForItsSource() const { return resume_ != 0; }

 private:
  friend struct platform::WeakAccess;
  struct Pending {
    OutsideSqlCall call;
    Done done;
    uint64_t bytes = 0;     // counted in queuedBytes_ until written (kept: answered)
    uint64_t reserved = 0;  // of the source's memory, for the same
    bool kept = false;
    int writes = 0;  // to a helper that was ended under it for another's cause
  };
  // Queues a call whose caps were checked; `kept`: never refused for the share.
  void enqueue(OutsideSqlCall call, Done done, bool kept);
  // Gives back what a call held in the queue, and runs what waited for room.
  void release(Pending& pending);
  // Takes a call that is not under way out of the queue, unanswered.
  void removeWaiting(const Pending* pending);
  bool start();
  void sendNext();
  // Writes the call's frame on, at most a piece a turn.
  void writeSome();
  void armDeadline();
  // Looks at the call's time: its helper's processor time, and the real time's ceiling.
  void lookAtTime();
  // The call under way is past its time (`ownTime`: its processor time, not the ceiling).
  void onDeadline(bool ownTime);
  void onReady(uint32_t events);
  void readAnswer();
  // The answer's frame is whole: its head read, its cells reserved, then decoded in slices.
  void beginDecoding();
  void decodeSome();
  // Ends the helper and fails the call under way (logged `why`, answered `answered` or `why`),
  // or writes a kept call again to the next helper where its own time did not end it.
  void broken(const char* why, bool ownTime = true, const char* answered = nullptr);
  // Ends the helper (SIGKILL); it is reaped once gone, its last processor time charged.
  void end();
  // Reaps an ended helper (wait4 with `flags`), charging what it used past `charged` (none when
  // negative); false while it has not gone.
  bool reap(pid_t pid, double charged, int flags);
  void reapLater(pid_t pid, double charged);
  // Answers the call under way and goes on with the next. The caller's `done` runs last: it may
  // destroy this object, so nothing of it is touched after.
  void finish(OutsideSqlAnswer&& answer);
  double helperSeconds() const;
  void chargeProcessorTime();

  Options options_;
  ThreadChecker checker_;
  // Held, as a socket holds its loop: an owner kept in a static may go after the thread's own
  // hold on it.
  std::shared_ptr<RunLoop> loopHold_;
  RunLoop& loop_;
  std::deque<Pending> calls_;  // the first is under way once `sent_`
  bool sent_ = false;
  bool ready_ = false;      // the running helper said it is ready
  double callSeconds_ = 0;  // the call under way's time
  double callStarted_ = 0;  // the loop's clock when it was given to a ready helper
  double cpuAtCall_ = 0;    // the helper's processor time then
  pid_t pid_ = 0;
  int fd_ = -1;
  RunLoop::SourceId source_ = 0;
  RunLoop::TimerId deadline_ = 0;
  RunLoop::TimerId resume_ = 0;  // waits for the source's time to come back
  size_t starts_ = 0;
  double cpuCharged_ = 0;     // of the running helper's processor time
  bool waitCharged_ = false;  // callNow charges its wait: the processor time is not charged
  std::optional<OutsideSqlCallWriter> writer_;      // the call's frame being written
  std::string in_;                                  // the answer's frame read so far
  uint64_t inReserved_ = 0;                         // of the source's memory, for what in_ holds
  std::optional<OutsideSqlAnswerDecoder> decoder_;  // over in_, once it is whole
  uint64_t cellsReserved_ = 0;                      // for the cells it makes
  struct Ending {
    int pidfd;
    RunLoop::SourceId source;
    double charged;
  };
  std::map<pid_t, Ending> ending_;  // helpers ended, by process id, until they have gone
  uint64_t queuedBytes_ = 0;
  std::vector<std::function<void()>> roomWaiters_;
  WeakFactory<OutsideSqlProcess> weakFactory_{this};
};

}  // namespace platform::sql
