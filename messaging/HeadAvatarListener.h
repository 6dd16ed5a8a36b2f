#pragma once
// The avatar listener of a screen that shows users' heads: registered with the avatar manager
// from its creation to its end, it calls the screen back when a head picture (type 2) arrives
// or turns out to be absent. A screen holds one as its last member, so that it leaves the
// manager's list before anything the callback reaches is gone. Main thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "messaging/OmbrixAvatarManager.h"

namespace ombrix {

class HeadAvatarListener final : public AvatarUpdateDelegate {
 public:
  // Nothing is registered without a manager.
  HeadAvatarListener(std::weak_ptr<OmbrixAvatarManager> avatars,
                     std::function<void()> headsChanged);
  // The same, told whose head it was.
  HeadAvatarListener(std::weak_ptr<OmbrixAvatarManager> avatars,
                     std::function<void(int32_t userId)> headChanged);
  ~HeadAvatarListener() override;
  HeadAvatarListener(const HeadAvatarListener&) = delete;
  HeadAvatarListener& operator=(const HeadAvatarListener&) = delete;

  void avatarUpdated(int32_t userId, int32_t type, int32_t version) override;

 private:
  std::weak_ptr<OmbrixAvatarManager> avatars_;
  std::function<void(int32_t userId)> headChanged_;
};

}  // namespace ombrix
