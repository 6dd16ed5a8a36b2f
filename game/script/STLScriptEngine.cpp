#include "game/script/STLScriptEngine.h"

#include "core/Tracer.h"
#include "game/script/STLScriptCore.h"
#include "platform/foundation/MainThreadRequests.h"

namespace ombrix {

STLScriptEngine::STLScriptEngine(platform::Data script, int32_t myid, int32_t room, int32_t gameId,
                                 platform::Array userids, platform::Array names, int32_t width,
                                 int32_t height, ScriptLimits limits)
    : BaseScriptEngine(std::move(script), myid, room, gameId, std::move(userids), std::move(names),
                       width, height) {
  platform::RecursiveMutexLock lock(lock_);
  core_ = std::make_unique<STLScriptCore>(this->script(), this, nullptr, limits);
}

STLScriptEngine::~STLScriptEngine() = default;

platform::Value STLScriptEngine::call(const platform::String& name, const platform::Value& args) {
  platform::Array list;
  if (args.isArray()) {
    list = args.arrayValue();
  } else if (!args.isAbsent() && !args.isNull()) {
    list.push_back(args);
  }
  platform::String failure;
  try {
    platform::MainServingLock lock(lock_);
    return core_->call(name, list);
  } catch (const platform::Exception& e) {
    failure = e.description();
  } catch (const std::exception& e) {
    failure = platform::fromUtf8(e.what());
  } catch (...) {
    failure = u"unknown exception";
  }
  Tracer::sharedTracer().output("STLScriptEngine.cpp", __LINE__, "-[STLScriptEngine call:args:]",
                                kTraceError, "call exception %@", failure);
  return {};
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
