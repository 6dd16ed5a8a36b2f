#include "messaging/IMChatController.h"

#include <algorithm>
#include <cmath>

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixClient.h"
#include "core/OmbrixPacket.h"
#include "core/Tracer.h"
#include "messaging/RoomsAndGroups.h"
#include "messaging/VoipSignal.h"
#include "messaging/imCard.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimplePhotoView.h"
#include "uikit/ViewCategories.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace chatwindow_detail {
// Outgoing chat commands; the texts' commands are the cards' (`chatTarget`).
constexpr int32_t kCmdPicture = 7, kCmdRoomEnter = 21, kCmdRoomLeave = 23, kCmdRoomRule = 81,
                  kCmdGroupBlock = 315;
constexpr float kJpegQuality = 0.3f;
// The questions' Yes (Block, Agree) button.
constexpr int32_t kSecondButton = TwoButtonAlert::kConfirmIndex;
// Seconds between 1970 and the reference date of the rule log, 1 January 2001.
constexpr double kReferenceDateOffset = 978307200.0;

Value packet(std::initializer_list<Value> items) {
  return Value::array(items);
}

void sendAfterSignIn(const platform::Array& items) {
  auto it = items.begin();
  OmbrixPacket out(it->intValue());
  for (++it; it != items.end(); ++it) out.addObject(*it);
  out.setRequireLogin(true);
  ombrixClient().sendPacket(out);
}

// The command, then `address`, then `tail`.
platform::Array addressed(int32_t command, const platform::Array& address,
                          std::initializer_list<Value> tail) {
  platform::Array items{Value(command)};
  items.insert(items.end(), address.begin(), address.end());
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
}
}  // namespace chatwindow_detail

using namespace chatwindow_detail;

IMChatController::IMChatController() {
  setTitle(PLS(u"imchattitle"));
}

IMChatController::~IMChatController() {
  if (titleView_) titleView_->setTitleViewDelegate(nullptr);
  for (const auto& list : {chatView_, backChatView_})
    if (list) list->setChatViewDelegate(nullptr);
  if (shownAd_ && shownAd_->delegate() == this) shownAd_->setDelegate(nullptr);
}

bool IMChatController::visible() const {
  // The messenger's tab wherever it stands (the tab bar leaves out the tabs the server turns
  // off), as the messenger itself reckons it.
  platform::NavigationController* navigation = navigationController();
  platform::TabBarController* tabs = tabBarController();
  return navigation && tabs && tabs->selectedViewController() == navigation &&
         !tabs->view()->isHidden();
}

// ---- Conversations

IMChatPtr IMChatController::findChatWithCard(const CardPtr& card, bool create) {
  if (!card) return nullptr;
  for (const IMChatPtr& chat : chats_)
    if (chat->card() == card) return chat;
  return create ? addChatWithCard(card) : nullptr;
}

IMChatPtr IMChatController::activateChatWithCard(const CardPtr& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  IMChatPtr chat = findChatWithCard(card);
  if (!chat) return nullptr;
  switchCurrentChat(chat);
  if (titleView_) titleView_->activateChat(chat.get(), false);
  return chat;
}

void IMChatController::activateChat(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || index >= static_cast<int32_t>(chats_.size())) return;
  const IMChatPtr chat = chats_[static_cast<size_t>(index)];
  switchCurrentChat(chat);
  if (titleView_) titleView_->activateChat(chat.get(), false);
}

IMChatPtr IMChatController::addChatWithCard(const CardPtr& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto chat = std::make_shared<IMChat>();
  chat->setColorId(openedChatCount_ % 6);
  chat->setCard(card);
  chat->setDelegate(this);
  // A room is entered once its rule is known and agreed to.
  const std::optional<RoomEntry> room = card->roomEntry();
  const auto ruleToAgree = [&] {
    return room && card->state() == kPresenceOffline &&
           clientAccount().chatRoomRuleLogs()[Value(room->roomId)].isAbsent();
  };
  if (room) {
    if (room->rule.empty()) {
      ombrixClient().send(packet({Value(kCmdRoomRule), Value(room->roomId)}));
      chat->addSystemMessage(PLS(u"chatroom.fetchrule"));
    }
    // Else the rule is shown once the conversation is in the list, so that disagreeing can
    // close it.
    if (card->state() == kPresenceOffline && !ruleToAgree()) {
      sendRoomEntry(room->roomId);
      chat->addSystemMessage(PLS(u"chatroom.loggingin"));
    }
  } else if (const std::optional<String> tip = card->chatOpeningTip()) {
    chat->addSystemMessage(*tip);
  }
  chats_.push_back(chat);
  if (titleView_) titleView_->addChat(chat);
  refreshPageControl();
  ++openedChatCount_;
  if (ruleToAgree()) displayRuleOfChatRoom(card);
  return chat;
}

void IMChatController::switchCurrentChat(const IMChatPtr& chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (chat != currentChat_) {
    currentChat_ = chat;
    if (pageControl_) {
      const auto it = std::find(chats_.begin(), chats_.end(), chat);
      pageControl_->setCurrentPage(it == chats_.end() ? 0 : int32_t(it - chats_.begin()));
    }
    reloadToolbar();
    if (chatView_) chatView_->reloadWithChat(chat);
  }
  if (chat) chat->setUnread(0);
  updateTabBadgeValue();
}

void IMChatController::removeCurrentChat() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_) {
    OMX_LOG_ERROR("current chat is nil");
    return;
  }
  const IMChatPtr closing = currentChat_;
  const CardPtr card = closing->card();
  // Closing leaves a room; a private-chat partner leaves the messenger's list.
  if (const std::optional<RoomEntry> room = card ? card->roomEntry() : std::nullopt) {
    ombrixClient().send(packet({Value(kCmdRoomLeave), Value(room->roomId)}));
    card->leaveRoom();
  }
  if (owner_.rooms && card) owner_.rooms->removePartner(*card);
  const auto it = std::find(chats_.begin(), chats_.end(), closing);
  const size_t index = it == chats_.end() ? 0 : size_t(it - chats_.begin());
  if (it != chats_.end()) chats_.erase(it);
  closing->setCard(nullptr);
  if (titleView_) titleView_->removeChat(closing.get());
  currentChat_ = nullptr;
  if (chatView_) chatView_->reloadWithChat(nullptr);
  if (!chats_.empty()) {
    // The conversation that took its place, else the last one.
    const IMChatPtr next = chats_[std::min(index, chats_.size() - 1)];
    switchCurrentChat(next);
    if (titleView_) titleView_->activateChat(next.get(), false);
  } else {
    reloadToolbar();
    if (owner_.popToRoot) owner_.popToRoot();
  }
  refreshPageControl();
  updateTabBadgeValue();
}

void IMChatController::removeChatWithCard(const baseCard& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  IMChat* chat = card.chat();
  if (!chat) return;
  auto it = std::find_if(chats_.begin(), chats_.end(),
                         [&](const IMChatPtr& c) { return c.get() == chat; });
  if (it != chats_.end()) {
    IMChatPtr closing = *it;
    closing->setCard(nullptr);
    for (const auto& list : {chatView_, backChatView_})
      if (list && list->chat() == closing) list->reloadWithChat(nullptr);
    if (currentChat_ == closing) currentChat_ = nullptr;
    chats_.erase(it);
    if (titleView_) titleView_->removeChat(closing.get());
    refreshPageControl();
  }
  updateTabBadgeValue();
  if (chats_.empty() && owner_.popToRoot) owner_.popToRoot();
}

void IMChatController::closeIMGroup(const imGroup& group) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A copy: closing does not change the account's list, but be safe against callbacks.
  const std::vector<imCardPtr> contacts = group.all();
  for (const imCardPtr& contact : contacts) removeChatWithCard(*contact);
}

void IMChatController::updateChatWithCard(const baseCard& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (currentChat_ && currentChat_->card().get() == &card) reload();
  if (titleView_) titleView_->updateChatWithCard(&card);
}

void IMChatController::reload() {
  OMBRIX_CHECK_MAIN_THREAD();
  reloadToolbar();
  if (chatView_) chatView_->reload();
}

void IMChatController::clear() {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const IMChatPtr& chat : chats_) chat->setCard(nullptr);
  chats_.clear();
  currentChat_ = nullptr;
  if (titleView_) titleView_->clear();
  for (const auto& list : {chatView_, backChatView_})
    if (list) list->reloadWithChat(nullptr);
  refreshPageControl();
  updateTabBadgeValue();  // no conversation is left to be unread
}

void IMChatController::messagesUpdated(IMChat& chat) {
  OMBRIX_CHECK_MAIN_THREAD();
  chat.setUnread(chat.unread() + 1);
  if (currentChat_.get() == &chat && visible()) {
    chat.setUnread(0);
    if (chatView_) {
      chatView_->reload();
      chatView_->scrollToBottom(true);
    }
  }
  if (owner_.reloadList) owner_.reloadList();
  updateTabBadgeValue();
  const bool open = std::any_of(chats_.begin(), chats_.end(),
                                [&](const IMChatPtr& c) { return c.get() == &chat; });
  if (chat.unread() < 1 || !open) return;
  // A room or group sounds for its first unread message only.
  if (chat.card() && chat.card()->chatIsShared() && chat.unread() != 1) return;
  // The application's message sound.
  if (const std::shared_ptr<AudioPlayerService> player = clientServices().msgPlayer())
    player->play();
}

void IMChatController::updateTabBadgeValue() {
  OMBRIX_CHECK_MAIN_THREAD();
  int32_t unread = 0;
  for (const IMChatPtr& chat : chats_) unread += chat->unread();
  platform::TabBarItem* item = owner_.badgeItem ? owner_.badgeItem() : nullptr;
  if (!item) return;
  if (unread == 0)
    item->setBadgeValue(std::nullopt);
  else
    item->setBadgeValue(platform::format(u"%d", unread));
}

void IMChatController::notice(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (currentChat_) currentChat_->addSystemMessage(text);
}

// ---- Rooms

void IMChatController::sendRoomEntry(int32_t roomId) {
  OMBRIX_CHECK_MAIN_THREAD();
  ombrixClient().send(packet({Value(kCmdRoomEnter), Value(roomId)}));
}

void IMChatController::displayRuleOfChatRoom(const CardPtr& room) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::optional<RoomEntry> entry = room ? room->roomEntry() : std::nullopt;
  if (!entry || entry->rule.empty()) return;
  const int32_t roomId = entry->roomId;
  if (!clientAccount().chatRoomRuleLogs()[Value(roomId)].isAbsent()) return;
  input_.endEditing();
  alerts_.ask({.text = entry->rule,
               .icon = kAlertIconNone,
               .cancel = PLS(u"chatroom.disagree"),
               .confirm = PLS(u"chatroom.agree"),
               .tag = kChatAlertRoomRule},
              [this, room, roomId](int32_t buttonIndex) {
                IMChat* chat = room->chat();
                if (buttonIndex == kSecondButton) {
                  Value log = clientAccount().chatRoomRuleLogs();
                  if (!log.isDictionary()) log = Value(platform::Dictionary{});
                  const double since2001 =
                      platform::RunLoop::main().clock().now() - kReferenceDateOffset;
                  log.mutableDictionary().set(Value(roomId), Value(int64_t(std::floor(since2001))));
                  clientAccount().setChatRoomRuleLogs(log);
                  writefile(u"ombrix_chatroom_rulelog", log);
                  if (chat) chat->addSystemMessage(PLS(u"chatroom.ruleagreed"));
                  sendRoomEntry(roomId);
                } else {
                  if (chat) chat->addSystemMessage(PLS(u"chatroom.rulerejected"));
                  removeChatWithCard(*room);
                }
              });
}

// ---- Sending

bool IMChatController::sendText(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_) return false;
  const CardPtr card = currentChat_->card();
  if (!card) return false;
  if (const std::optional<String> refusal = card->sendRefusal()) {
    notice(*refusal);
    return false;
  }
  if (text.empty()) return false;
  if (text.size() > kMaxMessageLength) {
    notice(platform::format(PLS(u"messageTooLong"), int32_t(kMaxMessageLength)));
    return false;
  }
  currentChat_->addChatMessage(text, nullptr);
  if (const std::optional<ChatTarget> target = card->chatTarget()) {
    platform::Array items = addressed(target->textCommand, target->address, {Value(text)});
    if (target->textAfterSignIn)
      sendAfterSignIn(items);
    else
      ombrixClient().send(Value(std::move(items)));
  }
  return true;
}

void IMChatController::sendPicture(const platform::ImagePtr& image) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  const CardPtr card = currentChat_->card();
  const platform::ImagePtr fit = fitted(image, PSimplePhotoView::defaultMaxSize(), true);
  const std::optional<platform::Data> jpeg = fit ? fit->jpegData(kJpegQuality) : std::nullopt;
  if (!jpeg) {
    OMX_LOG_WARN("picture not encoded");
    notice(PLS(u"fileSending"));
    return;
  }
  if (const std::optional<ChatTarget> target = card->chatTarget(); target && target->pictureAddress)
    sendAfterSignIn(
        addressed(kCmdPicture, *target->pictureAddress, {Value(*jpeg), Value(String(u"jpg"))}));
  notice(PLS(u"fileSending"));
}

// ---- Toolbar buttons

void IMChatController::startVoip() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  if (ombrixClient().networkStatus() != kNetworkOther) {
    notice(PLS(u"callFailedWiFi"));
    return;
  }
  const CardPtr card = currentChat_->card();
  if (const std::optional<ChatTarget> target = card->chatTarget(); target && target->calls)
    ombrixClient().send(
        Value(addressed(kVoipCommand, target->address, {Value(int32_t(kVoipInvite))})));
  else
    reload();
  notice(platform::format(PLS(u"Calling%@..."), card->getname()));
  currentChat_->setInCall(true);
  reload();
}

void IMChatController::endVoip() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  const CardPtr card = currentChat_->card();
  if (const std::optional<ChatTarget> target = card->chatTarget(); target && target->calls)
    ombrixClient().send(
        Value(addressed(kVoipCommand, target->address, {Value(int32_t(kVoipEnd))})));
  notice(platform::format(PLS(u"callingCanceled"), card->getname()));
  currentChat_->setInCall(false);
  reload();
}

void IMChatController::showHome() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !owner_.showHome) return;
  const baseCard* card = currentChat_->card().get();
  if (const std::optional<int32_t> userId = card ? card->homeUserId() : std::nullopt)
    owner_.showHome(*userId);
}

void IMChatController::showGroupUsers() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card() || !owner_.showGroupUsers) return;
  if (const std::optional<int32_t> groupId = currentChat_->card()->chatGroupId())
    owner_.showGroupUsers(*groupId);
}

void IMChatController::showChatRoomUsers() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card() || !owner_.showChatRoomUsers) return;
  if (const std::optional<RoomEntry> room = currentChat_->card()->roomEntry())
    owner_.showChatRoomUsers(room->roomId);
}

void IMChatController::blockGroup() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  const CardPtr group = currentChat_->card();
  const std::optional<int32_t> groupId = group->chatGroupId();
  if (!groupId || group->messagesBlocked()) return;
  input_.endEditing();
  alerts_.ask({.text = platform::format(PLS(u"groupManageBlockTip"), group->getname()),
               .icon = kAlertIconCheck,
               .cancel = PLS(u"Cancel"),
               .confirm = PLS(u"Block"),
               .tag = kChatAlertBlockGroup},
              [this, group, groupId = *groupId](int32_t buttonIndex) {
                if (buttonIndex != kSecondButton || group->messagesBlocked()) return;
                ombrixClient().send(packet({Value(kCmdGroupBlock), Value(groupId), Value(1)}));
                group->setMessagesBlocked(true);
                reloadToolbar();
              });
}

void IMChatController::unblockGroup() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  baseCard& group = *currentChat_->card();
  const std::optional<int32_t> groupId = group.chatGroupId();
  if (!groupId || !group.messagesBlocked()) return;
  ombrixClient().send(packet({Value(kCmdGroupBlock), Value(*groupId), Value(0)}));
  group.setMessagesBlocked(false);
  reloadToolbar();
}

void IMChatController::turnOnPrivateChat() {
  setRoomPrivateChat(true);
}

void IMChatController::turnOffPrivateChat() {
  setRoomPrivateChat(false);
}

void IMChatController::setRoomPrivateChat(bool allow) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  baseCard& room = *currentChat_->card();
  if (!room.roomEntry()) return;
  room.setAllowPrivateChat(allow);
  if (owner_.rooms)
    for (const int32_t userId : room.occupantIds()) {
      if (allow)
        owner_.rooms->allowPrivateChat(userId);
      else
        owner_.rooms->disallowPrivateChat(userId);
    }
  notice(PLS(allow ? u"turnonpvchat" : u"turnoffpvchat"));
  reloadToolbar();
}

void IMChatController::disallowPrivateChat() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!currentChat_ || !currentChat_->card()) return;
  const CardPtr partner = currentChat_->card();
  const std::optional<int32_t> userId = partner->privateChatUserId();
  if (!userId) return;
  alerts_.ask({.text = platform::format(PLS(u"pvoffconfirm"), partner->getname()),
               .icon = kAlertIconWarning,
               .cancel = PLS(u"Cancel"),
               .confirm = PLS(u"Yes"),
               .tag = kChatAlertDisallowPrivateChat},
              [this, partner, userId = *userId](int32_t buttonIndex) {
                if (buttonIndex != kSecondButton) return;
                if (owner_.rooms) {
                  owner_.rooms->disallowPrivateChat(userId);
                  owner_.rooms->removePartner(*partner);
                }
                removeChatWithCard(*partner);
              });
}

// ---- Callbacks

void IMChatController::messageTappedMessageRow(IMChatView&, const IMMessage& message, int32_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (message.type() != kIMMessagePicture || message.url().empty()) return;
  auto photo =
      PSimplePhotoView::createWithUrl(platform::format(u"ombrix_cache_file://%@", message.url()));
  if (platform::Window* window = view()->window()) photo->showInView(*window);
}

void IMChatController::tableViewTapped(IMChatView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  input_.endEditing();
}

void IMChatController::avatarUpdated(int32_t userId, int32_t, int32_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  const baseCard* card = currentChat_ ? currentChat_->card().get() : nullptr;
  if (userId == clientAccount().userId() || (card && card->friendUserId() == userId)) reload();
}

}  // namespace ombrix
