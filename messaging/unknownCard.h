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
  std::optional<ChatTarget> chatTarget() const override;

 private:
  platform::String phone_;
};

using unknownCardPtr = std::shared_ptr<unknownCard>;

}  // namespace ombrix
