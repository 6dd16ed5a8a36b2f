#pragma once
// The root of every contact card: whatever the user can chat with. Cards are model objects
// of the main thread, shared by the lists that hold them and by their conversation. Which
// kind a card is, its class tells (dynamic_cast); no kind number is stored.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "uikit/WidgetCard.h"

namespace ombrix {

class IMChat;

// PresenceState.
enum PresenceState : int32_t {
  kPresenceOffline = 0,
  kPresenceOnline = 1,
  kPresenceIdle = 2,
  kPresenceBusy = 3
};

class baseCard : public WidgetCard {
 public:
  // The card's conversation, or null. Not owned: the conversation owns its card and clears
  // this link when it goes.
  IMChat* chat() const { return chat_; }
  void setChat(IMChat* chat) { chat_ = chat; }

  int32_t state() const override { return state_; }
  virtual void setState(int32_t state) { state_ = state; }

  // The display name; the base card's is the localized "None".
  virtual platform::String getname() const;

  WidgetCardKind widgetCardKind() const override { return WidgetCardKind::Other; }
  platform::String description() const override { return getname(); }

 private:
  IMChat* chat_ = nullptr;
  int32_t state_ = kPresenceOffline;
};

using CardPtr = std::shared_ptr<baseCard>;

}  // namespace ombrix
