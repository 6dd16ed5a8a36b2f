#include "messaging/unknownCard.h"

#include "messaging/IMCommands.h"

namespace ombrix {

std::optional<ChatTarget> unknownCard::chatTarget() const {
  // Text messages only: no pictures, no calls.
  return ChatTarget{
      ClientCmd::kCmdPhoneText, {platform::Value(phone_)}, false, std::nullopt, false};
}

}  // namespace ombrix
