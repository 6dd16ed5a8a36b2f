#pragma once
// A conversation with one card: at most 99 messages, oldest first, each measured once when
// it is added. Conversations live in memory only. Main thread.
#include <cstdint>
#include <deque>
#include <memory>

#include "core/PIntMap.h"
#include "messaging/IMMessage.h"

namespace ombrix {

class IMChat;

class IMChatDelegate {
 public:
  virtual ~IMChatDelegate() = default;
  // The conversation's call mark changed.
  virtual void callStatusUpdated() = 0;
  // The conversation got a message.
  virtual void messagesUpdated(IMChat& chat) = 0;
};

class IMChat {
 public:
  static constexpr size_t kMaxMessages = 99;
  // The width and theme font of chat messages and of system notices.
  static constexpr float kChatMessageWidth = 200.0f;
  static constexpr int32_t kChatMessageFontId = 6;
  static constexpr float kSystemMessageWidth = 310.0f;
  static constexpr int32_t kSystemMessageFontId = 8;
  // The picture marker of a picture message's text.
  static constexpr const char16_t* kPictureMarker = u"[Picture http://";

  IMChat() = default;
  IMChat(const IMChat&) = delete;
  IMChat& operator=(const IMChat&) = delete;
  // Clears the card's link back before letting it go.
  ~IMChat();

  // A message from the card (null: the user's own), then messagesUpdated.
  void addChatMessage(const platform::String& text, CardPtr card);
  void addSystemMessage(const platform::String& text);
  void addSystemMessage(const platform::String& text, const platform::Color& color);
  // A BasicCard's colour index in this conversation (2147483647 when it has none yet);
  // any other card's is the conversation's colorId.
  int32_t colorIndexWithCard(const baseCard& card) const;
  void clearCallingStatus();

  const CardPtr& card() const { return card_; }
  // Takes the card and points its chat link here.
  void setCard(CardPtr card);
  const std::deque<IMMessagePtr>& messages() const { return messages_; }
  int32_t unread() const { return unread_; }
  void setUnread(int32_t unread) { unread_ = unread; }
  bool inCall() const { return inCall_; }
  void setInCall(bool inCall) { inCall_ = inCall; }
  int32_t colorId() const { return colorId_; }
  void setColorId(int32_t colorId) { colorId_ = colorId; }
  IMChatDelegate* delegate() const { return delegate_; }
  void setDelegate(IMChatDelegate* delegate) { delegate_ = delegate; }

 private:
  void append(IMMessagePtr message);

  CardPtr card_;
  std::deque<IMMessagePtr> messages_;
  int32_t unread_ = 0;
  bool inCall_ = false;
  int32_t colorId_ = -1;
  PIntMap colors_;
  IMChatDelegate* delegate_ = nullptr;
};

using IMChatPtr = std::shared_ptr<IMChat>;

}  // namespace ombrix
