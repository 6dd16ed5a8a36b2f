/*
 * Runs operations on a fixed set of worker threads that share a pending queue and a running list
 * under one mutex. An added item waits in pending_, moves to running_ when a worker takes it, and
 * leaves once its operation has ended, at which point idle waiters may be woken. Cancelling
 * empties pending_ and requests a stop on what is running. Completions go through one helper,
 * which either calls them directly or posts them to their loop.
 */
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <exception>

#include "platform/foundation/Console.h"

namespace platform {

struct OperationQueue::Item {
  Operation operation;
  Completion completion;
  std::shared_ptr<RunLoop> completionLoop;
  std::stop_source stop;
  const char* file;  // where it was added
  int line;
};

OperationQueue::OperationQueue(std::string name, size_t maxConcurrentOperationCount)
    : name_(std::move(name)) {
  const size_t count = std::max<size_t>(1, maxConcurrentOperationCount);
  workers_.reserve(count);
  for (size_t i = 0; i < count; ++i)
    workers_.push_back(std::make_unique<Thread>(name_ + " " + std::to_string(i + 1),
                                                std::function<void()>([this] { work(); })));
}

// The order matters: cancelling empties the queue and signals the running operations, closing_
// then lets the workers leave their loop, and the join comes while the mutex and the lists they
// use still exist.
OperationQueue::~OperationQueue() {
  cancelAllOperations();
  {
    MutexLock lock(mutex_);
    closing_ = true;
  }
  workAvailable_.notifyAll();
  workers_.clear();  // joins
}

void OperationQueue::addOperation(Operation operation, Completion completion,
                                  RunLoop* completionLoop, const char* file, int line) {
  auto item = std::make_shared<Item>();
  item->operation = std::move(operation);
  item->completion = std::move(completion);
  if (item->completion && completionLoop) item->completionLoop = completionLoop->shared_from_this();
  item->file = file;
  item->line = line;
  {
    MutexLock lock(mutex_);
    if (closing_) return;
    pending_.push_back(std::move(item));
  }
  workAvailable_.notifyOne();
}

size_t OperationQueue::operationCount() const {
  MutexLock lock(mutex_);
  return pending_.size() + running_.size();
}

void OperationQueue::cancelAllOperations() {
  std::deque<std::shared_ptr<Item>> dropped;
  {
    MutexLock lock(mutex_);
    // Swapping the items out lets their completions run after the lock is released, so a
    // completion may call back into this queue.
    dropped.swap(pending_);
    for (const auto& item : running_) item->stop.request_stop();
    // With nothing running, no worker would come by to wake the idle waiters; otherwise the last
    // one to finish does it.
    if (running_.empty()) idle_.notifyAll();
  }
  for (const auto& item : dropped) complete(*item, true);
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  MutexLock lock(mutex_);
  idle_.wait(lock, [this]() REQUIRES(mutex_) { return pending_.empty() && running_.empty(); });
}

void OperationQueue::work() {
  for (;;) {
    std::shared_ptr<Item> item;
    {
      MutexLock lock(mutex_);
      workAvailable_.wait(lock,
                          [this]() REQUIRES(mutex_) { return closing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // closing
      item = std::move(pending_.front());
      pending_.pop_front();
      // Done under the same lock as the pop, so the item is never missing from both lists: the
      // count includes it and a cancel can reach it.
      running_.push_back(item);
    }
    // An exception is held here so that the worker still completes the item and erases it from
    // running_, without which the queue would never become idle.
    try {
      item->operation(item->stop.get_token());
    } catch (const std::exception& e) {
      consoleLog(format(u"OperationQueue %@: an operation added at %@:%d threw: %@",
                        fromUtf8(name_), fromUtf8(item->file), item->line, fromUtf8(e.what())));
    } catch (...) {
      consoleLog(format(u"OperationQueue %@: an operation added at %@:%d threw", fromUtf8(name_),
                        fromUtf8(item->file), item->line));
    }
    // Read once, after the operation has ended: a stop requested later does not change what the
    // completion is told.
    const bool cancelled = item->stop.stop_requested();
    // A completion posted to a loop is posted with the operation already out of the count:
    // posted before, it could run and still find its own operation counted (a view that asks
    // whether its queue is busy would take itself for busy). One run on this thread counts
    // until it returns.
    const bool posted = item->completion && item->completionLoop;
    if (!posted) complete(*item, cancelled);
    MutexLock lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), item));
    // Posted while the lock is held, so a thread waiting for the queue to be idle cannot return
    // before the completion is on its loop.
    if (posted) complete(*item, cancelled);
    if (pending_.empty() && running_.empty()) idle_.notifyAll();
  }
}

void OperationQueue::complete(Item& item, bool cancelled) {
  if (!item.completion) return;
  if (!item.completionLoop) {
    item.completion(cancelled);
    return;
  }
  item.completionLoop->post(
      [completion = std::move(item.completion), cancelled] { completion(cancelled); });
}

}  // namespace platform
