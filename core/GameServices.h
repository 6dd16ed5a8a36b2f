#pragma once
// What the client core needs of the game runtime: the games tab's page controller with the
// playing game that the game thread runs, and the game resource cache.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include <cstdint>
#include <memory>

#include "core/CmdDelegate.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The script engine of the game that is playing, as far as the shell calls it.
class PlayingGame {
 public:
  virtual ~PlayingGame() = default;
  // Calls the exported script function with the arguments (an array, or absent: none),
  // under the engine's lock, and answers its result (absent when nothing ran). The shell
  // does not use the result; the game room does.
  virtual platform::Value call(const platform::String& name, const platform::Value& args) = 0;
};

// The games tab's page controller: the game-room commands, and the playing game that the
// game thread runs.
class GameRoomService : public OmbrixCmdDelegate {
 public:
  // The game that is playing, or nullptr. Read by the game thread every round.
  virtual std::shared_ptr<PlayingGame> playingGame() { return nullptr; }
  // Runs one frame of the playing game's script (game thread).
  virtual void executeScript() {}
  // One collection step of the game's script engine; -1 collects as much as possible.
  virtual void gc(int32_t /*steps*/) {}
  // Runs a script text in the games page.
  virtual void callJS(const platform::String& /*script*/) {}
  // Opens the address in the games page.
  virtual void openUrl(const platform::String& /*url*/) {}
};

// The game runtime's resource version store: the stored versions per game and language,
// and the one resource download that may run at a time.
class GameVersionStore {
 public:
  virtual ~GameVersionStore() = default;
  // YES while a resource download exists.
  virtual bool hasDownloadView() const { return false; }
  // Shows the running download's progress; nothing when there is none.
  virtual void showDownloadView() {}
  // Starts a download and answers YES; while one exists, answers NO after the WARN line
  // "Won't start new download session, a session in processing...".
  virtual bool startDownload(int32_t /*gameId*/, const platform::String& /*language*/,
                             const platform::String& /*gameName*/) {
    return false;
  }
  virtual int32_t getLocaleVersion(int32_t /*gameId*/, const platform::String& /*language*/) const {
    return 0;
  }
};

// A sound player of the game runtime (OMXAudioPlayer), as the shell keeps the message sound
// ("msg.caf") that the chat window plays on a new message. Any thread.
class AudioPlayerService {
 public:
  virtual ~AudioPlayerService() = default;
  virtual bool prepareToPlay() { return false; }
  virtual bool play() { return false; }
};

// The game resource cache: works on the network thread under its own lock.
class GameCacheService : public OmbrixCmdDelegate {
 public:
  // Drops requested entries whose time is over.
  virtual void expireRequested() {}
  // Empties the request queues.
  virtual void clearRequest() {}
  // Deletes the cached files and recreates the folder.
  virtual void clearCache() {}
  // The runtime's version store, living as long as the cache (its getVersion), is reached
  // through the cache's own class: the game runtime implements GameVersionStore.
};

}  // namespace ombrix
