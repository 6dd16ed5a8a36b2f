/*
 * Keeps the data a game is started with and a locked queue of commands, while the script
 * operations here do nothing and return fixed results. Commands wait in order until one call takes
 * them all.
 */
#include "game/script/BaseScriptEngine.h"

#include <utility>

namespace ombrix {

BaseScriptEngine::BaseScriptEngine(platform::Data script, int32_t myid, int32_t room,
                                   int32_t gameId, platform::Array userids, platform::Array names,
                                   int32_t width, int32_t height)
    : script_(std::move(script)),
      room_(room),
      myId_(myid),
      gameId_(gameId),
      width_(width),
      height_(height),
      userids_(std::move(userids)),
      names_(std::move(names)) {}

platform::Value BaseScriptEngine::call(const platform::String& /*name*/,
                                       const platform::Value& /*args*/) {
  return {};
}

void BaseScriptEngine::setContext(std::shared_ptr<platform::GraphicsContext> /*context*/,
                                  int32_t /*index*/) {}

int32_t BaseScriptEngine::state() const {
  // Differs from the loading state -1, so a view drawing this engine does go on to call "paint".
  return -2;
}

void BaseScriptEngine::setstate(int32_t /*state*/) {}

void BaseScriptEngine::gc() {}

void BaseScriptEngine::addCmd(platform::Value cmd) {
  platform::MutexLock lock(cmdsLock_);
  cmds_.push_back(std::move(cmd));
}

platform::Array BaseScriptEngine::takeCmds() {
  platform::MutexLock lock(cmdsLock_);
  // Emptied under the same lock, so a command added meanwhile lands in this batch or the next,
  // never both.
  return std::exchange(cmds_, {});
}

}  // namespace ombrix
