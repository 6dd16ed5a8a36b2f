/*
 * Looks up the service that the application delegate holds now and has the matching kept slot turn
 * it into the concrete type made here.
 */
#include "app/MadeServices.h"

#include "core/OmbrixAppDelegate.h"

namespace ombrixapp {

std::shared_ptr<ombrix::OmbrixWebCache> MadeServices::webCache() {
  // The getter is an argument, so it has finished, along with any factory it ran, before ifHeld
  // starts.
  return keptWebCache.ifHeld(ombrix::ombrix().services().ombrixWebCache());
}

std::shared_ptr<ombrix::OmbrixAvatarManager> MadeServices::avatars() {
  return keptAvatars.ifHeld(ombrix::ombrix().services().avatarManager());
}

std::shared_ptr<ombrix::OmbrixGameCache> MadeServices::gameCache() {
  return keptGameCache.ifHeld(ombrix::ombrix().services().gameCache());
}

std::shared_ptr<ombrix::OrbisConnectSession> MadeServices::orbisSession() {
  return keptOrbisSession.ifHeld(ombrix::ombrix().services().orbisSession());
}

std::shared_ptr<ombrix::IMController> MadeServices::messenger() {
  return keptMessenger.ifHeld(ombrix::ombrix().services().im());
}

}  // namespace ombrixapp
