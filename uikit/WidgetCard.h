#pragma once
// What the widget factory reads of contact cards and of the avatar manager to make card icons.
// Both live in the messaging layer, which builds on this one: its card classes implement
// WidgetCard and its avatar manager AvatarImageSource, installed with
// OmbrixWidget::setAvatarImageSource.
#include <cstdint>
#include <optional>
#include <variant>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"

namespace ombrix {

// The picture a card shows; the widget factory makes it.
struct WidgetCardPicture {
  // A network user's head, from the avatar manager.
  struct Head {
    int32_t userId = 0;
  };
  // A chat group's picture, from the avatar manager (never grey).
  struct ChatGroup {
    int32_t groupId = 0;
  };
  // The icon of an IM network or of the chat rooms (the kIMIcon numbers).
  struct IMIcon {
    int32_t protocol = 0;
  };
  // A picture of the application's bundle (never grey).
  struct Resource {
    const char16_t* name = u"";
  };
  std::variant<Head, ChatGroup, IMIcon, Resource> source;
  // The status picture turns grey while the card is offline.
  bool greyWhenOffline = false;
};

class WidgetCard {
 public:
  virtual ~WidgetCard() = default;
  // The card's picture; none for a card that has none (the factory logs it).
  virtual std::optional<WidgetCardPicture> widgetPicture() const = 0;
  // The PresenceState: 0 offline, 1 online, 2 idle, 3 busy.
  virtual int32_t state() const { return 0; }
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
