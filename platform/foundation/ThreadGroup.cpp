/*
 * Keeps a list of running threads under a mutex, prunes the ended ones at each spawn, and stops
 * and joins the rest on request or on destruction.
 */
#include "platform/foundation/ThreadGroup.h"

#include <atomic>
#include <utility>

#include "platform/foundation/RunLoop.h"

namespace platform {

struct ThreadGroup::Entry {
  std::atomic<bool> done{false};
  std::unique_ptr<Thread> thread;
};

ThreadGroup::ThreadGroup() = default;

ThreadGroup::~ThreadGroup() {
  stopAll();
}

void ThreadGroup::spawn(std::string name, std::function<void()> body) {
  auto entry = std::make_shared<Entry>();
  entry->thread = std::make_unique<Thread>(std::move(name), [entry, body = std::move(body)] {
    body();
    entry->done = true;
  });
  // Collected under the lock but joined after it is released.
  std::vector<std::shared_ptr<Entry>> ended;
  {
    MutexLock lock(mutex_);
    std::erase_if(threads_, [&](const std::shared_ptr<Entry>& e) {
      if (!e->done) return false;
      ended.push_back(e);
      return true;
    });
    threads_.push_back(std::move(entry));
  }
  for (auto& e : ended) e->thread->join();  // returns at once: the body is over
}

void ThreadGroup::joinAll() {
  for (;;) {
    std::vector<std::shared_ptr<Entry>> threads;
    {
      MutexLock lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    // Joined without the lock, since a body still running may call spawn or stopToken; the next
    // pass takes what was spawned meanwhile.
    for (auto& e : threads) e->thread->join();
  }
}

void ThreadGroup::stopAll() {
  // Comes first, so results already queued are dropped too.
  weakFactory_.invalidate();
  {
    MutexLock lock(mutex_);
    stop_.request_stop();
  }
  joinAll();
  MutexLock lock(mutex_);
  // A stop source stays stopped once asked, so later threads need a new one.
  stop_ = std::stop_source();
}

std::stop_token ThreadGroup::stopToken() const {
  MutexLock lock(mutex_);
  return stop_.get_token();
}

}  // namespace platform
