#pragma once
// SIGINT, SIGTERM and SIGHUP (unless started ignoring it, as nohup does) as events of a run loop,
// so that the termination steps run on the loop's thread and no thread is interrupted by them.
//
// Made before the threads of the run start: the signals are blocked in the calling thread
// (the threads it starts later inherit the mask) and read from a signalfd. Threads that
// libraries started earlier (the web engine's script library does, before main) do not block
// them: a signal delivered there runs a handler that passes it on through a pipe instead of
// ending the process. One at a time in a process; the destructor puts the mask and the
// handlers back.
#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"

namespace ombrixapp {

class StopSignals {
 public:
  // Null, with the reason in `error`, when a descriptor cannot be made.
  static std::unique_ptr<StopSignals> install(std::string& error);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // On the loop's thread: `stop` hears each signal's number there, until destruction.
  void watch(platform::RunLoop& loop, std::function<void(int32_t)> stop);

 private:
  StopSignals() = default;

  sigset_t previousMask_{};
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
  int signalFd_ = -1;
  int pipe_[2] = {-1, -1};
  platform::RunLoop* loop_ = nullptr;
  platform::RunLoop::SourceId signalSource_ = 0, pipeSource_ = 0;
  std::function<void(int32_t)> stop_;
};

}  // namespace ombrixapp
