#pragma once
// What this folder makes and hands to the application delegate, kept as made: the delegate
// hands back only the core's interfaces. Each answer is the object the delegate holds now
// (asking for it makes it, when it is made on first use), and null when the delegate holds
// none or one made elsewhere. Any thread.
#include <memory>

#include "core/delegate/KeptService.h"
#include "core/orbis/OrbisConnectSession.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "messaging/IMController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "web/OmbrixWebCache.h"

namespace ombrixapp {

class MadeServices {
 public:
  // The delegate's getters are asked outside the kept objects' locks: a factory may run,
  // which keeps what it made.
  std::shared_ptr<ombrix::OmbrixWebCache> webCache();
  std::shared_ptr<ombrix::OmbrixAvatarManager> avatars();
  std::shared_ptr<ombrix::OmbrixGameCache> gameCache();
  std::shared_ptr<ombrix::OrbisConnectSession> orbisSession();
  std::shared_ptr<ombrix::IMController> messenger();

  // The slots of the classes that keep their own (code outside this folder reads those) and
  // the Orbis session's, which only this folder reads.
  ombrix::KeptService<ombrix::OmbrixWebCache, ombrix::WebCacheService>& keptWebCache =
      ombrix::OmbrixWebCache::kept();
  ombrix::KeptService<ombrix::OmbrixAvatarManager, ombrix::AvatarService>& keptAvatars =
      ombrix::OmbrixAvatarManager::kept();
  ombrix::KeptService<ombrix::OmbrixGameCache, ombrix::GameCacheService>& keptGameCache =
      ombrix::OmbrixGameCache::kept();
  ombrix::KeptService<ombrix::GameRoomWebController, ombrix::GameRoomService>& keptGameRooms =
      ombrix::GameRoomWebController::kept();
  ombrix::KeptService<ombrix::IMController, ombrix::MessengerService>& keptMessenger =
      ombrix::IMController::kept();
  ombrix::KeptService<ombrix::OrbisConnectSession, ombrix::OrbisSession> keptOrbisSession;
};

}  // namespace ombrixapp
