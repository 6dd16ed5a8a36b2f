#include "core/delegate/ShellThreads.h"

#include <chrono>
#include <utility>

namespace ombrix {

void ShellThreads::setClock(std::shared_ptr<platform::Clock> clock) {
  platform::MutexLock lock(clockMutex_);
  clock_ = std::move(clock);
}

platform::Clock& ShellThreads::clock() const {
  platform::MutexLock lock(clockMutex_);
  return clock_ ? *clock_ : platform::Clock::shared();
}

void ShellThreads::start(Body network, Body game) {
  platform::MutexLock lock(threadsMutex_);
  if (network_) return;
  {
    platform::MutexLock pauseLock(pauseMutex_);
    stopping_ = false;
  }
  network_ = std::make_unique<platform::Thread>("network", std::move(network));
  game_ = std::make_unique<platform::Thread>("game", std::move(game));
}

void ShellThreads::stop() {
  std::unique_ptr<platform::Thread> network, game, clearing;
  {
    platform::MutexLock lock(threadsMutex_);
    network = std::move(network_);
    game = std::move(game_);
    clearing = std::move(clearing_);
  }
  {
    platform::MutexLock pauseLock(pauseMutex_);
    stopping_ = true;
  }
  pauseChanged_.notifyAll();
  for (platform::Thread* thread : {network.get(), game.get(), clearing.get()})
    if (thread) thread->stop();
  network.reset();  // joins
  game.reset();
  clearing.reset();
}

bool ShellThreads::running() const {
  platform::MutexLock lock(threadsMutex_);
  return network_ != nullptr;
}

bool ShellThreads::stopped() const {
  platform::MutexLock lock(pauseMutex_);
  return stopping_;
}

void ShellThreads::startClearing(std::function<void()> body) {
  platform::MutexLock lock(threadsMutex_);
  // The new thread holds the one reference to the one before it, so that it, never the
  // caller, waits for the previous clearing to end.
  std::shared_ptr<platform::Thread> previous(std::move(clearing_));
  clearing_ = std::make_unique<platform::Thread>(
      "clearcache",
      [previous = std::move(previous), body = std::move(body)](std::stop_token) mutable {
        previous.reset();
        body();
      });
}

void ShellThreads::pause(double seconds) {
  if (seconds <= 0) return;
  platform::Clock& waitClock = clock();
  if (waitClock.isManual()) {
    waitClock.sleepFor(seconds);
    return;
  }
  // A condition-variable wait runs on the steady clock: a change of wall time moves it not.
  platform::MutexLock lock(pauseMutex_);
  pauseChanged_.waitFor(lock, std::chrono::duration<double>(seconds), [this] {
    pauseMutex_.assertHeld();
    return stopping_;
  });
}

}  // namespace ombrix
