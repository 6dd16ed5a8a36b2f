#pragma once
// The one chat window: it keeps every open conversation and shows one at a time. This class
// holds the conversations and their bookkeeping (opening with the first notice, switching,
// closing, unread counts and the messenger tab's badge); the window's views come with the
// kit's chat views. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "messaging/IMChat.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class imGroup;

class IMChatController : public platform::ViewController, public IMChatDelegate {
 public:
  // What the window tells the messenger that owns it.
  struct Owner {
    // The messenger's list changed (a new message).
    std::function<void()> reloadList;
    // No conversation is left: back to the messenger's root screen.
    std::function<void()> popToRoot;
    // Where the unread count goes (the messenger tab's item); may be null.
    std::function<platform::TabBarItem*()> badgeItem;
  };

  IMChatController();
  const char* className() const override { return "IMChatController"; }
  void setOwner(Owner owner) { owner_ = std::move(owner); }

  // The open conversation of that card (identity), else a new one when `create` is set.
  IMChatPtr findChatWithCard(const CardPtr& card, bool create = true);
  // Finds or opens the card's conversation and makes it current.
  IMChatPtr activateChatWithCard(const CardPtr& card);
  // The same for the conversation at the index; ignored out of range.
  void activateChat(int32_t index);
  // Opens a conversation, with the notice of the card's kind.
  IMChatPtr addChatWithCard(const CardPtr& card);
  void switchCurrentChat(const IMChatPtr& chat);
  void removeChatWithCard(const baseCard& card);
  // Closes the conversation of every contact of the account.
  void closeIMGroup(const imGroup& group);
  // The card's presence or name changed.
  void updateChatWithCard(const baseCard& card);
  // Drops every conversation.
  void clear();

  const std::vector<IMChatPtr>& chats() const { return chats_; }
  const IMChatPtr& currentChat() const { return currentChat_; }
  void setCurrentChat(IMChatPtr chat) { currentChat_ = std::move(chat); }
  int32_t openedChatCount() const { return openedChatCount_; }
  // Whether the window is on screen (the messenger tab shows it).
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }

  // The sum of unread messages on the badge ("%d"), none when 0.
  void updateTabBadgeValue();

  void callStatusUpdated() override {}
  void messagesUpdated(IMChat& chat) override;

 private:
  std::vector<IMChatPtr> chats_;
  IMChatPtr currentChat_;
  int32_t openedChatCount_ = 0;
  bool visible_ = false;
  Owner owner_;
};

}  // namespace ombrix
