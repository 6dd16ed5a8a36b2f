#include "messaging/IMChatController.h"

#include <algorithm>

#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/imCard.h"
#include "messaging/vCard.h"
#include "platform/foundation/Format.h"

namespace ombrix {

using platform::String;

IMChatController::IMChatController() {
  setTitle(PLS(u"imchattitle"));
}

IMChatPtr IMChatController::findChatWithCard(const CardPtr& card, bool create) {
  if (!card) return nullptr;
  for (const IMChatPtr& chat : chats_)
    if (chat->card() == card) return chat;
  return create ? addChatWithCard(card) : nullptr;
}

IMChatPtr IMChatController::activateChatWithCard(const CardPtr& card) {
  IMChatPtr chat = findChatWithCard(card);
  if (chat) switchCurrentChat(chat);
  return chat;
}

void IMChatController::activateChat(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(chats_.size())) return;
  switchCurrentChat(chats_[static_cast<size_t>(index)]);
}

IMChatPtr IMChatController::addChatWithCard(const CardPtr& card) {
  auto chat = std::make_shared<IMChat>();
  chat->setColorId(openedChatCount_ % 6);
  chat->setCard(card);
  chat->setDelegate(this);
  const auto* friendCard = dynamic_cast<const vCard*>(card.get());
  if (friendCard || dynamic_cast<const imCard*>(card.get())) {
    const char16_t* key = card->state() != kPresenceOffline                   ? u"userOnlineTip"
                          : friendCard && friendCard->supportOfflineMessage() ? u"userOfflineTip2"
                                                                              : u"userOfflineTip";
    chat->addSystemMessage(platform::format(PLS(key), card->getname()));
  } else if (dynamic_cast<const PrivateChatCard*>(card.get())) {
    chat->addSystemMessage(platform::format(PLS(u"privateChatTip"), card->getname()));
  }
  chats_.push_back(chat);
  ++openedChatCount_;
  return chat;
}

void IMChatController::switchCurrentChat(const IMChatPtr& chat) {
  if (chat != currentChat_) currentChat_ = chat;
  if (chat) chat->setUnread(0);
  updateTabBadgeValue();
}

void IMChatController::removeChatWithCard(const baseCard& card) {
  IMChat* chat = card.chat();
  if (!chat) return;
  auto it = std::find_if(chats_.begin(), chats_.end(),
                         [&](const IMChatPtr& c) { return c.get() == chat; });
  if (it != chats_.end()) {
    IMChatPtr closing = *it;
    closing->setCard(nullptr);
    if (currentChat_ == closing) currentChat_ = nullptr;
    chats_.erase(it);
  }
  updateTabBadgeValue();
  if (chats_.empty() && owner_.popToRoot) owner_.popToRoot();
}

void IMChatController::closeIMGroup(const imGroup& group) {
  // A copy: closing does not change the account's list, but be safe against callbacks.
  const std::vector<imCardPtr> contacts = group.all();
  for (const imCardPtr& contact : contacts) removeChatWithCard(*contact);
}

void IMChatController::updateChatWithCard(const baseCard&) {
  // The window's toolbar and title view redraw from the card when they exist.
}

void IMChatController::clear() {
  for (const IMChatPtr& chat : chats_) chat->setCard(nullptr);
  chats_.clear();
  currentChat_ = nullptr;
}

void IMChatController::messagesUpdated(IMChat& chat) {
  chat.setUnread(chat.unread() + 1);
  if (currentChat_.get() == &chat && visible_) chat.setUnread(0);
  if (owner_.reloadList) owner_.reloadList();
  updateTabBadgeValue();
}

void IMChatController::updateTabBadgeValue() {
  int32_t unread = 0;
  for (const IMChatPtr& chat : chats_) unread += chat->unread();
  platform::TabBarItem* item = owner_.badgeItem ? owner_.badgeItem() : nullptr;
  if (!item) return;
  if (unread == 0)
    item->setBadgeValue(std::nullopt);
  else
    item->setBadgeValue(platform::format(u"%d", unread));
}

}  // namespace ombrix
