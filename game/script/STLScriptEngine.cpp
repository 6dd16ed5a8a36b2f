/*
 * Puts a lock around one script core and turns a call's exceptions into a log line and an empty
 * result. While a call runs, its thread's id is kept, so work handed over from inside it can be
 * queued. The outermost call takes that queue under the lock and runs it after unlocking, whether
 * the script succeeded or failed.
 */
#include "game/script/STLScriptEngine.h"

#include <optional>

#include "core/Tracer.h"
#include "game/script/STLScriptCore.h"
#include "platform/foundation/MainThreadRequests.h"

namespace ombrix {

STLScriptEngine::STLScriptEngine(platform::Data script, int32_t myid, int32_t room, int32_t gameId,
                                 platform::Array userids, platform::Array names, int32_t width,
                                 int32_t height, ScriptLimits limits, ScriptHandlers handlers)
    : BaseScriptEngine(std::move(script), myid, room, gameId, std::move(userids), std::move(names),
                       width, height) {
  platform::RecursiveMutexLock lock(lock_);
  // Reads the script back from the base, since the parameter has been moved from. No caller is
  // recorded while the top level runs, so afterCall() runs its task at once then.
  core_ = std::make_unique<STLScriptCore>(this->script(), this, nullptr, limits, handlers);
}

// Defined here because the header only forward-declares STLScriptCore, which unique_ptr must see
// complete to delete.
STLScriptEngine::~STLScriptEngine() = default;

platform::Value STLScriptEngine::call(const platform::String& name, const platform::Value& args) {
  platform::Array list;
  // An array is the argument list itself; a lone 5 becomes [5], and absent or null gives no
  // arguments.
  if (args.isArray()) {
    list = args.arrayValue();
  } else if (!args.isAbsent() && !args.isNull()) {
    list.push_back(args);
  }
  platform::Value result;
  std::optional<platform::String> failure;
  std::vector<std::function<void()>> after;
  try {
    platform::MainServingLock lock(lock_);
    // A call refused as nested leaves the outer one this thread's; the outermost call takes
    // what waits for its end.
    const std::thread::id outer = caller_.exchange(std::this_thread::get_id());
    try {
      result = core_->call(name, list);
    } catch (...) {
      caller_.store(outer);
      if (outer == std::thread::id()) after.swap(afterCall_);
      throw;
    }
    caller_.store(outer);
    if (outer == std::thread::id()) after.swap(afterCall_);
  } catch (const platform::Exception& e) {
    failure = e.description();
  } catch (const std::exception& e) {
    failure = platform::fromUtf8(e.what());
  } catch (...) {
    failure = u"unknown exception";
  }
  if (failure)
    Tracer::sharedTracer().output("STLScriptEngine.cpp", __LINE__, "-[STLScriptEngine call:args:]",
                                  kTraceError, "call exception %@", *failure);
  // A task may destroy the engine, so from here on only locals are touched.
  for (std::function<void()>& task : after) task();
  return result;
}

bool STLScriptEngine::callingOnThisThread() const {
  return caller_.load() == std::this_thread::get_id();
}

void STLScriptEngine::afterCall(std::function<void()> task) {
  // Needs no lock: only this thread stores its own id, so the answer cannot change meanwhile.
  if (!callingOnThisThread()) {
    task();
    return;
  }
  // This thread holds the lock: its call is running.
  platform::RecursiveMutexLock lock(lock_);
  afterCall_.push_back(std::move(task));
}

void STLScriptEngine::setContext(std::shared_ptr<platform::GraphicsContext> context,
                                 int32_t index) {
  platform::MainServingLock lock(lock_);
  core_->setContext(std::move(context), index);
}

int32_t STLScriptEngine::state() const {
  return core_->state();
}

void STLScriptEngine::setstate(int32_t state) {
  platform::MainServingLock lock(lock_);
  core_->setState(state);
}

void STLScriptEngine::gc() {
  platform::MainServingLock lock(lock_);
}

}  // namespace ombrix
