#include "platform/foundation/MainThreadRequests.h"

#include <chrono>
#include <deque>
#include <exception>
#include <memory>

#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

struct Request {
  std::function<void()> task;
  bool started = false;
  bool done = false;
  std::exception_ptr failure;
};

struct Requests {
  Mutex mutex;
  ConditionVariable changed;
  std::deque<std::shared_ptr<Request>> waiting GUARDED_BY(mutex);
};

Requests& requests() {
  static Requests* shared = new Requests();  // used by threads until the process ends
  return *shared;
}

}  // namespace

bool MainThreadRequests::run(std::function<void()> task) {
  // Without a main thread (a tool, a fuzzer) the caller is the only one there is.
  if (RunLoop::isMainThread() || !RunLoop::hasMain()) {
    task();
    return true;
  }
  Requests& r = requests();
  auto request = std::make_shared<Request>();
  request->task = std::move(task);
  {
    MutexLock lock(r.mutex);
    r.waiting.push_back(request);
  }
  r.changed.notifyAll();
  postToMainThread([] { serve(); });
  MutexLock lock(r.mutex);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
  r.changed.waitFor(lock, deadline - std::chrono::steady_clock::now(),
                    [&] { return request->done; });
  if (!request->done) {
    if (!request->started) {
      std::erase(r.waiting, request);
      return false;
    }
    // Running now: the task may use the caller's frame, so wait for its end.
    r.changed.wait(lock, [&] { return request->done; });
  }
  if (request->failure) std::rethrow_exception(request->failure);
  return true;
}

bool MainThreadRequests::serve() {
  Requests& r = requests();
  bool ran = false;
  for (;;) {
    std::shared_ptr<Request> request;
    {
      MutexLock lock(r.mutex);
      if (r.waiting.empty()) break;
      request = r.waiting.front();
      r.waiting.pop_front();
      request->started = true;
    }
    try {
      request->task();
    } catch (...) {
      request->failure = std::current_exception();
    }
    {
      MutexLock lock(r.mutex);
      request->done = true;
    }
    r.changed.notifyAll();
    ran = true;
  }
  return ran;
}

bool MainThreadRequests::onMainThread() {
  return RunLoop::isMainThread();
}

void MainThreadRequests::serveAndWait() {
  serve();
  // Wakes for a new request; the lock's release is seen on the caller's next try.
  Requests& r = requests();
  MutexLock lock(r.mutex);
  r.changed.waitFor(lock, std::chrono::milliseconds(1), [&] {
    r.mutex.assertHeld();
    return !r.waiting.empty();
  });
}

}  // namespace platform
