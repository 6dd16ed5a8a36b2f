/*
 * Relays the avatar manager's head picture notices to a screen's callback. Both constructors end
 * in the one that registers this object, and the destructor takes it off again. The manager is
 * held weakly, so it may be gone by then.
 */
#include "messaging/HeadAvatarListener.h"

namespace ombrix {

HeadAvatarListener::HeadAvatarListener(std::weak_ptr<OmbrixAvatarManager> avatars,
                                       std::function<void()> headsChanged)
    : HeadAvatarListener(std::move(avatars), [headsChanged = std::move(headsChanged)](int32_t) {
        if (headsChanged) headsChanged();
      }) {}

HeadAvatarListener::HeadAvatarListener(std::weak_ptr<OmbrixAvatarManager> avatars,
                                       std::function<void(int32_t userId)> headChanged)
    : avatars_(std::move(avatars)), headChanged_(std::move(headChanged)) {
  if (auto manager = avatars_.lock()) manager->addDelegate(this);
}

HeadAvatarListener::~HeadAvatarListener() {
  if (auto manager = avatars_.lock()) manager->removeDelegate(this);
}

// Other picture types are dropped here, and an empty callback is allowed.
void HeadAvatarListener::avatarUpdated(int32_t userId, int32_t type, int32_t) {
  if (type == kAvatarHead && headChanged_) headChanged_(userId);
}

}  // namespace ombrix
