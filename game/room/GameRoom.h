#pragma once
// The room or table a running game belongs to. The game start fills it field by field; the
// name may be read from any thread, the other fields are set once before the game runs.
#include <cstdint>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// Bits of the game start's attribute (element 9), named by their values.
enum GameAttributeBits : int32_t {
  kGameSinglePlayer = 2,
  kGameTable = 4,
  kGameLandscape = 8,
  kGameMultiTouch = 32,
};

// The game-room commands, both ways.
enum GameRoomCmd : int32_t {
  kCmdGameStart = 21,
  kCmdGameDataIn = 22,
  kCmdGameChatMessage = 34,
  kCmdGameTableLeave = 35,
  kCmdGameTableReady = 36,
  kCmdGamePlayerLeft = 39,
  kCmdGameTableJoined = 40,  // in; out: kCmdGameFinished
  kCmdGameFinished = 40,
  kCmdGameChatIn = 41,  // in; out: kCmdGameTableCreate
  kCmdGameTableCreate = 41,
  kCmdGameTableCreated = 43,  // in; out: kCmdGameInvite
  kCmdGameInvite = 43,
  kCmdGameTableJoinRefused = 44,  // in; out: kCmdGameInviteReject
  kCmdGameInviteReject = 44,
  kCmdGameInvitation = 46,
  kCmdGameResult = 47,
  kCmdGamePlayNowResult = 51,
  kCmdGameNoTable = 52,
  kCmdGameMultiResult = 53,
  kCmdGameFoeScore = 55,
  kCmdGamePlay = 56,
  kCmdGameBlackjackScore = 64,
  kCmdGameSingleResult = 65,  // in; out: kCmdGameTableJoin
  kCmdGameTableJoin = 65,
  kCmdGamePlayNow = 66,
  kCmdGameQuit = 68,
  kCmdGameGuide = 74,  // out; in: kCmdGameGuideStart
  kCmdGameGuideStart = 74,
  kCmdGameUserJoined = 78,
  kCmdGameUserScore = 79,
  kCmdGameUserLeft = 81,
  kCmdGameHideLoading = 82,
  kCmdGameTutorial = 83,
  // Sent by the script natives.
  kCmdGameData = 15,           // [15, room, value, ...]
  kCmdGameScoreReport = 58,    // [58, room, game id, opponent's score, value, ...]
  kCmdGameMyScore = 72,        // [72, user id (data), game id, room]
  kCmdGameDataSecondary = 73,  // [73, room, value, ...]
};

class GameRoom {
 public:
  // Whether the two values share a bit.
  static bool checkAttr(int32_t value, int32_t attr) { return (value & attr) != 0; }
  // value with attr's bits set (on) or cleared.
  static int32_t setAttr(int32_t value, int32_t attr, bool on) {
    return on ? (value | attr) : (value & ~attr);
  }
  // From elements start .. start + 8: roomId, name, subSize, parentId, ischat, attribute,
  // maxUser, single, multiple. Missing elements read 0 (empty name).
  static GameRoom newFromArray(const platform::Value& array, size_t start = 0);

  // A chat room that has a single-player or a table game.
  bool isGameTable() const { return ischat == 1 && (single > 0 || multiple > 0); }

  platform::String name() const EXCLUDES(nameLock_) {
    platform::MutexLock lock(nameLock_);
    return name_;
  }
  void setName(platform::String name) EXCLUDES(nameLock_) {
    platform::MutexLock lock(nameLock_);
    name_ = std::move(name);
  }

  int32_t roomId = 0;
  int32_t subSize = 0;
  int32_t parentId = 0;
  int32_t ischat = 0;
  int32_t attribute = 0;
  int32_t maxUser = 0;
  int32_t single = 0;    // the game id of a single-player game
  int32_t multiple = 0;  // the game id of a table game
  bool isSingleGame = false;

  GameRoom() = default;
  GameRoom(const GameRoom& other);
  GameRoom& operator=(const GameRoom&) = delete;

 private:
  mutable platform::Mutex nameLock_;
  platform::String name_ GUARDED_BY(nameLock_);
};

}  // namespace ombrix
