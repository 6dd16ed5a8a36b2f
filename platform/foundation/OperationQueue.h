#pragma once
// A queue of operations run on its own worker threads, serially or a bounded number at a time,
// for work that must leave the caller's thread (SDK uploads, store writes).
//
// Each operation receives a stop token that cancelAllOperations() (or the queue's destruction)
// triggers; an operation that has not started by then never starts. Its completion, when it
// has one, runs on the run loop given with it, with `cancelled` true when the stop was asked
// before the operation finished (or it never ran). Operations start in the order they were
// added; with more than one worker they may finish in any order.
// Threads: every operation is safe from any thread; waitUntilAllOperationsAreFinished() must
// not be called from one of the queue's own operations.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

class OperationQueue {
 public:
  using Operation = std::function<void(std::stop_token)>;
  using Completion = std::function<void(bool cancelled)>;

  // maxConcurrentOperationCount 1 makes a serial queue; 0 is taken as 1.
  explicit OperationQueue(std::string name, size_t maxConcurrentOperationCount = 1);
  // Cancels what has not started, asks the running operations to stop and waits for them.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& name() const { return name_; }
  size_t maxConcurrentOperationCount() const { return workers_.size(); }

  // Queues the operation; the completion, if any, is posted to `completionLoop` (which is
  // kept alive until then), or without a loop runs on the worker thread (or, for an
  // operation cancelled before it started, on the thread that cancelled it). An operation that
  // throws counts as finished; its exception is logged with the place it was added from.
  void addOperation(Operation operation, Completion completion = {},
                    RunLoop* completionLoop = nullptr, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE());
  // Operations queued or running.
  size_t operationCount() const;
  void cancelAllOperations();
  // Blocks until no operation is queued or running. Completions may still be on their loops.
  void waitUntilAllOperationsAreFinished();

 private:
  struct Item;
  void work();
  static void complete(Item& item, bool cancelled);

  const std::string name_;
  mutable Mutex mutex_;
  ConditionVariable workAvailable_;
  ConditionVariable idle_;
  std::deque<std::shared_ptr<Item>> pending_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Item>> running_ GUARDED_BY(mutex_);
  bool closing_ GUARDED_BY(mutex_) = false;
  std::vector<std::unique_ptr<Thread>> workers_;  // last: they start using the fields above
};

}  // namespace platform
