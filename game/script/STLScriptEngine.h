#pragma once
// The script engine of a running game: one STLScriptCore behind the engine's recursive lock.
//
// Threads: call() and gc() serialize on the lock and may come from any thread (game thread,
// main thread, web view thread). state() is atomic and lock-free; setstate() and
// setContext() take the lock, so the script never sees global 2 or a buffer change in the
// middle of an instruction. The main thread, while it waits for the lock, serves the
// requests that a native running under it makes of the main thread (MainThreadRequests:
// screenshots of views), so the two never wait for each other. A call that arrives while one is
// executing on the same thread (a native running the run loop) is refused with the call-exception
// line.
//
// A host operation that would end the game (dispose of the engine) must not run inside one of
// its calls: callingOnThisThread() tells it so, and afterCall() runs it once the call is over.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "game/script/BaseScriptEngine.h"
#include "game/script/Opcodes.h"
#include "game/script/PObject.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

class STLScriptCore;

class STLScriptEngine : public BaseScriptEngine {
 public:
  // Loads the image and runs its top level; ScriptError (or what the top level raises)
  // when it does not load.
  STLScriptEngine(platform::Data script, int32_t myid, int32_t room, int32_t gameId,
                  platform::Array userids, platform::Array names, int32_t width, int32_t height,
                  ScriptLimits limits = {}, ScriptHandlers handlers = ScriptHandlers::kFused);
  ~STLScriptEngine() override;

  // The result converted to platform values; absent when the name is not exported or the
  // call failed ("call exception %@" is logged).
  platform::Value call(const platform::String& name, const platform::Value& args) override;
  void setContext(std::shared_ptr<platform::GraphicsContext> context, int32_t index) override;
  int32_t state() const override;
  void setstate(int32_t state) override;
  void gc() override;
  bool callingOnThisThread() const override;
  void afterCall(std::function<void()> task) override;

  // For tests and tools, under the caller's care: the core is not locked.
  STLScriptCore& core() { return *core_; }

 private:
  platform::RecursiveMutex lock_;
  std::unique_ptr<STLScriptCore> core_;
  // The thread whose call runs (none between calls), and what waits for that call's end.
  std::atomic<std::thread::id> caller_{};
  std::vector<std::function<void()>> afterCall_ GUARDED_BY(lock_);
};

}  // namespace ombrix
