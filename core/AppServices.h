#pragma once
// What the application delegate needs of the services that later subsystems provide: the
// messenger, the game room and the three caches receive routed commands and take part in
// start-up, sign-in, the game thread and shutdown; the tab bar has badges that a lost
// connection clears. The application (app/) installs the real objects, tests install fakes;
// each interface grows with what the core comes to need of it, and every operation beyond
// handleServerResponse does nothing unless a service implements it.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CmdDelegate.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The messenger controller: the IM commands, its storage files and its contact list.
class MessengerService : public OmbrixCmdDelegate {
 public:
  // Revision of the contact list, sent with every sign-in.
  virtual int32_t rev() const { return 0; }
  // The user ids of the friend list, in list order (command 403 after sign-in).
  virtual std::vector<int32_t> friendUserIds() const { return {}; }
  // Forgets every contact and conversation (a refused sign-in).
  virtual void resetAllData() {}
  // Reads and writes the messenger's own storage files.
  virtual void loadStorage() {}
  virtual void saveStorage() {}
  // Synchronises the address-book contacts with the server.
  virtual void syncContacts(bool sync, bool showAlert) {
    (void)sync;
    (void)showAlert;
  }
};

// The avatar manager: avatar commands.
class AvatarService : public OmbrixCmdDelegate {
 public:
  // Frees the memory cache (memory warning).
  virtual void freeCache() {}
  // Deletes the cached files (cache clearing).
  virtual void clearCache() {}
};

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
  virtual void gc(int32_t steps) { (void)steps; }
  // Runs a script text in the games page.
  virtual void callJS(const platform::String& script) { (void)script; }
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
};

// The web cache: tunnelled fetches; works on the network thread under its own lock.
class WebCacheService : public OmbrixCmdDelegate {
 public:
  // Starts waiting requests when connections are free (network thread, every slice).
  virtual void startNewCacheConnectionIfPossible() {}
  // Deletes the cached files.
  virtual void clearCache() {}
  // Deletes the user's web data (logout).
  virtual void clearWebData() {}
};

// The main tab bar's badges.
class TabBarBadges {
 public:
  virtual ~TabBarBadges() = default;
  // Removes the badge of every tab bar item (main thread).
  virtual void clearAllBadges() = 0;
};

}  // namespace ombrix
