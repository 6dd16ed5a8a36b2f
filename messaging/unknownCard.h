#pragma once
// A bare phone number the user chats with by text message.
#include <optional>

#include "messaging/baseCard.h"

namespace ombrix {

class unknownCard : public baseCard {
 public:
  const platform::String& phone() const { return phone_; }
  void setPhone(platform::String phone) { phone_ = std::move(phone); }
  platform::String getname() const override { return phone_; }
  // Not a row of the list; a conversation without a toolbar.
  std::optional<CardRow> listRow(bool) const override { return std::nullopt; }
  std::optional<ChatTarget> chatTarget() const override;
  std::optional<std::vector<ChatButton>> chatButtons() const override { return std::nullopt; }
  // No picture: the window shows none (and the kit names the card in the log).
  std::optional<WidgetCardPicture> widgetPicture() const override { return std::nullopt; }

 private:
  platform::String phone_;
};

using unknownCardPtr = std::shared_ptr<unknownCard>;

}  // namespace ombrix
