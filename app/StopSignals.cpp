/*
 * Turns SIGINT, SIGTERM and, unless it is ignored, SIGHUP into calls of a stop function on a run
 * loop. Installing blocks them in the calling thread, whose later threads inherit the mask, and a
 * signalfd collects them. A thread that leaves them unblocked runs a handler instead, which passes
 * the number through a pipe. Install comes first, then watch; destruction undoes both and belongs
 * on the installing thread, since the mask is per thread.
 */
#include "app/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ombrixapp {

namespace {

std::atomic<int> gStopPipe{-1};  // the write end, for passStopSignalOn

// Runs in signal context, so it only writes one byte: SIGTERM, 15, reaches the loop as 15. errno
// is put back because the interrupted code may be about to read it.
void passStopSignalOn(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gStopPipe.load(), &byte, 1);
  errno = saved;
}

// The terminal closing: the run ends as on SIGTERM, with its termination steps; unless the
// process was started to outlive its terminal (nohup), which ignores it.
bool hangUpStops() {
  struct sigaction current {};
  ::sigaction(SIGHUP, nullptr, &current);
  return current.sa_handler != SIG_IGN;
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (hangUpStops()) sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

std::unique_ptr<StopSignals> StopSignals::install(std::string& error) {
  std::unique_ptr<StopSignals> signals(new StopSignals);
  // Taken before the handlers go in, while SIGHUP still has its inherited disposition.
  const sigset_t set = stopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &signals->previousMask_);
  signals->signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals->signalFd_ < 0) {
    error = std::string("signalfd: ") + std::strerror(errno);
    // Destroying the half-built object here restores the mask.
    return nullptr;
  }
  if (::pipe2(signals->pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // Set before the handlers, which may run at once and need the descriptor.
  gStopPipe.store(signals->pipe_[1]);
  struct sigaction passOn {};
  passOn.sa_handler = passStopSignalOn;
  passOn.sa_flags = SA_RESTART;
  sigemptyset(&passOn.sa_mask);
  ::sigaction(SIGINT, &passOn, &signals->previousInt_);
  ::sigaction(SIGTERM, &passOn, &signals->previousTerm_);
  if (sigismember(&set, SIGHUP)) {
    ::sigaction(SIGHUP, &passOn, &signals->previousHup_);
  } else {
    ::sigaction(SIGHUP, nullptr, &signals->previousHup_);
  }
  return signals;
}

StopSignals::~StopSignals() {
  if (loop_) {
    loop_->removeSource(signalSource_);
    loop_->removeSource(pipeSource_);
  }
  // True only once this object's handlers were installed; they go before the pipe closes.
  if (gStopPipe.load() == pipe_[1] && pipe_[1] >= 0) {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
    gStopPipe.store(-1);
  }
  // A signal still pending would end the process as the mask lifts: it came too late for the
  // run, and is dropped.
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so the loop ends when nothing is pending.
  while (signalFd_ >= 0 && ::read(signalFd_, &info, sizeof info) > 0) {
  }
  for (const int fd : {signalFd_, pipe_[0], pipe_[1]})
    if (fd >= 0) ::close(fd);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

// The loop must outlive this object, whose destructor removes both sources from it.
void StopSignals::watch(platform::RunLoop& loop, std::function<void(int32_t)> stop) {
  loop_ = &loop;
  stop_ = std::move(stop);
  signalSource_ = loop.addSource(signalFd_, platform::RunLoop::kReadable, [this](uint32_t) {
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
    stop_(static_cast<int32_t>(info.ssi_signo));
  });
  pipeSource_ = loop.addSource(pipe_[0], platform::RunLoop::kReadable, [this](uint32_t) {
    unsigned char signal = 0;
    if (::read(pipe_[0], &signal, 1) != 1) return;
    stop_(signal);
  });
}

}  // namespace ombrixapp
