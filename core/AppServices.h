#pragma once
// What the application delegate needs of the services that later subsystems provide: the
// messenger, the game room and the three caches receive routed commands; the tab bar has
// badges that a lost connection clears. The application (app/) installs the real objects,
// tests install fakes; each interface grows with what the core comes to need of it.
#include <memory>

#include "core/CmdDelegate.h"

namespace ombrix {

// The messenger controller: the IM commands.
class MessengerService : public OmbrixCmdDelegate {};

// The avatar manager: avatar commands.
class AvatarService : public OmbrixCmdDelegate {};

// The games tab's page controller: the game-room commands.
class GameRoomService : public OmbrixCmdDelegate {};

// The game resource cache: works on the network thread under its own lock.
class GameCacheService : public OmbrixCmdDelegate {};

// The web cache: tunnelled fetches; works on the network thread under its own lock.
class WebCacheService : public OmbrixCmdDelegate {};

// The main tab bar's badges.
class TabBarBadges {
 public:
  virtual ~TabBarBadges() = default;
  // Removes the badge of every tab bar item (main thread).
  virtual void clearAllBadges() = 0;
};

}  // namespace ombrix
