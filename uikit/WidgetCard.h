#pragma once
// What the widget factory reads of contact cards and of the avatar manager to make card icons.
// Both live in the messaging layer, which builds on this one: its card classes implement
// WidgetCard and its avatar manager AvatarImageSource, installed with
// OmbrixWidget::setAvatarImageSource.
#include <cstdint>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"

namespace ombrix {

// The card classes whose icons differ. Which one a card is, its class tells.
enum class WidgetCardKind { vCard, imCard, ChatRoomCard, ChatGroupCard, BasicCard, Other };

class WidgetCard {
 public:
  virtual ~WidgetCard() = default;
  virtual WidgetCardKind widgetCardKind() const = 0;
  // The PresenceState: 0 offline, 1 online, 2 idle, 3 busy.
  virtual int32_t state() const { return 0; }
  // vCard `userid` (0 or less: an address-book contact), BasicCard `userId`.
  virtual int32_t cardUserId() const { return 0; }
  // imCard: the `prot` of its account.
  virtual int32_t cardImProtocol() const { return 0; }
  // ChatGroupCard `groupId`.
  virtual int32_t cardGroupId() const { return 0; }
  // What "%@" prints for the card.
  virtual platform::String description() const { return u"<card>"; }
};

// The avatar manager's images, each owned by the caller (nullptr when there is none).
class AvatarImageSource {
 public:
  virtual ~AvatarImageSource() = default;
  virtual platform::ImagePtr newImageAvatarHead(int32_t userId, bool grayscale) = 0;
  virtual platform::ImagePtr newImageAvatarChatGroup(int32_t groupId) = 0;
};

}  // namespace ombrix
