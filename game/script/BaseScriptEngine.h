#pragma once
// What the game screen and the game room hold of a running game: its context (room, players,
// size) and the operations on its script. The base class does nothing; STLScriptEngine runs
// the script machine.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/GameServices.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace platform {
class GraphicsContext;
}

namespace ombrix {

class BaseScriptEngine : public PlayingGame {
 public:
  // No answer yet to the script's score request, and a request sent.
  static constexpr int32_t kNoScoreRequest = -1'000'000;
  static constexpr int32_t kScoreRequested = -999'999;

  BaseScriptEngine(platform::Data script, int32_t myid, int32_t room, int32_t gameId,
                   platform::Array userids, platform::Array names, int32_t width, int32_t height);
  ~BaseScriptEngine() override = default;

  // Runs the exported function with the arguments (an array; absent or null: none; any
  // other value: that one argument). Absent here.
  platform::Value call(const platform::String& name, const platform::Value& args) override;
  // Stores a drawing context as a draw buffer of the script.
  virtual void setContext(std::shared_ptr<platform::GraphicsContext> context, int32_t index);
  // −1 loading, 0 loaded, 1 running, 3 over; −2 here.
  virtual int32_t state() const;
  virtual void setstate(int32_t state);
  virtual void gc();
  // Whether a call of this engine runs on the calling thread: the host is being asked
  // something by a native, or a native runs the thread's run loop. None here.
  virtual bool callingOnThisThread() const { return false; }
  // Runs the task once the call running on this thread has ended and let the engine go; at
  // once when none runs here.
  virtual void afterCall(std::function<void()> task) { task(); }

  const platform::Data& script() const { return script_; }
  int32_t room() const { return room_; }
  int32_t myId() const { return myId_; }
  int32_t gameId() const { return gameId_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The players; the server replaces them when one joins or leaves (any thread).
  platform::Array userids() const EXCLUDES(playersLock_) {
    platform::MutexLock lock(playersLock_);
    return userids_;
  }
  platform::Array names() const EXCLUDES(playersLock_) {
    platform::MutexLock lock(playersLock_);
    return names_;
  }
  void setPlayers(platform::Array userids, platform::Array names) EXCLUDES(playersLock_) {
    platform::MutexLock lock(playersLock_);
    userids_ = std::move(userids);
    names_ = std::move(names);
  }
  int32_t foescore() const { return foescore_.load(); }
  void setFoescore(int32_t score) { foescore_.store(score); }
  int32_t userScore() const { return userScore_.load(); }
  void setUserScore(int32_t score) { userScore_.store(score); }
  // Replaces the score only when it still is `expected` (the game screen may store the
  // server's answer meanwhile).
  bool exchangeUserScore(int32_t expected, int32_t score) {
    return userScore_.compare_exchange_strong(expected, score);
  }

  // Server game messages waiting for "oncmd"; the game room fills and drains them.
  void addCmd(platform::Value cmd) EXCLUDES(cmdsLock_);
  platform::Array takeCmds() EXCLUDES(cmdsLock_);

 private:
  const platform::Data script_;
  const int32_t room_, myId_, gameId_, width_, height_;
  mutable platform::Mutex playersLock_;
  platform::Array userids_ GUARDED_BY(playersLock_);
  platform::Array names_ GUARDED_BY(playersLock_);
  std::atomic<int32_t> foescore_{0};
  std::atomic<int32_t> userScore_{kNoScoreRequest};
  platform::Mutex cmdsLock_;
  platform::Array cmds_ GUARDED_BY(cmdsLock_);
};

}  // namespace ombrix
