#include "platform/sql/OutsideSqlProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/sql/OutsideSqlHelper.h"

extern char** environ;

namespace platform::sql {

namespace {

// What one turn reads of an answer: a 16 MiB answer comes in over some 64 turns, each short.
constexpr size_t kAnswerPiece = 256 * 1024;
// What one turn writes of a call, and decodes of an answer's frame (its bytes, and at most
// kOutsideSqlCellsPerTurn cells).
constexpr size_t kCallPiece = 1024 * 1024;
constexpr size_t kDecodePiece = 1024 * 1024;
// How long a new helper may take to say it is ready (its start is not its first call's time).
constexpr double kStartSeconds = 5;
constexpr char kReadyByte = 'R';
// The least time a call is given (see sendNext).
constexpr double kLeastCallSeconds = 0.05;
// A call's real time may be this many times its processor time before its helper is taken as
// stuck (stopped, or waiting on another's lock) and ended: a machine busy with several times
// the work it has cores still finishes an ordinary statement. Counted from when the call's
// frame is whole (its writing is the client's own turns) and, apart, while it is written.
constexpr double kRealTimeCeiling = 10;
// The least wait between two looks at a call's time.
constexpr double kLeastLook = 0.005;
// How many times a kept call is written again to a new helper when its own was ended under it
// for another cause (the ceiling on a busy machine, a helper gone).
constexpr int kKeptWrites = 3;
// What a waiting call holds besides its frame's bytes: its place in the queue and its `done`.
constexpr uint64_t kQueuedCallBytes = 256;

// Why a call cannot be sent, or null: its frame past the helper's cap, or a value past the
// engine's longest (a UTF-16 code unit is at least one byte of the UTF-8 the engine binds).
const char* passesCaps(const OutsideSqlCall& call, uint64_t bytes, int maxLength) {
  if (bytes > kMaxOutsideSqlCallBytes) return "its arguments pass the call's cap";
  const auto longest = static_cast<uint64_t>(std::max(maxLength, 0));
  for (const OutsideSqlArgument& argument : call.arguments) {
    uint64_t length = argument.text.size();
    if (argument.type == OutsideSqlArgument::Type::kText16)
      length = argument.string.isString() ? argument.string.string().size() : length / 2;
    if (length > longest) return "an argument passes the longest string";
  }
  return nullptr;
}

// The source's memory an answer's cells hold, given back when the last copy of it goes.
std::shared_ptr<void> reservationOf(const std::shared_ptr<SourceAllowance>& source,
                                    uint64_t bytes) {
  if (bytes == 0) return nullptr;
  return std::shared_ptr<void>(nullptr, [source, bytes](void*) { source->releaseMemory(bytes); });
}

double processSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::filesystem::path OutsideSqlProcess::helperProgram() {
  if (const char* given = ::getenv("OMBRIX_SQL_HELPER"); given && *given) return given;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed =
        self.parent_path().parent_path() / "lib" / "ombrix" / "ombrix-sql";
    if (std::filesystem::exists(installed, ec)) return installed;
  }
#ifdef OMBRIX_SQL_HELPER_BUILD_PATH
  return OMBRIX_SQL_HELPER_BUILD_PATH;
#else
  return {};
#endif
}

OutsideSqlProcess::OutsideSqlProcess(Options options)
    : options_(std::move(options)),
      loopHold_(RunLoop::current().shared_from_this()),
      loop_(*loopHold_) {
  if (options_.program.empty()) options_.program = helperProgram();
}

OutsideSqlProcess::~OutsideSqlProcess() {
  OMBRIX_CHECK_THREAD(checker_);
  weakFactory_.invalidate();
  if (resume_) loop_.cancelTimer(resume_);
  end();
  for (Pending& pending : calls_) options_.allowance->releaseMemory(pending.reserved);
  for (const auto& [pid, ending] : ending_) {
    loop_.removeSource(ending.source);
    ::close(ending.pidfd);
    reap(pid, ending.charged, 0);
  }
}

uint64_t OutsideSqlProcess::queueShare() const {
  return options_.queueBytes ? options_.queueBytes : options_.allowance->limits().memoryBytes / 4;
}

bool OutsideSqlProcess::full() const {
  OMBRIX_CHECK_THREAD(checker_);
  return queuedBytes_ >= queueShare();
}

void OutsideSqlProcess::whenRoom(std::function<void()> task) {
  OMBRIX_CHECK_THREAD(checker_);
  if (!full())
    loop_.post(std::move(task));
  else
    roomWaiters_.push_back(std::move(task));
}

void OutsideSqlProcess::call(OutsideSqlCall call, Done done) {
  OMBRIX_CHECK_THREAD(checker_);
  enqueue(std::move(call), std::move(done), /*kept=*/false);
}

void OutsideSqlProcess::callKept(OutsideSqlCall call, Done done) {
  OMBRIX_CHECK_THREAD(checker_);
  enqueue(std::move(call), std::move(done), /*kept=*/true);
}

void OutsideSqlProcess::enqueue(OutsideSqlCall call, Done done, bool kept) {
  SourceAllowance& source = *options_.allowance;
  const SourceAllowance::TimeCharge charge = source.measure();
  const uint64_t bytes = outsideSqlCallBytes(call) + kQueuedCallBytes;
  const auto answerLater = [&](OutsideSqlAnswer answer) {
    loop_.post([done = std::move(done), answer = std::move(answer)]() mutable {
      done(std::move(answer));
    });
  };
  if (const char* why = passesCaps(call, bytes, options_.maxLength)) {
    source.noteRefused(call.sql, why);
    return answerLater(OutsideSqlAnswer::failed(why));
  }
  const bool reserved = source.reserveMemory(bytes);
  if (!kept && (!reserved || queuedBytes_ + bytes > queueShare())) {
    if (reserved) source.releaseMemory(bytes);
    source.noteRefused(call.sql, "its queue's share is full");
    return answerLater(OutsideSqlAnswer::refusedBecause("refused: its queue's share is full"));
  }
  queuedBytes_ += bytes;
  calls_.push_back(Pending{std::move(call), std::move(done), bytes, reserved ? bytes : 0, kept});
  if (calls_.size() == 1) loop_.post(whileAlive(this, [this] { sendNext(); }));
}

void OutsideSqlProcess::removeWaiting(const Pending* pending) {
  const auto found =
      std::find_if(calls_.begin(), calls_.end(), [&](const Pending& p) { return &p == pending; });
  if (found == calls_.end()) return;
  release(*found);
  calls_.erase(found);
}

void OutsideSqlProcess::release(Pending& pending) {
  queuedBytes_ -= std::min(queuedBytes_, std::exchange(pending.bytes, 0));
  options_.allowance->releaseMemory(std::exchange(pending.reserved, 0));
  if (roomWaiters_.empty() || full()) return;
  for (std::function<void()>& task : std::exchange(roomWaiters_, {})) loop_.post(std::move(task));
}

OutsideSqlAnswer OutsideSqlProcess::callNow(OutsideSqlCall call) {
  OMBRIX_CHECK_THREAD(checker_);
  const std::shared_ptr<SourceAllowance> source = options_.allowance;
  const auto steady = [] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const double deadline = steady() + std::max(source->timeForOneCall(), kLeastCallSeconds);
  std::optional<OutsideSqlAnswer> result;
  {
    const SourceAllowance::TimeCharge charge = source->measure();
    const uint64_t bytes = outsideSqlCallBytes(call) + kQueuedCallBytes;
    if (const char* why = passesCaps(call, bytes, options_.maxLength)) {
      source->noteRefused(call.sql, why);
      return OutsideSqlAnswer::failed(why);
    }
    if (!source->mayRunNow()) {
      source->noteRefused(call.sql, "over its allowance");
      return OutsideSqlAnswer::refusedBecause("refused: over its allowance");
    }
    const uint64_t reserved = source->reserveMemory(bytes) ? bytes : 0;
    queuedBytes_ += bytes;
    calls_.push_back(Pending{std::move(call), [&](OutsideSqlAnswer&& a) { result = std::move(a); },
                             bytes, reserved});
  }
  const Pending* mine = &calls_.back();
  const bool charged = std::exchange(waitCharged_, true);
  while (!result) {
    // Each pass is charged as it ends: the wait is the source's as it goes.
    const SourceAllowance::TimeCharge charge = source->measure();
    if (steady() >= deadline) {
      if (sent_ && &calls_.front() == mine) {
        source->noteRefused(mine->call.sql, "past its time: its SQL helper was ended");
        end();
        finish(OutsideSqlAnswer::failed("interrupted: past its time"));
      } else {
        // Still behind others, which go on on the loop.
        source->noteRefused(mine->call.sql, "past its time behind the calls before it");
        removeWaiting(mine);
        result = OutsideSqlAnswer::failed("interrupted: past its time behind other calls");
      }
      break;
    }
    if (decoder_) {
      decodeSome();
      continue;
    }
    if (!sent_) {
      if (!source->mayRunNow()) {
        // Overdrawn by the calls before it: refused, as it would have been at its start.
        source->noteRefused(mine->call.sql, "over its allowance");
        removeWaiting(mine);
        result = OutsideSqlAnswer::refusedBecause("refused: over its allowance");
        break;
      }
      if (resume_) loop_.cancelTimer(std::exchange(resume_, 0));
      sendNext();
      continue;
    }
    const double left = deadline - steady();
    pollfd watched{fd_, static_cast<short>(POLLIN | (writer_ ? POLLOUT : 0)), 0};
    if (::poll(&watched, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    uint32_t events = 0;
    if (watched.revents & POLLIN) events |= RunLoop::kReadable;
    if (watched.revents & POLLOUT) events |= RunLoop::kWritable;
    if (watched.revents & (POLLHUP | POLLERR)) events |= RunLoop::kHangUp;
    onReady(events);
  }
  waitCharged_ = charged;
  return std::move(*result);
}

bool OutsideSqlProcess::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  // The helper's end goes to its descriptor 3 by dup2, which must not be a no-op (that would
  // leave it closed on exec).
  const int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  ::close(pair[1]);
  if (theirs < 0) {
    ::close(pair[0]);
    return false;
  }
  std::vector<std::string> args = {options_.program.string()};
  for (const std::filesystem::path& folder : options_.folders) {
    args.emplace_back("--folder");
    args.push_back(folder.string());
  }
  for (const std::filesystem::path& file : options_.files) {
    args.emplace_back("--file");
    args.push_back(file.string());
  }
  args.insert(args.end(), {"--heap", std::to_string(options_.heapBytes), "--seconds",
                           std::to_string(options_.guardSeconds), "--max-length",
                           std::to_string(options_.maxLength)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, kOutsideSqlHelperDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, kOutsideSqlHelperDescriptor + 1);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(theirs);
  if (rc != 0) {
    ::close(pair[0]);
    consoleLogf("%s: cannot start the SQL helper %s (%s)", options_.allowance->name(), argv[0],
                std::strerror(rc));
    return false;
  }
  pid_ = pid;
  fd_ = pair[0];
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ready_ = false;
  cpuCharged_ = 0;
  ++starts_;
  source_ = loop_.addSource(fd_, RunLoop::kReadable, [this](uint32_t events) { onReady(events); });
  return true;
}

void OutsideSqlProcess::sendNext() {
  if (sent_ || calls_.empty() || resume_) return;
  const std::shared_ptr<SourceAllowance> source = options_.allowance;
  if (!source->mayRunNow()) {
    // Slowed as an overdrawn source is: the call waits for the source's time to come back.
    resume_ = loop_.addTimer(source->secondsUntilRun(), whileAlive(this, [this] {
                               resume_ = 0;
                               sendNext();
                             }));
    return;
  }
  {
    // A helper's start and the call's framing are the source's time.
    const SourceAllowance::TimeCharge charge = source->measure();
    if (pid_ == 0 && !start()) {
      sent_ = true;
      return finish(OutsideSqlAnswer::failed("the SQL helper does not start"));
    }
    sent_ = true;
    // What the source has left of its time for one call, and at least what a round trip to
    // the helper takes: a source just out of overdraft would otherwise see its smallest
    // statement ended on its way. What the helper spends is charged all the same.
    callSeconds_ = std::max(source->timeForOneCall(), kLeastCallSeconds);
    writer_.emplace(calls_.front().call);
    armDeadline();
  }
  writeSome();
}

void OutsideSqlProcess::writeSome() {
  if (fd_ < 0 || !writer_) return;
  const std::shared_ptr<SourceAllowance> source = options_.allowance;
  const SourceAllowance::TimeCharge charge = source->measure();
  size_t turn = 0;
  while (!writer_->done() && turn < kCallPiece) {
    constexpr size_t kMostPieces = 32;
    OutsideSqlCallWriter::Piece pieces[kMostPieces];
    iovec vectors[kMostPieces];
    const size_t n = writer_->next(pieces, kMostPieces, kCallPiece - turn);
    for (size_t i = 0; i < n; ++i)
      vectors[i] = iovec{const_cast<char*>(pieces[i].data), pieces[i].size};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = n;
    const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent > 0) {
      writer_->advance(static_cast<size_t>(sent));
      turn += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    break;  // full for now, or the helper has gone (its end is read as such)
  }
  if (writer_->done()) {
    writer_.reset();
    if (ready_) callStarted_ = loop_.clock().monotonic();
    // Written: what the call held waiting is the helper's now; a kept one keeps it to be
    // written again.
    Pending& front = calls_.front();
    if (!front.kept) {
      release(front);
      front.call.arguments = {};
    }
  }
  loop_.setSourceEvents(source_, writer_ ? uint32_t{RunLoop::kReadable | RunLoop::kWritable}
                                         : uint32_t{RunLoop::kReadable});
}

void OutsideSqlProcess::armDeadline() {
  if (deadline_) loop_.cancelTimer(deadline_);
  deadline_ = 0;
  if (!ready_) {
    // Until the helper is ready, the time it may take to start; then the call's own time.
    deadline_ = loop_.addTimer(kStartSeconds, whileAlive(this, [this] {
                                 deadline_ = 0;
                                 onDeadline(/*ownTime=*/false);
                               }));
    return;
  }
  callStarted_ = loop_.clock().monotonic();
  cpuAtCall_ = helperSeconds();
  deadline_ = loop_.addTimer(callSeconds_, whileAlive(this, [this] {
                               deadline_ = 0;
                               lookAtTime();
                             }));
}

void OutsideSqlProcess::lookAtTime() {
  if (!sent_ || !ready_) return;
  const double now = helperSeconds();
  const double used = now < 0 || cpuAtCall_ < 0 ? -1 : now - cpuAtCall_;
  const double real = loop_.clock().monotonic() - callStarted_;
  const double ceiling = callSeconds_ * kRealTimeCeiling;
  if (used >= callSeconds_) return onDeadline(/*ownTime=*/true);
  if (real >= ceiling || used < 0) return onDeadline(/*ownTime=*/used < 0);
  deadline_ = loop_.addTimer(std::max(std::min(callSeconds_ - used, ceiling - real), kLeastLook),
                             whileAlive(this, [this] {
                               deadline_ = 0;
                               lookAtTime();
                             }));
}

void OutsideSqlProcess::onDeadline(bool ownTime) {
  if (!sent_) return;
  constexpr const char* kPast = "interrupted: past its time";
  if (!ready_) return broken("its SQL helper did not start in time", /*ownTime=*/false, kPast);
  broken(ownTime ? "past its time: its SQL helper was ended"
                 : "past its real-time ceiling: its SQL helper was ended",
         ownTime, kPast);
}

void OutsideSqlProcess::broken(const char* why, bool ownTime, const char* answered) {
  end();
  if (!sent_) return;
  Pending& front = calls_.front();
  if (front.kept && !ownTime && ++front.writes < kKeptWrites) {
    // The client's own: written again to the next helper.
    sent_ = false;
    loop_.post(whileAlive(this, [this] { sendNext(); }));
    return;
  }
  options_.allowance->noteRefused(front.call.sql, why);
  finish(OutsideSqlAnswer::failed(answered ? answered : why));
}

void OutsideSqlProcess::onReady(uint32_t events) {
  if (fd_ < 0) return;
  if (events & RunLoop::kWritable) writeSome();
  if (events & (RunLoop::kReadable | RunLoop::kHangUp | RunLoop::kError)) readAnswer();
}

void OutsideSqlProcess::readAnswer() {
  if (decoder_) return;  // the frame is whole; its cells are decoded in turns of their own
  const std::shared_ptr<SourceAllowance> source = options_.allowance;
  const SourceAllowance::TimeCharge charge = source->measure();
  size_t read = 0;
  bool ended = false;
  char buffer[64 * 1024];
  while (read < kAnswerPiece) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      ended = true;
      break;
    }
    // Twice what is read: the bytes, then the cells' bytes made of them.
    if (!source->reserveMemory(2 * static_cast<uint64_t>(n)))
      return broken("the SQL helper's answer passes the memory its source has left");
    inReserved_ += 2 * static_cast<uint64_t>(n);
    in_.append(buffer, static_cast<size_t>(n));
    read += static_cast<size_t>(n);
  }
  if (!ready_ && !in_.empty()) {
    if (in_[0] != kReadyByte) return broken("the SQL helper answered out of turn");
    in_.erase(0, 1);
    ready_ = true;
    if (sent_) armDeadline();
  }
  if (!in_.empty() && (!sent_ || writer_)) return broken("the SQL helper answered out of turn");
  if (in_.size() >= kOutsideSqlFrameHeader) {
    const uint32_t length = outsideSqlFrameLength(in_.data());
    if (length > kMaxOutsideSqlAnswerBytes) return broken("the SQL helper's answer is too long");
    const size_t frame = kOutsideSqlFrameHeader + length;
    if (in_.size() > frame) return broken("the SQL helper answered out of turn");
    if (in_.size() == frame) return beginDecoding();
    // An answer of too many cells is refused at its head, not once the rest has been read.
    const std::optional<uint32_t> cells =
        outsideSqlAnswerCells(std::string_view(in_).substr(kOutsideSqlFrameHeader));
    if (cells && *cells > kMaxOutsideSqlAnswerCells)
      return broken("the SQL helper's answer has too many cells");
  }
  if (ended) broken("the SQL helper ended", /*ownTime=*/false);
}

void OutsideSqlProcess::beginDecoding() {
  // The helper's work is done: its time stops here, not after the client's decoding.
  if (deadline_) loop_.cancelTimer(std::exchange(deadline_, 0));
  chargeProcessorTime();
  decoder_.emplace();
  if (!decoder_->begin(std::string_view(in_).substr(kOutsideSqlFrameHeader)))
    return broken("the SQL helper's answer is malformed or has too many cells");
  // Each cell and the caller's value made of it, before one is made (their bytes are reserved
  // as read).
  const uint64_t cost = uint64_t{decoder_->cells()} * kOutsideSqlCellCost;
  if (!options_.allowance->reserveMemory(cost))
    return broken("the SQL helper's answer passes the memory its source has left");
  cellsReserved_ = cost;
  decodeSome();
}

void OutsideSqlProcess::decodeSome() {
  if (!decoder_) return;
  const std::shared_ptr<SourceAllowance> source = options_.allowance;
  std::optional<OutsideSqlAnswer> answer;
  {
    const SourceAllowance::TimeCharge charge = source->measure();
    if (!decoder_->decode(kDecodePiece, kOutsideSqlCellsPerTurn))
      return broken("the SQL helper's answer is malformed");
    if (!decoder_->finished()) {
      loop_.post(whileAlive(this, [this] { decodeSome(); }));
      return;
    }
    answer = std::move(*decoder_).take();
    decoder_.reset();
    in_.clear();
    in_.shrink_to_fit();
    // The frame's own bytes go; what stood for the cells' bytes goes with the answer.
    const uint64_t cellBytes = inReserved_ / 2;
    source->releaseMemory(std::exchange(inReserved_, 0) - cellBytes);
    answer->reservation = reservationOf(source, std::exchange(cellsReserved_, 0) + cellBytes);
  }
  finish(std::move(*answer));
}

double OutsideSqlProcess::helperSeconds() const {
  if (pid_ == 0) return -1;
  if (options_.processorSeconds) return options_.processorSeconds(pid_);
  // A test that drives the loop's clock drives the helper's time with it.
  if (loop_.clock().isManual()) return loop_.clock().monotonic();
  return kernelProcessorSeconds(pid_);
}

double OutsideSqlProcess::kernelProcessorSeconds(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void OutsideSqlProcess::chargeProcessorTime() {
  // What the helper used, from the kernel (as its reaping reads it), whatever clock a test
  // drives its deadline by.
  if (pid_ == 0) return;
  const double seconds =
      options_.processorSeconds ? options_.processorSeconds(pid_) : kernelProcessorSeconds(pid_);
  if (seconds < 0) return;
  if (seconds > cpuCharged_ && !waitCharged_) options_.allowance->chargeTime(seconds - cpuCharged_);
  cpuCharged_ = seconds;
}

void OutsideSqlProcess::end() {
  if (deadline_) loop_.cancelTimer(deadline_);
  deadline_ = 0;
  if (source_) loop_.removeSource(source_);
  source_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reapLater(pid_, waitCharged_ ? -1 : cpuCharged_);
  }
  pid_ = 0;
  ready_ = false;
  options_.allowance->releaseMemory(std::exchange(inReserved_, 0) +
                                    std::exchange(cellsReserved_, 0));
  in_.clear();
  writer_.reset();
  decoder_.reset();
}

bool OutsideSqlProcess::reap(pid_t pid, double charged, int flags) {
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = ::wait4(pid, &status, flags, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped == 0) return false;  // still ending
  const double seconds = processSeconds(usage);
  if (reaped == pid && charged >= 0 && seconds > charged)
    options_.allowance->chargeTime(seconds - charged);
  return true;
}

void OutsideSqlProcess::reapLater(pid_t pid, double charged) {
  // A helper given SIGKILL takes a moment to go (its memory given back): the main thread does
  // not wait for it, the descriptor the kernel makes readable once it has gone tells.
  if (reap(pid, charged, WNOHANG)) return;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    reap(pid, charged, 0);
    return;
  }
  const RunLoop::SourceId source =
      loop_.addSource(pidfd, RunLoop::kReadable, [this, pid](uint32_t) {
        const auto found = ending_.find(pid);
        if (found == ending_.end() || !reap(pid, found->second.charged, WNOHANG)) return;
        loop_.removeSource(found->second.source);
        ::close(found->second.pidfd);
        ending_.erase(found);
      });
  ending_[pid] = Ending{pidfd, source, charged};
}

void OutsideSqlProcess::finish(OutsideSqlAnswer&& answer) {
  if (deadline_) loop_.cancelTimer(deadline_);
  deadline_ = 0;
  if (calls_.empty()) return;
  Pending pending = std::move(calls_.front());
  calls_.pop_front();
  sent_ = false;
  release(pending);
  // The next call in a turn of its own (a new helper's start among it).
  if (!calls_.empty()) loop_.post(whileAlive(this, [this] { sendNext(); }));
  // Last: the caller may destroy this object.
  pending.done(std::move(answer));
}

}  // namespace platform::sql
