#include "messaging/HeadAvatarListener.h"

namespace ombrix {

HeadAvatarListener::HeadAvatarListener(std::weak_ptr<OmbrixAvatarManager> avatars,
                                       std::function<void()> headsChanged)
    : avatars_(std::move(avatars)), headsChanged_(std::move(headsChanged)) {
  if (auto manager = avatars_.lock()) manager->addDelegate(this);
}

HeadAvatarListener::~HeadAvatarListener() {
  if (auto manager = avatars_.lock()) manager->removeDelegate(this);
}

void HeadAvatarListener::avatarUpdated(int32_t, int32_t type, int32_t) {
  if (type == kAvatarHead && headsChanged_) headsChanged_();
}

}  // namespace ombrix
